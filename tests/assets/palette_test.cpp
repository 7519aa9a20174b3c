/*
 * Checks the start-up colour table as stored, 256 entries of three 8-bit components, and then what
 * the opening's tint makes of it. The first tests read the table directly through Entry. The tint
 * tests hand a palette of components 0..63 to TintOf, which runs the real tint on a fresh machine,
 * and compare each entry with Tinted, a separate model of the same rule.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

#include "assets/assets.h"
#include "frame/frame.h"
#include "frame/opening.h"
#include "testkit/testkit.h"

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

// Component values 12, 60, 108, 156, 204 and 252 become levels 0 to 5. The division truncates, so
// a value off that grid passes for a lower level: 100 gives 1.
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
  // Shared by all the runs, so a colour repeated in another run is caught too.
  std::set<std::array<int, 3>> seen;
  for (auto run : runs) {
    SCOPED_TRACE(run.first);
    // Runs down to 12 with more than six entries start one step before pure red: entry 92 is
    // 252,12,60 and 93 is 252,12,12. The six-entry run at 176 starts on red itself, 60,12,12.
    const bool early = run.low == 12 && run.last - run.first + 1 > 6;
    EXPECT_EQ(Entry(run.first), (early ? std::array<int, 3>{run.high, 12, 60}
                                       : std::array<int, 3>{run.high, run.low, run.low}));
    for (int e = run.first; e <= run.last; ++e) {
      // The last entry is compared with the first, which closes the circle. A run needs six
      // entries for each level between low and high: 6 for 204 to 252, 30 for 12 to 252.
      const auto c = Entry(e), n = Entry(e == run.last ? run.first : e + 1);
      EXPECT_EQ(*std::max_element(c.begin(), c.end()), run.high) << e;
      EXPECT_EQ(*std::min_element(c.begin(), c.end()), run.low) << e;
      int moved = 0, steps = 0;
      for (int k = 0; k < 3; ++k) {
        moved += c[size_t(k)] != n[size_t(k)];
        steps += std::abs(Level(c[size_t(k)]) - Level(n[size_t(k)]));
      }
      // One component may change, and by one level: the first count alone would let it jump
      // several levels.
      EXPECT_EQ(moved, 1) << e;
      EXPECT_EQ(steps, 1) << e;
      EXPECT_TRUE(seen.insert(c).second) << "colour of entry " << e << " repeats";
    }
  }
  // Six levels in three components make 216 colours; the six greys among them have no hue and
  // belong to no run.
  EXPECT_EQ(seen.size(), 210u);
}

TEST(StartupPalette, EveryComponentDividesByFourButTheKeyGreen) {
  for (int i = 0; i < 768; ++i) {
    // Start-up shifts components right by two, which loses nothing from a multiple of four; the
    // key's green, 255, is the exception.
    if (i == 15 * 3 + 1) continue;
    EXPECT_EQ(kStartupPaletteData[size_t(i)] % 4, 0) << "component " << i;
  }
  EXPECT_EQ(kStartupPaletteData[15 * 3 + 1] >> 2, 63);
}

// What the opening's tint makes of a colour: a coloured one turns purple-grey, red and blue
// both the mean of its red and blue plus 12, green 2 below that up to 24, 1 below up to 44
// and level above, nothing above 63; a grey (neither pair of neighbouring components more
// than 10 apart) keeps its colour.
std::array<int, 3> Tinted(std::array<int, 3> c) {
  const auto [r, g, b] = c;
  if (std::abs(r - g) <= 10 && std::abs(g - b) <= 10) return c;
  const int level = std::min((r + b) / 2 + 12, 63);
  const int green = level <= 24 ? level - 2 : level <= 44 ? level - 1 : level;
  return {level, green, level};
}

// The tint's target for a working palette, from the tint itself.
gfx::Palette TintOf(const gfx::Palette& working) {
  testkit::TestMachine tm;
  // Startup prepares StartupPalette itself, so the caller's palette must go in after it and before
  // the tint runs.
  frame::Startup();
  frame::StartupPalette = working;
  EXPECT_FALSE(frame::PaletteTint());
  return frame::TintPalette;
}

std::array<int, 3> At(const gfx::Palette& p, size_t e) {
  return {p[3 * e], p[3 * e + 1], p[3 * e + 2]};
}

TEST(StartupPalette, TintTurns215EntriesPurpleGrey17OfThemAtTheLimit) {
  gfx::Palette start;
  for (size_t i = 0; i < start.size(); ++i) start[i] = uint8_t(kStartupPaletteData[i] / 4);
  const gfx::Palette tint = TintOf(start);
  int recoloured = 0, limited = 0;
  for (size_t e = 0; e < 256; ++e) {
    const auto c = At(start, e);
    EXPECT_EQ(At(tint, e), Tinted(c)) << "entry " << e;
    recoloured += Tinted(c) != c;
    // Counts only entries that the cap changes: a red and blue mean of 51 reaches 63 unaided, 52
    // would give 64.
    limited += Tinted(c) != c && (c[0] + c[2]) / 2 + 12 > 63;
  }
  EXPECT_EQ(recoloured, 215);
  EXPECT_EQ(limited, 17);
}

TEST(StartupPalette, TintAtTheEdgesOfGreyAndOfItsBands) {
  // Values on both sides of each threshold: 20,30,40 is 10 apart and stays, 20,31,40 is 11 apart
  // and becomes 42,41,42. Means 12 and 13 give levels 24 and 25, with green 22 and 24; means 32
  // and 33 give 44 and 45, with green 43 and 45.
  const std::array<int, 3> edges[] = {
      {20, 30, 40}, {20, 31, 40}, {21, 10, 21}, {40, 30, 20}, {0, 30, 24},
      {0, 30, 26},  {0, 30, 25},  {1, 50, 63},  {3, 50, 63},  {51, 0, 51},
      {52, 0, 52},  {63, 0, 63},  {0, 63, 0},   {0, 40, 1},   {63, 52, 63},
  };
  gfx::Palette working{};
  for (size_t e = 0; e < std::size(edges); ++e)
    for (size_t k = 0; k < 3; ++k) working[3 * e + k] = uint8_t(edges[e][k]);
  const gfx::Palette tint = TintOf(working);
  for (size_t e = 0; e < std::size(edges); ++e)
    EXPECT_EQ(At(tint, e), Tinted(edges[e]))
        << edges[e][0] << "," << edges[e][1] << "," << edges[e][2];
}

}  // namespace
