#pragma once
// Where the 320x200 picture goes in a window: a 4:3 area (each pixel 1.2 times as tall as
// wide), centred with black bars, reached by an integer nearest upscale followed by one
// smooth scale, so pixel edges stay crisp and no row is doubled unevenly.

#include <cstdint>

namespace host {

struct Rect {
  int x, y, w, h;
};

// The 4:3 area in an output of width x height pixels (both > 0), as large as fits,
// centred; the bars take the rest.
Rect PictureArea(int width, int height);

struct Factors {
  int x, y;
};

// The least integer factors that make the upscaled picture at least as large as the area
// on each axis (so the smooth step only ever shrinks), kept within maxSize pixels a side.
Factors UpscaleFactors(const Rect& area, int maxSize);

// The same two steps on the CPU, for windows without a graphics processor: the 320x200
// picture (0xAARRGGBB) drawn into area of dst (pitch in pixels; the caller keeps area
// inside dst) as the nearest upscale by factors, then the linear scale to the area, would
// draw it. Pixels outside the area are not touched.
void SharpScale(const uint32_t* picture, const Rect& area, const Factors& factors, uint32_t* dst,
                int pitch);

// The window scale N (a window of 320N x 240N) for a desktop of width x height usable
// pixels: the largest that leaves room for the window's frame and title bar, at least 1.
int ComfortableScale(int width, int height);

}  // namespace host
