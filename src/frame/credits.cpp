/*
 * Scrolls the credit lines up the background page and rebuilds the work page from it in every
 * frame. DrawStage and SetBarRamp prepare the fixed picture and the bar colours once; after that
 * one reading of ChannelLevels per frame drives both the bars and the hen, which are drawn on the
 * work page only and so never scroll.
 */
#include "frame/credits.h"

#include <string_view>

#include "assets/credits.h"
#include "effects/blitters.h"
#include "effects/floor.h"
#include "effects/text.h"
#include "gfx/graphics.h"
#include "gfx/numeric.h"
#include "gfx/palette.h"
#include "music/music.h"
#include "pc/program.h"

namespace frame {

using namespace gfx;
using namespace effects;

music::ChannelLevels ChannelLevels{};

namespace {

const bool registered = pc::AtPowerOn([] { ChannelLevels = {}; });

constexpr int16_t kLastLine = 52;
constexpr int16_t kRowsPerLine = 17;  // 16 glyph rows and one gap
constexpr int16_t kLastLineFrames = 150;
constexpr uint8_t kBarColour = 55;

void HorizontalLine(int16_t y, uint8_t colour) {
  SetColor(colour);
  DrawLine(0, y, 319, y);
}

// The banner between two triple lines, the nest on the upper lines, on the background.
void DrawStage() {
  SetActivePage(2);
  DrawBanner(35, 60);
  HorizontalLine(53, 6);
  HorizontalLine(54, 5);
  HorizontalLine(55, 4);
  DrawNest(114, 34);
  HorizontalLine(98, 6);
  HorizontalLine(97, 5);
  HorizontalLine(96, 4);
}

// Green over yellow to red in entries 55..70.
void SetBarRamp() {
  for (int n = 55; n <= 62; ++n) {
    SetDacEntry(uint8_t(n), uint8_t(RoundHalfEven((n - 55) * 7.875)), 63, 0);
    SetDacEntry(uint8_t(n + 8), 63, uint8_t(RoundHalfEven((62 - n) * 7.875)), 0);
  }
}

}  // namespace

void DrawLevelBars() {
  for (int16_t i = 1; i <= 4; ++i) {
    // Level 40 gives top 30: rows 50 up to 30 in colours 55 to 65, two rows to a colour. Level 0
    // still draws row 50.
    int16_t top = int16_t(50 - ChannelLevels[size_t(i - 1)] / 2);
    for (int16_t y = 50; y >= top; --y) {
      SetColor(uint8_t((50 - y) / 2 + kBarColour));
      DrawLine(int16_t(10 * i + 20), y, int16_t(10 * i + 25), y);
      DrawLine(int16_t(294 - 10 * i), y, int16_t(299 - 10 * i), y);
    }
  }
}

bool CreditsScroll() {
  ClearPages();
  int16_t line = 1, t = 0;
  DrawStage();
  SetBarRamp();
  do {
    ScrollLowerBackgroundUp();
    ++t;
    if (t < kRowsPerLine) {
      SetActivePage(2);
      // The text position falls by one as the row number t rises by one, so each new glyph row
      // enters at the same height, where the scroll has just made room.
      DrawFontTextRow(25, int16_t(200 - t), assets::CreditText(line), 18, 0, t);
      SetActivePage(1);
    }
    CopyPage(2, 1);
    music::ReadChannelLevels(ChannelLevels);
    SetActivePage(1);
    DrawLevelBars();
    // The hen bobs up with channel 1 and flaps with channel 2.
    DrawHen(int16_t(ChannelLevels[2] % 2 + 1), 122, int16_t(26 - ChannelLevels[1] / 4), 1);
    DrawNestFront(132, 53);
    // The last line never resets t: 51 lines take 17 frames each and the last takes 150, so 867 +
    // 150 = 1017.
    if (t == kRowsPerLine && line < kLastLine) {
      ++line;
      t = 0;
    }
    WaitRetrace();
    CopyPage(1, 0);
    if (KeyPressed()) return true;
  } while (t != kLastLineFrames);
  FadeToBlack();
  return false;
}

}  // namespace frame
