// The window's system on POSIX: X11, Wayland or the console's KMSDRM, and Xlib's handlers.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "host/window/window_system.h"

namespace host {

namespace {

void (*onLost)() = nullptr;

// Xlib's own handlers end the process with exit(), from any thread that uses the display
// (the machine's too, as it wakes the window): the lost connection comes to us instead. A
// protocol error is a request about a window that went away meanwhile (a window manager's
// frame as the window is hidden while fullscreen; a wake-up the server takes only after
// the window is gone): no reason to end the show. SDL loads Xlib; it is asked, not linked.
int IgnoreXError(void*, void*) { return 0; }
int OnXConnectionLost(void*) {
  onLost();
  return 0;
}

template <class Setter, class Handler>
void SetXHandler(void* xlib, const char* setter, Handler handler) {
  if (auto set = reinterpret_cast<Setter>(::dlsym(xlib, setter))) set(handler);
}

bool OnX11(SDL_Window* window, SDL_SysWMinfo& info) {
  SDL_VERSION(&info.version);
  return window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}

}  // namespace

void PrepareDisplay() {
  const bool x11 = std::getenv("DISPLAY"), wayland = std::getenv("WAYLAND_DISPLAY");
  if (!std::getenv("SDL_VIDEODRIVER")) {
    std::string drivers = std::string(x11 ? "x11," : "") + (wayland ? "wayland," : "") + "KMSDRM";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  // Before SDL_Init: SDL keeps the protocol error handler it finds as the one it puts back
  // before it closes the display, when late errors still come in.
  if (!x11) return;
  // Loaded for good: SDL uses the same.
  static void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY);
  using Handler = int (*)(void*, void*);
  if (xlib) SetXHandler<Handler (*)(Handler)>(xlib, "XSetErrorHandler", IgnoreXError);
}

std::string MissingDisplay() {
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return "";
  return "DISPLAY and WAYLAND_DISPLAY are not set";
}

void CatchLostDisplay(void (*lost)()) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::string_view(driver) != "x11") return;
  void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return;
  onLost = lost;
  using IoHandler = int (*)(void*);
  SetXHandler<IoHandler (*)(IoHandler)>(xlib, "XSetIOErrorHandler", OnXConnectionLost);
  ::dlclose(xlib);
}

void WatchForDestroyedWindow() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::string_view(driver) == "x11") SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool IsWindowDestroyed(const SDL_Event& event, SDL_Window* window) {
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11)
    return false;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  SDL_SysWMinfo info;
  return x.type == DestroyNotify && OnX11(window, info) &&
         x.xdestroywindow.window == info.info.x11.window;
}

void ForgetDestroyedWindow(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!OnX11(window, info)) return;
  void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return;
  if (auto putBack = reinterpret_cast<decltype(&XPutBackEvent)>(::dlsym(xlib, "XPutBackEvent"))) {
    XEvent unmapped{};
    unmapped.xunmap.type = UnmapNotify;
    unmapped.xunmap.display = info.info.x11.display;
    unmapped.xunmap.event = unmapped.xunmap.window = info.info.x11.window;
    putBack(info.info.x11.display, &unmapped);
  }
  ::dlclose(xlib);
}

bool MayHaveGpu() {
#ifdef __linux__
  // A render node this user may open.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().rfind("renderD", 0) == 0 &&
        ::access(entry.path().c_str(), R_OK | W_OK) == 0)
      return true;
  return false;
#else
  return true;
#endif
}

}  // namespace host
