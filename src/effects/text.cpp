/*
 * Draws text on the active page from two fonts with different layouts. The big font is one wide
 * sheet with its letters side by side, drawn a whole string at a time. The small font is drawn one
 * glyph row per call, so a complete line of text takes sixteen calls to DrawFontTextRow.
 */
#include "effects/text.h"

#include <algorithm>

#include "assets/assets.h"
#include "gfx/graphics.h"

namespace effects {

namespace {

constexpr size_t kMaxText = 255;
constexpr int kLetterWidth = 16;
constexpr int kLetterHeight = 19;
// 26 letters of 17 columns make up the sheet width of 442.
constexpr int kLetterCell = 17;  // glyph columns and the spacer of the sheet
constexpr int kLetterAdvance = 18;
constexpr int kGlyphAdvance = 9;
constexpr uint8_t kBigFontKey = 15;
constexpr uint32_t kFontBytes = 4096;

std::string_view Cut(std::string_view text) {
  return text.substr(0, std::min(text.size(), kMaxText));
}

}  // namespace

void DrawBigText(int16_t x, int16_t y, std::string_view text, int16_t level) {
  const uint8_t* sheet = assets::BigFont;
  if (!sheet) return;
  // A level below 0 shows no more than level 0 does: the sheet has no rows around it.
  const int firstRow = std::max(level + 1, 1);
  // Level 3 leaves rows 4 to 16; at level 10 the range is 11 to 9, so the loop body never runs.
  const int lastRow = std::min(kLetterHeight - level, kLetterHeight);
  text = Cut(text);
  const gfx::PixelWriter writer = gfx::ActivePageWriter();
  for (size_t k = 0; k < text.size(); ++k) {
    const uint8_t ch = uint8_t(text[k]);
    if (ch < 'A' || ch > 'Z') continue;
    const int letter = ch - 'A';
    const int16_t left = int16_t(x + kLetterAdvance * int(k));
    for (int c = 1; c <= kLetterWidth; ++c)
      for (int r = firstRow; r <= lastRow; ++r) {
        // For C, row 2, column 1 this reads byte 442 + 34 + 0 = 476.
        const uint8_t p =
            sheet[size_t((r - 1) * assets::kBigFontWidth + kLetterCell * letter + c - 1)];
        if (p != kBigFontKey) writer.Put(int16_t(left + c - 1), int16_t(y + r - 1), p);
      }
  }
}

std::array<char, 8> ByteToBits(uint8_t b) {
  std::array<char, 8> bits;
  for (int position = 7; position >= 0; --position)
    bits[size_t(7 - position)] = (b >> position) & 1 ? '1' : '0';
  return bits;
}

void DrawFontRow(int16_t x, int16_t y, uint16_t glyphOffset, uint8_t fg, uint8_t bg, int16_t row) {
  const uint8_t* font = assets::Font8x16;
  if (!font || row < 1 || row > 16) return;
  // Added in 32 bits, so an offset near 65535 cannot wrap round to the start of the font.
  const uint32_t at = uint32_t(glyphOffset) + uint32_t(row - 1);
  if (at >= kFontBytes) return;
  const std::array<char, 8> bits = ByteToBits(font[at]);
  const uint8_t colour = uint8_t(fg + row - 1);
  const int16_t py = int16_t(y + row - 1);
  for (int k = 0; k < 8; ++k)
    gfx::PutPixelClipped(int16_t(x + k), py, bits[size_t(k)] == '1' ? colour : bg);
}

void DrawFontTextRow(int16_t x, int16_t y, std::string_view text, uint8_t fg, uint8_t bg,
                     int16_t row) {
  text = Cut(text);
  // The cast to unsigned keeps codes above 127 positive where char is signed: code 200 gives
  // offset 3200.
  for (size_t k = 0; k < text.size(); ++k)
    DrawFontRow(int16_t(x + kGlyphAdvance * int(k)), y, uint16_t(16 * uint8_t(text[k])), fg, bg,
                row);
}

}  // namespace effects
