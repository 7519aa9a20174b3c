// The opening scenes on the headless machine: what the display shows at given retraces and
// what each scene stamps into the background page.
#include "frame/opening.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "assets/assets.h"
#include "effects/blitters.h"
#include "frame/frame.h"
#include "pc/random.h"
#include "scene_helpers.h"

using namespace scenes;
using namespace effects;

namespace {

// A powered-on machine after start-up, keeping every frame.
struct Opening {
  Opening() {
    frame::Startup();
    black = PageCopy(2);
  }
  // The number of the last frame shown so far.
  uint32_t Last() { return tm.host().framesShown; }
  testkit::TestMachine tm;
  Picture black;
};

}  // namespace

TEST(Opening, LogoDropSwingsTheBannerToRestAt99AndStampsIt) {
  Opening o;
  const uint32_t start = o.Last();
  ASSERT_FALSE(frame::LogoDrop());
  // The first picture shows at the second or third retrace of the scene, after its copies.
  const uint32_t first = FirstChange(o.tm.host(), start, o.black);
  ASSERT_GT(first, start + 1);
  ASSERT_LE(first, start + 3);
  struct Pass {
    uint32_t i;
    int16_t y;
  };
  const Pass passes[] = {{1, 111}, {2, 122}, {11, 176}, {33, 36}, {130, 99}};
  for (const Pass& p : passes) {
    SCOPED_TRACE(testing::Message() << "pass " << p.i);
    EXPECT_PICTURE(Shown(o.tm.host(), first + p.i - 1).pixels,
                   Render(o.black, [&] { DrawBanner(35, p.y); }));
  }
  const Picture rest = Render(o.black, [] { DrawBanner(35, 99); });
  EXPECT_PICTURE(PageCopy(2), rest);
  // The resting banner stays on the display through the 1 s pause.
  const uint32_t paused = o.Last() - (first + 129);
  EXPECT_GE(paused, 69u);
  EXPECT_LE(paused, 71u);
  EXPECT_PICTURE(Shown(o.tm.host(), o.Last()).pixels, rest);
}

TEST(Opening, TheNestEntersFromAboveShowingOnlyItsLowestRows) {
  Opening o;
  ASSERT_FALSE(frame::LogoDrop());
  const Picture banner = PageCopy(2);
  const uint32_t start = o.Last();
  ASSERT_FALSE(frame::NestSwing());
  // First pass: i = -51, so y = -30 and x = rnd(40 sin(-51/8)) + 105 = 101.
  const uint32_t firstNumber = FirstChange(o.tm.host(), start, banner);
  ASSERT_GT(firstNumber, start);
  ASSERT_LE(firstNumber, start + 3);
  const testkit::Frame& first = Shown(o.tm.host(), firstNumber);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t expected = banner[size_t(x + 320 * y)];
      int c = x - 101 + 1, r = y + 30 + 1;
      if (y <= 10 && c >= 1 && c <= assets::kNestWidth &&
          assets::NestImage[size_t(c)][size_t(r)] != 103)
        expected = assets::NestImage[size_t(c)][size_t(r)];
      ASSERT_EQ(first.At(x, y), expected) << x << "," << y;
    }
  const Picture settled = Render(banner, [] { DrawNest(114, 73); });
  EXPECT_PICTURE(Shown(o.tm.host(), firstNumber + 103).pixels, settled);
  EXPECT_PICTURE(PageCopy(2), settled);
}

TEST(Opening, TheBackgroundGrowsSceneByScene) {
  Opening o;
  struct Stage {
    const char* scene;
    bool (*run)();
    std::function<void()> adds;
  };
  const Stage stages[] = {
      {"LogoDrop", frame::LogoDrop, [] { DrawBanner(35, 99); }},
      {"NestSwing", frame::NestSwing, [] { DrawNest(114, 73); }},
      {"EggThrows", frame::EggThrows,
       [] {
         DrawBrokenEgg(240, 140);
         DrawBrokenEgg(160, 20);
         DrawBrokenEgg(20, 60);
       }},
      {"HenLanding", frame::HenLanding,
       [] {
         DrawHen(1, 122, 57, 1);
         DrawNestFront(132, 92);
       }},
      {"EggSlide", frame::EggSlide,
       [] {
         gfx::SetColor(0);
         gfx::FillRect(240, 140, 270, 170);
         gfx::FillRect(160, 20, 190, 50);
         gfx::FillRect(20, 60, 50, 90);
       }},
      {"PaletteTint", frame::PaletteTint, [] {}},
  };
  Picture expected = o.black;
  for (const Stage& s : stages) {
    SCOPED_TRACE(s.scene);
    const Picture before = PageCopy(2);
    ASSERT_FALSE(s.run());
    const Picture after = PageCopy(2);
    expected = Render(expected, s.adds);
    EXPECT_PICTURE(after, expected);
    std::memcpy(gfx::PagePixels(1), after.data(), pc::kFrameBytes);
  }
  EXPECT_EQ(gfx::ActivePage, 1);
}

