// The window's system on Windows: SDL's windows driver, which has a display whenever a
// desktop does.
#include <SDL.h>

#include "host/window/window_system.h"

namespace host {

void PrepareDisplay() {
  // Direct3D 11, on every Windows the program runs on, unless SDL_RENDER_DRIVER names
  // another: SDL's Direct3D 9 renderer kept drawing at the window's old size after a
  // resize (under wine, with the picture out of its place).
  SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "direct3d11", SDL_HINT_DEFAULT);
}

std::string MissingDisplay() { return ""; }

void CatchLostDisplay(void (*)()) {}

void WatchForDestroyedWindow() {}

bool IsWindowDestroyed(const SDL_Event&, SDL_Window*) { return false; }

void ForgetDestroyedWindow(SDL_Window*) {}

bool MayHaveGpu() { return true; }

}  // namespace host
