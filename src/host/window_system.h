#pragma once
// What the window needs of the system it opens on: the drivers of SDL's that show a person
// a window, the display going away under it, whether a graphics processor may draw.
#include <string>

namespace host {

// Before SDL's video starts: names the drivers that show a window (on POSIX X11, Wayland
// and KMSDRM; left to itself SDL would fall back to one that draws nowhere) unless
// SDL_VIDEODRIVER names one, and readies the display's own error handling.
void PrepareDisplay();
// Why there is no display, when the system says so before SDL does ("DISPLAY and
// WAYLAND_DISPLAY are not set"); empty otherwise.
std::string MissingDisplay();
// After SDL's video has started: a lost connection to the display calls lost, in whichever
// thread notices it; lost does not return.
void CatchLostDisplay(void (*lost)());
// Whether OpenGL could reach a graphics processor at all: without one it would load a
// software rasteriser, tens of megabytes, only to be told so.
bool MayHaveGpu();

}  // namespace host
