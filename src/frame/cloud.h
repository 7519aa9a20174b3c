#pragma once
// Scenes 11 and 12: the colours and wave tables of the dot trail, then the cloud of 44 egg
// sprites on a cube's edges and on four rings, drawn from the greatest depth down.
#include <array>
#include <cstdint>

#include "effects/sprites.h"
#include "math3d/rings.h"

namespace frame {

// The points at unit spacing on the twelve edges of the cube from -2 to 2, point n (1..44)
// at index n - 1.
extern const std::array<math3d::Vec3, 44> CubePoints;

// Zero at power-on. CloudPoints are changed in place frame by frame.
extern std::array<effects::SpritePoint3, 44> CloudPoints;
extern std::array<float, 44> PointDepth;   // by point index
extern std::array<int16_t, 44> DrawOrder;  // point indices 0..43, depth not decreasing

// DrawOrder := 0..43, then for i = 0..42 and j = i..42 the entries i and j + 1 exchanged
// when the depth at i is strictly greater: equal depths are never exchanged directly.
void SortByDepth();

// The cloud's counters as the last frame left them: frame f, size count g and its
// direction d, angles a and b in degrees.
struct CloudCounters {
  int16_t frame, size, direction, turn, tilt;
};
extern CloudCounters CloudState;

// A closed ramp green, yellow, red, yellow, green on colours 1..127, the two wave tables,
// then the dot trail on the display (it stops by itself on a key, without reporting it).
void DotTrailPrelude();
// Clears the pages, restores SavedPalette, then 500 frames: the cube grows out of a spot,
// turns, shrinks back; at frame 250 the rings replace it and do the same. True when a
// frame's key test found a key.
bool PointCloud();

}  // namespace frame
