// Matrices: degrees to radians, the product and its rounding, the builders, the view.
#include "math3d/matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

using namespace math3d;

namespace {

using Vec4 = std::array<double, 4>;

// (x, y, z, 1) * m, as a row vector.
Vec4 Apply(const Matrix4& m, double x, double y, double z) {
  Vec4 in{x, y, z, 1.0}, out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[size_t(c)] += in[size_t(r)] * m(r, c);
  return out;
}

Matrix4 Numbered(float first) {
  Matrix4 m;
  for (int k = 0; k < 16; ++k) m.m[size_t(k)] = first + float(k * k % 7) - 0.5f * float(k);
  return m;
}

}  // namespace

TEST(Matrix, DegToRadIsTheFloatNearestTheExactValue) {
  EXPECT_EQ(DegToRad(180.0f), 3.1415927f);
  EXPECT_EQ(DegToRad(180.0f), float(std::numbers::pi));
  EXPECT_EQ(DegToRad(-45.0f), -0.7853982f);
  EXPECT_EQ(DegToRad(0.0f), 0.0f);
  EXPECT_EQ(DegToRad(90.0f), float(std::numbers::pi / 2));
}

TEST(Matrix, MatMulAppliesTheLeftOperandFirst) {
  // Translate by (1, 2, 3), then scale by 2: the translation is scaled too.
  Matrix4 r;
  MatMul(MakeTranslation(1, 2, 3), MakeScaling(2, 2, 2), r);
  Vec4 p = Apply(r, 0, 0, 0);
  EXPECT_EQ(p[0], 2.0);
  EXPECT_EQ(p[1], 4.0);
  EXPECT_EQ(p[2], 6.0);
  MatMul(MakeScaling(2, 2, 2), MakeTranslation(1, 2, 3), r);
  p = Apply(r, 0, 0, 0);
  EXPECT_EQ(p[0], 1.0);
  EXPECT_EQ(p[2], 3.0);
}

TEST(Matrix, MatMulMayWriteIntoEitherOperand) {
  const Matrix4 a = Numbered(1.25f), b = Numbered(-3.0f);
  Matrix4 expected;
  MatMul(a, b, expected);
  ASSERT_NE(expected.m, a.m);
  ASSERT_NE(expected.m, b.m);

  Matrix4 intoA = a;
  MatMul(intoA, b, intoA);
  EXPECT_EQ(intoA.m, expected.m);

  Matrix4 intoB = b;
  MatMul(a, intoB, intoB);
  EXPECT_EQ(intoB.m, expected.m);

  Matrix4 square = a, squared;
  MatMul(a, a, squared);
  MatMul(square, square, square);
  EXPECT_EQ(square.m, squared.m);
}

TEST(Matrix, MatMulRoundsTheSumToAFloatAfterEveryTerm) {
  // 1 + 3 * 2^-25: each small term alone is below half a float step of 1 and is lost;
  // summed first, they would round up to the next float.
  const float tiny = std::ldexp(1.0f, -25);
  Matrix4 a, b;
  a(0, 0) = 1.0f;
  a(0, 1) = a(0, 2) = a(0, 3) = tiny;
  for (int k = 0; k < 4; ++k) b(k, 0) = 1.0f;
  Matrix4 r;
  MatMul(a, b, r);
  EXPECT_EQ(r(0, 0), 1.0f);
  // The other order accumulates the small terms first and keeps them.
  a(0, 3) = 1.0f;
  a(0, 0) = tiny;
  MatMul(a, b, r);
  EXPECT_EQ(r(0, 0), float(1.0 + 3.0 * tiny));
}

TEST(Matrix, QuarterTurnsFollowTheRowVectorConvention) {
  const float quarter = DegToRad(90.0f);
  struct Case {
    const char* name;
    Matrix4 m;
    std::array<double, 3> from, to;
  };
  const Case cases[] = {
      {"z turns x toward y", MakeRotationZ(quarter), {1, 0, 0}, {0, 1, 0}},
      {"x turns y toward z", MakeRotationX(quarter), {0, 1, 0}, {0, 0, 1}},
      {"y turns z toward x", MakeRotationY(quarter), {0, 0, 1}, {1, 0, 0}},
      {"negative z turns y toward x", MakeRotationZ(-quarter), {0, 1, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec4 p = Apply(c.m, c.from[0], c.from[1], c.from[2]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[size_t(k)], c.to[size_t(k)], 1e-7);
    EXPECT_EQ(p[3], 1.0);
  }
}

TEST(Matrix, BuildersStartFromTheIdentity) {
  const Matrix4 t = MakeTranslation(4, 5, 6), s = MakeScaling(7, 8, 9);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(testing::Message() << "element " << r << "," << c);
      float identity = r == c ? 1.0f : 0.0f;
      EXPECT_EQ(t(r, c), r == 3 && c < 3 ? float(4 + c) : identity);
      EXPECT_EQ(s(r, c), r == c && r < 3 ? float(7 + r) : identity);
    }
}

TEST(Matrix, ViewMatrixAtDistance100) {
  const double h = 0.707107;
  const double table[4][4] = {
      {-h, -0.5, 0.5, 0.005},
      {h, -0.5, 0.5, 0.005},
      {0, h, h, -0.007071},
      {0, 0, 0, 1},
  };
  const Matrix4 v = MakeViewMatrix(100.0f);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(testing::Message() << "element " << r << "," << c);
      EXPECT_NEAR(v(r, c), table[r][c], 1e-6);
    }
  // The divisor follows the coordinate that becomes the second output (screen y).
  Vec4 p = Apply(v, 0, 0, 100);
  EXPECT_NEAR(p[1], 70.7107, 1e-3);
  EXPECT_NEAR(p[3], 1.0 - 0.707107, 1e-6);
}
