/*
 * Tests the embedded palette as stored, before start-up divides its components by 4. Entry gathers
 * the three bytes of a colour and Level places a component on the cube's scale; with them the
 * tests check fixed entries, the order of the cube's runs, the division by 4 and the reach of the
 * opening's tint.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

#include "assets/assets.h"

namespace {

using assets::kStartupPaletteData;

std::array<int, 3> Entry(int e) {
  return {kStartupPaletteData[size_t(3 * e)], kStartupPaletteData[size_t(3 * e + 1)],
          kStartupPaletteData[size_t(3 * e + 2)]};
}

TEST(StartupPalette, NamedEntries) {
  const struct {
    int entry, r, g, b;
  } cases[] = {
      {0, 0, 0, 0},         {1, 32, 32, 32},      {3, 64, 64, 64},      {4, 96, 80, 96},
      {5, 112, 96, 112},    {9, 176, 176, 176},   {10, 208, 192, 208},  {12, 240, 224, 240},
      {13, 240, 224, 240},  {14, 240, 224, 240},  {15, 0, 255, 0},      {16, 132, 132, 132},
      {31, 252, 252, 252},  {32, 252, 204, 204},  {37, 252, 204, 252},  {38, 252, 156, 156},
      {92, 252, 12, 60},    {93, 252, 12, 12},    {98, 252, 252, 12},   {103, 12, 252, 12},
      {121, 252, 12, 108},  {122, 204, 12, 60},   {176, 60, 12, 12},    {182, 108, 60, 60},
      {241, 156, 108, 156}, {242, 12, 12, 12},    {247, 252, 252, 252}, {248, 252, 88, 12},
      {249, 156, 28, 20},   {250, 144, 144, 252}, {251, 0, 0, 0},       {252, 88, 88, 88},
      {253, 152, 152, 152}, {254, 208, 208, 208}, {255, 252, 0, 0},
  };
  for (auto c : cases) EXPECT_EQ(Entry(c.entry), (std::array<int, 3>{c.r, c.g, c.b})) << c.entry;
}

// Maps the cube's values 12, 60, 108, 156, 204 and 252 to 0 to 5.
int Level(int v) { return (v - 12) / 48; }

// Each run keeps its highest and lowest level and steps round the hue circle one level at a
// time, in one component, closing on itself.
TEST(StartupPalette, CubeRunsStepRoundTheHueCircle) {
  const struct {
    int first, last, high, low;
  } runs[] = {{32, 37, 252, 204},   {38, 49, 252, 156},   {50, 67, 252, 108},  {68, 91, 252, 60},
              {92, 121, 252, 12},   {122, 145, 204, 12},  {146, 163, 156, 12}, {164, 175, 108, 12},
              {176, 181, 60, 12},   {182, 187, 108, 60},  {188, 199, 156, 60}, {200, 217, 204, 60},
              {218, 229, 204, 108}, {230, 235, 204, 156}, {236, 241, 156, 108}};
  std::set<std::array<int, 3>> seen;
  for (auto run : runs) {
    SCOPED_TRACE(run.first);
    // A long run on low 12 starts one step early: entry 92 is 252, 12, 60 and 93 the pure 252, 12,
    // 12. The six entries from 176 start on the pure colour.
    const bool early = run.low == 12 && run.last - run.first + 1 > 6;
    EXPECT_EQ(Entry(run.first), (early ? std::array<int, 3>{run.high, 12, 60}
                                       : std::array<int, 3>{run.high, run.low, run.low}));
    for (int e = run.first; e <= run.last; ++e) {
      // The last entry is compared with the first, so 121 (252, 12, 108) must lie one step from 92
      // (252, 12, 60).
      const auto c = Entry(e), n = Entry(e == run.last ? run.first : e + 1);
      EXPECT_EQ(*std::max_element(c.begin(), c.end()), run.high) << e;
      EXPECT_EQ(*std::min_element(c.begin(), c.end()), run.low) << e;
      int moved = 0, steps = 0;
      for (int k = 0; k < 3; ++k) {
        moved += c[size_t(k)] != n[size_t(k)];
        steps += std::abs(Level(c[size_t(k)]) - Level(n[size_t(k)]));
      }
      // Both counts are needed: moved alone would pass a jump of two levels, steps alone a change
      // too small to alter a level.
      EXPECT_EQ(moved, 1) << e;
      EXPECT_EQ(steps, 1) << e;
      EXPECT_TRUE(seen.insert(c).second) << "colour of entry " << e << " repeats";
    }
  }
  // Six levels give 216 colours; without the six greys 210 remain, as many as entries 32 to 241.
  EXPECT_EQ(seen.size(), 210u);
}

TEST(StartupPalette, EveryComponentDividesByFourButTheKeyGreen) {
  for (int i = 0; i < 768; ++i) {
    if (i == 15 * 3 + 1) continue;
    EXPECT_EQ(kStartupPaletteData[size_t(i)] % 4, 0) << "component " << i;
  }
  EXPECT_EQ(kStartupPaletteData[15 * 3 + 1] >> 2, 63);
}

// The opening's tint, on the palette as start-up leaves it (divided by 4).
TEST(StartupPalette, TintRecolours215EntriesOf17WhichReachTheLimit) {
  int recoloured = 0, limited = 0;
  for (int e = 0; e < 256; ++e) {
    const auto c = Entry(e);
    const int r = c[0] >> 2, g = c[1] >> 2, b = c[2] >> 2;
    // Near greys keep their colour: entry 5 becomes 28, 24, 28 and is passed over, while 37
    // becomes 63, 51, 63 and is tinted.
    if (std::abs(r - g) <= 10 && std::abs(g - b) <= 10) continue;
    ++recoloured;
    const int k = (r + b) / 2 + 12;
    const int q = (64 - k) / 20;
    // For entry 37, k is 63 + 12 = 75, over the limit of 63.
    if (k > 63 || k - q > 63) ++limited;
  }
  EXPECT_EQ(recoloured, 215);
  EXPECT_EQ(limited, 17);
}

}  // namespace
