#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/picture/picture.h"

namespace {

// The two steps as written: the nearest upscale by integer factors, then linear filtering
// sampled at each output pixel's centre (edges repeated), per channel in doubles.
class Model {
 public:
  Model(const std::vector<uint32_t>& picture, const host::Rect& area, host::Factors f)
      : picture_(picture), columns_(Taps(area.w, 320, f.x)), rows_(Taps(area.h, 200, f.y)) {}

  // The output pixel at x, y of the area.
  uint32_t At(int x, int y) const {
    const Tap& c = columns_[size_t(x)];
    const Tap& r = rows_[size_t(y)];
    auto at = [&](int u, int v) { return picture_[size_t(320 * v + u)]; };
    uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16}) {
      auto ch = [&](uint32_t p) { return double((p >> shift) & 255); };
      double top = ch(at(c.first, r.first)) * (1 - c.t) + ch(at(c.second, r.first)) * c.t;
      double bottom = ch(at(c.first, r.second)) * (1 - c.t) + ch(at(c.second, r.second)) * c.t;
      out |= uint32_t(std::lround(top * (1 - r.t) + bottom * r.t)) << shift;
    }
    return out;
  }

 private:
  // Where output pixel i of n samples the upscaled line: the source pixels under its two
  // upscaled neighbours and the second one's share.
  struct Tap {
    int first, second;
    double t;
  };
  static std::vector<Tap> Taps(int n, int count, int factor) {
    const int size = count * factor;
    std::vector<Tap> taps;
    for (int i = 0; i < n; ++i) {
      const double u = std::max((i + 0.5) * size / n - 0.5, 0.0);
      const int u0 = int(u), u1 = std::min(u0 + 1, size - 1);
      taps.push_back(Tap{u0 / factor, u1 / factor, u - u0});
    }
    return taps;
  }

  const std::vector<uint32_t>& picture_;
  std::vector<Tap> columns_, rows_;
};

// The largest difference between two colours in any of their three channels.
int Gap(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift : {0, 8, 16})
    worst = std::max(worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
  return worst;
}

std::vector<uint32_t> TestPicture() {
  // Hard edges everywhere: a checkerboard of single pixels in changing colours.
  std::vector<uint32_t> p(pc::kFrameBytes);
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
    const Model model(picture, area, f);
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
        worst = std::max(worst, Gap(got, model.At(x - area.x, y - area.y)));
      }
    // Weights in 256ths, truncated at each of the two steps; a wrong tap would be off by
    // the checkerboard's full contrast.
    EXPECT_LE(worst, 3) << area.w << "x" << area.h;
  }
}

// 960x600 is three times the picture both ways, so the enlarged size equals the area, each centre
// falls on an enlarged pixel and the weights are zero. The comparison can therefore be exact, top
// byte included.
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
  std::vector<uint8_t> p(pc::kFrameBytes);
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i * 37 + i / 320 * 11) % 251);
  return p;
}

std::array<uint8_t, 768> Dac(int seed) {
  std::array<uint8_t, 768> dac;
  // Values stay within the DAC's 6 bits, 0 to 63; the seed shifts the whole palette.
  for (size_t i = 0; i < dac.size(); ++i) dac[i] = uint8_t((i * 7 + size_t(seed)) % 64);
  return dac;
}

