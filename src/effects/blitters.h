#pragma once
// The six image blitters and the four page moves. A blitter draws its working array
// (assets.h) with its top-left corner at (x, y) on the active page, skipping its key colour.
// The blitters clip only the sides listed; pixels past the other sides land where the
// pixel writers put them, never outside the page.
#include <cstdint>

namespace effects {

// Key 15; rows outside 0..199 skipped; PutPixel.
void DrawBanner(int16_t x, int16_t y);
// Key 103; rows above 0 skipped; PutPixel.
void DrawNest(int16_t x, int16_t y);
// Key 15; pixels outside 0..319 x 0..199 skipped; PutPixel.
void DrawNestFront(int16_t x, int16_t y);
// Key 103; PutPixelClipped.
void DrawEgg(int16_t x, int16_t y);
// Key 103; PutPixelClipped.
void DrawBrokenEgg(int16_t x, int16_t y);
// Hen frame 1 or 2 (any other frame draws nothing). Key 15; rows outside 0..199 skipped;
// PutPixel. facing 1 draws the image as stored over x..x+59; any other facing mirrors it
// over x+5..x+64 (column 1 at x+64).
void DrawHen(int16_t frame, int16_t x, int16_t y, int16_t facing);

// Display rows 0..199-n := work page rows n..199; display rows 200-n..199 unchanged.
// n is 0..200; any other n moves nothing.
void ShowPageFromRow(int16_t n);
// Display rows n..199 := work page rows 0..199-n; display rows 0..n-1 unchanged.
// n is 0..200; any other n moves nothing.
void ShowPageAtRow(int16_t n);
// Background page rows 0..197 := rows 2..199; rows 198 and 199 keep their content.
void ScrollBackgroundUp();
// Background page rows 100..198 := rows 101..199; rows 0..99 and 199 keep their content.
void ScrollLowerBackgroundUp();

}  // namespace effects
