// The key rule across the first nine scenes of the whole show: where a key typed at a given
// retrace ends the show, and what is still played before the switch-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "frame/frame.h"
#include "pc/keyboard.h"
#include "scene_helpers.h"

using namespace scenes;

namespace {

constexpr uint16_t kPlainKey = 0x1E61;

// What a whole show left: every frame's scene, the frames of the scenes asked for.
struct Show {
  std::vector<std::string> scenes;
  std::vector<testkit::Frame> frames;
  bool keyStillWaiting = false;

  size_t FramesOf(const std::string& scene) const {
    return size_t(std::count(scenes.begin(), scenes.end(), scene));
  }
  uint32_t FirstFrameOf(const std::string& scene) const {
    return uint32_t(std::find(scenes.begin(), scenes.end(), scene) - scenes.begin()) + 1;
  }
  // Scene labels in the order they appear, from the first scene on.
  std::vector<std::string> Order() const {
    std::vector<std::string> order;
    for (const std::string& s : scenes)
      if (s != "Startup" && (order.empty() || order.back() != s)) order.push_back(s);
    return order;
  }
};

Show RunShow(std::vector<host::KeyAt> keys, const std::set<std::string>& keep) {
  testkit::TestMachine tm({}, std::move(keys));
  testkit::CapturingHost* host = &tm.host();
  host->keep = [host, keep](uint32_t) { return keep.count(host->scenes.back()) > 0; };
  EXPECT_EQ(tm.Run(frame::IntroMain), 0);
  return Show{host->scenes, std::move(host->frames), pc::KeyWaiting()};
}

const Show& Keyless() {
  static const Show show = RunShow({}, {"LogoDrop", "HenLanding", "PaletteTint", "Announcement"});
  return show;
}

const testkit::Frame* FirstNonBlack(const Show& show, const std::string& scene) {
  for (const testkit::Frame& f : show.frames)
    if (f.scene == scene &&
        std::any_of(f.pixels.begin(), f.pixels.end(), [](uint8_t p) { return p != 0; }))
      return &f;
  return nullptr;
}

// The first frame of a scene that shows something new: a picture that differs from the
// scene's first frame.
const testkit::Frame* FirstNewPicture(const Show& show, const std::string& scene) {
  const testkit::Frame* first = nullptr;
  for (const testkit::Frame& f : show.frames) {
    if (f.scene != scene) continue;
    if (!first)
      first = &f;
    else if (f.pixels != first->pixels)
      return &f;
  }
  return nullptr;
}

const testkit::Frame* LastOf(const Show& show, const std::string& scene) {
  const testkit::Frame* last = nullptr;
  for (const testkit::Frame& f : show.frames)
    if (f.scene == scene) last = &f;
  return last;
}

// The colour tables agree but for entries 0 and 255, which the switch-off sets itself.
bool SameColoursButSwitchOff(const std::array<uint8_t, 768>& a, const std::array<uint8_t, 768>& b) {
  return std::equal(a.begin() + 3, a.begin() + 765, b.begin() + 3);
}

}  // namespace

TEST(SceneKeys, WithoutAKeyTheFirstNineScenesPlayInOrder) {
  const std::vector<std::string> order = Keyless().Order();
  const std::vector<std::string> first = {"LogoDrop",       "NestSwing",    "EggThrows",
                                          "HenLanding",     "EggSlide",     "PaletteTint",
                                          "StarfieldTitle", "Announcement", "RollingWaves"};
  ASSERT_GE(order.size(), first.size());
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + long(first.size())), first);
  EXPECT_EQ(std::count(order.begin(), order.end(), "SwitchOffEnding"), 0);
}

TEST(SceneKeys, AKeyWaitingAtTheStartLetsTheBannerShowOneFrame) {
  const Show show = RunShow({{0, kPlainKey}}, {"SwitchOffEnding"});
  EXPECT_EQ(show.Order(), (std::vector<std::string>{"LogoDrop", "SwitchOffEnding"}));
  // The scene's first retrace may fall in its opening page copies; a second pass would
  // need a third.
  EXPECT_LE(show.FramesOf("LogoDrop"), 2u);
  // The switch-off starts from the banner's first position.
  const testkit::Frame* banner = FirstNonBlack(Keyless(), "LogoDrop");
  ASSERT_NE(banner, nullptr);
  ASSERT_FALSE(show.frames.empty());
  EXPECT_PICTURE(show.frames.front().pixels, banner->pixels);
  EXPECT_TRUE(show.keyStillWaiting) << "the key is never read";
}

