#pragma once
// The desktop's pictures of talux, made from its own art: the menu icon and a screenshot
// at the shape the window shows.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pngio.h"

namespace desktopart {

// 8-bit samples, row by row, top row first; 3 (RGB) or 4 (RGBA) a pixel.
struct Picture {
  int width = 0, height = 0, channels = 4;
  std::vector<uint8_t> samples;
};

// One image block placed at (x, y); its key colour is transparent.
struct Layer {
  const assettools::IndexedImage* image;
  uint8_t key;
  int x, y;
};

// The layers stacked, later ones over earlier ones, on a transparent RGBA picture just
// large enough for all of them (its top left at the smallest x and y).
Picture Stack(const std::vector<Layer>& layers);

// picture enlarged factor times with each pixel a sharp square, centred in a transparent
// size x size square; false when it does not fit.
bool CentreSquare(const Picture& picture, int factor, int size, Picture& result);

// An indexed frame as RGB at width x height in the window's way: each pixel repeated
// width / frame.width times across and a whole number of times down to at least height
// rows, then those rows blended linearly to height. width must be a multiple of the
// frame's width, height at least its height.
Picture ShownShape(const assettools::IndexedImage& frame, int width, int height);

// A picture drawn as text: comment lines starting with ';', then lines "C RRGGBB" giving
// each letter its colour, a blank line, and the rows, one letter a pixel ('.' clear), as
// many rows as letters in a row. False with error set when the file is not so.
bool ReadDrawing(const std::string& path, Picture& picture, std::string& error);

// The picture at half its width and height (both even), each pixel the mean of four,
// weighted by how opaque they are.
Picture Halve(const Picture& picture);

// False when the file cannot be written.
bool WritePng(const std::string& path, const Picture& picture);

}  // namespace desktopart
