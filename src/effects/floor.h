#pragma once
// The scrolling floor on the background page, the blue pulse of colours 1..11, the fade to
// black and the clearing of all three pages.
#include <cstdint>

#include "gfx/palette.h"

namespace effects {

// Zero at power-on; the scenes set them before starting a floor or a pulse.
extern int16_t FloorPhase;       // wave phase, 1..40 once FloorStep has run
extern int16_t FloorColourBase;  // a dash uses colours base .. base + 10 (mod 256)
extern int16_t PulseStep;        // the pulse's signed step, reversed at the bounds

// The 11 pixels (x + k, 199), k = 0..10, in colour (colour + k) mod 256 on `page`, clipped;
// the active page is restored afterwards.
void DrawFloorDash(int16_t x, uint8_t colour, uint8_t page);
// Blanks row 199 of page 2, draws a row of dash pairs shifted by the wave, advances
// FloorPhase (41 wraps to 1) and scrolls page 2 up two rows. Leaves page 1 active and
// colour 0.
void FloorStep();
// Steps the blue of colour-table entry 6 by PulseStep (reversing it past 40..60) and writes
// entries 1..11 as a ramp falling by 10 a step away from 6, negative values as 0. The
// state is the colour table itself.
void PalettePulse();
// Every component above 0 down by 1: the one step of the fades to black.
void DarkenPalette(gfx::Palette& palette);
// 64 steps, each: every non-zero component of a copy of the table down by 1, Delay(30),
// WaitRetrace, WritePalette. Black after at most 63.
void FadeToBlack();
// Pages 1, 2 and the display to colour 0 (the display after a retrace). Leaves page 1
// active and colour 0.
void ClearPages();

}  // namespace effects
