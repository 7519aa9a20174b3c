/*
 * Holds NearestEven to the exact bits of std::nearbyint over hand-picked edges and random values,
 * and checks RoundHalfEven and RoundHalfAway against a small table in which they differ only on
 * ties.
 */
#include "gfx/numeric.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using namespace gfx;

namespace {

// Bit for bit, so that -0.0 against 0.0 and one NaN against another count.
void ExpectSameAsNearbyint(double v) {
  // nearbyint follows the current rounding mode, so this reference sends halves to even only while
  // the default mode is set.
  EXPECT_EQ(std::bit_cast<uint64_t>(NearestEven(v)), std::bit_cast<uint64_t>(std::nearbyint(v)))
      << "at " << v << " (" << std::hexfloat << v << std::defaultfloat << ")";
}

TEST(NearestEven, IsNearbyintBitForBit) {
  // From 2^52 up a double has no fraction bits, so values must come back unchanged. Just below,
  // the spacing is 0.5 and ties still occur: 2^52 - 1.5 goes down to the even 2^52 - 2.
  constexpr double kTwo52 = 4503599627370496.0;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // 0.49999999999999994 is the largest double below 0.5; adding 0.5 and taking the floor would
  // give 1 instead of 0.
  const double edges[] = {0.0,
                          -0.0,
                          0.3,
                          -0.3,
                          0.5,
                          -0.5,
                          1.5,
                          -1.5,
                          2.5,
                          -2.5,
                          0.49999999999999994,
                          -0.49999999999999994,
                          std::nextafter(1.5, 0.0),
                          std::nextafter(2.5, 3.0),
                          kTwo52 - 0.5,
                          -(kTwo52 - 0.5),
                          kTwo52 - 1.5,
                          kTwo52,
                          kTwo52 + 1.0,
                          2 * kTwo52 + 2.0,
                          1e300,
                          std::numeric_limits<double>::denorm_min(),
                          -std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::max(),
                          kInf,
                          -kInf,
                          std::numeric_limits<double>::quiet_NaN()};
  for (double v : edges) ExpectSameAsNearbyint(v);
  // Random values at every scale from 2^-8 to 2^60, and halves exactly.
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int e = -8; e <= 60; ++e)
    for (int k = 0; k < 200; ++k) {
      ExpectSameAsNearbyint(std::ldexp(unit(random), e));
      // The shift leaves 52 random bits, so the integer lies in [-2^51, 2^51) and adding 0.5 is
      // exact: the value is a true tie.
      ExpectSameAsNearbyint(double(int64_t(random() >> 12) - (int64_t(1) << 51)) + 0.5);
    }
}

TEST(Rounding, HalvesGoToEvenOrAwayFromZero) {
  struct Case {
    double v;
    int64_t even, away;
  };
  const Case cases[] = {{0.5, 0, 1},    {1.5, 2, 2},    {2.5, 2, 3},    {-0.5, 0, -1},
                        {-2.5, -2, -3}, {-3.5, -4, -4}, {2.4999, 2, 2}, {-7.51, -8, -8}};
  for (const Case& c : cases) {
    EXPECT_EQ(RoundHalfEven(c.v), c.even) << c.v;
    EXPECT_EQ(RoundHalfAway(c.v), c.away) << c.v;
  }
}

}  // namespace
