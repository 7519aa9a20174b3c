#pragma once
// Keys of the real keyboard as the PC's BIOS would buffer them.
#include <SDL_keyboard.h>

#include <cstdint>

namespace host {

// The BIOS code of a key press (scan code << 8 | ASCII; ASCII 0 for extended keys, Alt
// with a letter or digit included); 0 for a key that puts nothing in the buffer: Shift,
// Ctrl, Alt and the other modifiers alone, and keys the PC did not have.
uint16_t BiosCodeOf(const SDL_Keysym& key);
// F11 and Alt+Enter belong to the host (fullscreen) and never reach the machine.
bool IsHostKey(const SDL_Keysym& key);
// F12 belongs to the host too (a screenshot) and never reaches the machine.
bool IsScreenshotKey(const SDL_Keysym& key);
// So does Pause (the machine stands still until the next).
bool IsPauseKey(const SDL_Keysym& key);

}  // namespace host
