/*
 * Checks the two kinds of text, the big letters and the 8x16 font, by the pixels they leave on
 * page 1. The Text fixture fills the big sheet with test colours, by letter or by row where
 * position matters, so a misplaced pixel differs from the expected one. Page 1 gets a plain
 * background before drawing, which lets the comparisons catch writes outside the text too. The
 * font tests set glyph bytes directly, 16 to a character, with rows counted from 1.
 */
#include "effects/text.h"

#include <string>
#include <string_view>

#include "fixtures.h"

using namespace fx;

namespace {

constexpr int kHoleColumn = 5, kHoleRow = 7;

class Text : public Effects {
 protected:
  // c and r count from 1, letter from 0: (1, 1, 1) is byte 17, and (0, 1, 2) is the first byte of
  // the second row.
  uint8_t& Sheet(int letter, int c, int r) {
    return bigFont[size_t((r - 1) * assets::kBigFontWidth + 17 * letter + c - 1)];
  }
  // Every glyph pixel value(letter, c, r), one key-coloured hole per letter, and a spacer
  // column that is not key-coloured, so that reading it would show.
  template <class F>
  void FillSheet(F value) {
    for (int letter = 0; letter < 26; ++letter)
      for (int r = 1; r <= 19; ++r) {
        for (int c = 1; c <= 16; ++c) Sheet(letter, c, r) = uint8_t(value(letter, c, r));
        Sheet(letter, 17, r) = 200;
      }
    // Punched after the fill, which would overwrite them. The callers' colours must avoid 15, or
    // other pixels would be taken for holes.
    for (int letter = 0; letter < 26; ++letter) Sheet(letter, kHoleColumn, kHoleRow) = 15;
  }
};

}  // namespace

TEST_F(Text, BigTextPutsLettersEighteenPixelsApartAndSkipsOtherCharacters) {
  FillSheet([](int letter, int, int) { return 30 + letter; });
  Fill(1, 7);
  const std::string_view text = "   EXPERIENCE";
  effects::DrawBigText(10, 30, text, 0);
  PageBytes expected(pc::kFrameBytes, 7);
  // The first three characters are spaces, which draw nothing but still take their 18 pixels, so
  // the first E starts at 10 + 18 * 3 = 64.
  for (size_t k = 3; k < text.size(); ++k)
    for (int c = 1; c <= 16; ++c)
      for (int r = 1; r <= 19; ++r)
        if (c != kHoleColumn || r != kHoleRow)
          expected[size_t(10 + 18 * int(k) + c - 1 + 320 * (30 + r - 1))] =
              uint8_t(30 + text[k] - 'A');
  EXPECT_EQ(Snapshot(1), expected);
  EXPECT_EQ(At(1, 64, 30), 30 + 'E' - 'A');  // 54 pixels right of x
  EXPECT_EQ(At(1, 63, 30), 7);
  EXPECT_EQ(At(1, 64 + kHoleColumn - 1, 30 + kHoleRow - 1), 7) << "a key pixel was written";
}

TEST_F(Text, BigTextRevealLevelKeepsTheMiddleRows) {
  struct Case {
    int16_t level;
    int firstRow, lastRow;  // of the letter; none when first > last
  };
  // Level n keeps rows n + 1 to 19 - n: 9 leaves row 10 alone and 10 leaves none. Negative levels
  // count as 0; for -32768, 19 - n would be 32787, more than a signed 16-bit value holds.
  const Case cases[] = {{0, 1, 19}, {1, 2, 18},    {9, 10, 10}, {10, 1, 0},
                        {11, 1, 0}, {30000, 1, 0}, {-1, 1, 19}, {-32768, 1, 19}};
  FillSheet([](int, int, int r) { return 60 + r; });
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level);
    Fill(1, 0);
    effects::DrawBigText(100, 40, "AZ", c.level);
    for (int y = 30; y < 70; ++y)
      for (int x = 90; x < 150; ++x) {
        const int r = y - 40 + 1, slot = (x - 100) % 18, c16 = slot + 1;
        const bool inLetter = x >= 100 && x < 136 && slot < 16 && r >= 1 && r <= 19;
        const bool shown =
            inLetter && r >= c.firstRow && r <= c.lastRow && (c16 != kHoleColumn || r != kHoleRow);
        ASSERT_EQ(At(1, x, y), shown ? 60 + r : 0) << "(" << x << ", " << y << ")";
      }
  }
}

TEST_F(Text, NothingToDrawDrawsNothing) {
  FillSheet([](int, int, int) { return 40; });
  // With every bit set, a font row drawn by mistake would show in the foreground colour.
  font.fill(0xFF);
  Fill(1, 7);
  effects::DrawBigText(0, 0, "", 0);
  effects::DrawBigText(0, 0, "a@[`{ 0", 0);  // the neighbours of A and Z, lower case
  effects::DrawFontTextRow(0, 0, "", 1, 2, 1);
  effects::DrawFontRow(0, 0, 16 * 65, 1, 2, 0);
  effects::DrawFontRow(0, 0, 16 * 65, 1, 2, 17);
  effects::DrawFontRow(0, 0, 4090, 1, 2, 7);  // byte 4096: past the font
  assets::BigFont = nullptr;
  assets::Font8x16 = nullptr;
  effects::DrawBigText(0, 0, "ABC", 0);
  effects::DrawFontTextRow(0, 0, "ABC", 1, 2, 1);
  EXPECT_EQ(Snapshot(1), PageBytes(pc::kFrameBytes, 7));
  // The font pointer must be back before the one call that is expected to draw: byte 4090 + 6 - 1
  // = 4095 appears at y 5 in colour 1 + 5 = 6.
  assets::Font8x16 = font.data();
  effects::DrawFontRow(0, 0, 4090, 1, 2, 6);  // byte 4095, the last one
  EXPECT_EQ(At(1, 0, 5), 6);
}

