#pragma once
// Screenshots of the window (F12): the picture shown, in the current directory, as
// talux-NNNNNN.png (NNNNNN its frame number; 320x200 indexed, the colour table of that
// retrace as palette, like a recording's frames) and talux-NNNNNN-4x3.png (1600x1200 RGB,
// each pixel 5 across and 6 down). A name in use is never overwritten: both take the next
// free suffix (talux-NNNNNN-2.png, ...). Never through a link.
#include <cstdint>
#include <string>

namespace host {

// Writes both files; returns the line to say on standard error: the names written, or
// why nothing was.
std::string SaveScreenshot(uint32_t frame, const uint8_t* pixels, const uint8_t* dac6);

}  // namespace host
