#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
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

namespace {

std::vector<uint8_t> IndexedPicture() {
  std::vector<uint8_t> p(64000);
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i * 37 + i / 320 * 11) % 251);
  return p;
}

std::array<uint8_t, 768> Dac(int seed) {
  std::array<uint8_t, 768> dac;
  for (size_t i = 0; i < dac.size(); ++i) dac[i] = uint8_t((i * 7 + size_t(seed)) % 64);
  return dac;
}

TEST(SharpScaler, ABandRedrawnOverTheOldFrameEqualsTheNewFrameInFull) {
  struct Case {
    int first, last;  // the source rows that change
  };
  const Case cases[] = {{0, 1}, {199, 200}, {57, 58}, {40, 130}, {0, 200}};
  const host::Rect areas[] = {
      {0, 0, 640, 480}, {5, 3, 437, 328}, {0, 0, 1440, 1080}, {0, 0, 100, 75}};
  const auto dac = Dac(1);
  const host::Colours colours = host::ColoursOf(dac.data());
  for (const host::Rect& area : areas) {
    host::SharpScaler scaler(area, host::UpscaleFactors(area, 1 << 16));
    const int pitch = area.x + area.w + 3, height = area.y + area.h + 2;
    for (const Case& c : cases) {
      std::vector<uint8_t> before = IndexedPicture(), after = before;
      for (int y = c.first; y < c.last; ++y)
        for (int x = 0; x < 320; ++x) after[size_t(320 * y + x)] ^= uint8_t(1 + x % 5);
      std::vector<uint32_t> kept(size_t(pitch) * size_t(height), 0x12345678u), full(kept);
      scaler.Draw(before.data(), colours, host::Rows{0, 200}, kept.data(), pitch);
      host::Rows drawn =
          scaler.Draw(after.data(), colours, host::Rows{c.first, c.last}, kept.data(), pitch);
      host::Rows all = scaler.Draw(after.data(), colours, host::Rows{0, 200}, full.data(), pitch);
      EXPECT_TRUE(kept == full) << area.w << "x" << area.h << " rows " << c.first << "-" << c.last;
      EXPECT_EQ(all.first, 0);
      EXPECT_EQ(all.last, area.h);
      // The band reported is the band the rows are shown in, no wider than needed.
      EXPECT_EQ(drawn.first, scaler.OutputRows({c.first, c.last}).first);
      EXPECT_LE(drawn.last - drawn.first, (c.last - c.first + 2) * (area.h + 199) / 200 + 1);
    }
  }
}

TEST(SharpScaler, IndexedPicturesLookTheirColoursUp) {
  const std::vector<uint8_t> indexed = IndexedPicture();
  const auto dac = Dac(3);
  const host::Colours colours = host::ColoursOf(dac.data());
  std::vector<uint32_t> argb(64000);
  for (size_t i = 0; i < argb.size(); ++i) argb[i] = colours[indexed[i]];
  const host::Rect area{0, 0, 667, 500};
  host::SharpScaler scaler(area, host::UpscaleFactors(area, 1 << 16));
  std::vector<uint32_t> a(667 * 500), b(667 * 500);
  scaler.Draw(indexed.data(), colours, host::Rows{0, 200}, a.data(), 667);
  host::SharpScale(argb.data(), area, scaler.Scale(), b.data(), 667);
  EXPECT_TRUE(a == b);
  // 6-bit components widen to 8 bits by repeating their top bits.
  std::array<uint8_t, 768> ramp{};
  ramp[0] = 63, ramp[1] = 32, ramp[2] = 1;
  EXPECT_EQ(host::ColoursOf(ramp.data())[0], 0xFFFF8204u);
}

TEST(FrameChanges, ReportsTheRowsBetweenTheFirstAndLastThatDiffer) {
  host::FrameChanges changes;
  std::vector<uint8_t> pixels = IndexedPicture();
  auto dac = Dac(0);
  auto update = [&] {
    host::Rows r = changes.Update(pixels.data(), dac.data());
    return std::pair(r.first, r.last);
  };
  EXPECT_EQ(update(), std::pair(0, 200));  // nothing known yet
  EXPECT_EQ(update(), std::pair(0, 0));    // the same again
  pixels[320 * 7 + 319] ^= 1;
  EXPECT_EQ(update(), std::pair(7, 8));
  pixels[0] ^= 1;
  pixels[320 * 199] ^= 1;
  EXPECT_EQ(update(), std::pair(0, 200));
  pixels[320 * 50 + 3] ^= 1;
  pixels[320 * 60 + 3] ^= 1;
  EXPECT_EQ(update(), std::pair(50, 61));
  EXPECT_EQ(update(), std::pair(0, 0));
  dac[767] ^= 1;  // a colour: any row may show it
  EXPECT_EQ(update(), std::pair(0, 200));
  EXPECT_EQ(update(), std::pair(0, 0));
  changes.Forget();
  EXPECT_EQ(update(), std::pair(0, 200));
}

}  // namespace
