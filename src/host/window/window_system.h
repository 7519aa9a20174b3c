#pragma once
// What the window needs of the system it opens on: the drivers of SDL's that show a person
// a window, the display going away under it, the window destroyed by another program,
// whether a graphics processor may draw.
#include <string>

union SDL_Event;
struct SDL_Window;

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
// The window destroyed by another client of the X server (xdotool windowclose, a window
// manager's kill), which SDL says nothing of, and would wait for without end, as it hides or
// destroys the window, for the server's word that it was unmapped. Elsewhere these do
// nothing. After the window is made: asks SDL for the server's own events (SDL_SYSWMEVENT).
void WatchForDestroyedWindow();
// Whether event is the server saying that window was destroyed.
bool IsWindowDestroyed(const SDL_Event& event, SDL_Window* window);
// Before SDL hides or destroys a window the server has destroyed: the word SDL waits for
// is put in the queue of the server's events, so that it never waits for the server.
void ForgetDestroyedWindow(SDL_Window* window);
// Whether OpenGL could reach a graphics processor at all: without one it would load a
// software rasteriser, tens of megabytes, only to be told so.
bool MayHaveGpu();

}  // namespace host
