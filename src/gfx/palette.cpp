/*
 * Moves colours between memory and the display's colour table through the DAC ports, and fills
 * table and page for the waves. SetDacEntry and GetDacEntry do the port work for the rest.
 * StorePalette and RestorePalette share PaletteStore and PaletteIndex: a store followed by a
 * restore puts each colour one entry higher, which makes the picture roll without redrawing a
 * pixel.
 */
#include "gfx/palette.h"

#include <array>
#include <cmath>
#include <numbers>

#include "gfx/graphics.h"
#include "gfx/numeric.h"
#include "pc/ports.h"
#include "pc/program.h"
#include "pc/vga.h"

namespace gfx {

std::array<uint8_t, 771> PaletteStore{};
uint8_t PaletteIndex = 0;

namespace {

// A --video run plays the program twice in one process; an index left over from the first would
// start the second run's rotation elsewhere.
const bool registered = pc::AtPowerOn([] {
  PaletteStore = {};
  PaletteIndex = 0;
});

using pc::kDacData;
using pc::kDacReadIndex;
using pc::kDacWriteIndex;

}  // namespace

void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  // The index goes first; the data port then takes red, green and blue in that order.
  pc::Out8(kDacWriteIndex, index);
  pc::Out8(kDacData, red);
  pc::Out8(kDacData, green);
  pc::Out8(kDacData, blue);
}

void GetDacEntry(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
  pc::Out8(kDacReadIndex, index);
  red = pc::In8(kDacData);
  green = pc::In8(kDacData);
  blue = pc::In8(kDacData);
}

void ReadPalette(Palette& palette) {
  for (int e = 0; e < 256; ++e)
    GetDacEntry(uint8_t(e), palette[size_t(3 * e)], palette[size_t(3 * e + 1)],
                palette[size_t(3 * e + 2)]);
}

void WritePalette(const Palette& palette) {
  for (int e = 0; e < 256; ++e)
    SetDacEntry(uint8_t(e), palette[size_t(3 * e)], palette[size_t(3 * e + 1)],
                palette[size_t(3 * e + 2)]);
}

void StorePalette() {
  // The 257th step wraps to the entry read first, and the extra increment is what shifts the next
  // restore. From index 0 it reads 0..255 and 0 again, and leaves 1.
  for (size_t k = 0; k < 257; ++k) {
    GetDacEntry(PaletteIndex, PaletteStore[3 * k], PaletteStore[3 * k + 1],
                PaletteStore[3 * k + 2]);
    ++PaletteIndex;
  }
}

void RestorePalette() {
  for (size_t k = 0; k < 257; ++k) {
    // With index 1 after that store, old entry 0 lands in entry 1, old 1 in 2, and old 255 in
    // entry 0, where the next line blacks it out.
    SetDacEntry(PaletteIndex, PaletteStore[3 * k], PaletteStore[3 * k + 1],
                PaletteStore[3 * k + 2]);
    SetDacEntry(0, 0, 0, 0);
    ++PaletteIndex;
  }
}

void BuildGradientPalette() {
  // Entries 189..195 belong to no ramp and keep this black.
  for (int e = 0; e < 256; ++e) SetDacEntry(uint8_t(e), 0, 0, 0);
  struct Ramp {
    int first;
    int (*red)(int), (*green)(int), (*blue)(int);
  };
  // Order matters: each ramp spans 33 entries, so a later one overwrites its neighbour's end. That
  // hides the values outside 0..63, such as red 64 at entry 32 and -1 at entry 64. The last ramp
  // runs to 260, which wraps and replaces entries 0..4.
  static const Ramp ramps[] = {
      {0, [](int i) { return 2 * i; }, [](int i) { return i; }, [](int i) { return i / 2; }},
      {32, [](int i) { return 63 - 2 * i; }, [](int i) { return 32 - i; },
       [](int i) { return 32 - i / 2; }},
      {64, [](int) { return 0; }, [](int i) { return i; }, [](int i) { return i; }},
      {96, [](int) { return 0; }, [](int i) { return 32 - i; }, [](int i) { return 32 - i; }},
      {128, [](int i) { return 2 * i; }, [](int i) { return 2 * i; }, [](int) { return 0; }},
      {156, [](int i) { return 50 - i; }, [](int i) { return 50 - i; }, [](int) { return 0; }},
      {196, [](int i) { return i; }, [](int) { return 0; }, [](int i) { return i; }},
      {228, [](int i) { return i; }, [](int) { return 0; }, [](int i) { return i; }},
  };
  for (const Ramp& ramp : ramps)
    for (int i = 0; i <= 32; ++i)
      SetDacEntry(uint8_t(ramp.first + i), uint8_t(ramp.red(i)), uint8_t(ramp.green(i)),
                  uint8_t(ramp.blue(i)));
}

void DrawMirroredWaves() {
  // The wave depends on the row alone: worked out once per row, not once per pixel.
  std::array<int64_t, 200> wave;
  for (int t = 0; t <= 199; ++t)
    wave[size_t(t)] = RoundHalfAway(40.0 * std::sin(double(7 * t) * std::numbers::pi / 199.0));
  for (int c = 1; c <= 198; ++c) {
    for (int t = 0; t <= 199; ++t) {
      // The wave spans -40..40, so a stays within 16..293: always a valid column, but not always a
      // valid row. The transposed writes below therefore need the clipping.
      auto a = int16_t(c + 55 + wave[size_t(t)]);
      auto b = int16_t(t);
      auto colour = uint8_t(c);
      PutPixelClipped(a, b, colour);
      PutPixelClipped(int16_t(319 - a), b, colour);
      PutPixelClipped(int16_t(319 - a), int16_t(199 - b), colour);
      PutPixelClipped(a, int16_t(199 - b), colour);
      PutPixelClipped(b, a, colour);
      PutPixelClipped(int16_t(319 - b), a, colour);
      PutPixelClipped(int16_t(319 - b), int16_t(199 - a), colour);
      PutPixelClipped(b, int16_t(199 - a), colour);
    }
  }
}

}  // namespace gfx
