// The window's system on Windows: SDL's windows driver, which has a display whenever a
// desktop does.
#include "host/window_system.h"

namespace host {

void PrepareDisplay() {}

std::string MissingDisplay() { return ""; }

void CatchLostDisplay(void (*)()) {}

bool MayHaveGpu() { return true; }

}  // namespace host
