/*
 * Projects points through a matrix and a viewport to 16-bit screen positions and draws them as
 * pixels or lines. Both Draw methods go through Point3::Project, whose false return means that
 * nothing is drawn. Intermediate values pass through Single, so overflow travels on as an infinity
 * and ScreenCoordinate turns it down at the end.
 */
#include "math3d/shapes.h"

#include <cmath>

#include "gfx/graphics.h"
#include "gfx/numeric.h"

namespace math3d {

namespace {

// A double held as a 32-bit float; beyond the float range it becomes an infinity.
float Single(double v) {
  constexpr double kMax = 3.4028234663852886e38;
  // A NaN fails both comparisons and passes through unchanged.
  if (v > kMax) return INFINITY;
  if (v < -kMax) return -INFINITY;
  return float(v);
}

// screen1 + Round(q) in 32 bits, low 16 bits kept; false when q has no 32-bit integer.
bool ScreenCoordinate(int16_t screen1, double q, int16_t& out) {
  if (!std::isfinite(q)) return false;
  double r = gfx::NearestEven(q);
  // Checked after rounding, since casting a double outside the integer's range is undefined.
  if (r < -2147483648.0 || r > 2147483647.0) return false;
  // Unsigned addition wraps without undefined behaviour; a sum of 65,546 is kept as 10.
  uint32_t sum = uint32_t(int32_t(screen1)) + uint32_t(int32_t(gfx::RoundHalfEven(r)));
  out = int16_t(uint16_t(sum));
  return true;
}

}  // namespace

bool Point3::Project(const Matrix4& m, const Viewport& v, int16_t& sx, int16_t& sy) const {
  const double x = X, y = Y, z = Z;
  const float xw = Single(x * m(0, 0) + y * m(1, 0) + z * m(2, 0) + m(3, 0));
  const float yw = Single(x * m(0, 1) + y * m(1, 1) + z * m(2, 1) + m(3, 1));
  const float w = Single(x * m(0, 3) + y * m(1, 3) + z * m(2, 3) + m(3, 3));
  const int16_t screenWidth = int16_t(v.ScreenX2 - v.ScreenX1);
  const int16_t screenHeight = int16_t(v.ScreenY2 - v.ScreenY1);
  const float kx = Single(double(screenWidth) / (double(v.WorldX2) - double(v.WorldX1)));
  const float ky = Single(double(screenHeight) / (double(v.WorldY2) - double(v.WorldY1)));
  // With screen 0..320 and world -4..4, kx is 40. A point at xw = 0 lands at 160 for w = 1 but at
  // 80 for w = 2, because the offset is divided too.
  const double qx = (double(kx) * xw - double(v.WorldX1) * kx) / w;
  const double qy = (double(ky) * yw - double(v.WorldY1) * ky) / w;
  sx = sy = 0;
  int16_t px = 0, py = 0;
  if (!ScreenCoordinate(v.ScreenX1, qx, px) || !ScreenCoordinate(v.ScreenY1, qy, py)) return false;
  sx = px;
  sy = py;
  return true;
}

void Point3::Draw(const Matrix4& m, const Viewport& v) {
  int16_t sx, sy;
  if (Project(m, v, sx, sy)) gfx::PutPixel(sx, sy, gfx::CurrentColor);
}

void Edge3::Draw(const Matrix4& m, const Viewport& v) {
  if (!A || !B) return;
  int16_t x1, y1, x2, y2;
  if (!A->Project(m, v, x1, y1) || !B->Project(m, v, x2, y2)) return;
  gfx::DrawLine(x1, y1, x2, y2);
}

}  // namespace math3d
