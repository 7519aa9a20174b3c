#include "host/scaling.h"

#include <algorithm>
#include <cstdint>

namespace host {

Rect PictureArea(int width, int height) {
  Rect r{};
  // Exact 4:3 when the output allows; otherwise rounded to the nearest pixel.
  if (int64_t(width) * 3 >= int64_t(height) * 4) {
    r.h = height;
    r.w = int((int64_t(height) * 8 + 3) / 6);
    r.w = std::min(r.w, width);
  } else {
    r.w = width;
    r.h = int((int64_t(width) * 6 + 4) / 8);
    r.h = std::min(r.h, height);
  }
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

Factors UpscaleFactors(const Rect& area, int maxSize) {
  auto factor = [maxSize](int size, int source) {
    int f = std::max(1, (size + source - 1) / source);
    return std::max(1, std::min(f, maxSize / source));
  };
  return Factors{factor(area.w, 320), factor(area.h, 200)};
}

int ComfortableScale(int width, int height) {
  // Room for the window's frame and title bar.
  return std::max(1, std::min((width - 32) / 320, (height - 64) / 240));
}

}  // namespace host