TEST(Opening, TheHenFlapsOnItsCounterThenShakesByFourRandomNumbers) {
  Opening o;
  ASSERT_FALSE(frame::LogoDrop());
  ASSERT_FALSE(frame::NestSwing());
  ASSERT_FALSE(frame::EggThrows());
  const Picture nestAndEggs = PageCopy(2);
  const uint32_t start = o.Last();
  pc::RandSeed = 4711;
  ASSERT_FALSE(frame::HenLanding());

  // Descent: 1, 1, 2, 2, ...; the counter runs on, so the flapping starts with frame 1
  // and shows each frame four times.
  auto hen = [&](int16_t f, int16_t x, int16_t y, int16_t facing) {
    return Render(nestAndEggs, [=] {
      DrawHen(f, x, y, facing);
      DrawNestFront(132, 92);
    });
  };  // First pass: i = -51, at (rnd(10 sin(-51/8)) + 120, -46).
  const uint32_t first = FirstShowing(o.tm.host(), start, hen(1, 119, -46, 1));
  ASSERT_GT(first, start);
  ASSERT_LE(first, start + 3);
  for (int j = 0; j < 134; ++j) {
    const bool descent = j < 104;
    const int16_t i = int16_t(descent ? j - 51 : 52);
    const int16_t x = int16_t(std::nearbyint(10 * std::sin(i / 8.0)) + 120), y = int16_t(i + 5);
    const int16_t f = int16_t(descent ? 1 + (j / 2) % 2 : 1 + ((j - 104) / 4) % 2);
    SCOPED_TRACE(testing::Message() << "frame " << j + 1 << " of the hen, wings " << f);
    const Picture& shown = Shown(o.tm.host(), first + uint32_t(j)).pixels;
    ASSERT_TRUE(shown == hen(f, x, y, 1)) << FirstDifference(shown, hen(f, x, y, 1));
  }
  // Shaking: frame, facing, x offset, y offset drawn in that order for each picture; then
  // the hen at rest. Pictures that repeat one another are counted once.
  auto appendNew = [](std::vector<Picture>& list, const Picture& p) {
    if (list.empty() || list.back() != p) list.push_back(p);
  };
  pc::RandSeed = 4711;
  std::vector<Picture> expected;
  for (int k = 0; k < 30; ++k) {
    int16_t f = pc::Random(10) < 5 ? 1 : 2;
    int16_t facing = pc::Random(10) < 5 ? 1 : 2;
    int16_t dx = int16_t(pc::Random(2));
    int16_t dy = int16_t(pc::Random(2));
    appendNew(expected, hen(f, int16_t(122 + dx), int16_t(57 + dy), facing));
  }
  const Picture rest = hen(1, 122, 57, 1);
  appendNew(expected, rest);
  std::vector<Picture> shown;
  for (uint32_t n = first + 134; n <= o.Last(); ++n) appendNew(shown, Shown(o.tm.host(), n).pixels);
  EXPECT_GT(expected.size(), 20u);
  EXPECT_TRUE(shown == expected) << shown.size() << " pictures shown, " << expected.size()
                                 << " expected";
  // The hen left in the nest is frame 1, as stored, shown through the 2 s pause.
  EXPECT_PICTURE(PageCopy(2), rest);
  EXPECT_PICTURE(Shown(o.tm.host(), o.Last()).pixels, rest);
}

