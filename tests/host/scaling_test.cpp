#include <gtest/gtest.h>

#include "host/picture/picture.h"

namespace {

using host::ComfortableScale;
using host::PictureArea;
using host::UpscaleFactors;

TEST(Scaling, PictureAreaIsFourByThreeCentred) {
  struct Case {
    int width, height;
    host::Rect area;
  };
  const Case cases[] = {
      {1280, 960, {0, 0, 1280, 960}},  // exact: no bars
      {1920, 1080, {240, 0, 1440, 1080}},
      {900, 500, {116, 0, 667, 500}},  // 666.67 rounds up, bars left and right
      {500, 700, {0, 162, 500, 375}},  // bars above and below
      {641, 480, {0, 0, 640, 480}},    // one spare column: the bar is on the right
      {1, 1, {0, 0, 1, 1}},
      {3, 1, {1, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    host::Rect r = PictureArea(c.width, c.height);
    EXPECT_EQ(r.x, c.area.x) << c.width << "x" << c.height;
    EXPECT_EQ(r.y, c.area.y) << c.width << "x" << c.height;
    EXPECT_EQ(r.w, c.area.w) << c.width << "x" << c.height;
    EXPECT_EQ(r.h, c.area.h) << c.width << "x" << c.height;
  }
}

TEST(Scaling, UpscaleIsTheLeastIntegerNotSmallerThanTheArea) {
  struct Case {
    int w, h, maxSize, fx, fy;
  };
  const Case cases[] = {
      {1280, 960, 8192, 4, 5},  // 1280x1000, shrunk to 960 rows
      {640, 480, 8192, 2, 3},     {320, 240, 8192, 1, 2},
      {320, 200, 8192, 1, 1},     {100, 75, 8192, 1, 1},  // smaller than the picture: never below 1
      {5120, 3840, 4096, 12, 20},  // kept within the renderer's largest texture
  };
  for (const Case& c : cases) {
    host::Factors f = UpscaleFactors(host::Rect{0, 0, c.w, c.h}, c.maxSize);
    EXPECT_EQ(f.x, c.fx) << c.w << "x" << c.h;
    EXPECT_EQ(f.y, c.fy) << c.w << "x" << c.h;
    EXPECT_LE(320 * f.x, c.maxSize);
    EXPECT_LE(200 * f.y, c.maxSize);
  }
}

TEST(Scaling, ComfortableScaleLeavesRoomOnTheDesktop) {
  EXPECT_EQ(ComfortableScale(1920, 1080), 4);  // 1280x960
  EXPECT_EQ(ComfortableScale(1920, 1040), 4);  // a panel takes 40 rows
  EXPECT_EQ(ComfortableScale(1280, 1024), 3);  // 1280 wide would leave no frame
  EXPECT_EQ(ComfortableScale(2560, 1440), 5);
  EXPECT_EQ(ComfortableScale(1366, 768), 2);
  EXPECT_EQ(ComfortableScale(3840, 1080), 4);  // the height decides
  EXPECT_EQ(ComfortableScale(640, 400), 1);    // never below 1
}

}  // namespace
