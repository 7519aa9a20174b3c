#pragma once
// PNG files in memory, for the recording's frames and text screens and the window's
// screenshots.
#include <cstdint>
#include <span>
#include <vector>

namespace host {

// An 8-bit indexed PNG of a 320x200 frame, appended to out; false when libpng failed.
bool EncodeIndexedPng(std::vector<uint8_t>& out, const uint8_t* pixels, const uint8_t* dac6);
// The same for width x height indexes into rgb's entries (three 8-bit components each).
bool EncodeIndexedPng(std::vector<uint8_t>& out, int width, int height, const uint8_t* pixels,
                      std::span<const uint8_t> rgb);
// An 8-bit RGB PNG of width x height pixels of 0xAARRGGBB (alpha dropped), appended to out.
bool EncodeRgbPng(std::vector<uint8_t>& out, int width, int height, const uint32_t* argb);

}  // namespace host
