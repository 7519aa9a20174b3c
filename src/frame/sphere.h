#pragma once
// Scene 10, the wireframe sphere over the rising floor, and the 3D state it shares with
// the point cloud.
#include <array>
#include <cstdint>

#include "math3d/matrix.h"
#include "math3d/shapes.h"

namespace frame {

// Shared by the sphere and the point cloud; zero at power-on, set by the scenes. BaseMatrix
// is the sphere's fixed view; the other three are rebuilt every frame.
extern math3d::Viewport SceneViewport;
extern math3d::Matrix4 BaseMatrix;
extern math3d::Matrix4 ViewMatrix;
extern math3d::Matrix4 WorkMatrix;
extern math3d::Matrix4 PassMatrix;

// Ring i (1..9), meridian j (1..20) at [i - 1][j - 1]. Rings lie in planes of constant Z
// from -1 to 1; the edges of rings 1 and 9 join coinciding points.
extern std::array<std::array<math3d::Point3, 20>, 9> SpherePoints;
// Ring edge (i, j) joins point (i, j) to (i, j mod 20 + 1).
extern std::array<std::array<math3d::Edge3, 20>, 9> SphereRings;
// Meridian edge (i, j), i 1..8, joins point (i, j) to (i + 1, j).
extern std::array<std::array<math3d::Edge3, 20>, 8> SphereMeridians;

// The scene's counters as the last frame left them: turning angle a and tilt b in
// degrees, colour base c and its step, shrink count k.
struct SphereCounters {
  int16_t turn, tilt, colourBase, colourStep, shrink;
};
extern SphereCounters SphereState;

// Fades the waves out, then 571 frames: the sphere turns, breathes from frame 113, turns
// about z from frame 180, shrinks from frame 351 and fades from frame 521, over the floor
// left on page 2. Ends with the pages cleared. True when a frame's key test found a key.
bool WireSphere();

}  // namespace frame
