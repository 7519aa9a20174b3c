// Points and edges: the constructor's argument order, the viewport mapping and its
// rounding, the offset divided by w, and what cannot be projected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gfx/graphics.h"
#include "math3d/matrix.h"
#include "math3d/shapes.h"
#include "testkit/testkit.h"

using namespace math3d;

namespace {

Matrix4 Identity() { return MakeScaling(1, 1, 1); }

// World (x, y, z) as a point: the constructor takes y, z, x.
Point3 At(float x, float y, float z = 0) { return Point3(y, z, x); }

struct Projected {
  bool ok;
  int16_t x, y;
};

Projected ProjectAt(const Point3& p, const Matrix4& m, const Viewport& v) {
  Projected r{};
  r.ok = p.Project(m, v, r.x, r.y);
  return r;
}

std::vector<uint8_t> PageCopy(uint8_t page) {
  const uint8_t* p = gfx::PagePixels(page);
  return std::vector<uint8_t>(p, p + pc::kFrameBytes);
}

}  // namespace

TEST(Point3, ConstructorTakesYThenZThenX) {
  Point3 p(1, 2, 3);
  EXPECT_EQ(p.X, 3.0f);
  EXPECT_EQ(p.Y, 1.0f);
  EXPECT_EQ(p.Z, 2.0f);
  EXPECT_EQ(p.W, 1.0f);
}

TEST(Point3, IdentityProjectionOfTheWindowCorners) {
  const Viewport sphere(0, 319, 0, 199, -3, 3, -2, 2);
  // A y-mapping of one pixel per two world units puts exact halves in the rounding.
  const Viewport halves(0, 319, 0, 1, -3, 3, 0, 2);
  const Viewport offset(10, 20, 30, 50, 0, 10, 0, 10);
  struct Case {
    const char* name;
    const Viewport& v;
    Point3 p;
    int16_t x, y;
  };
  const Case cases[] = {
      {"origin is the centre, 159.5 and 99.5 to even", sphere, At(0, 0), 160, 100},
      {"left and top edges", sphere, At(-3, -2), 0, 0},
      {"right and bottom edges", sphere, At(3, 2), 319, 199},
      {"y 1 is 0.5, to even 0", halves, At(0, 1), 160, 0},
      {"y 3 is 1.5, to even 2", halves, At(0, 3), 160, 2},
      {"y 5 is 2.5, to even 2", halves, At(0, 5), 160, 2},
      {"y -1 is -0.5, to even 0", halves, At(0, -1), 160, 0},
      {"the screen start is added", offset, At(5, 5), 15, 40},
      {"outside the window, -159.5 and 298.5 to even", sphere, At(-6, 4), -160, 298},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Projected r = ProjectAt(c.p, Identity(), c.v);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
  }
}

TEST(Point3, WindowOffsetIsDividedByWWithThePoint) {
  const Viewport v(0, 319, 0, 199, -3, 3, -2, 2);
  Matrix4 m = Identity();
  m(3, 3) = 2.0f;  // w = 2 everywhere
  // kx * (0 - -3) / 2 = 79.75, not kx * (0 / 2 - -3) = 159.5.
  Projected r = ProjectAt(At(0, 0), m, v);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.x, 80);
  EXPECT_EQ(r.y, 50);  // 99.5 / 2 = 49.75
  // W is not read, and column 2 of the matrix does not matter.
  Point3 p = At(0, 0);
  p.W = 0;
  m(0, 2) = m(1, 2) = m(2, 2) = m(3, 2) = 1e30f;
  r = ProjectAt(p, m, v);
  EXPECT_EQ(r.x, 80);
  EXPECT_EQ(r.y, 50);
}

TEST(Point3, ScreenPositionKeepsTheLow16BitsOfTheSum) {
  const Viewport unit(100, 101, -5, -4, 0, 1, 0, 1);
  Projected r = ProjectAt(At(32700, 40000), Identity(), unit);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.x, int16_t(32800 - 65536));
  EXPECT_EQ(r.y, int16_t(39995 - 65536));
  // The screen width itself is a 16-bit difference: 32767 - -32768 wraps to -1.
  const Viewport wrapped(-32768, 32767, 0, 1, 0, 1, 0, 1);
  r = ProjectAt(At(1, 0), Identity(), wrapped);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.x, -32769 + 65536);
}

TEST(Point3, WhatCannotBeProjectedIsNotDrawn) {
  testkit::TestMachine tm;
  gfx::InitGraphics(2);
  gfx::SetActivePage(1);
  gfx::SetColor(7);
  const Viewport good(0, 319, 0, 199, -3, 3, -2, 2);
  Matrix4 flat = Identity();
  flat(3, 3) = 0.0f;  // w = 0 at the origin
  struct Case {
    const char* name;
    Point3 p;
    Matrix4 m;
    Viewport v;
  };
  const Case cases[] = {
      {"w = 0 with a zero offset", At(-3, -2), flat, good},
      {"w = 0", At(1, 1), flat, good},
      {"a window of no width", At(0, 0), Identity(), Viewport(0, 319, 0, 199, 1, 1, -2, 2)},
      {"a window of no height", At(0, 0), Identity(), Viewport(0, 319, 0, 199, -3, 3, 2, 2)},
      {"nothing at all", At(0, 0), Identity(), Viewport()},
      {"beyond 32 bits", At(1e12f, 0), Identity(), good},
  };
  const std::vector<uint8_t> blank = PageCopy(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Point3 p = c.p;
    Matrix4 m = c.m;
    Viewport v = c.v;
    Projected r = ProjectAt(p, m, v);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    p.Draw(m, v);
    Point3 other = At(0, 0);
    Edge3 e(p, other);
    e.Draw(m, v);
    Edge3 reversed(other, p);
    reversed.Draw(m, v);
    EXPECT_EQ(PageCopy(1), blank);
  }
}

TEST(Shapes, PointsAndEdgesDrawThroughTheVirtualSlot) {
  testkit::TestMachine tm;
  gfx::InitGraphics(2);
  gfx::SetActivePage(1);
  // World units are pixels: screen (x, y) = world (x, y).
  const Viewport pixels(0, 320, 0, 200, 0, 320, 0, 200);
  Point3 a = At(10, 20), b = At(30, 20), c = At(30, 25), lone = At(100, 150);
  Edge3 ab(a, b), bc(b, c);
  Shape3* shapes[] = {&ab, &bc, &lone};
  gfx::SetColor(9);
  for (Shape3* s : shapes) s->Draw(Identity(), pixels);
  const uint8_t* page = gfx::PagePixels(1);
  int lit = int(std::count(page, page + pc::kFrameBytes, uint8_t(9)));
  EXPECT_EQ(lit, 21 + 6 - 1 + 1);  // the edges share their corner
  for (int x = 10; x <= 30; ++x) EXPECT_EQ(page[x + 320 * 20], 9) << x;
  for (int y = 20; y <= 25; ++y) EXPECT_EQ(page[30 + 320 * y], 9) << y;
  EXPECT_EQ(page[100 + 320 * 150], 9);
  // A moved point moves both of its edges; an empty edge draws nothing.
  gfx::SetColor(3);
  b.Y = 40;  // the constructor's first argument: world y
  Edge3 empty;
  empty.Draw(Identity(), pixels);
  ab.Draw(Identity(), pixels);
  EXPECT_EQ(page[30 + 320 * 40], 3);
  EXPECT_EQ(page[10 + 320 * 20], 3);
  EXPECT_EQ(int(std::count(page, page + pc::kFrameBytes, uint8_t(3))), 21);
}
