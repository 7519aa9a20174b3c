#pragma once
// Egg sprites placed at projected points: the point cloud's objects.
#include "math3d/shapes.h"

namespace effects {

// A Point3 whose Draw places the egg: top-left corner at (sx + 8, sy + 9), clipped pixel
// by pixel, key colour 103, CurrentColor unused. Nothing when the point cannot be projected.
class SpritePoint3 : public math3d::Point3 {
 public:
  using Point3::Point3;
  void Draw(const math3d::Matrix4& m, const math3d::Viewport& v) override;
};

}  // namespace effects
