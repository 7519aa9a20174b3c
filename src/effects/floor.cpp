/*
 * Animates through the bottom row of page 2 and through the colour table. FloorStep draws its
 * dashes at the bottom and then scrolls, so repeated calls build the floor upwards. The pulse
 * reads its level back from the table on each call, so a palette write in between changes where it
 * continues.
 */
#include "effects/floor.h"

#include <cmath>
#include <numbers>

#include "effects/blitters.h"
#include "gfx/graphics.h"
#include "gfx/numeric.h"
#include "gfx/palette.h"
#include "pc/clock.h"
#include "pc/program.h"

namespace effects {

int16_t FloorPhase = 0;
int16_t FloorColourBase = 0;
int16_t PulseStep = 0;

namespace {

const bool registered = pc::AtPowerOn([] {
  FloorPhase = 0;
  FloorColourBase = 0;
  PulseStep = 0;
});

constexpr int16_t kDashLength = 11;
constexpr int16_t kDashSpacing = 25;
constexpr int16_t kFloorRow = 199;
constexpr int16_t kPhases = 40;

constexpr uint8_t kPulseCentre = 6;
constexpr int kPulseReach = 5;
constexpr uint16_t kFadeStepMs = 30;
constexpr int kFadeSteps = 64;

}  // namespace

void DrawFloorDash(int16_t x, uint8_t colour, uint8_t page) {
  const uint8_t before = gfx::ActivePage;
  gfx::SetActivePage(page);
  for (int16_t k = 0; k < kDashLength; ++k)
    gfx::PutPixelClipped(int16_t(x + k), kFloorRow, uint8_t(colour + k));
  gfx::SetActivePage(before);
}

void FloorStep() {
  // The sine has a period of 40 phases: phase 10 gives an offset of 20, phase 30 gives -20.
  const int16_t offset = int16_t(
      gfx::RoundHalfEven(20.0 * std::sin(double(FloorPhase) * 20.0 * std::numbers::pi / 400.0)));
  gfx::SetColor(0);
  gfx::SetActivePage(2);
  gfx::DrawLine(0, kFloorRow, gfx::kWidth - 1, kFloorRow);
  gfx::SetActivePage(1);
  const uint8_t base = uint8_t(FloorColourBase);
  // The two dashes of a pair start from opposite edges, so the wave moves them in opposite
  // directions.
  int16_t x = offset;
  do {
    DrawFloorDash(x, base, 2);
    DrawFloorDash(int16_t(gfx::kWidth - x), base, 2);
    x = int16_t(x + kDashSpacing);
  } while (x <= gfx::kWidth);
  FloorPhase = int16_t(FloorPhase + 1);
  if (FloorPhase > kPhases) FloorPhase = 1;
  // This moves the new dashes to row 197; row 199 keeps a copy, which the next call blanks.
  ScrollBackgroundUp();
}

void PalettePulse() {
  uint8_t r, g, b;
  gfx::GetDacEntry(kPulseCentre, r, g, b);
  b = uint8_t(b + PulseStep);
  // The value past the bound is still written, and the way back starts with the next call: with
  // step 2, 60 goes to 62, then 60.
  if (b > 60 || b < 40) PulseStep = int16_t(-PulseStep);
  gfx::SetDacEntry(kPulseCentre, r, g, b);
  for (int k = 1; k <= kPulseReach; ++k) {
    uint8_t v = uint8_t(b - 10 * k);
    if (v > 100) v = 0;  // the difference went below zero and wrapped
    gfx::SetDacEntry(uint8_t(kPulseCentre - k), 0, 0, v);
    gfx::SetDacEntry(uint8_t(kPulseCentre + k), 0, 0, v);
  }
}

void DarkenPalette(gfx::Palette& palette) {
  for (uint8_t& component : palette)
    if (component > 0) --component;
}

void FadeToBlack() {
  gfx::Palette colours;
  gfx::ReadPalette(colours);
  for (int step = 0; step < kFadeSteps; ++step) {
    DarkenPalette(colours);
    // Waiting before the retrace puts the palette write right after it.
    pc::Delay(kFadeStepMs);
    gfx::WaitRetrace();
    gfx::WritePalette(colours);
  }
}

void ClearPages() {
  gfx::SetActivePage(1);
  gfx::SetColor(0);
  gfx::FillRect(0, 0, gfx::kWidth - 1, gfx::kHeight - 1);
  gfx::CopyPage(1, 2);
  gfx::WaitRetrace();
  gfx::CopyPage(1, 0);
}

}  // namespace effects
