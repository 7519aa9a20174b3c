#pragma once
// Egg sprites placed at projected points, and the four rings of eleven points the point
// cloud turns into.
#include <array>

#include "math3d/shapes.h"

namespace math3d {

// A plain point, data rather than a drawable object.
struct Vec3 {
  float x = 0, y = 0, z = 0;
};

// A Point3 whose Draw places the egg: top-left corner at (sx + 8, sy + 9), clipped pixel
// by pixel, key colour 103, CurrentColor unused. Nothing when the point cannot be projected.
class SpritePoint3 : public Point3 {
 public:
  using Point3::Point3;
  void Draw(const Matrix4& m, const Viewport& v) override;
};

// Point n (1..44) at index n - 1: ring r holds points 11(r - 1) + 1 .. 11r at heights 1.5,
// 0.5, -0.5, -1.5, radius 2 about the y axis, starting on +z and turning toward +x.
// Zero at power-on; filled by BuildRingPoints.
extern std::array<Vec3, 44> RingPoints;
void BuildRingPoints();

}  // namespace math3d
