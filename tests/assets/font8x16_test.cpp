// The embedded 8x16 font as the text renderer reads it: row bytes, bit 7 leftmost.
#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string>

#include "assets/assets.h"

namespace {

uint8_t Row(int code, int row) { return assets::kFont8x16Data[size_t(16 * code + row - 1)]; }

// First and last row 1..16 holding a set pixel; {0, 0} when blank.
std::pair<int, int> Rows(int code) {
  int top = 0, bottom = 0;
  for (int r = 1; r <= 16; ++r)
    if (Row(code, r)) {
      if (!top) top = r;
      bottom = r;
    }
  return {top, bottom};
}

// Column c (0 leftmost) of a glyph as 16 bits, bit r - 1 for row r.
uint16_t Column(int code, int c) {
  uint16_t bits = 0;
  for (int r = 1; r <= 16; ++r)
    if (Row(code, r) & (0x80 >> c)) bits = uint16_t(bits | 1 << (r - 1));
  return bits;
}

TEST(Font8x16, RowBandsOfLettersDigitsAndMarks) {
  struct Band {
    std::string codes;
    int top, bottom;  // exact first and last rows
  };
  const Band bands[] = {
      {"ABCDEFGHIKLMNOPRSTUVWXYZ0123456789", 3, 12},
      {"J", 3, 14},
      {"Q", 3, 13},
      {"bdhkl", 3, 12},
      {"acemnorsuvwxz", 6, 12},
      {"gpqy", 6, 14},
      {"_", 14, 14},
  };
  for (const Band& band : bands)
    for (char ch : band.codes) {
      const auto [top, bottom] = Rows(uint8_t(ch));
      EXPECT_EQ(top, band.top) << "'" << ch << "'";
      EXPECT_EQ(bottom, band.bottom) << "'" << ch << "'";
    }
}

TEST(Font8x16, PrintablesStayWithinRows1To14AndBlanksAreBlank) {
  for (int code = 33; code <= 126; ++code) {
    const auto [top, bottom] = Rows(code);
    EXPECT_GE(top, 1) << code << " is blank";
    EXPECT_LE(bottom, 14) << code;
  }
  for (int code : {0, 32, 255}) EXPECT_EQ(Rows(code).first, 0) << code;
  // Everything else carries a picture.
  for (int code = 1; code < 255; ++code)
    if (code != 32) {
      EXPECT_NE(Rows(code).first, 0) << code;
    }
}

TEST(Font8x16, BitSevenIsTheLeftmostPixelAndRowOneTheTop) {
  // 'L' has its stem on the left and its bar at the bottom.
  for (int r = 3; r <= 11; ++r) {
    EXPECT_TRUE(Row('L', r) & 0x80) << r;
    EXPECT_FALSE(Row('L', r) & 0x01) << r;
  }
  EXPECT_GT(std::popcount(Row('L', 12)), std::popcount(Row('L', 3)));
  // '/' climbs to the right: its top row lies right of its bottom row.
  const auto [top, bottom] = Rows('/');
  EXPECT_LT(Row('/', top), Row('/', bottom));
}

// Runs of set bits, each counted by its lowest bit.
int Strokes(uint16_t bits) { return std::popcount(uint16_t(bits & ~(bits >> 1))); }

// The arms of the line glyphs 179..218 in the code page: up, down, left, right; 0 none,
// 1 single, 2 double.
struct Arms {
  int code, up, down, left, right;
};
constexpr Arms kLines[] = {
    {179, 1, 1, 0, 0}, {180, 1, 1, 1, 0}, {181, 1, 1, 2, 0}, {182, 2, 2, 1, 0}, {183, 0, 2, 1, 0},
    {184, 0, 1, 2, 0}, {185, 2, 2, 2, 0}, {186, 2, 2, 0, 0}, {187, 0, 2, 2, 0}, {188, 2, 0, 2, 0},
    {189, 2, 0, 1, 0}, {190, 1, 0, 2, 0}, {191, 0, 1, 1, 0}, {192, 1, 0, 0, 1}, {193, 1, 0, 1, 1},
    {194, 0, 1, 1, 1}, {195, 1, 1, 0, 1}, {196, 0, 0, 1, 1}, {197, 1, 1, 1, 1}, {198, 1, 1, 0, 2},
    {199, 2, 2, 0, 1}, {200, 2, 0, 0, 2}, {201, 0, 2, 0, 2}, {202, 2, 0, 2, 2}, {203, 0, 2, 2, 2},
    {204, 2, 2, 0, 2}, {205, 0, 0, 2, 2}, {206, 2, 2, 2, 2}, {207, 1, 0, 2, 2}, {208, 2, 0, 1, 1},
    {209, 0, 1, 2, 2}, {210, 0, 2, 1, 1}, {211, 2, 0, 0, 1}, {212, 1, 0, 0, 2}, {213, 0, 1, 0, 2},
    {214, 0, 2, 0, 1}, {215, 2, 2, 1, 1}, {216, 1, 1, 2, 2}, {217, 1, 0, 1, 0}, {218, 0, 1, 0, 1},
};

// Every arm of one kind meets every other glyph's opposite arm of that kind in the same
// pixels, so any two line glyphs with matching arms join when stacked or set side by side;
// a side without an arm is empty.
TEST(Font8x16, LineGlyphsJoinTheirNeighbours) {
  // The pixels that arms of kind 0, 1, 2 leave on the cell's edge.
  std::set<uint16_t> vertical[3], horizontal[3];
  for (const Arms& a : kLines) {
    vertical[a.up].insert(Row(a.code, 1));
    vertical[a.down].insert(Row(a.code, 16));
    horizontal[a.left].insert(Column(a.code, 0));
    horizontal[a.right].insert(Column(a.code, 7));
  }
  for (auto* edges : {vertical, horizontal}) {
    EXPECT_EQ(edges[0], std::set<uint16_t>{0});
    ASSERT_EQ(edges[1].size(), 1u);
    ASSERT_EQ(edges[2].size(), 1u);
    // A single line crosses the edge as one stroke, a double line as two.
    EXPECT_EQ(Strokes(*edges[1].begin()), 1);
    EXPECT_EQ(Strokes(*edges[2].begin()), 2);
  }
}

TEST(Font8x16, BlocksAndShadesFillTheirPartOfTheCell) {
  struct Block {
    int code;
    uint8_t upper, lower;  // every row of rows 1..8 and of rows 9..16
  };
  for (const Block& b : {Block{219, 0xFF, 0xFF}, Block{220, 0x00, 0xFF}, Block{221, 0xF0, 0xF0},
                         Block{222, 0x0F, 0x0F}, Block{223, 0xFF, 0x00}})
    for (int r = 1; r <= 16; ++r) EXPECT_EQ(Row(b.code, r), r <= 8 ? b.upper : b.lower) << b.code;

  // Light, medium and dark shade: a quarter, half and three quarters of the pixels, in a
  // pattern that repeats every two rows so stacked shades continue it.
  for (int code = 176; code <= 178; ++code) {
    int set = 0;
    for (int r = 1; r <= 16; ++r) {
      set += std::popcount(Row(code, r));
      if (r > 2) {
        EXPECT_EQ(Row(code, r), Row(code, r - 2)) << code;
      }
    }
    EXPECT_EQ(set, 32 * (code - 175)) << code;
  }
}

}  // namespace
