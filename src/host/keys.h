#pragma once
// Key codes as the BIOS buffer holds them (scan code << 8 | ASCII; ASCII 0 for extended
// keys), for the names the command line uses, the characters a keyboard types and the
// keys the window and the page are pressed with: one table maps the keys of both.
#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

// "a".."z", "0".."9", "space", "enter", "escape", "f1".."f12", "up", "down", "left",
// "right" (case-insensitive); nothing for any other name.
std::optional<uint16_t> KeyCodeByName(std::string_view name);
// The code of a printable ASCII character (32..126) typed on the US layout, shifted where
// the character needs it; 0 for any other byte.
uint16_t KeyCodeOfChar(uint8_t c);
// The plain key used when a key is needed and none was named.
inline constexpr uint16_t kPlainKey = 0x1E61;  // 'a'

// A key pressed on a real keyboard, as the window (SDL) and the page (the browser's
// keyboard events) both describe it.
struct KeyPress {
  // The key's USB keyboard usage (SDL's scan codes and the browser's key codes are named
  // for them) for a key that is not a character of the layout; 0 for one that is.
  uint8_t usage = 0;
  // That character, unshifted (a lower-case letter, '1' rather than '!').
  char c = 0;
  bool shift = false, ctrl = false, alt = false, caps = false, num = false;
};

// The BIOS code of a key press (Alt with a letter or digit included); 0 for a key that
// puts nothing in the buffer: Shift, Ctrl, Alt and the other modifiers alone, and keys the
// PC did not have.
uint16_t BiosCodeOf(const KeyPress& key);
// F11 and Alt+Enter belong to the host (fullscreen) and never reach the machine.
bool IsHostKey(const KeyPress& key);
// F12 belongs to the window (a screenshot) and never reaches the machine there.
bool IsScreenshotKey(const KeyPress& key);
// Pause belongs to the host (it stands the machine still) and never reaches the machine.
bool IsPauseKey(const KeyPress& key);

// The page's key press from a browser keyboard event: its `key` (the character typed, or
// the key's name), its `code` (the physical key's name) and the modifiers held.
KeyPress KeyPressOfBrowser(std::string_view key, std::string_view code, bool shift, bool ctrl,
                           bool alt);

}  // namespace host
