#include "effects/eggthrow.h"

#include "effects/blitters.h"
#include "gfx/graphics.h"

namespace effects {

namespace {

// Each decision of the line covers this many pixels.
constexpr int16_t kStep = 6;

void ShowWorkPage() {
  gfx::WaitRetrace();
  gfx::CopyPage(1, 0);
  gfx::CopyPage(2, 1);
}

}  // namespace

void ThrowEgg(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  gfx::LineWalk walk(x1, y1, x2, y2);
  const int16_t n = int16_t(walk.count / kStep);
  for (int16_t i = 0; i < n; ++i) {
    DrawEgg(walk.x, walk.y);
    ShowWorkPage();
    walk.Step(kStep);
  }
  DrawBrokenEgg(walk.x, walk.y);
  ShowWorkPage();
}

}  // namespace effects
