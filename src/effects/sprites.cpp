/*
 * Reuses the inherited projection and draws an egg only when that succeeds.
 */
#include "effects/sprites.h"

#include "effects/blitters.h"

namespace effects {

void SpritePoint3::Draw(const math3d::Matrix4& m, const math3d::Viewport& v) {
  int16_t sx, sy;
  if (Project(m, v, sx, sy)) DrawEgg(int16_t(sx + 8), int16_t(sy + 9));
}

}  // namespace effects
