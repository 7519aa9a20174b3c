#pragma once
// The text screen as a picture: 80 x 25 cells of the 8x16 font (code page 437) in the PC's
// sixteen text colours, 640 x 400 pixels, shown at 4:3 as the show's 320 x 200 are (each
// pixel 1.2 times as tall as wide). Plain C++, for every host: the window, the page, the
// recorder and the video draw the same pictures.
//
// Each cell's glyph is drawn in its foreground colour (attribute bits 0-3) on its background
// (bits 4-6); characters marked to blink (bit 7) are drawn steadily. The cursor is an
// underline on rows 13 and 14 of its cell in the cell's foreground colour, also steady, so
// that every picture of one screen is the same.
#include <array>
#include <cstddef>
#include <cstdint>

#include "host/scaling.h"
#include "pc/host.h"

namespace host {

inline constexpr int kTextPictureWidth = 640, kTextPictureHeight = 400;
inline constexpr size_t kTextPictureBytes = size_t(kTextPictureWidth) * kTextPictureHeight;

// The sixteen text colours (the VGA's default entries 0 to 15) as red, green and blue,
// 8-bit each, and as opaque 0xAARRGGBB.
const std::array<uint8_t, 48>& TextPalette();
const std::array<uint32_t, 16>& TextColours();

// The picture of screen: kTextPictureBytes colour indexes 0..15, row by row.
void DrawTextScreen(const pc::TextScreen& screen, uint8_t* pixels);
// The same in TextColours: kTextPictureBytes pixels.
void DrawTextScreen(const pc::TextScreen& screen, uint32_t* argb);
// The picture scaled into area of dst (pitch in pixels) as the window scales the show: an
// integer nearest upscale, then one smooth scale to the area. Pixels outside it stay.
void DrawTextScreen(const pc::TextScreen& screen, const Rect& area, uint32_t* dst, int pitch);

}  // namespace host
