#pragma once
// The last scene: the credits rise under the banner while four pairs of level bars and the
// hen follow the music's first channels.
#include "music/player.h"

namespace frame {

// The levels read once per frame, channel c in element c (0..64).
extern music::ChannelLevels ChannelLevels;

// The four mirrored pairs of bars on the active page, from ChannelLevels 0..3: bar i
// (1..4) over columns 10i+20..10i+25 and 294-10i..299-10i, rows 50 up to 50 - level/2,
// each row in colour (50 - y)/2 + 55.
void DrawLevelBars();

// 1017 frames, then the fade to black; returns true (aborted) when a key was waiting after
// a frame, without the fade.
bool CreditsScroll();

}  // namespace frame
