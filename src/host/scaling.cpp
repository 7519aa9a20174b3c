#include "host/scaling.h"

#include <algorithm>
#include <cstdint>
#include <vector>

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

namespace {

// Where output pixel i of n (its centre) samples a line of count source pixels each shown
// factor times, as linear filtering does: the source pixels of its two taps and the second
// tap's weight in 256ths. Taps beyond the ends repeat the edge.
struct Tap {
  int first, second, weight;
};

Tap TapOf(int i, int n, int count, int factor) {
  int64_t size = int64_t(count) * factor;  // upscaled pixels
  // u = (i + 0.5) * size / n - 0.5 in 256ths of an upscaled pixel.
  int64_t u = ((2 * i + 1) * size * 256 / n - 256) / 2;
  if (u < 0) u = 0;
  int64_t at = u >> 8;
  int weight = int(u & 255);
  int64_t next = std::min(at + 1, size - 1);
  return Tap{int(at / factor), int(next / factor), weight};
}

uint32_t Mix(uint32_t a, uint32_t b, int w) {
  if (w == 0 || a == b) return a;
  uint32_t rb = (((a & 0xFF00FF) * uint32_t(256 - w) + (b & 0xFF00FF) * uint32_t(w)) >> 8) & 0xFF00FF;
  uint32_t g = (((a & 0x00FF00) * uint32_t(256 - w) + (b & 0x00FF00) * uint32_t(w)) >> 8) & 0x00FF00;
  return 0xFF000000u | rb | g;
}

}  // namespace

void SharpScale(const uint32_t* picture, const Rect& area, const Factors& factors, uint32_t* dst,
                int pitch) {
  // The columns as runs: a run of output pixels showing one source pixel, or a single
  // pixel mixing two at a pixel edge.
  struct Run {
    int count;
    Tap tap;
  };
  static thread_local std::vector<Run> runs;
  runs.clear();
  for (int x = 0; x < area.w; ++x) {
    Tap c = TapOf(x, area.w, 320, factors.x);
    bool plain = c.weight == 0 || c.first == c.second;
    if (plain) c = Tap{c.first, c.first, 0};
    if (plain && !runs.empty() && runs.back().tap.weight == 0 && runs.back().tap.first == c.first)
      ++runs.back().count;
    else
      runs.push_back(Run{1, c});
  }
  Tap previous{-1, -1, -1};
  for (int y = 0; y < area.h; ++y) {
    Tap row = TapOf(y, area.h, 200, factors.y);
    uint32_t* out = dst + int64_t(area.y + y) * pitch + area.x;
    bool between = row.first != row.second && row.weight != 0;
    // Most rows repeat the one above.
    Tap key = between ? row : Tap{row.first, row.first, 0};
    if (key.first == previous.first && key.second == previous.second &&
        key.weight == previous.weight) {
      std::copy_n(out - pitch, area.w, out);
      continue;
    }
    previous = key;
    const uint32_t* top = picture + 320 * row.first;
    const uint32_t* bottom = picture + 320 * row.second;
    for (const Run& r : runs) {
      const Tap& c = r.tap;
      uint32_t p = Mix(top[c.first], top[c.second], c.weight);
      if (between) p = Mix(p, Mix(bottom[c.first], bottom[c.second], c.weight), row.weight);
      out = std::fill_n(out, r.count, p);
    }
  }
}

int ComfortableScale(int width, int height) {
  // Room for the window's frame and title bar.
  return std::max(1, std::min((width - 32) / 320, (height - 64) / 240));
}

}  // namespace host