TEST(SharpScaler, DrawsEverySizeBitForBit) {
  const std::vector<uint8_t> indexed = IndexedPicture();
  const auto dac = Dac(2);
  const host::Colours colours = host::ColoursOf(dac.data());
  std::vector<uint32_t> argb(pc::kFrameBytes);
  for (size_t i = 0; i < argb.size(); ++i) argb[i] = colours[indexed[i]];
  // Exact multiples across (1 to 7 times), shrinks between them, odd sizes, smaller than the
  // picture, and large ones; some off the surface's corner; and the picture's own width
  // over heights that blend, repeat, keep and skip rows.
  const host::Rect areas[] = {
      {0, 0, 320, 240},     {3, 5, 320, 240},   {0, 0, 640, 480},   {0, 0, 960, 720},
      {0, 0, 1280, 960},    {0, 0, 1600, 1200}, {0, 0, 1920, 1440}, {0, 0, 2240, 1680},
      {240, 0, 1440, 1080}, {1, 2, 1441, 1081}, {0, 0, 321, 241},   {7, 1, 333, 250},
      {0, 0, 479, 359},     {116, 0, 667, 500}, {0, 0, 1279, 959},  {0, 0, 2555, 1917},
      {0, 0, 100, 75},      {0, 0, 319, 239},   {2, 3, 7, 5},       {0, 0, 1, 1},
      {0, 0, 5, 1000},      {0, 0, 1000, 5},    {0, 0, 320, 200},   {0, 0, 320, 400},
      {2, 1, 320, 457},     {0, 0, 320, 173},   {0, 0, 320, 241},
  };
  // The portable path against the two steps, the processor's best vectors against the
  // portable path bit for bit.
  for (const host::Rect& area : areas) {
    const host::Factors f = host::UpscaleFactors(area, 1 << 16);
    const Model model(argb, area, f);
    const int pitch = area.x + area.w + 5, height = area.y + area.h + 1;
    std::vector<uint32_t> portable;
    for (auto vectors :
         {host::SharpScaler::Vectors::kBaseline, host::SharpScaler::Vectors::kBest}) {
      host::SharpScaler scaler(area, f, vectors);
      std::vector<uint32_t> out(size_t(pitch) * size_t(height), 0x12345678u);
      scaler.Draw(indexed.data(), colours, host::Rows{0, 200}, out.data(), pitch);
      const bool best = vectors == host::SharpScaler::Vectors::kBest;
      size_t touched = 0, wrong = 0;
      int worst = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < pitch; ++x) {
          const size_t at = size_t(y) * size_t(pitch) + size_t(x);
          const int ax = x - area.x, ay = y - area.y;
          if (ax < 0 || ay < 0 || ax >= area.w || ay >= area.h) {
            touched += out[at] != 0x12345678u;
          } else if (best) {
            wrong += out[at] != portable[at];
          } else {
            worst = std::max(worst, Gap(out[at], model.At(ax, ay)));
          }
        }
      EXPECT_EQ(touched, 0u) << area.w << "x" << area.h << (best ? "" : " portable");
      if (best) {
        EXPECT_EQ(wrong, 0u) << area.w << "x" << area.h;
      } else {
        // As in the two steps above.
        EXPECT_LE(worst, 3) << area.w << "x" << area.h;
        portable = std::move(out);
      }
    }
  }
}

TEST(SharpScaler, ABandRedrawnOverTheOldFrameEqualsTheNewFrameInFull) {
  struct Case {
    int first, last;  // the source rows that change
  };
  const Case cases[] = {{0, 1}, {199, 200}, {57, 58}, {40, 130}, {0, 200}};
  const host::Rect areas[] = {{0, 0, 640, 480}, {5, 3, 437, 328}, {0, 0, 1440, 1080},
                              {0, 0, 100, 75},  {0, 0, 320, 240}, {0, 0, 1280, 960},
                              {1, 1, 321, 241}};
  const auto dac = Dac(1);
  const host::Colours colours = host::ColoursOf(dac.data());
  for (const host::Rect& area : areas) {
    // One scaler serves all the cases of an area, so anything a draw left behind in it that
    // affected later ones would show as a mismatch.
    host::SharpScaler scaler(area, host::UpscaleFactors(area, 1 << 16));
    const int pitch = area.x + area.w + 3, height = area.y + area.h + 2;
    for (const Case& c : cases) {
      std::vector<uint8_t> before = IndexedPicture(), after = before;
      // The mask runs from 1 to 5 and is never zero, so every pixel in the changed rows gets
      // another index. With this palette, indices so close together also have different colours.
      for (int y = c.first; y < c.last; ++y)
        for (int x = 0; x < 320; ++x) after[size_t(320 * y + x)] ^= uint8_t(1 + x % 5);
      // The second buffer is copied while the first still holds only filler, so the later
      // comparison covers the margins too.
      std::vector<uint32_t> kept(size_t(pitch) * size_t(height), 0x12345678u), full(kept);
      scaler.Draw(before.data(), colours, host::Rows{0, 200}, kept.data(), pitch);
      // The returned rows count from the top of the area, not of the surface, which is why area.y
      // is added to them further down.
      host::Rows drawn =
          scaler.Draw(after.data(), colours, host::Rows{c.first, c.last}, kept.data(), pitch);
      host::Rows all = scaler.Draw(after.data(), colours, host::Rows{0, 200}, full.data(), pitch);
      EXPECT_TRUE(kept == full) << area.w << "x" << area.h << " rows " << c.first << "-" << c.last;
      // Drawn alone, the band leaves every other row as it was.
      std::vector<uint32_t> alone(kept.size(), 0x12345678u);
      scaler.Draw(after.data(), colours, host::Rows{c.first, c.last}, alone.data(), pitch);
      size_t outside = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < pitch; ++x) {
          size_t at = size_t(y) * size_t(pitch) + size_t(x);
          bool in = x >= area.x && x < area.x + area.w && y >= area.y + drawn.first &&
                    y < area.y + drawn.last;
          outside += in ? alone[at] != full[at] : alone[at] != 0x12345678u;
        }
      EXPECT_EQ(outside, 0u) << area.w << "x" << area.h << " rows " << c.first << "-" << c.last;
      EXPECT_EQ(all.first, 0);
      EXPECT_EQ(all.last, area.h);
      // The band reported is the band the rows are shown in, no wider than needed.
      EXPECT_EQ(drawn.first, scaler.OutputRows({c.first, c.last}).first);
      // The two extra source rows allow for the neighbours that blending brings in. One changed
      // row at 480 output rows may take at most 3 * 679 / 200 + 1 = 11 rows.
      EXPECT_LE(drawn.last - drawn.first, (c.last - c.first + 2) * (area.h + 199) / 200 + 1);
    }
  }
}

