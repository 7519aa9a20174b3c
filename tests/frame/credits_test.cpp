// The credits scene on the headless machine: bars and hen from the channel levels, the
// scroll's length and its end.
#include "frame/credits.h"

#include <gtest/gtest.h>

#include <vector>

#include "assets/assets.h"
#include "frame/frame.h"
#include "gfx/palette.h"
#include "scene_helpers.h"

using namespace scenes;

namespace {

constexpr int kSceneFrames = 1017;

// Remembers the levels the scene last read, at every retrace.
class LevelHost : public testkit::CapturingHost {
 public:
  using CapturingHost::CapturingHost;
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override {
    CapturingHost::OnRetrace(machine, view);
    if (view.graphics) levels.push_back(frame::ChannelLevels);
  }
  std::vector<music::ChannelLevels> levels;  // index = frame number - 1
};

// The top row of the bar whose columns start at x: rows from 50 up in the ramp's colours.
int BarTop(const testkit::Frame& f, int x) {
  int y = 50;
  while (y > 0 && f.At(x, y - 1) == (50 - (y - 1)) / 2 + 55) --y;
  return y;
}

// The frame that first shows the scene's own picture (a bar at row 50).
uint32_t FirstSceneFrame(const testkit::CapturingHost& host, uint32_t from) {
  for (const testkit::Frame& f : host.frames)
    if (f.number > from && f.At(30, 50) == 55) return f.number;
  return 0;
}

// The top-most drawn pixel of a hen frame, as (column, row) from 1.
std::pair<int, int> HenTopPixel(int frame = 1) {
  for (int r = 1; r <= assets::kHenHeight; ++r)
    for (int c = 1; c <= assets::kHenWidth; ++c)
      if (assets::HenImage[size_t(frame)][size_t(c)][size_t(r)] != 15) return {c, r};
  return {0, 0};
}

}  // namespace

TEST(Credits, SilentBarsAreSingleRowsAndTheHenSitsStill) {
  testkit::TestMachine tm;  // no card: every level is 0
  frame::Startup();
  uint32_t start = tm.host().framesShown;
  ASSERT_FALSE(frame::CreditsScroll());
  uint32_t first = FirstSceneFrame(tm.host(), start);
  ASSERT_NE(first, 0u);
  auto [c, r] = HenTopPixel();
  for (uint32_t k : {first, first + 500, first + 1000}) {
    const testkit::Frame& f = Shown(tm.host(), k);
    SCOPED_TRACE(testing::Message() << "frame " << k);
    for (int x : {30, 35, 40, 60, 65, 254, 259, 284, 289}) {
      EXPECT_EQ(f.At(x, 50), 55) << x;
      EXPECT_EQ(f.At(x, 49), 0) << x;
    }
    EXPECT_EQ(f.At(36, 50), 0);
    EXPECT_EQ(f.At(122 + c - 1, 26 + r - 1), assets::HenImage[1][size_t(c)][size_t(r)]);
  }
  // The ramp runs from green over yellow to red.
  const auto& dac = Shown(tm.host(), first).dac;
  EXPECT_EQ(dac[3 * 55 + 0], 0);
  EXPECT_EQ(dac[3 * 55 + 1], 63);
  EXPECT_EQ(dac[3 * 59 + 0], 32);  // 31.5 rounds to even
  EXPECT_EQ(dac[3 * 70 + 1], 0);
  EXPECT_EQ(dac[3 * 70 + 0], 63);
  // After the fade the colour table is black.
  gfx::Palette after;
  gfx::ReadPalette(after);
  EXPECT_EQ(after, gfx::Palette{});
}

