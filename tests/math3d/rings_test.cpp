// The ring table.
#include "math3d/rings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testkit/testkit.h"

using namespace math3d;

TEST(RingPoints, FourRingsOfElevenFromPlusZTowardPlusX) {
  testkit::TestMachine tm;
  BuildRingPoints();
  struct Case {
    int n;
    float x, y, z;
  };
  // One step round a ring is 360 / 11 = 32.73 degrees, so point 2 has x = 2 sin = 1.08128 and z =
  // 2 cos = 1.68251; point 11 is its mirror in x.
  const Case cases[] = {
      {1, 0, 1.5f, 2},  {2, 1.08128f, 1.5f, 1.68251f},    {11, -1.08128f, 1.5f, 1.68251f},
      {12, 0, 0.5f, 2}, {44, -1.08128f, -1.5f, 1.68251f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "point " << c.n);
    const Vec3& p = RingPoints[size_t(c.n - 1)];
    EXPECT_NEAR(p.x, c.x, 1e-5);
    EXPECT_EQ(p.y, c.y);
    EXPECT_NEAR(p.z, c.z, 1e-5);
  }
  EXPECT_EQ(RingPoints[0].x, 0.0f);
  for (int n = 0; n < 11; ++n) {
    SCOPED_TRACE(testing::Message() << "point " << n + 1);
    const Vec3& top = RingPoints[size_t(n)];
    EXPECT_NEAR(std::hypot(top.x, top.z), 2.0, 1e-6);
    for (int ring = 1; ring < 4; ++ring) {
      // Points of a ring are consecutive: ring 3 with n = 10 is index 43, point 44, at y = 1.5 - 3
      // = -1.5.
      const Vec3& p = RingPoints[size_t(11 * ring + n)];
      EXPECT_EQ(p.x, top.x);
      EXPECT_EQ(p.z, top.z);
      EXPECT_EQ(p.y, top.y - float(ring));
    }
  }
}
