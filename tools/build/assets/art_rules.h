#pragma once
// The rules the art files must keep, as the asset compiler enforces them. Each check
// returns one line per broken rule, naming the rule; empty when the art is sound.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pngio.h"

namespace assettools {

struct BlockRule {
  const char* file;    // in the art folder
  const char* symbol;  // the stored array in namespace assets
  int width, height;
  uint8_t key;
  bool bannerRamp;     // colours 1..12 only besides the key
  bool avoidsBarRamp;  // drawn while the credits' level bars own colours 55..70
};
// The image blocks in the order they are stored.
extern const std::array<BlockRule, 7> kBlocks;

inline constexpr int kBigFontWidth = 442, kBigFontHeight = 19, kBigFontCell = 17;
inline constexpr const char* kBigFontFile = "bigfont.png";

std::vector<std::string> CheckBlock(const BlockRule& rule, const IndexedImage& image,
                                    const Rgb& startup);
std::vector<std::string> CheckBigFont(const IndexedImage& image, const Rgb& startup);

// The 8x16 font: 256 glyphs of 16 row bytes, bit 7 the leftmost pixel.
using FontBytes = std::array<uint8_t, 4096>;
// Parses the text grid ("glyph 0xNN" then 16 rows of '#'/'.'; blank and ';' lines skipped).
std::vector<std::string> ParseFontGrid(const std::string& text, FontBytes& font);
std::vector<std::string> CheckFontRows(const FontBytes& font);

inline constexpr int kCreditLineCount = 52, kCreditLineLength = 30;
using CreditText = std::array<std::array<uint8_t, kCreditLineLength>, kCreditLineCount>;
// One credit line per "|...|" line; inside the bars ASCII 32..126 and the shade blocks
// written as U+2591..U+2593 (codes 176..178). Other lines must be blank or start with ';'.
std::vector<std::string> ParseCredits(const std::string& text, CreditText& lines);
std::vector<std::string> CheckCredits(const CreditText& lines);

}  // namespace assettools
