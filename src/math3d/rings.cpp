/*
 * Computes the fixed ring coordinates into a shared table, which is cleared at power-on and must
 * be built before it is read.
 */
#include "math3d/rings.h"

#include <cmath>

#include "math3d/matrix.h"
#include "pc/program.h"

namespace math3d {

std::array<Vec3, 44> RingPoints{};

namespace {
const bool registered = pc::AtPowerOn([] { RingPoints = {}; });

constexpr float kHeights[4] = {1.5f, 0.5f, -0.5f, -1.5f};
}  // namespace

void BuildRingPoints() {
  for (int i = 0; i <= 10; ++i) {
    // For i = 1 this is 32.727 degrees, giving x = 1.08 and z = 1.68.
    const float degrees = float((long double)i * (360.0L / 11.0L));
    const double angle = DegToRad(degrees);
    const float x = float(2.0 * std::sin(angle)), z = float(2.0 * std::cos(angle));
    // Ring 2, i = 3 lands at index 25.
    for (int ring = 0; ring < 4; ++ring) RingPoints[size_t(11 * ring + i)] = {x, kHeights[ring], z};
  }
}

}  // namespace math3d
