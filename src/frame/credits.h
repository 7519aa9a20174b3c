#pragma once
// The last scene: the credits rise under the banner while four pairs of level bars and the
// hen follow the music's first channels.
#include "music/player.h"

namespace frame {

// The levels read once per frame, channel c in element c (0..64).
extern music::ChannelLevels ChannelLevels;

// 1017 frames, then the fade to black; returns true (aborted) when a key was waiting after
// a frame, without the fade.
bool CreditsScroll();

}  // namespace frame
