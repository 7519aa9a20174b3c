/*
 * Builds, reshapes and stores the desktop pictures as plain sample arrays. Palette images become a
 * Picture through Stack, which leaves clear pixels, or ShownShape, which gives opaque RGB; text
 * drawings come in through ReadDrawing. CentreSquare and Halve then make other sizes from a
 * finished Picture, and WritePng sends one to disk through libpng. The functions share no state,
 * so the order of calls is set only by which Picture feeds the next.
 */
#include "desktop_art.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>

namespace desktopart {

Picture Stack(const std::vector<Layer>& layers) {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  for (const Layer& l : layers) {
    left = std::min(left, l.x);
    top = std::min(top, l.y);
    right = std::max(right, l.x + l.image->width);
    bottom = std::max(bottom, l.y + l.image->height);
  }
  Picture p;
  // Without layers the bounds still hold INT_MAX and INT_MIN, and subtracting them would overflow,
  // so the 0 x 0 picture leaves first.
  if (layers.empty()) return p;
  p.width = right - left;
  p.height = bottom - top;
  p.samples.assign(size_t(p.width) * size_t(p.height) * 4, 0);
  for (const Layer& l : layers) {
    for (int y = 0; y < l.image->height; ++y)
      for (int x = 0; x < l.image->width; ++x) {
        uint8_t index = l.image->At(x, y);
        if (index == l.key) continue;
        // left and top are the smallest x and y, so these offsets are never negative. With layers
        // at (114, 34) and (122, 26), the first starts at column 0, row 8, the second at column 8,
        // row 0.
        uint8_t* out =
            &p.samples[(size_t(l.y - top + y) * size_t(p.width) + size_t(l.x - left + x)) * 4];
        const uint8_t* rgb = &l.image->palette[size_t(index) * 3];
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
        out[3] = 255;
      }
  }
  return p;
}

bool CentreSquare(const Picture& picture, int factor, int size, Picture& result) {
  int width = picture.width * factor, height = picture.height * factor;
  if (factor < 1 || width > size || height > size) return false;
  const size_t channels = size_t(picture.channels);
  Picture r{size, size, picture.channels,
            std::vector<uint8_t>(size_t(size) * size_t(size) * channels, 0)};
  // An odd remainder goes to the right and bottom: 251 in 256 leaves 2 columns on the left and 3
  // on the right.
  int left = (size - width) / 2, top = (size - height) / 2;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* from =
          &picture.samples[(size_t(y / factor) * size_t(picture.width) + size_t(x / factor)) *
                           channels];
      std::copy(from, from + channels,
                &r.samples[(size_t(top + y) * size_t(size) + size_t(left + x)) * channels]);
    }
  result = std::move(r);
  return true;
}

