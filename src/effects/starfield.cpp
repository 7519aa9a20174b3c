#include "effects/starfield.h"

#include "effects/text.h"
#include "gfx/graphics.h"
#include "pc/random.h"

namespace effects {

using namespace gfx;

namespace {

constexpr int kStars = 200;
constexpr int32_t kLastFrame = 1300;

// Pixels a star gains as it approaches, in plotting order: each while z is below `below`.
struct Growth {
  int32_t below;
  int16_t dx, dy;
};
constexpr std::array<Growth, 20> kGrowth = {{
    {178, 1, 0},  {160, 0, -1}, {142, -1, 0}, {128, 0, 1}, {114, 1, 1}, {100, -1, -1}, {86, 1, -1},
    {76, -1, 1},  {66, 2, 0},   {56, 0, -2},  {46, -2, 0}, {38, 0, 2},  {30, 2, 1},    {22, 1, -2},
    {18, -2, -1}, {14, -1, 2},  {10, 1, 2},   {8, 2, -1},  {6, -1, -2}, {4, -2, 1},
}};
// Falling thresholds: a star stops looking at the first one it is not below.
static_assert([] {
  for (size_t k = 1; k < kGrowth.size(); ++k)
    if (kGrowth[k].below >= kGrowth[k - 1].below) return false;
  return true;
}());

// Title events by frame: a word opens (the next word, hidden at first) or starts closing.
bool Opens(int32_t frame) { return frame == 300 || frame == 500 || frame == 700 || frame == 900; }
bool Closes(int32_t frame) {
  return frame == 150 || frame == 400 || frame == 600 || frame == 800 || frame == 1100;
}

void SpawnPlane(Star& star) {
  star.x = int32_t(pc::Random(40000)) * 8 - 160000;
  star.y = int32_t(pc::Random(40000)) * 5 - 100000;
}

}  // namespace

void MoveStar(Star& star) {
  star.z -= 5;
  int16_t sx = 0, sy = 0;
  if (star.z > 0) {
    // The quotients keep only their low 16 bits, so a star very near the viewer may wrap
    // back onto the screen.
    sx = int16_t(int16_t(star.x / star.z) + 160);
    sy = int16_t(int16_t(star.y / star.z) + 100);
    uint8_t colour = uint8_t(103 + (1000 - star.z) / 62);
    PlotIfBlack(sx, sy, colour);
    for (const Growth& g : kGrowth) {
      if (star.z >= g.below) break;
      PlotIfBlack(int16_t(sx + g.dx), int16_t(sy + g.dy), colour);
    }
  }
  // Taken unsigned, a negative position counts as past the edge too.
  if (star.z <= 0 || uint16_t(sx) > 320 || uint16_t(sy) > 200) RespawnStarFar(star);
}

void SpawnStar(Star& star) {
  SpawnPlane(star);
  star.z = int32_t(pc::Random(990)) + 10;
}

void RespawnStarFar(Star& star) {
  SpawnPlane(star);
  star.z = int32_t(pc::Random(100)) + 900;
}

void PlotIfBlack(int16_t x, int16_t y, uint8_t colour) {
  if (x >= 0 && x <= 319 && y >= 0 && y <= 199 && GetPixel(x, y) == 0) PutPixel(x, y, colour);
}

void StarfieldTitle() {
  std::array<Star, kStars> stars;
  for (Star& star : stars) SpawnStar(star);
  SetActivePage(1);
  int32_t frame = 0;
  int16_t word = 1, level = 0, delay = 0;
  bool closing = false;
  for (;;) {
    if (KeyPressed()) return;
    ++frame;
    if (Opens(frame)) {
      closing = false;
      level = 10;
      ++word;
    }
    if (Closes(frame)) {
      closing = true;
      level = 0;
    }
    // Drawn before the stars, which then land only on what the letters left at colour 0.
    if (!closing || level < 10) {
      const TitleWord& title = TitleWords[size_t(word - 1)];
      DrawBigText(title.x, TitleY, title.text, level);
    }
    if (delay > 0) --delay;
    if (delay == 0 && closing && level < 10) {
      ++level;
      delay = 3;
    } else if (delay == 0 && !closing && level > 0) {
      --level;
      delay = 3;
    }
    for (Star& star : stars) MoveStar(star);
    CopyPage(1, 0);
    CopyPage(2, 1);
    if (frame == kLastFrame) return;
  }
}

}  // namespace effects