TEST(Opening, TheBrokenEggsSlideOffOneAfterAnother) {
  Opening o;
  for (auto scene : {frame::LogoDrop, frame::NestSwing, frame::EggThrows, frame::HenLanding})
    ASSERT_FALSE(scene());
  Picture picture = PageCopy(2);
  const uint32_t start = o.Last();
  ASSERT_FALSE(frame::EggSlide());
  EXPECT_EQ(o.Last() - start, 79u) << "13 + 37 + 29 frames";
  gfx::WaitRetrace();  // the last one shows at the next retrace
  // The first frame looks like the picture before (the egg cleared and drawn in place);
  // the second is the first to change.
  uint32_t n = FirstChange(o.tm.host(), start, picture) - 1;
  ASSERT_GT(n, start);
  struct Egg {
    int16_t x, y, frames;
  };
  const Egg eggs[] = {{240, 140, 13}, {160, 20, 37}, {20, 60, 29}};
  for (const Egg& egg : eggs) {
    picture = Render(picture, [&] {
      gfx::SetColor(0);
      gfx::FillRect(egg.x, egg.y, int16_t(egg.x + 30), int16_t(egg.y + 30));
    });
    for (int16_t i = 0; i < egg.frames; ++i, ++n) {
      SCOPED_TRACE(testing::Message() << "egg at " << egg.x << ", frame " << i + 1);
      // The last position, y = 200, lies just below the screen.
      const Picture expected =
          Render(picture, [&] { DrawBrokenEgg(egg.x, int16_t(egg.y + 5 * i)); });
      if (i == egg.frames - 1) {
        EXPECT_PICTURE(expected, picture);
      }
      ASSERT_TRUE(Shown(o.tm.host(), n).pixels == expected);
    }
  }
}

TEST(Opening, TheTintMovesTheColoursOneUnitEveryFourRetraces) {
  Opening o;
  for (auto scene :
       {frame::LogoDrop, frame::NestSwing, frame::EggThrows, frame::HenLanding, frame::EggSlide})
    ASSERT_FALSE(scene());
  const gfx::Palette before = frame::StartupPalette;
  const uint32_t start = o.Last();
  ASSERT_FALSE(frame::PaletteTint());
  EXPECT_EQ(frame::SavedPalette, before);
  EXPECT_NE(frame::TintPalette, before);

  // Each change shows at the retrace after its fourth wait; the first after the 1 s pause.
  std::vector<uint32_t> changes;
  std::array<uint8_t, 768> last = Shown(o.tm.host(), start).dac;
  for (uint32_t n = start + 1; n <= o.Last(); ++n) {
    const auto& dac = Shown(o.tm.host(), n).dac;
    if (dac == last) continue;
    for (size_t c = 0; c < 768; ++c) ASSERT_LE(std::abs(dac[c] - last[c]), 1) << "frame " << n;
    changes.push_back(n);
    last = dac;
  }
  ASSERT_FALSE(changes.empty());
  EXPECT_GE(changes.front() - start, 70u);
  EXPECT_LE(changes.front() - start, 76u);
  for (size_t k = 1; k < changes.size(); ++k) EXPECT_EQ(changes[k] - changes[k - 1], 4u);
  // 61 steps of four retraces after the pause; the steps after every entry has reached
  // its target write the same colours again.
  EXPECT_GE(o.Last() - start, 70u + 244u);
  EXPECT_LE(o.Last() - start, 71u + 244u);

  int moved = 0;
  for (size_t e = 0; e < 256; ++e)
    moved += !std::equal(before.data() + 3 * e, before.data() + 3 * e + 3,
                         frame::StartupPalette.data() + 3 * e);
  EXPECT_EQ(moved, 215) << "every entry but the greys";

  struct Entry {
    const char* what;
    size_t index;
    std::array<uint8_t, 3> tinted;
  };
  const Entry entries[] = {
      {"black stays", 0, {0, 0, 0}},
      {"a grey of the ramp stays", 20, {41, 41, 41}},
      {"the key green, q = 2", 15, {12, 10, 12}},
      {"red, q = 1", 255, {43, 42, 43}},
      {"orange, q = 0", 248, {45, 45, 45}},
      {"the first of the cube, limited to 63", 32, {63, 63, 63}},
      {"the (63, 3, 15) that starts a run", 92, {51, 51, 51}},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.what);
    std::array<uint8_t, 3> now{frame::StartupPalette[3 * e.index],
                               frame::StartupPalette[3 * e.index + 1],
                               frame::StartupPalette[3 * e.index + 2]};
    EXPECT_EQ(now, e.tinted);
    const auto& dac = Shown(o.tm.host(), o.Last()).dac;
    EXPECT_TRUE(std::equal(now.begin(), now.end(), &dac[3 * e.index]));
  }
}
