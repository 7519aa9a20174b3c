#pragma once
// Indexed (palette) PNGs of any size, read and written whole. The asset tools only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace assettools {

// 8-bit components, entry e at 3e..3e+2.
using Rgb = std::array<uint8_t, 768>;

struct IndexedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // row by row, top row first
  Rgb palette{};                // entries past paletteSize are zero
  int paletteSize = 0;
  uint8_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Reads an 8-bit (or lower depth) palette PNG. False with a reason in error when the file
// is missing, not a PNG or not indexed.
bool ReadIndexedPng(const std::string& path, IndexedImage& image, std::string& error);
// Writes image with all 256 entries of its palette; false when the file cannot be written.
bool WriteIndexedPng(const std::string& path, const IndexedImage& image);

}  // namespace assettools
