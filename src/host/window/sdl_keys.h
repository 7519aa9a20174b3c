#pragma once
// Keys of the window's keyboard as the PC's BIOS would buffer them: SDL's key events
// described as host/keys.h's key presses, mapped by its one table.
#include <SDL_keyboard.h>

#include <cstdint>

#include "host/core/core.h"

namespace host {

// The window's key press.
KeyPress KeyPressOf(const SDL_Keysym& key);

inline uint16_t BiosCodeOf(const SDL_Keysym& key) { return BiosCodeOf(KeyPressOf(key)); }
inline bool IsHostKey(const SDL_Keysym& key) { return IsHostKey(KeyPressOf(key)); }
inline bool IsScreenshotKey(const SDL_Keysym& key) { return IsScreenshotKey(KeyPressOf(key)); }
inline bool IsPauseKey(const SDL_Keysym& key) { return IsPauseKey(KeyPressOf(key)); }

}  // namespace host
