#pragma once
// The number rules the intro follows: floats stored as 32-bit and evaluated in double;
// float-to-integer rounding to the nearest with halves to even; the 6-byte real type
// (40-bit mantissa) rounding halves away from zero.
#include <cmath>
#include <cstdint>

namespace gfx {

// std::nearbyint in the default rounding mode, bit for bit, without a library call: below
// 2^52 adding 2^52 leaves no fraction bits, so the sum rounds to the nearest, halves to
// even; the sign comes back afterwards (-0.3 gives -0.0). Larger values, infinities and
// NaNs are their own nearest integers.
inline double NearestEven(double v) {
  constexpr double kNoFraction = 4503599627370496.0;  // 2^52
  const double magnitude = std::fabs(v);
  if (!(magnitude < kNoFraction)) return v;
  return std::copysign((magnitude + kNoFraction) - kNoFraction, v);
}
// Nearest integer, halves to the even neighbour (the coprocessor's rounding).
inline int64_t RoundHalfEven(double v) { return int64_t(NearestEven(v)); }
// Nearest integer, halves away from zero (rounding of the 6-byte real type).
inline int64_t RoundHalfAway(double v) { return int64_t(std::round(v)); }
// A value held in the 6-byte real type: 40 significant bits, rounded to nearest.
inline double ToReal48(double v) {
  if (v == 0.0 || !std::isfinite(v)) return v;
  int exponent = 0;
  double mantissa = std::frexp(v, &exponent);  // 0.5 <= |mantissa| < 1
  return std::ldexp(NearestEven(std::ldexp(mantissa, 40)), exponent - 40);
}

}  // namespace gfx
