#pragma once
// The four rings of eleven points the point cloud turns into.
#include <array>

namespace math3d {

// A plain point, data rather than a drawable object.
struct Vec3 {
  float x = 0, y = 0, z = 0;
};

// Point n (1..44) at index n - 1: ring r holds points 11(r - 1) + 1 .. 11r at heights 1.5,
// 0.5, -0.5, -1.5, radius 2 about the y axis, starting on +z and turning toward +x.
// Zero at power-on; filled by BuildRingPoints.
extern std::array<Vec3, 44> RingPoints;
void BuildRingPoints();

}  // namespace math3d
