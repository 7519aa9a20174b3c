// Egg sprites at projected points.
#include "effects/sprites.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "assets/assets.h"
#include "gfx/graphics.h"
#include "testkit/testkit.h"

using namespace math3d;
using effects::SpritePoint3;

namespace {

constexpr uint8_t kBackground = 1;

// An egg of colour 40 + column with its top-left pixel in the key colour.
void PaintEgg() {
  for (int c = 1; c <= assets::kEggWidth; ++c)
    for (int r = 1; r <= assets::kEggHeight; ++r)
      assets::EggImage[size_t(c)][size_t(r)] = uint8_t(40 + c);
  assets::EggImage[1][1] = 103;
}

// Draws one sprite point projected to screen (sx, sy) on a page of colour kBackground.
void DrawSpriteAt(int16_t sx, int16_t sy) {
  gfx::SetActivePage(1);
  gfx::SetColor(kBackground);
  gfx::FillRect(0, 0, 319, 199);
  gfx::SetColor(200);  // not used by the sprite
  // World units are pixels; the constructor takes y, z, x.
  const Viewport pixels(0, 320, 0, 200, 0, 320, 0, 200);
  SpritePoint3 p(float(sy), 0, float(sx));
  Shape3& shape = p;
  shape.Draw(MakeScaling(1, 1, 1), pixels);
}

}  // namespace

TEST(SpritePoint3, HangsTheEggBelowAndRightOfThePoint) {
  testkit::TestMachine tm;
  gfx::InitGraphics(2);
  PaintEgg();
  struct Case {
    const char* name;
    int16_t sx, sy;
    int left, top;  // expected top-left corner
  };
  const Case cases[] = {
      {"at the origin", 0, 0, 8, 9},
      {"at the bottom-right corner, clipped", 304, 182, 312, 191},
      {"above and left of the screen", -20, -25, -12, -16},
      {"wholly off the screen", 400, 0, 408, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawSpriteAt(c.sx, c.sy);
    const uint8_t* page = gfx::PagePixels(1);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        int col = x - c.left + 1, row = y - c.top + 1;
        bool inside = col >= 1 && col <= assets::kEggWidth && row >= 1 && row <= assets::kEggHeight;
        uint8_t expected = inside && !(col == 1 && row == 1) ? uint8_t(40 + col) : kBackground;
        ASSERT_EQ(page[x + 320 * y], expected) << x << "," << y;
      }
  }
}

TEST(SpritePoint3, TakesItsCoordinatesInThePointOrder) {
  SpritePoint3 p(1, 2, 3);
  EXPECT_EQ(p.X, 3.0f);
  EXPECT_EQ(p.Y, 1.0f);
  EXPECT_EQ(p.Z, 2.0f);
  EXPECT_EQ(p.W, 1.0f);
}
