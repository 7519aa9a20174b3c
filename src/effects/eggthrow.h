#pragma once
// An egg thrown along a line, six pixels per retrace along the major axis.
#include <cstdint>

namespace effects {

// From (x1, y1) towards (x2, y2), both may be off screen: (|major| + 1) div 6 frames, each
// DrawEgg on the active page (the caller makes it page 1), WaitRetrace, CopyPage(1, 0),
// CopyPage(2, 1); then DrawBrokenEgg where the steps ended (up to 4 pixels short of the end
// or 1 beyond it on the major axis), shown the same way. Leaves no mark on page 2 and does
// not look at the keyboard.
void ThrowEgg(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

}  // namespace effects
