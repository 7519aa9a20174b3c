#include "effects/eggthrow.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "fixtures.h"

using namespace fx;

namespace {

constexpr uint8_t kBackground = 3, kEgg = 40, kBroken = 41;
using Point = std::pair<int, int>;

// The display as it should look with one solid sprite of w x h at (x, y) over the
// background, clipped to the screen.
PageBytes Expected(Point at, int w, int h, uint8_t colour) {
  PageBytes page(pc::kFrameBytes, kBackground);
  for (int y = at.second; y < at.second + h; ++y)
    for (int x = at.first; x < at.first + w; ++x)
      if (x >= 0 && x < 320 && y >= 0 && y < 200) page[size_t(x + 320 * y)] = colour;
  return page;
}

class EggThrow : public Effects {
 protected:
  void SetUp() override {
    Effects::SetUp();
    FillImage(assets::EggImage, [](int, int) { return kEgg; });
    FillImage(assets::BrokenEggImage, [](int, int) { return kBroken; });
    Fill(1, kBackground);
    Fill(2, kBackground);
  }
  // The displays shown at the retraces after each frame of a throw.
  std::vector<PageBytes> Throw(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    gfx::WaitRetrace();
    const size_t before = tm.host().frames.size();
    effects::ThrowEgg(x1, y1, x2, y2);
    gfx::WaitRetrace();  // the retrace that shows the broken egg
    std::vector<PageBytes> shown;
    // The first retrace of the throw still shows what was there before it.
    for (size_t i = before + 1; i < tm.host().frames.size(); ++i)
      shown.push_back(tm.host().frames[i].pixels);
    return shown;
  }
};

}  // namespace

TEST_F(EggThrow, EggFramesStepSixPixelsAlongTheMajorAxisThenTheBrokenEgg) {
  struct Case {
    int16_t x1, y1, x2, y2;
    size_t eggFrames;
    size_t from;  // the egg frame of the first listed position
    std::vector<Point> positions;
    Point broken;
  };
  std::vector<Point> horizontal, upward;
  for (int i = 0; i < 15; ++i) horizontal.push_back({10 + 6 * i, 50});
  for (int i = 0; i < 26; ++i) upward.push_back({200, 180 - 6 * i});
  const Case cases[] = {
      {-20,
       -20,
       240,
       140,
       43,
       0,
       {{-20, -20}, {-14, -14}, {-8, -14}, {-2, -8}, {4, -8}},
       {238, 136}},
      {340,
       150,
       20,
       60,
       53,
       0,
       {{340, 150}, {334, 150}, {328, 144}, {322, 144}, {316, 144}},
       {22, 60}},
      {100, 100, 100, 100, 0, 0, {}, {100, 100}},
      {10, 50, 100, 50, 15, 0, horizontal, {100, 50}},
      {200, 180, 200, 20, 26, 0, upward, {200, 24}},
      // d starts at 0: the first step is diagonal; the egg comes into sight at frame 7
      {50, 240, 160, 20, 36, 7, {{74, 198}, {74, 192}, {80, 186}, {80, 180}}, {158, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "(" << c.x1 << ", " << c.y1 << ") to (" << c.x2 << ", " << c.y2 << ")");
    const std::vector<PageBytes> shown = Throw(c.x1, c.y1, c.x2, c.y2);
    ASSERT_EQ(shown.size(), c.eggFrames + 1);
    for (size_t i = 0; i < c.positions.size(); ++i)
      EXPECT_TRUE(shown[c.from + i] == Expected(c.positions[i], 16, 19, kEgg))
          << "egg frame " << c.from + i;
    for (size_t i = 0; i < c.eggFrames; ++i) {
      const size_t eggPixels = size_t(std::count(shown[i].begin(), shown[i].end(), kEgg));
      EXPECT_LE(eggPixels, 16u * 19u) << "frame " << i << " shows more than one egg";
      EXPECT_EQ(std::count(shown[i].begin(), shown[i].end(), kBroken), 0) << "frame " << i;
    }
    EXPECT_TRUE(shown.back() == Expected(c.broken, 29, 26, kBroken)) << "broken egg";
    EXPECT_EQ(Snapshot(2), PageBytes(pc::kFrameBytes, kBackground)) << "marked the background";
    EXPECT_EQ(Snapshot(1), Snapshot(2)) << "the work page is not restored";
  }
}
