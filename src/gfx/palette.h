#pragma once
// The colour table through the DAC ports, and the palette effects of the rolling waves:
// a rotating store of 257 entries, the nine-ramp gradient and the mirrored wave picture.
// Components are 6-bit (0..63); the display keeps the low 6 bits of what is written.
#include <array>
#include <cstdint>

namespace gfx {

// 256 entries of red, green, blue; entry e at bytes 3e..3e+2.
using Palette = std::array<uint8_t, 768>;

extern std::array<uint8_t, 771> PaletteStore;  // 257 entries
extern uint8_t PaletteIndex;                   // where the next store or restore begins

void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void GetDacEntry(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
// All 256 entries; the index port is written again for every entry.
void ReadPalette(Palette& palette);
void WritePalette(const Palette& palette);
// Reads entries PaletteIndex.. (257, wrapping) into the store; PaletteIndex ends one higher.
void StorePalette();
// Writes the store back from PaletteIndex on, black written to entry 0 after every entry;
// PaletteIndex ends one higher.
void RestorePalette();
// The nine overlapping ramps of the waves' gradient, straight to the colour table.
void BuildGradientPalette();
// Colours 1..198 as mirrored, transposed sine bands on the active page, clipped.
void DrawMirroredWaves();

}  // namespace gfx
