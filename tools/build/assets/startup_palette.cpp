#include "startup_palette.h"

#include <cstdlib>

namespace assettools {

namespace {

constexpr int kLevels[6] = {12, 60, 108, 156, 204, 252};

struct Run {
  int high, low;  // level numbers 0..5
};
// The cube's non-grey colours by (highest, lowest) level, in their stored order.
constexpr Run kRuns[] = {{5, 4}, {5, 3}, {5, 2}, {5, 1}, {5, 0}, {4, 0}, {3, 0}, {2, 0},
                         {1, 0}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}, {3, 2}};

void Set(Rgb& p, int entry, int r, int g, int b) {
  p[size_t(3 * entry)] = uint8_t(r);
  p[size_t(3 * entry + 1)] = uint8_t(g);
  p[size_t(3 * entry + 2)] = uint8_t(b);
}

void Grey(Rgb& p, int entry, int v) { Set(p, entry, v, v, v); }

// One run once round the hue circle from pure red: green up, red down, blue up, green
// down, red up, blue down, one level per step. Returns the next free entry.
int PutRun(Rgb& p, int entry, Run run) {
  const int steps = run.high - run.low;
  int c[3] = {run.high, run.low, run.low};
  // Each hue segment moves one component towards high (+1) or low (-1).
  constexpr int kMove[6][2] = {{1, +1}, {0, -1}, {2, +1}, {1, -1}, {0, +1}, {2, -1}};
  int colours[36][3];
  int n = 0;
  for (const auto& move : kMove) {
    for (int s = 0; s < steps; ++s) {
      for (int k = 0; k < 3; ++k) colours[n][k] = c[k];
      ++n;
      c[move[0]] += move[1];
    }
  }
  // Long runs on the darkest level start one step before red, at (high, low, low + 1).
  const int first = (run.low == 0 && n > 6) ? n - 1 : 0;
  for (int i = 0; i < n; ++i) {
    const int* col = colours[(first + i) % n];
    Set(p, entry++, kLevels[col[0]], kLevels[col[1]], kLevels[col[2]]);
  }
  return entry;
}

}  // namespace

Rgb BuildStartupPalette() {
  Rgb p{};
  constexpr int kBannerRamp[12][3] = {{32, 32, 32},    {48, 48, 48},    {64, 64, 64},
                                      {96, 80, 96},    {112, 96, 112},  {128, 128, 128},
                                      {144, 144, 144}, {160, 160, 160}, {176, 176, 176},
                                      {208, 192, 208}, {224, 208, 224}, {240, 224, 240}};
  for (int e = 1; e <= 12; ++e)
    Set(p, e, kBannerRamp[e - 1][0], kBannerRamp[e - 1][1], kBannerRamp[e - 1][2]);
  for (int e = 13; e <= 14; ++e) Set(p, e, 240, 224, 240);
  Set(p, 15, 0, 255, 0);
  for (int e = 16; e <= 31; ++e) Grey(p, e, 132 + 8 * (e - 16));
  int entry = 32;
  for (Run run : kRuns) entry = PutRun(p, entry, run);
  for (int k = 0; k < 6; ++k) Grey(p, 242 + k, kLevels[k]);
  Set(p, 248, 252, 88, 12);
  Set(p, 249, 156, 28, 20);
  Set(p, 250, 144, 144, 252);
  Set(p, 251, 0, 0, 0);
  Grey(p, 252, 88);
  Grey(p, 253, 152);
  Grey(p, 254, 208);
  Set(p, 255, 252, 0, 0);
  return p;
}

TintFigures CountTint(const Rgb& palette8) {
  TintFigures figures;
  for (int e = 0; e < 256; ++e) {
    const int r = palette8[size_t(3 * e)] >> 2, g = palette8[size_t(3 * e + 1)] >> 2,
              b = palette8[size_t(3 * e + 2)] >> 2;
    if (std::abs(r - g) <= 10 && std::abs(g - b) <= 10) continue;
    ++figures.recoloured;
    const int k = (r + b) / 2 + 12;
    const int q = (64 - k) / 20;
    if (k > 63 || k - q > 63) ++figures.limited;
  }
  return figures;
}

}  // namespace assettools
