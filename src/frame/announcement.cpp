#include "frame/announcement.h"

#include "effects/blitters.h"
#include "effects/floor.h"
#include "effects/text.h"
#include "frame/frame.h"
#include "gfx/graphics.h"
#include "gfx/palette.h"

namespace frame {

using namespace gfx;
using namespace effects;

bool Announcement() {
  ReadPalette(ScratchPalette);
  FadeToBlack();
  ClearPages();
  SetActivePage(1);
  // Blanks take a letter cell: the trailing and leading ones place the lines.
  DrawBigText(40, 50, "PREPARE FOR ", 0);
  DrawBigText(40, 80, "UNFORGETTABLE ", 0);
  DrawBigText(40, 110, "   EXPERIENCE", 0);
  WaitRetrace();
  WritePalette(ScratchPalette);
  CopyPage(1, 0);
  // The text stays on the display for as long as the floor takes to build.
  for (int step = 0; step < 200; ++step) FloorStep();
  SetActivePage(1);
  return KeyPressed();
}

bool RollingWaves() {
  SetActivePage(1);
  DrawMirroredWaves();
  FadeToBlack();
  WaitRetrace();
  CopyPage(1, 0);
  BuildGradientPalette();
  StorePalette();
  PaletteIndex = 0;
  int16_t roll = 0;
  bool down = false;
  int16_t passes = 0;
  do {
    // Display row r shows row (r + roll) mod 200 of page 1.
    ShowPageFromRow(roll);
    ShowPageAtRow(int16_t(200 - roll));
    roll = int16_t(down ? roll - 1 : roll + 1);
    WaitRetrace();
    if (roll == 200) down = true;
    if (roll == 0) down = false;
    ++passes;
    RestorePalette();
    WaitRetrace();
    if (KeyPressed()) return true;
  } while (passes <= 400);
  return false;
}

}  // namespace frame
