/*
 * Plays the dot trail, then a turning cloud of 44 egg sprites. DotTrailPrelude loads the colour
 * ramp and fills both wave tables before it starts the trail. PointCloud rescales CloudPoints in
 * place, builds one rotation in PassMatrix and notes a depth for each point; SortByDepth turns
 * those depths into DrawOrder, which must be ready before the sprites are drawn. PassMatrix,
 * WorkMatrix and SceneViewport are shared with the sphere scene, so the cloud sets them itself.
 */
#include "frame/cloud.h"

#include <cmath>
#include <utility>

#include "effects/dottrail.h"
#include "effects/floor.h"
#include "frame/frame.h"
#include "frame/sphere.h"
#include "gfx/graphics.h"
#include "gfx/numeric.h"
#include "gfx/palette.h"
#include "pc/program.h"

namespace frame {

using namespace math3d;
using effects::SpritePoint3;

// Top face (y = 2) and bottom face (y = -2) in the same order, then the four upright edges
// at y = 1, 0, -1.
const std::array<Vec3, 44> CubePoints = {{
    {-2, 2, -2}, {-1, 2, -2}, {0, 2, -2},   {1, 2, -2},   {2, 2, -2},  {-2, 2, 2},   {-1, 2, 2},
    {0, 2, 2},   {1, 2, 2},   {2, 2, 2},    {-2, 2, -1},  {2, 2, -1},  {-2, 2, 0},   {2, 2, 0},
    {-2, 2, 1},  {2, 2, 1},   {-2, -2, -2}, {-1, -2, -2}, {0, -2, -2}, {1, -2, -2},  {2, -2, -2},
    {-2, -2, 2}, {-1, -2, 2}, {0, -2, 2},   {1, -2, 2},   {2, -2, 2},  {-2, -2, -1}, {2, -2, -1},
    {-2, -2, 0}, {2, -2, 0},  {-2, -2, 1},  {2, -2, 1},   {-2, 1, -2}, {2, 1, -2},   {2, 1, 2},
    {-2, 1, 2},  {-2, 0, -2}, {2, 0, -2},   {2, 0, 2},    {-2, 0, 2},  {-2, -1, -2}, {2, -1, -2},
    {2, -1, 2},  {-2, -1, 2},
}};

std::array<SpritePoint3, 44> CloudPoints{};
std::array<float, 44> PointDepth{};
std::array<int16_t, 44> DrawOrder{};
CloudCounters CloudState{};

namespace {

const bool registered = pc::AtPowerOn([] {
  CloudPoints = {};
  PointDepth = {};
  DrawOrder = {};
  CloudState = {};
});

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// The sine is rounded to double before it is scaled, and 50 lifts the result above zero: amplitude
// 49 gives 1..99, amplitude 39 gives 11..89.
uint8_t WaveEntry(long double turns, double amplitude) {
  return uint8_t(gfx::RoundHalfEven(double(std::sin(2 * kPi * turns)) * amplitude) + 50);
}

void ScaleCloud(double factor) {
  for (SpritePoint3& p : CloudPoints) {
    p.X = float(p.X * factor);
    p.Y = float(p.Y * factor);
    p.Z = float(p.Z * factor);
  }
}

}  // namespace

void SortByDepth() {
  for (int16_t n = 0; n < 44; ++n) DrawOrder[size_t(n)] = n;
  // Pass i leaves the smallest remaining depth at place i. Only indices move, so PointDepth stays
  // in point order.
  for (size_t i = 0; i < 43; ++i)
    for (size_t j = i; j < 43; ++j)
      if (PointDepth[size_t(DrawOrder[i])] > PointDepth[size_t(DrawOrder[j + 1])])
        std::swap(DrawOrder[i], DrawOrder[j + 1]);
}

void DotTrailPrelude() {
  for (int n = 0; n <= 31; ++n) {
    const uint8_t up = uint8_t(2 * n), down = uint8_t(63 - 2 * n);
    // Entry 0 is left alone. The pieces meet without a jump: entry 31 is (62, 63, 0), 32 is (63,
    // 63, 0), 63 is (63, 1, 0) and 64 is (63, 0, 0).
    if (n >= 1) gfx::SetDacEntry(uint8_t(n), up, 63, 0);
    gfx::SetDacEntry(uint8_t(127 - n), up, 63, 0);
    gfx::SetDacEntry(uint8_t(n + 32), 63, down, 0);
    gfx::SetDacEntry(uint8_t(n + 64), 63, up, 0);
  }
  for (int n = 0; n <= 1100; ++n) effects::Wave1100[size_t(n)] = WaveEntry(n / 1100.0L, 49);
  for (int n = 0; n <= 1200; ++n) effects::Wave1200[size_t(n)] = WaveEntry(4 * n / 1200.0L, 39);
  gfx::SetActivePage(0);
  effects::DotTrail(1, 1500);
}

bool PointCloud() {
  effects::ClearPages();
  BuildRingPoints();
  gfx::WaitRetrace();
  // Replaces the trail's ramp with the colours PaletteTint kept from before its tint.
  gfx::WritePalette(SavedPalette);
  // The constructor's order shows the cube with its axes exchanged.
  for (size_t n = 0; n < 44; ++n) {
    const Vec3& c = CubePoints[n];
    CloudPoints[n] = SpritePoint3(float(c.x / 100.0), float(c.y / 100.0), float(c.z / 100.0));
  }
  SceneViewport = Viewport(0, 319, 0, 199, -7, 8.5f, -5, 6.5f);
  gfx::SetActivePage(1);

  CloudCounters& s = CloudState;
  s = {0, 0, 1, 0, 0};
  do {
    s.frame = int16_t(s.frame + 1);
    s.size = int16_t(s.size + s.direction);
    // Growth stops after size 49: 1.1 to the 49th is about 107, which roughly undoes the division
    // by 100. The 50 shrinking frames 201..250 together multiply by about 0.009.
    if (s.size < 50 && s.direction == 1) ScaleCloud(1.1);
    if (s.size > 0 && s.direction == -1) ScaleCloud(0.91);
    if (s.frame == 200) s.direction = -1;
    if (s.frame == 250) {
      // Straight from the table, without the constructor's exchange of axes.
      for (size_t n = 0; n < 44; ++n) {
        CloudPoints[n].X = float(RingPoints[n].x / 100.0);
        CloudPoints[n].Y = float(RingPoints[n].y / 100.0);
        CloudPoints[n].Z = float(RingPoints[n].z / 100.0);
      }
      s.direction = 1;
      // The rings need a fresh count to grow: the size is 150 here, and from 50 up no growth is
      // applied.
      s.size = 0;
    }
    if (s.frame == 450) s.direction = -1;
    s.turn = int16_t(s.turn + 1);
    s.tilt = int16_t(s.tilt + 2);

    PassMatrix = MakeRotationZ(DegToRad(s.turn));
    WorkMatrix = MakeRotationX(DegToRad(s.tilt));
    MatMul(PassMatrix, WorkMatrix, PassMatrix);
    const Matrix4& m = PassMatrix;
    for (size_t n = 0; n < 44; ++n) {
      const SpritePoint3& p = CloudPoints[n];
      PointDepth[n] =
          float(double(p.X) * m(0, 2) + double(p.Y) * m(1, 2) + double(p.Z) * m(2, 2) + m(3, 2));
    }
    SortByDepth();
    // DrawOrder rises in depth, so it is walked from 43 down to 0 and nearer sprites cover farther
    // ones.
    for (size_t n = 44; n-- > 0;) CloudPoints[size_t(DrawOrder[n])].Draw(PassMatrix, SceneViewport);

    PresentFrame();
    if (gfx::KeyPressed()) return true;
  } while (s.frame < 500);
  return false;
}

}  // namespace frame
