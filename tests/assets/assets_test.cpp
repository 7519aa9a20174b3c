#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "assets/assets.h"
#include "frame/frame.h"
#include "testkit/testkit.h"

namespace {

using namespace assets;

struct BlockView {
  const char* name;
  int width, height;
  const uint8_t* stored;
  std::function<uint8_t(int, int)> at;  // working element (c, r)
};

std::vector<BlockView> Blocks() {
  return {
      {"banner", kBannerWidth, kBannerHeight, kBannerData.data(),
       [](int c, int r) { return BannerImage[size_t(c)][size_t(r)]; }},
      {"nest", kNestWidth, kNestHeight, kNestData.data(),
       [](int c, int r) { return NestImage[size_t(c)][size_t(r)]; }},
      {"nest front", kNestFrontWidth, kNestFrontHeight, kNestFrontData.data(),
       [](int c, int r) { return NestFrontImage[size_t(c)][size_t(r)]; }},
      {"egg", kEggWidth, kEggHeight, kEggData.data(),
       [](int c, int r) { return EggImage[size_t(c)][size_t(r)]; }},
      {"broken egg", kBrokenEggWidth, kBrokenEggHeight, kBrokenEggData.data(),
       [](int c, int r) { return BrokenEggImage[size_t(c)][size_t(r)]; }},
      {"hen frame 1", kHenWidth, kHenHeight, kHenFrame1Data.data(),
       [](int c, int r) { return HenImage[1][size_t(c)][size_t(r)]; }},
      {"hen frame 2", kHenWidth, kHenHeight, kHenFrame2Data.data(),
       [](int c, int r) { return HenImage[2][size_t(c)][size_t(r)]; }},
  };
}

TEST(PrepareImages, WorkingElementIsTheStoredByteOfItsColumnAndRow) {
  testkit::TestMachine tm;
  PrepareImages();
  for (const BlockView& b : Blocks()) {
    SCOPED_TRACE(b.name);
    int mismatches = 0;
    for (int r = 1; r <= b.height; ++r)
      for (int c = 1; c <= b.width; ++c)
        mismatches += b.at(c, r) != b.stored[(r - 1) * b.width + (c - 1)];
    EXPECT_EQ(mismatches, 0);
    // Index 0 of either axis is never filled.
    for (int c = 0; c <= b.width; ++c) EXPECT_EQ(b.at(c, 0), 0) << "column " << c;
    for (int r = 0; r <= b.height; ++r) EXPECT_EQ(b.at(0, r), 0) << "row " << r;
  }
  for (const auto& column : HenImage[0])
    for (uint8_t p : column) ASSERT_EQ(p, 0) << "hen frame 0 is not a frame";
}

TEST(PrepareImages, CornersLandWhereTheirRowsAndColumnsSay) {
  // A transposed or mirrored copy would move these; the banner is far from symmetric.
  testkit::TestMachine tm;
  PrepareImages();
  const struct {
    int c, r;
  } corners[] = {
      {1, 1}, {kBannerWidth, 1}, {1, kBannerHeight}, {kBannerWidth, kBannerHeight}, {100, 7}};
  for (auto [c, r] : corners)
    EXPECT_EQ(BannerImage[size_t(c)][size_t(r)],
              kBannerData[size_t((r - 1) * kBannerWidth + c - 1)])
        << c << "," << r;
}

TEST(PrepareImages, PowerOnLeavesEverythingEmptyUntilStartUp) {
  {
    testkit::TestMachine first;
    PrepareImages();
  }
  testkit::TestMachine second;  // a new power-on wipes what the first one prepared
  EXPECT_EQ(BigFont, nullptr);
  EXPECT_EQ(Font8x16, nullptr);
  for (const BlockView& b : Blocks()) EXPECT_EQ(b.at(1, 1), 0) << b.name;
}

TEST(Startup, PreparesPaletteFontsAndImages) {
  testkit::TestMachine tm;
  EXPECT_EQ(frame::StartupPalette, kStartupPaletteData) << "the palette at power-on";
  tm.Run([] { frame::Startup(); });
  EXPECT_EQ(Font8x16, kFont8x16Data.data());
  EXPECT_EQ(BigFont, kBigFontData.data());
  EXPECT_EQ(NestImage[kNestWidth][kNestHeight], kNestData.back());
  for (size_t i = 0; i < 768; ++i)
    ASSERT_EQ(frame::StartupPalette[i], kStartupPaletteData[i] >> 2) << "component " << i;
  EXPECT_EQ(frame::StartupPalette[15 * 3 + 1], 63) << "255 becomes 63";
}

TEST(BigFont, EveryLetterHasAGlyphOfItsOwn) {
  // The glyph pixel (c, r) of letter L is sheet byte (r - 1) * 442 + 17 * L + (c - 1).
  auto glyph = [](int letter) {
    std::vector<uint8_t> g;
    for (int r = 1; r <= kBigFontHeight; ++r)
      for (int c = 1; c <= 16; ++c)
        g.push_back(kBigFontData[size_t((r - 1) * kBigFontWidth + 17 * letter + (c - 1))]);
    return g;
  };
  std::set<std::vector<uint8_t>> distinct;
  for (int letter = 0; letter < 26; ++letter) distinct.insert(glyph(letter));
  EXPECT_EQ(distinct.size(), 26u);
  // O is round and closed: its middle row is open in the centre and drawn at both sides.
  const auto o = glyph('O' - 'A');
  const auto at = [&](int c, int r) { return o[size_t((r - 1) * 16 + (c - 1))]; };
  EXPECT_EQ(at(8, 10), 15);
  EXPECT_NE(at(2, 10), 15);
  EXPECT_NE(at(15, 10), 15);
}

// The front must hide the hen's lower part in the nest: composed as the scenes do, no hen
// pixel below the front's top edge (or beside the front, below its top row) stays visible, for
// either frame, plain or shaken by a pixel, and mirrored as the shaking also draws her.
TEST(NestFront, CoversTheLowerPartOfTheSittingHen) {
  constexpr int kFrontX = 132, kFrontY = 92;
  auto frontCovers = [](int x, int y) {
    const int c = x - kFrontX, r = y - kFrontY;
    return c >= 0 && r >= 0 && c < kNestFrontWidth && r < kNestFrontHeight &&
           kNestFrontData[size_t(r * kNestFrontWidth + c)] != 15;
  };
  // Below the front's top edge in its column; outside its columns, anywhere below its top.
  auto hidden = [&](int x, int y) {
    if (y < kFrontY) return false;
    for (int top = kFrontY; top < kFrontY + kNestFrontHeight && top <= y; ++top)
      if (frontCovers(x, top)) return true;
    return x < kFrontX || x >= kFrontX + kNestFrontWidth;
  };
  for (int frame = 1; frame <= 2; ++frame)
    for (bool mirrored : {false, true})
      for (int shake = 0; shake <= 1; ++shake) {
        const auto& data = frame == 1 ? kHenFrame1Data : kHenFrame2Data;
        const int hx = 122 + shake, hy = 57 + shake;
        int uncovered = 0, below = 0;
        for (int r = 0; r < kHenHeight; ++r)
          for (int c = 0; c < kHenWidth; ++c) {
            if (data[size_t(r * kHenWidth + c)] == 15) continue;
            // Mirrored, column c (from 1) goes to x + width + 5 - c.
            const int x = mirrored ? hx + kHenWidth + 5 - (c + 1) : hx + c, y = hy + r;
            if (!hidden(x, y)) continue;
            ++below;
            if (!frontCovers(x, y)) ++uncovered;
          }
        EXPECT_GT(below, kHenWidth) << "she sits down in the nest";
        EXPECT_EQ(uncovered, 0) << "frame " << frame << (mirrored ? " mirrored" : "") << " shaken "
                                << shake;
      }
}

}  // namespace
