#include "frame/opening.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "effects/blitters.h"
#include "effects/eggthrow.h"
#include "frame/frame.h"
#include "gfx/graphics.h"
#include "gfx/numeric.h"
#include "gfx/palette.h"
#include "pc/clock.h"
#include "pc/random.h"

namespace frame {

using namespace gfx;
using namespace effects;

namespace {

constexpr int16_t kNestFrontX = 132, kNestFrontY = 92;

// rnd(amplitude * sin(i / divisor)) + centre, the swing of the nest and the hen.
int16_t Swing(double amplitude, int16_t i, double divisor, int16_t centre) {
  return int16_t(RoundHalfEven(amplitude * std::sin(i / divisor)) + centre);
}

// One of two equally likely values from random(10), as the shaking draws them.
int16_t OneOrTwo() { return pc::Random(10) < 5 ? 1 : 2; }

}  // namespace

bool LogoDrop() {
  CopyPage(0, 2);
  CopyPage(2, 1);
  SetActivePage(1);
  for (int16_t i = 1; i <= 130; ++i) {
    // The swing's sine is held in the 6-byte real before the amplitude falls off.
    double swing = ToReal48(84.0 * std::sin(i / 7.0));
    int16_t y = int16_t(RoundHalfEven(swing * (1.0 - i / 130.0)) + 99);
    DrawBanner(35, y);
    PresentFrame();
    if (KeyPressed()) return true;
  }
  pc::Delay(1000);
  DrawBanner(35, 99);
  CopyPage(1, 2);
  return false;
}

bool NestSwing() {
  for (int16_t i = -51; i <= 52; ++i) {
    DrawNest(Swing(40, i, 8, 105), int16_t(i + 21));
    PresentFrame();
    if (KeyPressed()) return true;
  }
  pc::Delay(2000);
  DrawNest(114, 73);
  CopyPage(1, 2);
  return KeyPressed();
}

bool EggThrows() {
  ThrowEgg(-20, -20, 240, 140);
  DrawBrokenEgg(240, 140);
  CopyPage(1, 2);
  if (KeyPressed()) return true;
  ThrowEgg(50, 240, 160, 20);
  DrawBrokenEgg(160, 20);
  CopyPage(1, 2);
  if (KeyPressed()) return true;
  ThrowEgg(340, 150, 20, 60);
  DrawBrokenEgg(20, 60);
  CopyPage(1, 2);
  return false;
}

bool HenLanding() {
  int16_t frame = 1, counter = 0, x = 0, y = 0;
  // The wing frame switches every `period` frames; the counter runs on across the stages.
  auto showHen = [&](int16_t period) {
    DrawHen(frame, x, y, 1);
    DrawNestFront(kNestFrontX, kNestFrontY);
    if (++counter == period) {
      frame = int16_t(3 - frame);
      counter = 0;
    }
    PresentFrame();
  };
  for (int16_t i = -51; i <= 52; ++i) {
    y = int16_t(i + 5);
    x = Swing(10, i, 8, 120);
    showHen(2);
    if (KeyPressed()) return true;
  }
  for (int k = 0; k < 30; ++k) {
    showHen(4);
    if (KeyPressed()) return true;
  }
  for (int k = 0; k < 30; ++k) {
    // Drawn in this order: frame, facing, x offset, y offset.
    int16_t shakeFrame = OneOrTwo();
    int16_t facing = OneOrTwo();
    int16_t dx = int16_t(pc::Random(2));
    int16_t dy = int16_t(pc::Random(2));
    DrawHen(shakeFrame, int16_t(x + dx), int16_t(y + dy), facing);
    DrawNestFront(kNestFrontX, kNestFrontY);
    PresentFrame();
    pc::Delay(200);
    if (KeyPressed()) return true;
  }
  DrawHen(1, x, y, 1);
  DrawNestFront(kNestFrontX, kNestFrontY);
  CopyPage(1, 2);
  PresentFrame();
  pc::Delay(2000);
  return KeyPressed();
}

bool EggSlide() {
  struct Slide {
    int16_t x, y, frames;
  };
  static constexpr Slide kSlides[] = {{240, 140, 13}, {160, 20, 37}, {20, 60, 29}};
  SetColor(0);
  for (const Slide& egg : kSlides) {
    // The stamped egg leaves the picture; the moving one is drawn on the work page only.
    FillRect(egg.x, egg.y, int16_t(egg.x + 30), int16_t(egg.y + 30));
    CopyPage(1, 2);
    for (int16_t i = 0; i < egg.frames; ++i) {
      DrawBrokenEgg(egg.x, int16_t(egg.y + 5 * i));
      PresentFrame();
    }
  }
  return false;
}

bool PaletteTint() {
  SavedPalette = StartupPalette;
  pc::Delay(1000);
  TintPalette = StartupPalette;
  for (size_t e = 0; e < 768; e += 3) {
    int r = TintPalette[e], g = TintPalette[e + 1], b = TintPalette[e + 2];
    // Greys (components within 10 of each other) keep their colour.
    if (std::abs(r - g) <= 10 && std::abs(g - b) <= 10) continue;
    int k = (r + b) / 2 + 12;
    int q = (64 - k) / 20;  // signed, truncated towards zero
    uint8_t outer = uint8_t(std::min(k, 63));
    uint8_t middle = uint8_t(std::min(k - q, 63));
    TintPalette[e] = outer;
    TintPalette[e + 1] = middle;
    TintPalette[e + 2] = outer;
  }
  for (int step = 0; step < 61; ++step) {
    for (size_t c = 0; c < 768; ++c) {
      if (StartupPalette[c] < TintPalette[c])
        ++StartupPalette[c];
      else if (StartupPalette[c] > TintPalette[c])
        --StartupPalette[c];
    }
    for (int wait = 0; wait < 4; ++wait) WaitRetrace();
    WritePalette(StartupPalette);
    if (KeyPressed()) return true;
  }
  return false;
}

}  // namespace frame