TEST(ByteToBits, GivesEightCharactersBitSevenFirst) {
  struct Case {
    uint8_t b;
    std::string_view bits;
  };
  // 1 and 128 fix the order of the bits; 0xA5 and 0x3C read the same from both ends.
  const Case cases[] = {{0, "00000000"},   {1, "00000001"},    {128, "10000000"},
                        {255, "11111111"}, {0xA5, "10100101"}, {0x3C, "00111100"}};
  for (const Case& c : cases) {
    const auto bits = effects::ByteToBits(c.b);
    EXPECT_EQ(std::string_view(bits.data(), bits.size()), c.bits) << int(c.b);
  }
}

TEST_F(Text, FontRowRampsTheForegroundAndPaintsClearBits) {
  struct Case {
    uint8_t fg, bg;
    int16_t row;
    uint8_t rowColour;  // fg + row - 1, modulo 256
  };
  // 250 + 15 = 265 wraps to 9, and 250 + 6 wraps to 0. With fg and bg both 5, row 2 still draws
  // its set bits in 6, because the ramp moves fg only.
  const Case cases[] = {{250, 3, 16, 9}, {250, 3, 6, 255}, {250, 3, 7, 0},
                        {18, 0, 1, 18},  {18, 0, 16, 33},  {5, 5, 2, 6}};
  constexpr uint8_t kBits = 0b10100001;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fg " << int(c.fg) << " row " << c.row);
    font[size_t(16 * 'A' + c.row - 1)] = kBits;
    Fill(1, 7);
    effects::DrawFontRow(40, 20, 16 * 'A', c.fg, c.bg, c.row);
    const int y = 20 + c.row - 1;
    const uint8_t f = c.rowColour, b = c.bg;
    const uint8_t expected[10] = {7, f, b, f, b, b, b, b, f, 7};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(At(1, 39 + k, y), expected[k]) << "x " << 39 + k;
    EXPECT_EQ(At(1, 40, y - 1), 7);
    EXPECT_EQ(At(1, 40, y + 1), 7);
  }
}

TEST_F(Text, FontTextRowLeavesTheNinthColumnAndPaintsSpaces) {
  for (int row = 0; row < 16; ++row) font[size_t(16 * 'A' + row)] = 0xFF;  // space stays blank
  for (int16_t row = 1; row <= 16; ++row) {
    SCOPED_TRACE(testing::Message() << "row " << row);
    Fill(1, 7);
    effects::DrawFontTextRow(10, 50, "A A", 18, 3, row);
    const int y = 50 + row - 1;
    const uint8_t f = uint8_t(18 + row - 1);
    // Characters stand 9 pixels apart but paint 8, so columns 18 and 27 keep the 7, while the
    // space paints bg from 19 to 26.
    for (int x = 0; x < 320; ++x) {
      uint8_t expected = 7;
      if (x >= 10 && x <= 17) expected = f;
      if (x >= 19 && x <= 26) expected = 3;
      if (x >= 28 && x <= 35) expected = f;
      ASSERT_EQ(At(1, x, y), expected) << "x " << x;
    }
    PageBytes page = Snapshot(1);
    // Resetting the row just checked lets one comparison cover the other 199.
    std::fill(page.begin() + 320 * y, page.begin() + 320 * (y + 1), 7);
    EXPECT_EQ(page, PageBytes(pc::kFrameBytes, 7)) << "another row was written";
  }
}

TEST_F(Text, FontRowsAreClippedToTheScreen) {
  struct Case {
    int16_t x, y, row;
    int x0, x1, screenRow;  // the pixels written on screenRow; none when x0 > x1
  };
  // At x -4 the pixels run from -4 to 3, and 0 to 3 remain. From y 185, row 15 falls on 199 and
  // row 16 on 200, off the screen; from y -3, row 4 is the first to show.
  const Case cases[] = {{-4, 0, 1, 0, 3, 0},   {316, 0, 1, 316, 319, 0}, {-8, 0, 1, 0, -1, 0},
                        {320, 0, 1, 0, -1, 0}, {0, 185, 15, 0, 7, 199},  {0, 185, 16, 0, -1, 0},
                        {0, -3, 3, 0, -1, 0},  {0, -3, 4, 0, 7, 0},      {-32768, 0, 1, 0, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " row " << c.row);
    Fill(1, 7);
    effects::DrawFontRow(c.x, c.y, 0, 1, 2, c.row);  // glyph 0: blank, all bg
    PageBytes expected(pc::kFrameBytes, 7);
    for (int x = c.x0; x <= c.x1; ++x) expected[size_t(x + 320 * c.screenRow)] = 2;
    EXPECT_EQ(Snapshot(1), expected);
  }
}

TEST_F(Text, TextsAreCutAt255Characters) {
  Fill(1, 7);
  const std::string text(300, ' ');
  // Character k (from 0) starts at -2000 + 9k: 254 at 286, 255 would start at 295.
  effects::DrawFontTextRow(-2000, 0, text, 1, 2, 1);
  // Spaces paint bg, so 2 marks the end of character 254. Without the cut, character 257, from
  // 313, would also paint 319.
  EXPECT_EQ(At(1, 293, 0), 2);
  EXPECT_EQ(At(1, 295, 0), 7);
  EXPECT_EQ(At(1, 319, 0), 7);
}
