/*
 * Checks the palette code through the simulated VGA colour table. The table tests fill it with
 * known colours, run one operation and read entries back one by one to compare them with a saved
 * copy or a formula. The store tests also depend on PaletteIndex, a global that store and restore
 * move on, so they set it to 0 where a known start matters. The last test looks at pixels instead,
 * comparing a drawn page with its own mirror images.
 */
#include "gfx/palette.h"

#include <gtest/gtest.h>

#include "gfx/graphics.h"
#include "testkit/testkit.h"

using namespace gfx;

namespace {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
Rgb Entry(uint8_t e) {
  Rgb c{};
  GetDacEntry(e, c.r, c.g, c.b);
  return c;
}
// Asks f for the colour of each entry e and puts it at bytes 3e to 3e + 2, so entry 255 ends at
// byte 767.
void Fill(Palette& p, auto&& f) {
  for (int e = 0; e < 256; ++e) {
    Rgb c = f(e);
    p[size_t(3 * e)] = c.r;
    p[size_t(3 * e + 1)] = c.g;
    p[size_t(3 * e + 2)] = c.b;
  }
}
// A table where every entry is told apart by its red and green.
void WriteDistinctTable() {
  Palette p;
  // Red takes the low six bits of e and green the high six, so both fit the DAC and together hold
  // all of e: 200 gives red 8, green 50.
  Fill(p, [](int e) { return Rgb{uint8_t(e & 63), uint8_t(e >> 2), uint8_t(e % 7)}; });
  WritePalette(p);
}

}  // namespace

TEST(Dac, EntriesRoundTripKeepingTheLowSixBits) {
  testkit::TestMachine tm;
  SetDacEntry(17, 1, 2, 3);
  // Only bits 0 to 5 survive: 0x7F becomes 63, while 0xC0 and 0x40 become 0.
  SetDacEntry(18, 0x7F, 0xC0, 0x40);
  EXPECT_EQ(Entry(17), (Rgb{1, 2, 3}));
  EXPECT_EQ(Entry(18), (Rgb{63, 0, 0}));
}

TEST(Dac, ReadThenWriteLeavesTheTableUnchangedAndWritesTheIndexPerEntry) {
  testkit::TestMachine tm;
  WriteDistinctTable();
  Palette before, after;
  ReadPalette(before);
  int indexWrites = 0, dataWrites = 0;
  tm.machine().portTrace = [&](bool out, uint16_t port, uint16_t, bool) {
    if (out && port == 0x3C8) ++indexWrites;
    if (out && port == 0x3C9) ++dataWrites;
  };
  WritePalette(before);
  // The trace refers to local counters and must count WritePalette alone, so it is removed before
  // the next read.
  tm.machine().portTrace = nullptr;
  ReadPalette(after);
  EXPECT_EQ(before, after);
  EXPECT_EQ(indexWrites, 256);
  EXPECT_EQ(dataWrites, 768);
}

TEST(PaletteStore, SecondStoreStartsOneHigherAndRestoreShiftsByOne) {
  testkit::TestMachine tm;
  WriteDistinctTable();
  Palette original;
  ReadPalette(original);
  PaletteIndex = 0;
  StorePalette();
  EXPECT_EQ(PaletteIndex, 1);
  // Entry 256 of the store is entry 0 again.
  EXPECT_EQ(PaletteStore[768], original[0]);
  EXPECT_EQ(PaletteStore[769], original[1]);
  StorePalette();  // without resetting: starts at 1
  // Store entry 0 now holds DAC entry 1, whose bytes start at 3.
  EXPECT_EQ(PaletteStore[0], original[3]);
  EXPECT_EQ(PaletteStore[1], original[4]);

  // Restore right after a store taken at 0, index not reset: every colour one higher.
  PaletteIndex = 0;
  StorePalette();
  RestorePalette();
  // The index is 1 here, so DAC entry e shows original entry e - 1: entry 2 gets bytes 3 to 5.
  for (int e = 2; e < 256; ++e)
    EXPECT_EQ(Entry(uint8_t(e)),
              (Rgb{original[size_t(3 * (e - 1))], original[size_t(3 * (e - 1) + 1)],
                   original[size_t(3 * (e - 1) + 2)]}))
        << e;
  EXPECT_EQ(Entry(0), (Rgb{0, 0, 0}));
}

