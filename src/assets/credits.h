#pragma once
// The credits text that rises in the last scene, generated from credits.txt beside it.
#include <array>
#include <cstdint>
#include <string_view>

namespace assets {

inline constexpr int kCreditLineCount = 52, kCreditLineLength = 30;
// A length byte (always 30), then 30 glyph codes of Font8x16, centred by blanks.
using CreditLine = std::array<uint8_t, kCreditLineLength + 1>;
extern const std::array<CreditLine, kCreditLineCount> CreditLines;

// The characters of line n (1..52) of CreditLines; empty for any other n.
std::string_view CreditText(int n);

}  // namespace assets
