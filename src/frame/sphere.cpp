/*
 * Turns, swells, shrinks and fades a wire sphere over the moving floor. BuildSphere computes the
 * points once and ties the edges to them by address, so ShrinkSphere only has to change the
 * points. Each frame WireSphere rebuilds ViewMatrix from BaseMatrix, then DrawSphere projects the
 * points through it and draws the edges. SphereState.turn starts each stage, and once shrinking
 * begins SphereState.shrink times the fade and the end.
 */
#include "frame/sphere.h"

#include <array>
#include <cmath>

#include "effects/floor.h"
#include "frame/frame.h"
#include "gfx/graphics.h"
#include "gfx/numeric.h"
#include "gfx/palette.h"
#include "pc/program.h"

namespace frame {

using namespace math3d;

Viewport SceneViewport{};
Matrix4 BaseMatrix{}, ViewMatrix{}, WorkMatrix{}, PassMatrix{};
std::array<std::array<Point3, 20>, 9> SpherePoints{};
std::array<std::array<Edge3, 20>, 9> SphereRings{};
std::array<std::array<Edge3, 20>, 8> SphereMeridians{};
SphereCounters SphereState{};

namespace {

const bool registered = pc::AtPowerOn([] {
  SceneViewport = {};
  BaseMatrix = ViewMatrix = WorkMatrix = PassMatrix = {};
  SpherePoints = {};
  SphereRings = {};
  SphereMeridians = {};
  SphereState = {};
});

uint8_t Rounded(double v) { return uint8_t(gfx::RoundHalfEven(v)); }

// A ramp from green (130) over yellow (180) to red (229), and the blues of the floor.
void SetSphereColours() {
  // The halves join at yellow: entry 179 is (62, 63, 0) and entry 180 is (63, 63, 0).
  for (int n = 130; n <= 179; ++n) {
    gfx::SetDacEntry(uint8_t(n), Rounded(1.26 * (n - 130)), 63, 0);
    gfx::SetDacEntry(uint8_t(n + 50), 63, Rounded(1.26 * (180 - n)), 0);
  }
  constexpr uint8_t kBlues[10] = {10, 20, 30, 40, 50, 55, 50, 40, 30, 20};
  for (int e = 1; e <= 10; ++e) gfx::SetDacEntry(uint8_t(e), 0, 0, kBlues[e - 1]);
}

void BuildSphere() {
  for (int i = 1; i <= 9; ++i) {
    // Height u runs from -1 to 1 in steps of 0.25 and r is the ring's radius at that height: ring
    // 3 has u = -0.5 and r = 0.866, while rings 1 and 9 shrink to a point.
    const double u = (i - 5) / 4.0, r = std::sqrt(1.0 - u * u);
    for (int j = 1; j <= 20; ++j) {
      const double angle = DegToRad(float(18 * j));
      SpherePoints[size_t(i - 1)][size_t(j - 1)] =
          Point3(float(r * std::sin(angle)), float(u), float(r * std::cos(angle)));
    }
  }
  for (size_t i = 0; i < 9; ++i)
    for (size_t j = 0; j < 20; ++j)
      SphereRings[i][j] = Edge3(SpherePoints[i][j], SpherePoints[i][(j + 1) % 20]);
  for (size_t i = 0; i < 8; ++i)
    for (size_t j = 0; j < 20; ++j)
      SphereMeridians[i][j] = Edge3(SpherePoints[i][j], SpherePoints[i + 1][j]);
}

void ShrinkSphere(double factor) {
  for (auto& ring : SpherePoints)
    for (Point3& p : ring) {
      p.X = float(p.X * factor);
      p.Y = float(p.Y * factor);
      p.Z = float(p.Z * factor);
    }
}

// Where each sphere point lands this frame. A point ends four edges; projecting it once
// gives what projecting it anew for each edge gives, as the matrix stays the same.
struct Projection {
  bool exists;
  int16_t x, y;
};
using Projections = std::array<std::array<Projection, 20>, 9>;

// Edge e as Edge3::Draw draws it, from the projections when it joins the points BuildSphere
// gave it.
void DrawEdge(Edge3& e, const Projections& p, size_t i1, size_t j1, size_t i2, size_t j2) {
  // The shared projections hold only for the edge's original end points; an edge tied to other
  // points projects its own.
  if (e.A != &SpherePoints[i1][j1] || e.B != &SpherePoints[i2][j2]) {
    e.Draw(ViewMatrix, SceneViewport);
    return;
  }
  const Projection& a = p[i1][j1];
  const Projection& b = p[i2][j2];
  // An edge with either end unprojected is dropped whole, and the coordinates of such an end are
  // not read.
  if (a.exists && b.exists) gfx::DrawLine(a.x, a.y, b.x, b.y);
}

void DrawSphere(int16_t colourBase) {
  // One projection per point makes 180 a frame, where the 340 edges would need 680.
  Projections p;
  for (size_t i = 0; i < 9; ++i)
    for (size_t j = 0; j < 20; ++j) {
      Projection& q = p[i][j];
      q.exists = SpherePoints[i][j].Project(ViewMatrix, SceneViewport, q.x, q.y);
    }
  for (size_t i = 0; i < 9; ++i) {
    gfx::SetColor(uint8_t(3 * int(i + 1) + colourBase));
    for (size_t j = 0; j < 20; ++j) DrawEdge(SphereRings[i][j], p, i, j, i, (j + 1) % 20);
  }
  for (size_t i = 0; i < 8; ++i) {
    gfx::SetColor(uint8_t(3 * int(i + 1) + colourBase));
    for (size_t j = 0; j < 20; ++j) DrawEdge(SphereMeridians[i][j], p, i, j, i + 1, j);
  }
}

}  // namespace

bool WireSphere() {
  effects::FadeToBlack();
  gfx::SetActivePage(1);
  gfx::SetColor(0);
  gfx::FillRect(0, 0, 319, 199);
  gfx::WaitRetrace();
  gfx::CopyPage(1, 0);
  // The new colours are loaded only after the cleared page is on display, so the old picture never
  // shows in them.
  SetSphereColours();
  effects::FloorColourBase = 1;
  effects::FloorPhase = 1;
  BuildSphere();
  SceneViewport = Viewport(0, 319, 0, 199, -3, 3, -2, 2);
  ViewMatrix = MakeViewMatrix(100);
  WorkMatrix = MakeRotationX(DegToRad(-45));
  MatMul(ViewMatrix, WorkMatrix, BaseMatrix);

  SphereCounters& s = SphereState;
  s = {0, 0, 129, 1, 0};
  effects::PulseStep = -1;
  gfx::SetActivePage(1);
  do {
    effects::FloorStep();
    effects::PalettePulse();
    s.colourBase = int16_t(s.colourBase + s.colourStep);
    // The step turns after the limit is passed, so the base runs from 129 to 202. With 3 to 27
    // added in DrawSphere the colours stay within 132..229, inside the ramp.
    if (s.colourBase < 130 || s.colourBase > 201) s.colourStep = int16_t(-s.colourStep);
    s.turn = int16_t(s.turn + 2);
    s.tilt = int16_t(s.tilt + (s.turn < 30 ? 1 : s.turn < 60 ? 2 : 3));

    if (s.turn > 224) {
      // The breathing: b is taken as radians here.
      const float swell = float(std::sin(s.tilt / 30.0) * 0.5 + 1.2);
      // The swell lies between 0.7 and 1.7. At its first frame the tilt is 296, which gives about
      // 0.99, so the breathing starts without a visible jump.
      WorkMatrix = MakeScaling(swell, 1, swell);
      MatMul(BaseMatrix, WorkMatrix, ViewMatrix);
    } else {
      ViewMatrix = BaseMatrix;
    }
    const float turn = DegToRad(s.turn);
    // The axis changes at exactly 360 degrees, where either rotation is a full turn, so the
    // picture does not jump.
    WorkMatrix = s.turn < 360 ? MakeRotationY(turn) : MakeRotationZ(turn);
    MatMul(ViewMatrix, WorkMatrix, PassMatrix);
    WorkMatrix = MakeRotationX(DegToRad(s.tilt));
    MatMul(PassMatrix, WorkMatrix, ViewMatrix);

    DrawSphere(s.colourBase);
    PresentFrame();

    if (s.turn > 700) {
      // The factor falls from 0.995 to 0.973 and acts on points already shrunk; after 221 steps
      // about 3% of the size is left.
      ShrinkSphere(0.995 - 0.0001 * s.shrink);
      s.shrink = int16_t(s.shrink + 1);
    }
    // Taken from the DAC once, since entries have been set there directly. The copy is then
    // darkened further in each of the last 51 frames, shrink 171 to 221.
    if (s.shrink == 170) gfx::ReadPalette(ScratchPalette);
    if (s.shrink > 170) {
      effects::DarkenPalette(ScratchPalette);
      gfx::WritePalette(ScratchPalette);
    }
    if (gfx::KeyPressed()) return true;
  } while (s.shrink <= 220);

  gfx::SetDacEntry(0, 0, 0, 0);
  effects::ClearPages();
  return false;
}

}  // namespace frame