TEST(SceneKeys, AKeyDuringAStretchWithoutTestsIsSeenAtTheNextTest) {
  const Show& keyless = Keyless();
  // The tint's first step shows at the first frame of the tint whose colours differ from
  // the frame before.
  const testkit::Frame* firstStep = nullptr;
  for (size_t k = 1; k < keyless.frames.size() && !firstStep; ++k)
    if (keyless.frames[k].scene == "PaletteTint" && keyless.frames[k - 1].scene == "PaletteTint" &&
        keyless.frames[k].dac != keyless.frames[k - 1].dac)
      firstStep = &keyless.frames[k];
  ASSERT_NE(firstStep, nullptr);
  const testkit::Frame* henFirst = FirstNewPicture(keyless, "HenLanding");
  struct Case {
    const char* what;
    uint32_t keyAt;
    const char* untested;                 // plays to its end
    const char* testing;                  // sees the key
    size_t testingFrames;                 // frames labelled with it
    const testkit::Frame* switchOffFrom;  // what the switch-off starts from
  };
  // The third throw follows two of 43 + 1 and 36 + 1 frames; the hen's descent tests at
  // its first frame.
  const Case cases[] = {
      {"during the third throw", keyless.FirstFrameOf("EggThrows") + 81 + 20, "EggThrows",
       "HenLanding", 0, nullptr},
      {"during the slide", keyless.FirstFrameOf("EggSlide") + 30, "EggSlide", "PaletteTint",
       firstStep->number - keyless.FirstFrameOf("PaletteTint"), firstStep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Show show = RunShow({{c.keyAt, kPlainKey}}, {"SwitchOffEnding"});
    EXPECT_EQ(show.FramesOf(c.untested), keyless.FramesOf(c.untested)) << "it plays to its end";
    const std::vector<std::string> order = show.Order();
    EXPECT_EQ(order.end()[-2], c.testing);
    EXPECT_EQ(order.end()[-1], "SwitchOffEnding");
    ASSERT_FALSE(show.frames.empty());
    if (c.switchOffFrom) {
      EXPECT_EQ(show.FramesOf(c.testing), c.testingFrames);
      EXPECT_TRUE(SameColoursButSwitchOff(show.frames.front().dac, c.switchOffFrom->dac));
    } else {
      // The hen's first picture, then the test.
      EXPECT_LE(show.FramesOf(c.testing), 2u);
      ASSERT_NE(henFirst, nullptr);
      EXPECT_PICTURE(show.frames.front().pixels, henFirst->pixels);
    }
  }
}

TEST(SceneKeys, AKeyDuringTheStarfieldStopsItButTheAnnouncementRunsInFull) {
  const Show& keyless = Keyless();
  const uint32_t keyAt = keyless.FirstFrameOf("StarfieldTitle") + 100;
  const Show show = RunShow({{keyAt, kPlainKey}}, {"SwitchOffEnding"});
  // The starfield stops at its next frame: the retrace after the key is the announcement's.
  EXPECT_EQ(show.scenes.at(keyAt - 1), "StarfieldTitle");
  EXPECT_EQ(show.scenes.at(keyAt), "Announcement");
  // The fade, the text and the 200 floor steps still play, then the show ends.
  const size_t announced = show.FramesOf("Announcement"), full = keyless.FramesOf("Announcement");
  EXPECT_GE(announced + 1, full);
  EXPECT_LE(announced, full + 1);
  const std::vector<std::string> order = show.Order();
  EXPECT_EQ(order.end()[-2], "Announcement");
  EXPECT_EQ(order.end()[-1], "SwitchOffEnding");
  // The switch-off starts from the text, in the colours it was shown in.
  const testkit::Frame* text = LastOf(keyless, "Announcement");
  ASSERT_NE(text, nullptr);
  ASSERT_FALSE(show.frames.empty());
  EXPECT_PICTURE(show.frames.front().pixels, text->pixels);
  EXPECT_TRUE(SameColoursButSwitchOff(show.frames.front().dac, text->dac));
}

TEST(SceneKeys, AKeyDuringTheWavesEndsTheShowWithinAPass) {
  const Show& keyless = Keyless();
  const uint32_t keyAt = keyless.FirstFrameOf("RollingWaves") + 400;
  const Show show = RunShow({{keyAt, kPlainKey}}, {});
  const uint32_t switchOff = show.FirstFrameOf("SwitchOffEnding");
  EXPECT_GT(switchOff, keyAt);
  EXPECT_LE(switchOff, keyAt + 2);
}