TEST(SharpScaler, IndexedPicturesLookTheirColoursUp) {
  const std::vector<uint8_t> indexed = IndexedPicture();
  const auto dac = Dac(3);
  const host::Colours colours = host::ColoursOf(dac.data());
  std::vector<uint32_t> argb(pc::kFrameBytes);
  for (size_t i = 0; i < argb.size(); ++i) argb[i] = colours[indexed[i]];
  const host::Rect area{0, 0, 667, 500};
  host::SharpScaler scaler(area, host::UpscaleFactors(area, 1 << 16));
  std::vector<uint32_t> a(667 * 500), b(667 * 500);
  scaler.Draw(indexed.data(), colours, host::Rows{0, 200}, a.data(), 667);
  host::SharpScale(argb.data(), area, scaler.Scale(), b.data(), 667);
  EXPECT_TRUE(a == b);
  // At the picture's own size every pixel is its colour as the table has it, all four bytes,
  // for every index, however the lookup is done.
  host::Colours any;
  for (size_t e = 0; e < any.size(); ++e) any[e] = uint32_t(e * 0x9E3779B1u ^ (e << 7));
  std::vector<uint8_t> every(pc::kFrameBytes);
  for (size_t i = 0; i < every.size(); ++i) every[i] = uint8_t(i * 167 + i / 320 * 13);
  for (auto vectors : {host::SharpScaler::Vectors::kBest, host::SharpScaler::Vectors::kBaseline}) {
    host::SharpScaler same({0, 0, 320, 200}, {1, 1}, vectors);
    std::vector<uint32_t> out(pc::kFrameBytes);
    same.Draw(every.data(), any, host::Rows{0, 200}, out.data(), 320);
    size_t wrong = 0;
    for (size_t i = 0; i < out.size(); ++i) wrong += out[i] != any[every[i]];
    EXPECT_EQ(wrong, 0u) << (vectors == host::SharpScaler::Vectors::kBest ? "best" : "baseline");
  }
  // 6-bit components widen to 8 bits by repeating their top bits; the DAC's top two bits
  // are not the colour's. Every entry, in whichever way the processor works it out.
  std::array<uint8_t, 768> ramp{};
  ramp[0] = 63, ramp[1] = 32, ramp[2] = 1;
  EXPECT_EQ(host::ColoursOf(ramp.data())[0], 0xFFFF8204u);
  for (size_t i = 3; i < ramp.size(); ++i) ramp[i] = uint8_t(i * 37 + i / 3);
  const host::Colours widened = host::ColoursOf(ramp.data());
  size_t wrongColours = 0;
  for (size_t e = 0; e < 256; ++e) {
    auto wide = [&](size_t c) {
      const uint32_t v = ramp[3 * e + c] & 63u;
      return v << 2 | v >> 4;
    };
    wrongColours += widened[e] != (0xFF000000u | wide(0) << 16 | wide(1) << 8 | wide(2));
  }
  EXPECT_EQ(wrongColours, 0u);
}

TEST(FrameChanges, ReportsTheRowsBetweenTheFirstAndLastThatDiffer) {
  host::FrameChanges changes;
  std::vector<uint8_t> pixels = IndexedPicture();
  auto dac = Dac(0);
  // Reads the current pixels and palette at each call. Every call also becomes the frame that the
  // next one is compared with, so the order of the checks below matters.
  auto update = [&] {
    host::Rows r = changes.Update(pixels.data(), dac.data());
    return std::pair(r.first, r.last);
  };
  EXPECT_EQ(update(), std::pair(0, 200));  // nothing known yet
  EXPECT_EQ(update(), std::pair(0, 0));    // the same again
  // The last pixel of row 7: a comparison stopping short of the row's end would miss it.
  pixels[320 * 7 + 319] ^= 1;
  EXPECT_EQ(update(), std::pair(7, 8));
  pixels[0] ^= 1;
  pixels[320 * 199] ^= 1;
  EXPECT_EQ(update(), std::pair(0, 200));
  pixels[320 * 50 + 3] ^= 1;
  pixels[320 * 60 + 3] ^= 1;
  // The last row is exclusive, and the unchanged rows between the two are included: 11 rows for
  // two changed pixels.
  EXPECT_EQ(update(), std::pair(50, 61));
  EXPECT_EQ(update(), std::pair(0, 0));
  dac[767] ^= 1;  // a colour: any row may show it
  EXPECT_EQ(update(), std::pair(0, 200));
  EXPECT_EQ(update(), std::pair(0, 0));
  // The frame is the same as before, but with nothing to compare it with all rows count as changed
  // again.
  changes.Forget();
  EXPECT_EQ(update(), std::pair(0, 200));
}

}  // namespace
