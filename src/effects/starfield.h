#pragma once
// The title scene: 200 stars flying at the viewer behind five big-letter words that open
// and close in turn, 1300 frames on page 1. No retrace wait: a frame lasts as long as its
// two page copies take on the machine.
#include <array>
#include <cstdint>
#include <string_view>

namespace effects {

// x, y in a plane where depth 1000 spans x -160000..160000 and y -100000..100000 across
// the screen; z the depth, counting down towards the viewer.
struct Star {
  int32_t x, y, z;
};

struct TitleWord {
  std::string_view text;
  int16_t x;  // left edge; every word stands at y = TitleY
};
inline constexpr int16_t TitleY = 140;
inline constexpr std::array<TitleWord, 5> TitleWords = {{
    {"DEMO TEAM", 80},
    {"PRESENTS", 89},
    {"FIRST INTRO", 62},
    {"CALLED", 107},
    {"TALUX", 113},
}};

// x := R(40000)*8 - 160000, y := R(40000)*5 - 100000, z := R(990) + 10, drawn in that order.
void SpawnStar(Star& star);
// As SpawnStar, but far away: z := R(100) + 900.
void RespawnStarFar(Star& star);
// Writes colour at (x, y) of the active page only inside 0..319 x 0..199 and only over
// colour 0.
void PlotIfBlack(int16_t x, int16_t y, uint8_t colour);
// One frame of a star: z down by 5; while z > 0 its centre and, by depth, up to 20 more
// pixels plotted with PlotIfBlack in a colour 103 (far) .. 119 (near) at x/z + 160,
// y/z + 100 (quotients cut to 16 bits); respawned far when z <= 0 or that position,
// taken unsigned, is past 320 or 200.
void MoveStar(Star& star);
// The scene. Returns at the first frame that finds a key waiting (the key stays) or after
// frame 1300; leaves page 1 active. The first frame draws over page 1 as it was left, the
// others over a copy of page 2.
void StarfieldTitle();

}  // namespace effects
