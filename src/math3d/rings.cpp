#include "math3d/sprites.h"

#include <cmath>

#include "effects/blitters.h"
#include "pc/machine.h"

namespace math3d {

std::array<Vec3, 44> RingPoints{};

namespace {
const bool registered = pc::AtPowerOn([] { RingPoints = {}; });

constexpr float kHeights[4] = {1.5f, 0.5f, -0.5f, -1.5f};
}  // namespace

void SpritePoint3::Draw(const Matrix4& m, const Viewport& v) {
  int16_t sx, sy;
  if (Project(m, v, sx, sy)) effects::DrawEgg(int16_t(sx + 8), int16_t(sy + 9));
}

void BuildRingPoints() {
  for (int i = 0; i <= 10; ++i) {
    const float degrees = float((long double)i * (360.0L / 11.0L));
    const double angle = DegToRad(degrees);
    const float x = float(2.0 * std::sin(angle)), z = float(2.0 * std::cos(angle));
    for (int ring = 0; ring < 4; ++ring) RingPoints[size_t(11 * ring + i)] = {x, kHeights[ring], z};
  }
}

}  // namespace math3d
