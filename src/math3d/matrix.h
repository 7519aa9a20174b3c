#pragma once
// 4x4 matrices of 32-bit floats, row-major, applied to row vectors: (x, y, z, 1) * M, so a
// translation sits in row 3 and in A * B the transform A comes first. Angles in radians.
#include <array>
#include <cstddef>

namespace math3d {

struct Matrix4 {
  std::array<float, 16> m{};  // element (r, c) at 4r + c
  float& operator()(int r, int c) { return m[std::size_t(4 * r + c)]; }
  float operator()(int r, int c) const { return m[std::size_t(4 * r + c)]; }
};
static_assert(sizeof(Matrix4) == 64);

// pi * degrees / 180 with pi in extended precision, rounded to a float.
float DegToRad(float degrees);
// R := A * B, the sum rounded to a float after each term. A and B are read as copies, so
// R may be either of them.
void MatMul(Matrix4 a, Matrix4 b, Matrix4& r);

// Each builder starts from the identity.
Matrix4 MakeTranslation(float tx, float ty, float tz);
// A positive angle turns y toward z.
Matrix4 MakeRotationX(float angle);
// A positive angle turns z toward x.
Matrix4 MakeRotationY(float angle);
// A positive angle turns x toward y.
Matrix4 MakeRotationZ(float angle);
Matrix4 MakeScaling(float sx, float sy, float sz);
// The scenes' fixed view at distance d: turned -45 degrees about z and 45 about y, then
// (x, y, z, 1) -> (y, z, x, 1 - z/d), so the divisor comes from the coordinate shown as
// screen y.
Matrix4 MakeViewMatrix(float d);

}  // namespace math3d
