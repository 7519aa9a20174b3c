/*
 * Builds the 4x4 transforms that carry scene points from model to view space. Every builder takes
 * a fresh identity and overwrites just the elements its transform needs, with sines and cosines
 * taken in double and rounded once to float. MakeViewMatrix chains its parts through MatMul, the
 * leftmost factor acting first on a row vector.
 */
#include "math3d/matrix.h"

#include <cmath>

namespace math3d {

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

Matrix4 Identity() {
  Matrix4 r;
  for (int k = 0; k < 4; ++k) r(k, k) = 1.0f;
  return r;
}

}  // namespace

float DegToRad(float degrees) { return float(kPi * (long double)degrees / 180.0L); }

void MatMul(Matrix4 a, Matrix4 b, Matrix4& r) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      // A product of two floats is exact in double, so the one rounding per term is the cast;
      // keeping s in double would change the last bits of results.
      for (int k = 0; k < 4; ++k) s = float(double(a(i, k)) * double(b(k, j)) + double(s));
      r(i, j) = s;
    }
}

Matrix4 MakeTranslation(float tx, float ty, float tz) {
  Matrix4 r = Identity();
  r(3, 0) = tx;
  r(3, 1) = ty;
  r(3, 2) = tz;
  return r;
}

Matrix4 MakeRotationX(float angle) {
  float c = float(std::cos(double(angle))), s = float(std::sin(double(angle)));
  Matrix4 r = Identity();
  r(1, 1) = c;
  r(1, 2) = s;
  r(2, 1) = -s;
  r(2, 2) = c;
  return r;
}

Matrix4 MakeRotationY(float angle) {
  float c = float(std::cos(double(angle))), s = float(std::sin(double(angle)));
  Matrix4 r = Identity();
  r(0, 0) = c;
  r(0, 2) = -s;
  r(2, 0) = s;
  r(2, 2) = c;
  return r;
}

Matrix4 MakeRotationZ(float angle) {
  float c = float(std::cos(double(angle))), s = float(std::sin(double(angle)));
  Matrix4 r = Identity();
  r(0, 0) = c;
  r(0, 1) = s;
  r(1, 0) = -s;
  r(1, 1) = c;
  return r;
}

Matrix4 MakeScaling(float sx, float sy, float sz) {
  Matrix4 r = Identity();
  r(0, 0) = sx;
  r(1, 1) = sy;
  r(2, 2) = sz;
  return r;
}

Matrix4 MakeViewMatrix(float d) {
  Matrix4 turn;
  MatMul(MakeRotationZ(DegToRad(-45.0f)), MakeRotationY(DegToRad(45.0f)), turn);
  Matrix4 exchange;
  exchange(0, 2) = 1.0f;
  exchange(1, 0) = 1.0f;
  exchange(2, 1) = 1.0f;
  // For d = 8 this is -0.125: a turned z of 4 gives w = 1 - 4/8 = 0.5, doubling the size on
  // screen. d must not be 0.
  exchange(2, 3) = float(-1.0 / double(d));
  exchange(3, 3) = 1.0f;
  Matrix4 r;
  MatMul(MakeTranslation(0.0f, 0.0f, 0.0f), turn, r);
  MatMul(r, exchange, r);
  return r;
}

}  // namespace math3d