TEST(Credits, TheLowerHalfEmptiesAfterTheLastLine) {
  testkit::TestMachine tm;
  frame::Startup();
  uint32_t start = tm.host().framesShown;
  frame::CreditsScroll();
  uint32_t first = FirstSceneFrame(tm.host(), start);
  // Frame first + j - 1 shows the picture of the scene's j-th pass.
  auto lowerHalfBlank = [&](int pass) {
    const testkit::Frame& f = Shown(tm.host(), first + uint32_t(pass) - 1);
    for (int y = 100; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (f.At(x, y) != 0) return false;
    return true;
  };
  EXPECT_FALSE(lowerHalfBlank(51 * 17 + 16 + 90));
  EXPECT_TRUE(lowerHalfBlank(51 * 17 + 16 + 100));
  EXPECT_TRUE(lowerHalfBlank(kSceneFrames));
}

TEST(Credits, BarsAndHenFollowTheLevelsOfTheFirstChannels) {
  testkit::TempDir dir;
  pc::MachineConfig config;
  config.card = pc::DefaultCard(pc::CardType::Gus);
  config.currentDirectory = dir.path();
  LevelHost host;
  pc::Machine machine(config, host);
  frame::Startup();
  uint32_t start = host.framesShown;
  ASSERT_FALSE(frame::CreditsScroll());
  uint32_t first = FirstSceneFrame(host, start);
  ASSERT_NE(first, 0u);
  int nonZero = 0, flapping = 0;
  for (uint32_t k = first + 1; k < first + kSceneFrames; ++k) {
    // The picture of frame k was drawn with the levels read before retrace k - 1.
    const music::ChannelLevels& l = host.levels[k - 2];
    const testkit::Frame& f = Shown(host, k);
    for (int i = 1; i <= 4; ++i) {
      int top = 50 - l[size_t(i - 1)] / 2;
      ASSERT_EQ(BarTop(f, 10 * i + 20), top) << "frame " << k << " bar " << i;
      ASSERT_EQ(BarTop(f, 294 - 10 * i), top) << "frame " << k << " mirrored bar " << i;
      nonZero += l[size_t(i - 1)] > 0;
    }
    int henFrame = l[2] % 2 + 1;
    auto [hc, hr] = HenTopPixel(henFrame);
    ASSERT_EQ(f.At(122 + hc - 1, 26 - l[1] / 4 + hr - 1),
              assets::HenImage[size_t(henFrame)][size_t(hc)][size_t(hr)])
        << "frame " << k << ": the hen at the height of channel 1, the wings of channel 2";
    flapping += henFrame == 2;
    for (size_t c = 4; c < 8; ++c) ASSERT_EQ(l[c], 0);
  }
  EXPECT_GT(nonZero, 1000);  // the music is really playing
  EXPECT_GT(flapping, 50);
}

TEST(Credits, LastsExactlyItsFramesAndAKeyEndsItWithoutTheFade) {
  uint32_t first = 0;
  {
    testkit::TestMachine tm;
    frame::Startup();
    uint32_t start = tm.host().framesShown;
    frame::CreditsScroll();
    first = FirstSceneFrame(tm.host(), start);
  }
  // The scene's j-th pass waits for retrace first + j - 2 and tests for a key after it.
  struct Case {
    uint32_t keyAt;
    bool aborted;
  };
  const Case cases[] = {
      {first + 100, true}, {first + kSceneFrames - 2, true}, {first + kSceneFrames - 1, false}};
  for (const Case& c : cases) {
    testkit::TestMachine tm({}, {{c.keyAt, 0x1E61}});
    frame::Startup();
    EXPECT_EQ(frame::CreditsScroll(), c.aborted) << "key at " << c.keyAt;
    uint8_t r, g, b;
    gfx::GetDacEntry(55, r, g, b);
    EXPECT_EQ(g, c.aborted ? 63 : 0) << "the fade runs only without a key";
  }
}

TEST(Credits, AFullLevelReachesRow18OneColourBeyondTheRamp) {
  testkit::TestMachine tm;
  gfx::InitGraphics(2);
  gfx::SetActivePage(1);
  frame::ChannelLevels = {64, 63, 1, 0, 0, 0, 0, 0};
  frame::DrawLevelBars();
  struct Case {
    int x, top;
  };
  const Case cases[] = {{30, 18}, {289, 18}, {40, 19}, {279, 19}, {50, 50}, {60, 50}};
  for (const Case& c : cases) {
    EXPECT_EQ(gfx::GetPixel(int16_t(c.x), int16_t(c.top)), (50 - c.top) / 2 + 55) << c.x;
    EXPECT_EQ(gfx::GetPixel(int16_t(c.x), int16_t(c.top - 1)), 0) << c.x;
  }
  EXPECT_EQ(gfx::GetPixel(30, 18), 71);
}

TEST(Credits, OnlyTheGapsAfterTheShadedLinesShowAPattern) {
  testkit::TestMachine tm;
  frame::Startup();
  uint32_t start = tm.host().framesShown;
  frame::CreditsScroll();
  uint32_t first = FirstSceneFrame(tm.host(), start);
  // The gap after line n is row 199 in pass 17n, shown by frame first + 17n - 1.
  for (int line = 1; line <= 51; ++line) {
    const testkit::Frame& f = Shown(tm.host(), first + uint32_t(17 * line) - 1);
    bool pattern = false;
    for (int x = 0; x < 320; ++x) pattern |= f.At(x, 199) != 0;
    EXPECT_EQ(pattern, line == 35 || line == 43) << "gap after line " << line;
  }
}
