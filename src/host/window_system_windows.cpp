// The window's system on Windows: SDL's windows driver, which has a display whenever a
// desktop does.
#include "host/window_system.h"

namespace host {

void PrepareDisplay() {}

std::string MissingDisplay() { return ""; }

void CatchLostDisplay(void (*)()) {}

void WatchForDestroyedWindow() {}

bool IsWindowDestroyed(const SDL_Event&, SDL_Window*) { return false; }

void ForgetDestroyedWindow(SDL_Window*) {}

bool MayHaveGpu() { return true; }

}  // namespace host
