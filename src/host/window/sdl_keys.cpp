#include "host/window/sdl_keys.h"

namespace host {

KeyPress KeyPressOf(const SDL_Keysym& key) {
  KeyPress press;
  press.shift = key.mod & KMOD_SHIFT;
  press.ctrl = key.mod & KMOD_CTRL;
  press.alt = key.mod & KMOD_ALT;
  press.caps = key.mod & KMOD_CAPS;
  press.num = key.mod & KMOD_NUM;
  const SDL_Keycode sym = key.sym;
  // Keys that type no character are their scan codes, which are the keys' USB usages; a
  // few keep an ASCII control code as their SDL name.
  if (sym & SDLK_SCANCODE_MASK) {
    const SDL_Keycode usage = sym & ~SDLK_SCANCODE_MASK;
    press.usage = usage < 256 ? uint8_t(usage) : 0;
    return press;
  }
  switch (sym) {
    case SDLK_RETURN: press.usage = SDL_SCANCODE_RETURN; break;
    case SDLK_ESCAPE: press.usage = SDL_SCANCODE_ESCAPE; break;
    case SDLK_BACKSPACE: press.usage = SDL_SCANCODE_BACKSPACE; break;
    case SDLK_TAB: press.usage = SDL_SCANCODE_TAB; break;
    case SDLK_DELETE: press.usage = SDL_SCANCODE_DELETE; break;
    default:
      if (sym >= 32 && sym <= 126) press.c = char(sym);
      break;
  }
  return press;
}

}  // namespace host
