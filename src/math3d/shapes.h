#pragma once
// The drawable 3D objects: points and edges projected through a matrix and a viewport and
// drawn on the active page in the current colour, through the one virtual Draw. Objects
// are built in place in the scenes' fixed arrays; none is allocated or destroyed.
#include <cstdint>

#include "math3d/matrix.h"

namespace math3d {

// Maps the world window onto the screen rectangle: for w = 1, WorldX1 goes to ScreenX1 and
// WorldX2 to ScreenX2, likewise for y.
struct Viewport {
  Viewport() = default;
  Viewport(int16_t screenX1, int16_t screenX2, int16_t screenY1, int16_t screenY2, float worldX1,
           float worldX2, float worldY1, float worldY2)
      : ScreenX1(screenX1), ScreenX2(screenX2), ScreenY1(screenY1), ScreenY2(screenY2),
        WorldX1(worldX1), WorldX2(worldX2), WorldY1(worldY1), WorldY2(worldY2) {}
  int16_t ScreenX1 = 0, ScreenX2 = 0, ScreenY1 = 0, ScreenY2 = 0;
  float WorldX1 = 0, WorldX2 = 0, WorldY1 = 0, WorldY2 = 0;
};

class Shape3 {
 public:
  virtual void Draw(const Matrix4& m, const Viewport& v) = 0;

 protected:
  ~Shape3() = default;
};

class Point3 : public Shape3 {
 public:
  Point3() = default;
  Point3(float y, float z, float x) : X(x), Y(y), Z(z), W(1.0f) {}

  // Screen position of (X, Y, Z, 1) under m and v (W is not read): the window offset is
  // divided by w with the point, rounded halves to even, and the low 16 bits of the sum
  // kept. False, with (0, 0), when the position does not exist: w = 0, a world window of
  // no width or height, or a value beyond 32 bits.
  bool Project(const Matrix4& m, const Viewport& v, int16_t& sx, int16_t& sy) const;
  // PutPixel at the projected position, unclipped; nothing when it does not exist.
  void Draw(const Matrix4& m, const Viewport& v) override;

  float X = 0, Y = 0, Z = 0, W = 0;
};

// Joins two points it does not own; they must outlive it, and edges may share them.
class Edge3 : public Shape3 {
 public:
  Edge3() = default;
  Edge3(Point3& a, Point3& b) : A(&a), B(&b) {}
  // DrawLine between the two projections (each point projected anew); nothing when either
  // does not exist or the edge joins nothing.
  void Draw(const Matrix4& m, const Viewport& v) override;

  Point3* A = nullptr;
  Point3* B = nullptr;
};

}  // namespace math3d
