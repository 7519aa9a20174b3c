#pragma once
// The two text renderers on the active page: capitals in the big bevelled font, and single
// glyph rows of the 8x16 font. Texts longer than 255 characters are cut at 255.
#include <array>
#include <cstdint>
#include <string_view>

namespace effects {

// Letters A..Z of BigFont, 16x19 each, the k-th character (from 0) at x + 18k; any other
// character leaves its slot empty. Shows rows level+1..19-level of every letter: 0 (or
// less) all of them, 9 only row 10, 10 and above nothing. Key 15 is never written.
// PutPixel, no clipping: callers keep the text on the page. Nothing without BigFont.
void DrawBigText(int16_t x, int16_t y, std::string_view text, int16_t level);

// b as eight '0'/'1' characters, bit 7 first.
std::array<char, 8> ByteToBits(uint8_t b);

// Row `row` (1..16) of the Font8x16 glyph at glyphOffset (16 x code) as eight pixels at
// (x..x+7, y+row-1): set bits in (fg + row - 1) mod 256, clear bits in bg. PutPixelClipped.
// A row outside 1..16, a byte past the font or no font draws nothing.
void DrawFontRow(int16_t x, int16_t y, uint16_t glyphOffset, uint8_t fg, uint8_t bg, int16_t row);
// DrawFontRow for every character, 9 pixels apart from x; the ninth column is not written.
void DrawFontTextRow(int16_t x, int16_t y, std::string_view text, uint8_t fg, uint8_t bg,
                     int16_t row);

}  // namespace effects
