#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/scaling.h"

namespace {

// The two steps as written: the nearest upscale by integer factors, then linear filtering
// sampled at each output pixel's centre (edges repeated), per channel in doubles.
uint32_t Model(const std::vector<uint32_t>& picture, const host::Rect& area, host::Factors f, int x,
               int y) {
  int w = 320 * f.x, h = 200 * f.y;
  double u = (x + 0.5) * w / area.w - 0.5, v = (y + 0.5) * h / area.h - 0.5;
  u = std::max(u, 0.0);
  v = std::max(v, 0.0);
  int u0 = int(u), v0 = int(v);
  double tu = u - u0, tv = v - v0;
  int u1 = std::min(u0 + 1, w - 1), v1 = std::min(v0 + 1, h - 1);
  auto at = [&](int uu, int vv) { return picture[size_t(320 * (vv / f.y) + uu / f.x)]; };
  uint32_t out = 0xFF000000u;
  for (int shift : {0, 8, 16}) {
    auto c = [&](uint32_t p) { return double((p >> shift) & 255); };
    double top = c(at(u0, v0)) * (1 - tu) + c(at(u1, v0)) * tu;
    double bottom = c(at(u0, v1)) * (1 - tu) + c(at(u1, v1)) * tu;
    out |= uint32_t(std::lround(top * (1 - tv) + bottom * tv)) << shift;
  }
  return out;
}

std::vector<uint32_t> TestPicture() {
  // Hard edges everywhere: a checkerboard of single pixels in changing colours.
  std::vector<uint32_t> p(64000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      p[size_t(320 * y + x)] =
          ((x + y) & 1) ? 0xFF000000u | uint32_t(x * 255 / 319) << 16 | uint32_t(y) << 8 | 0x40
                        : 0xFFFFFFFFu;
  return p;
}

TEST(SharpScale, MatchesTheTwoStepsItStandsFor) {
  const std::vector<uint32_t> picture = TestPicture();
  const host::Rect areas[] = {{0, 0, 1280, 960}, {116, 0, 667, 500}, {0, 0, 640, 480},
                              {3, 5, 320, 240},  {0, 0, 100, 75},    {0, 0, 1440, 1080}};
  for (const host::Rect& area : areas) {
    host::Factors f = host::UpscaleFactors(area, 1 << 16);
    int width = area.x + area.w + 2, height = area.y + area.h + 1;
    std::vector<uint32_t> out(size_t(width) * size_t(height), 0x12345678u);
    host::SharpScale(picture.data(), area, f, out.data(), width);
    int worst = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint32_t got = out[size_t(y * width + x)];
        bool inside = x >= area.x && x < area.x + area.w && y >= area.y && y < area.y + area.h;
        if (!inside) {
          ASSERT_EQ(got, 0x12345678u) << "touched outside at " << x << "," << y;
          continue;
        }
        uint32_t want = Model(picture, area, f, x - area.x, y - area.y);
        for (int shift : {0, 8, 16})
          worst = std::max(worst, std::abs(int((got >> shift) & 255) - int((want >> shift) & 255)));
      }
    // Weights in 256ths, truncated at each of the two steps; a wrong tap would be off by
    // the checkerboard's full contrast.
    EXPECT_LE(worst, 3) << area.w << "x" << area.h;
  }
}

TEST(SharpScale, AnExactMultipleBlendsNothing) {
  const std::vector<uint32_t> picture = TestPicture();
  const host::Rect area{0, 0, 960, 600};
  std::vector<uint32_t> out(960 * 600);
  host::SharpScale(picture.data(), area, host::UpscaleFactors(area, 1 << 16), out.data(), 960);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 960; ++x)
      ASSERT_EQ(out[size_t(960 * y + x)], picture[size_t(320 * (y / 3) + x / 3)]) << x << "," << y;
}

}  // namespace
