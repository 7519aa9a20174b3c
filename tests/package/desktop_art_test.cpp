/*
 * Checks the picture functions of desktopart on inputs small enough to work out by hand, then
 * reads the icon drawings themselves. Palette images come from Image and drawing texts from
 * Written; the resulting Picture is compared sample by sample through PixelAt. Expected colours
 * rest on the palette formula in Image, so changing that formula means changing Opaque and the
 * literal colours too.
 */
#include "desktop_art.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using assettools::IndexedImage;
using desktopart::Layer;
using desktopart::Picture;

IndexedImage Image(int width, int height, std::vector<uint8_t> pixels) {
  IndexedImage image;
  image.width = width;
  image.height = height;
  image.pixels = std::move(pixels);
  // Entry e is (e, 2e, 3e) modulo 256, so every test colour differs.
  for (int e = 0; e < 256; ++e)
    for (int c = 0; c < 3; ++c) image.palette[size_t(3 * e + c)] = uint8_t(e * (c + 1));
  image.paletteSize = 256;
  return image;
}

// Samples lie row by row with a pixel's channels side by side. For a three-channel picture the
// fourth value stays 0, so expectations there end in 0, not 255.
std::array<uint8_t, 4> PixelAt(const Picture& p, int x, int y) {
  std::array<uint8_t, 4> v{};
  for (int c = 0; c < p.channels; ++c)
    v[size_t(c)] =
        p.samples[(size_t(y) * size_t(p.width) + size_t(x)) * size_t(p.channels) + size_t(c)];
  return v;
}

std::array<uint8_t, 4> Opaque(uint8_t e) { return {e, uint8_t(2 * e), uint8_t(3 * e), 255}; }
constexpr std::array<uint8_t, 4> kClear{0, 0, 0, 0};

TEST(DesktopArt, StackKeepsKeysClearAndLaterLayersOnTop) {
  IndexedImage a = Image(2, 2, {1, 5, 2, 4});  // key 5
  IndexedImage b = Image(1, 1, {3});           // over a's 4
  IndexedImage c = Image(1, 1, {7});           // all key: only widens the picture
  // The layer at x = -1 moves the left edge, so picture column = layer x + 1: a's first pixel
  // lands in column 1 and b, placed at (1, 1), in column 2 of row 1. Key 9 does not occur in b, so
  // its pixel stays opaque.
  Picture p = desktopart::Stack({Layer{&a, 5, 0, 0}, Layer{&b, 9, 1, 1}, Layer{&c, 7, -1, 0}});
  ASSERT_EQ(p.width, 3);
  ASSERT_EQ(p.height, 2);
  ASSERT_EQ(p.channels, 4);
  const std::array<std::array<uint8_t, 4>, 6> expected = {
      kClear, Opaque(1), kClear,     // row 0: c's key, a, a's key
      kClear, Opaque(2), Opaque(3),  // row 1: nothing, a, b over a
  };
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(PixelAt(p, x, y), expected[size_t(3 * y + x)]) << x << "," << y;
}

TEST(DesktopArt, CentreSquareRepeatsEachPixelAndRefusesWhatDoesNotFit) {
  IndexedImage a = Image(2, 1, {1, 2});
  Picture p = desktopart::Stack({Layer{&a, 0, 0, 0}});
  Picture square;
  ASSERT_TRUE(desktopart::CentreSquare(p, 3, 8, square));
  ASSERT_EQ(square.width, 8);
  ASSERT_EQ(square.height, 8);
  // 6 x 3 in the middle of 8 x 8: columns 1..6, rows 2..4.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The spare space is 8 - 6 = 2 columns and 8 - 3 = 5 rows. Half of 5 rounds down to 2, so
      // the odd row is left at the bottom.
      bool inside = x >= 1 && x <= 6 && y >= 2 && y <= 4;
      auto want = !inside ? kClear : x <= 3 ? Opaque(1) : Opaque(2);
      EXPECT_EQ(PixelAt(square, x, y), want) << x << "," << y;
    }
  // At scale 5 the picture would be 10 wide, more than the side of 8.
  EXPECT_FALSE(desktopart::CentreSquare(p, 5, 8, square));
  EXPECT_FALSE(desktopart::CentreSquare(p, 0, 8, square));
}

// One lit row of the frame takes the same height in the 4:3 picture wherever it is: the
// rows are resampled, never dropped or doubled.
TEST(DesktopArt, ShownShapeGivesEveryRowItsShareOfTheHeight) {
  for (int lit : {0, 1, 57, 100, 198, 199}) {
    std::vector<uint8_t> pixels(320 * 200, 0);
    for (int x = 0; x < 320; ++x) pixels[size_t(lit * 320 + x)] = 80;  // (80, 160, 240)
    Picture p = desktopart::ShownShape(Image(320, 200, std::move(pixels)), 1280, 960);
    ASSERT_EQ(p.width, 1280);
    ASSERT_EQ(p.height, 960);
    ASSERT_EQ(p.channels, 3);
    double rows = 0;
    for (int y = 0; y < 960; ++y) {
      auto left = PixelAt(p, 0, y);
      for (int x = 1; x < 1280; ++x) ASSERT_EQ(PixelAt(p, x, y), left) << "row " << y;
      // The other rows are black, so blue / 240 is the lit row's share of this output row. The
      // shares must add up to 960 / 200 = 4.8; whole-row copying would give 4 or 5, outside the
      // tolerance.
      rows += left[2] / 240.0;
    }
    EXPECT_NEAR(rows, 960.0 / 200, 0.05) << "frame row " << lit;
  }
}