Picture ShownShape(const assettools::IndexedImage& frame, int width, int height) {
  // For a 320x200 frame shown at 1280x960, across is 4, down is 1159 / 200 = 5 and tall is 1000.
  // If width were no multiple of frame.width, x / across could run past the frame's last column.
  const int across = width / frame.width;
  const int down = (height + frame.height - 1) / frame.height;
  const int tall = frame.height * down;  // rows after the whole-number step
  Picture p{width, height, 3, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
  for (int y = 0; y < height; ++y) {
    // Centres of the output rows spread evenly over the tall rows.
    double at = (y + 0.5) * tall / height - 0.5;
    // With tall 1000 and height 960, y = 4 gives at = 4.1875: tall row 4 (frame row 0) weighs
    // 0.8125 and tall row 5 (frame row 1) 0.1875.
    int row = std::clamp(int(std::floor(at)), 0, tall - 1);
    // When tall equals height the last row has no successor; without the limit, next / down would
    // be one row below the frame.
    int next = std::min(row + 1, tall - 1);
    double weight = std::clamp(at - row, 0.0, 1.0);
    for (int x = 0; x < width; ++x) {
      uint8_t a = frame.At(x / across, row / down), b = frame.At(x / across, next / down);
      for (int c = 0; c < 3; ++c) {
        double v = frame.palette[size_t(a) * 3 + size_t(c)] * (1 - weight) +
                   frame.palette[size_t(b) * 3 + size_t(c)] * weight;
        p.samples[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] =
            uint8_t(std::lround(v));
      }
    }
  }
  return p;
}

bool ReadDrawing(const std::string& path, Picture& picture, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot be read";
    return false;
  }
  std::map<char, std::array<uint8_t, 3>> colours;
  std::vector<std::string> rows;
  std::string line;
  bool legend = true;
  while (std::getline(in, line)) {
    // Dropped in the legend and among the rows alike, so no row can begin with ';'.
    if (!line.empty() && line[0] == ';') continue;
    if (legend) {
      // Only the first empty line switches from colours to rows; later ones are skipped.
      if (line.empty()) {
        legend = false;
        continue;
      }
      unsigned rgb = 0;
      char letter = 0;
      if (std::sscanf(line.c_str(), "%c %6x", &letter, &rgb) != 2 || letter == '.') {
        error = "has a wrong colour line: " + line;
        return false;
      }
      // "A FF8000" gives 255, 128, 0; a letter listed twice keeps its last colour.
      colours[letter] = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
    } else if (!line.empty()) {
      rows.push_back(line);
    }
  }
  const size_t size = rows.size();
  // The row count sets both sides. The caller's picture is replaced here, before the rows are
  // checked, so after a later failure it may be partly filled.
  picture = Picture{int(size), int(size), 4, std::vector<uint8_t>(size * size * 4, 0)};
  for (size_t y = 0; y < size; ++y) {
    if (rows[y].size() != size) {
      error = "row " + std::to_string(y + 1) + " is not " + std::to_string(size) + " letters long";
      return false;
    }
    for (size_t x = 0; x < size; ++x) {
      char letter = rows[y][x];
      if (letter == '.') continue;
      auto found = colours.find(letter);
      if (found == colours.end()) {
        error = std::string("row ") + std::to_string(y + 1) + " has '" + letter + "', no colour";
        return false;
      }
      uint8_t* out = &picture.samples[(y * size + x) * 4];
      std::copy(found->second.begin(), found->second.end(), out);
      out[3] = 255;
    }
  }
  if (size == 0) error = "has no rows";
  return size > 0;
}

Picture Halve(const Picture& picture) {
  const int w = picture.width / 2, h = picture.height / 2;
  Picture half{w, h, 4, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Colours are summed times their alpha, so clear pixels don't darken an edge. One opaque
      // pixel of red 200 beside three clear ones gives 51000 / 255 = 200, with alpha (255 + 2) / 4
      // = 64.
      int sum[3] = {}, alpha = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const uint8_t* p =
              &picture
                   .samples[(size_t(2 * y + dy) * size_t(picture.width) + size_t(2 * x + dx)) * 4];
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * p[3];
          alpha += p[3];
        }
      uint8_t* out = &half.samples[(size_t(y) * size_t(w) + size_t(x)) * 4];
      // Four clear pixels have alpha 0, which must not become the divisor.
      for (int c = 0; c < 3; ++c)
        out[c] = alpha ? uint8_t((sum[c] + alpha / 2) / alpha) : uint8_t(0);
      out[3] = uint8_t((alpha + 2) / 4);
    }
  return half;
}

namespace {

// The part that libpng may longjmp out of; it keeps no locals of its own.
bool WriteBody(png_structp png, png_infop info, std::FILE* f, const Picture& picture) {
  // setjmp returns 0 at first; an error in a later libpng call jumps back here with a nonzero
  // value.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
               picture.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = size_t(picture.width) * size_t(picture.channels);
  for (int y = 0; y < picture.height; ++y)
    png_write_row(png, picture.samples.data() + size_t(y) * stride);
  png_write_end(png, info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const Picture& picture) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && WriteBody(png, info, f, picture);
  png_destroy_write_struct(&png, &info);
  // fflush and fclose stand before ok so that they run even after a failure; a full disk may only
  // show when the buffered bytes go out.
  ok = std::fflush(f) == 0 && ok;
  return std::fclose(f) == 0 && ok;
}

}  // namespace desktopart
