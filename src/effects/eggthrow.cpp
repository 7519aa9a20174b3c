#include "effects/eggthrow.h"

#include <cstdlib>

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
  const int16_t dx = int16_t(std::abs(int16_t(x2 - x1)));
  const int16_t dy = int16_t(std::abs(int16_t(y2 - y1)));
  int16_t count, d, inc1, inc2;
  // Steps taken while d < 0 (straight) and while d >= 0 (diagonal).
  int16_t straightX, straightY, diagonalX = 1, diagonalY = 1;
  if (dx >= dy) {
    count = int16_t(dx + 1);
    d = int16_t(2 * dy - dx);
    inc1 = int16_t(2 * dy);
    inc2 = int16_t(2 * (dy - dx));
    straightX = 1;
    straightY = 0;
  } else {
    count = int16_t(dy + 1);
    d = int16_t(2 * dx - dy);
    inc1 = int16_t(2 * dx);
    inc2 = int16_t(2 * (dx - dy));
    straightX = 0;
    straightY = 1;
  }
  if (x1 > x2) {
    straightX = int16_t(-straightX);
    diagonalX = int16_t(-diagonalX);
  }
  if (y1 > y2) {
    straightY = int16_t(-straightY);
    diagonalY = int16_t(-diagonalY);
  }
  int16_t x = x1, y = y1;
  const int16_t n = int16_t(count / kStep);
  for (int16_t i = 0; i < n; ++i) {
    DrawEgg(x, y);
    ShowWorkPage();
    if (d < 0) {
      d = int16_t(d + kStep * inc1);
      x = int16_t(x + kStep * straightX);
      y = int16_t(y + kStep * straightY);
    } else {
      d = int16_t(d + kStep * inc2);
      x = int16_t(x + kStep * diagonalX);
      y = int16_t(y + kStep * diagonalY);
    }
  }
  DrawBrokenEgg(x, y);
  ShowWorkPage();
}

}  // namespace effects