TEST(DesktopArt, ShownShapeRepeatsColumnsSharply) {
  std::vector<uint8_t> pixels(320 * 200);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 320 % 7);
  Picture p = desktopart::ShownShape(Image(320, 200, std::move(pixels)), 1280, 960);
  for (int y : {0, 479, 959})
    for (int x = 0; x < 1280; ++x) {
      // 1280 / 320 repeats each column four times: x = 9 shows column 2, colour (2, 4, 6). All
      // source rows are alike, so blending between rows changes nothing.
      auto e = uint8_t(x / 4 % 7);
      EXPECT_EQ(PixelAt(p, x, y), (std::array<uint8_t, 4>{e, uint8_t(2 * e), uint8_t(3 * e), 0}))
          << x << "," << y;
    }
}

std::string Written(const std::string& name, const std::string& text) {
  std::string path = ::testing::TempDir() + "/" + name;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // path is returned. An existing file of that name is overwritten.
  std::ofstream(path) << text;
  return path;
}

TEST(DesktopArt, ADrawingGivesEachLetterItsColourAndDotsClear) {
  Picture p;
  std::string error;
  ASSERT_TRUE(desktopart::ReadDrawing(
      Written("good.txt", "; a comment\nA 102030\nb fc0c0c\n\n; rows\nA.\n.b\n"), p, error))
      << error;
  ASSERT_EQ(p.width, 2);
  ASSERT_EQ(p.height, 2);
  EXPECT_EQ(PixelAt(p, 0, 0), (std::array<uint8_t, 4>{0x10, 0x20, 0x30, 255}));
  EXPECT_EQ(PixelAt(p, 1, 0), kClear);
  EXPECT_EQ(PixelAt(p, 0, 1), kClear);
  EXPECT_EQ(PixelAt(p, 1, 1), (std::array<uint8_t, 4>{0xfc, 0x0c, 0x0c, 255}));
  struct Case {
    const char* text;
    const char* says;
  } bad[] = {
      {"A 102030\n\nA.\nA\n", "row 2 is not 2 letters long"},
      {"A 102030\n\nAz\nAA\n", "row 1 has 'z', no colour"},
      {"A 10203\nB\n\nAA\nAA\n", "wrong colour line"},
      {"A 102030\n\n", "no rows"},
  };
  for (const Case& c : bad) {
    EXPECT_FALSE(desktopart::ReadDrawing(Written("bad.txt", c.text), p, error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(DesktopArt, HalvingMeansFourPixelsByHowOpaqueTheyAre) {
  // One opaque red and three clear: the red stays red, a quarter as opaque; four greys of
  // 0, 100, 200 and 40, all opaque, give their mean.
  Picture p{4, 2, 4, {255, 0, 0, 255, 9, 9, 9, 0, 0,   0,   0,   255, 100, 100, 100, 255,
                      7,   7, 7, 0,   1, 2, 3, 0, 200, 200, 200, 255, 40,  40,  40,  255}};
  Picture half = desktopart::Halve(p);
  ASSERT_EQ(half.width, 2);
  ASSERT_EQ(half.height, 1);
  // Alpha is 255 / 4 = 63.75, rounded to 64. The clear pixels hold stray colours on purpose: a
  // plain mean would give red (255 + 9 + 7 + 1) / 4 = 68.
  EXPECT_EQ(PixelAt(half, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 64}));
  EXPECT_EQ(PixelAt(half, 1, 0), (std::array<uint8_t, 4>{85, 85, 85, 255}));
}

// The drawings shipped for the small icons: each square at its size, and the hen there:
// her red comb above her black eye, above the nest's gold.
TEST(DesktopArt, TheSmallIconsAreDrawnForTheirSize) {
  for (int size : {16, 24, 32}) {
    SCOPED_TRACE(size);
    Picture p;
    std::string error;
    ASSERT_TRUE(desktopart::ReadDrawing(
        std::string(TALUX_ICON_DRAWINGS) + "/talux-" + std::to_string(size) + ".txt", p, error))
        << error;
    ASSERT_EQ(p.width, size);
    // Later rows overwrite earlier ones, so this returns the last row holding the colour, or -1 if
    // there is none. Alpha is compared as well, because a clear pixel would otherwise count as the
    // black eye.
    auto lowest = [&](std::array<uint8_t, 3> rgb) {
      int row = -1;
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
          auto v = PixelAt(p, x, y);
          if (v[3] == 255 && v[0] == rgb[0] && v[1] == rgb[1] && v[2] == rgb[2]) row = y;
        }
      return row;
    };
    int comb = lowest({0xfc, 0x0c, 0x0c}), eye = lowest({0, 0, 0}),
        nest = lowest({0xcc, 0x9c, 0x0c});
    // With the comb found, the two strict comparisons also prove that eye and nest exist, since a
    // missing colour gives -1.
    EXPECT_GE(comb, 0);
    EXPECT_GT(eye, comb);
    EXPECT_GT(nest, eye);
  }
}

}  // namespace