TEST(PaletteStore, RestoreRotatesTheColoursUpOneEntryPerCallWithEntryZeroBlack) {
  testkit::TestMachine tm;
  WriteDistinctTable();
  Palette original;
  ReadPalette(original);
  PaletteIndex = 0;
  StorePalette();
  // Undoes the step StorePalette made, so the first restore has no shift. Call n then puts store
  // entry k at DAC entry n + k: in the third call, entry 1 lands at 3.
  PaletteIndex = 0;
  for (int n = 0; n < 3; ++n) {
    RestorePalette();
    for (int k = 1; k < 250; ++k) {
      uint8_t e = uint8_t((n + k) % 256);
      if (e == 0) continue;
      ASSERT_EQ(Entry(e), (Rgb{original[size_t(3 * k)], original[size_t(3 * k + 1)],
                               original[size_t(3 * k + 2)]}))
          << "call " << n << " store entry " << k;
    }
    EXPECT_EQ(Entry(0), (Rgb{0, 0, 0}));
  }
}

TEST(Gradient, HasTheColoursOfItsNineRamps) {
  testkit::TestMachine tm;
  // Colours already in the table expose an entry the gradient fails to write: 189 would keep red
  // 61 where black is expected.
  WriteDistinctTable();
  BuildGradientPalette();
  // The table the overlapping ramps leave behind, entry by entry.
  auto expected = [](int e) -> Rgb {
    auto u = [](int v) { return uint8_t(v); };
    if (e <= 4) return {u(28 + e), 0, u(28 + e)};
    if (e <= 31) return {u(2 * e), u(e), u(e / 2)};
    if (e <= 63) {
      int i = e - 32;
      return {u(63 - 2 * i), u(32 - i), u(32 - i / 2)};
    }
    if (e <= 95) {
      int i = e - 64;
      return {0, u(i), u(i)};
    }
    if (e <= 127) {
      int i = e - 96;
      return {0, u(32 - i), u(32 - i)};
    }
    if (e <= 155) {
      int i = e - 128;
      return {u(2 * i), u(2 * i), 0};
    }
    if (e <= 188) {
      int i = e - 156;
      return {u(50 - i), u(50 - i), 0};
    }
    if (e <= 195) return {0, 0, 0};
    if (e <= 227) {
      int i = e - 196;
      return {u(i), 0, u(i)};
    }
    int i = e - 228;
    return {u(i), 0, u(i)};
  };
  for (int e = 0; e < 256; ++e) EXPECT_EQ(Entry(uint8_t(e)), expected(e)) << "entry " << e;
  // Literal values pin the seams apart from the formulas above: entry 155 ends its rise at 2 * 27
  // = 54, and 156 starts falling from 50.
  EXPECT_EQ(Entry(0), (Rgb{28, 0, 28}));
  EXPECT_EQ(Entry(155), (Rgb{54, 54, 0}));
  EXPECT_EQ(Entry(156), (Rgb{50, 50, 0}));
  EXPECT_EQ(Entry(228), (Rgb{0, 0, 0}));
}

TEST(MirroredWaves, BandStartsAtItsColourAndIsMirroredBothWays) {
  testkit::TestMachine tm;
  InitGraphics(1);
  SetActivePage(1);
  DrawMirroredWaves();
  // The last colour's first point (t = 0, no sine) is never covered.
  EXPECT_EQ(GetPixel(198 + 55, 0), 198);
  int drawn = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t c = GetPixel(int16_t(x), int16_t(y));
      drawn += c != 0;
      ASSERT_EQ(c, GetPixel(int16_t(319 - x), int16_t(y))) << x << "," << y;
      ASSERT_EQ(c, GetPixel(int16_t(x), int16_t(199 - y))) << x << "," << y;
    }
  // A blank page would also be symmetric, so more than 40,000 of the 64,000 pixels must be
  // coloured.
  EXPECT_GT(drawn, 40000);
}
