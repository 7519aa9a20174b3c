#pragma once
// The pictures, fonts, palette and texts the executable carries, and their working copies.
// The stored data is generated at build time from the art files beside this header.
#include <array>
#include <cstdint>
#include <string_view>

namespace assets {

// Image block sizes (width x height), in the order the blocks are stored.
inline constexpr int kBannerWidth = 251, kBannerHeight = 33;
inline constexpr int kNestWidth = 77, kNestHeight = 41;
inline constexpr int kNestFrontWidth = 45, kNestFrontHeight = 21;
inline constexpr int kEggWidth = 16, kEggHeight = 19;
inline constexpr int kBrokenEggWidth = 29, kBrokenEggHeight = 26;
inline constexpr int kHenWidth = 60, kHenHeight = 53;
inline constexpr int kBigFontWidth = 442, kBigFontHeight = 19;

// The stored data: blocks row by row, top row first, no padding.
extern const std::array<uint8_t, kBannerWidth * kBannerHeight> kBannerData;
extern const std::array<uint8_t, kNestWidth * kNestHeight> kNestData;
extern const std::array<uint8_t, kNestFrontWidth * kNestFrontHeight> kNestFrontData;
extern const std::array<uint8_t, kEggWidth * kEggHeight> kEggData;
extern const std::array<uint8_t, kBrokenEggWidth * kBrokenEggHeight> kBrokenEggData;
extern const std::array<uint8_t, kHenWidth * kHenHeight> kHenFrame1Data;
extern const std::array<uint8_t, kHenWidth * kHenHeight> kHenFrame2Data;
extern const std::array<uint8_t, kBigFontWidth * kBigFontHeight> kBigFontData;
// 256 glyphs of 16 rows; bit 7 of a row byte is its leftmost pixel.
extern const std::array<uint8_t, 4096> kFont8x16Data;
// 256 entries of red, green, blue with 8-bit components, as stored.
extern const std::array<uint8_t, 768> kStartupPaletteData;

// Working arrays, indexed [column][row] from 1 (index 0 unused); the hen [frame][column][row]
// with frame 1 or 2. Zero at power-on, filled by PrepareImages.
template <int W, int H>
using ImageArray = std::array<std::array<uint8_t, H + 1>, W + 1>;
extern ImageArray<kBannerWidth, kBannerHeight> BannerImage;
extern ImageArray<kNestWidth, kNestHeight> NestImage;
extern ImageArray<kNestFrontWidth, kNestFrontHeight> NestFrontImage;
extern ImageArray<kEggWidth, kEggHeight> EggImage;
extern ImageArray<kBrokenEggWidth, kBrokenEggHeight> BrokenEggImage;
extern std::array<ImageArray<kHenWidth, kHenHeight>, 3> HenImage;

// The font references the text renderers read through; null at power-on.
extern const uint8_t* BigFont;   // the 442x19 sheet
extern const uint8_t* Font8x16;  // 256 x 16 bytes

// Start-up: copies every block into its working array (row-major to column-major) and
// sets the BigFont reference.
void PrepareImages();

}  // namespace assets
