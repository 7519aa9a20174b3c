/*
 * Checks how key presses become the 16-bit codes a PC BIOS would buffer, and which keys the host
 * claims for itself. Presses come from two sources, SDL key symbols and a browser's key events,
 * and both go through the same BiosCodeOf and Is...Key calls, so many rows of the two tables
 * match. The last test looks codes up by key name and by character instead. No state is shared, so
 * the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "host/core/core.h"
#include "host/window/sdl_keys.h"

namespace {

// Only sym and mod are filled in; the scancode stays zero, so the conversions tested here have to
// work from the symbol and the modifiers alone.
SDL_Keysym Key(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
  SDL_Keysym k{};
  k.sym = sym;
  k.mod = mod;
  return k;
}

TEST(Keys, WindowKeysAsTheBiosBuffersThem) {
  struct Case {
    SDL_Keycode sym;
    uint16_t mod;
    uint16_t code;
  };
  // The high byte is the key's scan code and the low byte its character: 0x1E61 is key 0x1E with
  // 'a' (0x61). Ctrl with a letter leaves the low five bits, so 'c' (0x63) becomes 0x03. Extended
  // keys have a low byte of 0, while a whole code of 0 means nothing is buffered.
  const Case cases[] = {
      {SDLK_a, KMOD_NONE, 0x1E61},
      {SDLK_a, KMOD_LSHIFT, 0x1E41},
      {SDLK_a, KMOD_CAPS, 0x1E41},
      {SDLK_a, KMOD_CAPS | KMOD_RSHIFT, 0x1E61},  // Shift undoes Caps Lock
      {SDLK_c, KMOD_LCTRL, 0x2E03},
      {SDLK_x, KMOD_LALT, 0x2D00},  // Alt with a letter: extended
      {SDLK_1, KMOD_NONE, 0x0231},
      {SDLK_1, KMOD_LSHIFT, 0x0221},  // '!'
      {SDLK_0, KMOD_RALT, 0x8100},
      {SDLK_SLASH, KMOD_LSHIFT, 0x353F},  // '?'
      {SDLK_SPACE, KMOD_NONE, 0x3920},
      {SDLK_RETURN, KMOD_NONE, 0x1C0D},
      {SDLK_ESCAPE, KMOD_NONE, 0x011B},
      {SDLK_BACKSPACE, KMOD_NONE, 0x0E08},
      {SDLK_TAB, KMOD_NONE, 0x0F09},
      {SDLK_UP, KMOD_NONE, 0x4800},
      {SDLK_RIGHT, KMOD_LSHIFT, 0x4D00},
      {SDLK_F1, KMOD_NONE, 0x3B00},
      {SDLK_F12, KMOD_NONE, 0x8600},
      {SDLK_DELETE, KMOD_NONE, 0x5300},
      {SDLK_KP_8, KMOD_NONE, 0x4800},  // keypad without Num Lock: the cursor
      {SDLK_KP_8, KMOD_NUM, 0x0938},   // with it: the digit
      // Modifiers alone and keys the PC did not have put nothing in the buffer.
      {SDLK_LSHIFT, KMOD_LSHIFT, 0},
      {SDLK_RSHIFT, KMOD_NONE, 0},
      {SDLK_LCTRL, KMOD_LCTRL, 0},
      {SDLK_RCTRL, KMOD_NONE, 0},
      {SDLK_LALT, KMOD_LALT, 0},
      {SDLK_RALT, KMOD_NONE, 0},
      {SDLK_LGUI, KMOD_NONE, 0},
      {SDLK_CAPSLOCK, KMOD_NONE, 0},
      {SDLK_NUMLOCKCLEAR, KMOD_NONE, 0},
      {SDLK_MODE, KMOD_NONE, 0},
      {SDLK_VOLUMEUP, KMOD_NONE, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::BiosCodeOf(Key(c.sym, c.mod)), c.code)
        << SDL_GetKeyName(c.sym) << " mod " << c.mod;
}

// Enter counts only together with Alt, on either side and on the keypad too; alone or with Ctrl it
// is left to the program, as is Alt by itself.
TEST(Keys, FullscreenKeysBelongToTheHost) {
  EXPECT_TRUE(host::IsHostKey(Key(SDLK_F11)));
  EXPECT_TRUE(host::IsHostKey(Key(SDLK_F11, KMOD_LSHIFT)));
  EXPECT_TRUE(host::IsHostKey(Key(SDLK_RETURN, KMOD_LALT)));
  EXPECT_TRUE(host::IsHostKey(Key(SDLK_KP_ENTER, KMOD_RALT)));
  EXPECT_FALSE(host::IsHostKey(Key(SDLK_RETURN)));
  EXPECT_FALSE(host::IsHostKey(Key(SDLK_RETURN, KMOD_LCTRL)));
  EXPECT_FALSE(host::IsHostKey(Key(SDLK_F10)));
  EXPECT_FALSE(host::IsHostKey(Key(SDLK_LALT, KMOD_LALT)));
}

// The page's keys give what the window's do: the browser names the character typed (with
// Shift and the layout applied) and the physical key.
TEST(Keys, PageKeysAsTheWindowsAre) {
  struct Case {
    const char* key;
    const char* code;
    bool shift, ctrl, alt;
    uint16_t code16;
  };
  // Caps Lock has no flag here and shows only as a letter whose case disagrees with shift. Numpad8
  // gives cursor up or the digit according to the key string. The last row has a known physical
  // key but still gives 0, not the code of '2'.
  const Case cases[] = {
      {"a", "KeyA", false, false, false, 0x1E61},
      {"A", "KeyA", true, false, false, 0x1E41},
      {"A", "KeyA", false, false, false, 0x1E41},  // Caps Lock
      {"a", "KeyA", true, false, false, 0x1E61},   // Shift undoes Caps Lock
      {"c", "KeyC", false, true, false, 0x2E03},
      {"x", "KeyX", false, false, true, 0x2D00},
      {"1", "Digit1", false, false, false, 0x0231},
      {"!", "Digit1", true, false, false, 0x0221},
      {"0", "Digit0", false, false, true, 0x8100},
      {"?", "Slash", true, false, false, 0x353F},
      {" ", "Space", false, false, false, 0x3920},
      {"Enter", "Enter", false, false, false, 0x1C0D},
      {"Enter", "Enter", false, true, false, 0x1C0A},
      {"Escape", "Escape", false, false, false, 0x011B},
      {"Backspace", "Backspace", false, false, false, 0x0E08},
      {"Tab", "Tab", false, false, false, 0x0F09},
      {"Tab", "Tab", true, false, false, 0x0F00},
      {"ArrowUp", "ArrowUp", false, false, false, 0x4800},
      {"ArrowRight", "ArrowRight", true, false, false, 0x4D00},
      {"F1", "F1", false, false, false, 0x3B00},
      {"F12", "F12", false, false, false, 0x8600},
      {"Delete", "Delete", false, false, false, 0x5300},
      {"ArrowUp", "Numpad8", false, false, false, 0x4800},  // keypad without Num Lock
      {"8", "Numpad8", false, false, false, 0x0938},        // with it
      {"Clear", "Numpad5", false, false, false, 0x4C00},
      {"Enter", "NumpadEnter", false, false, false, 0x1C0D},
      {"Shift", "ShiftLeft", true, false, false, 0},
      {"Control", "ControlRight", false, true, false, 0},
      {"Alt", "AltLeft", false, false, true, 0},
      {"Meta", "MetaLeft", false, false, false, 0},
      {"CapsLock", "CapsLock", false, false, false, 0},
      {"NumLock", "NumLock", false, false, false, 0},
      {"AudioVolumeUp", "AudioVolumeUp", false, false, false, 0},
      {"\u00e9", "Digit2", false, false, false, 0},  // beyond ASCII
  };
  // The three flags are all bool, so swapping shift, ctrl and alt would still compile; only rows
  // such as Ctrl+C and Alt+X would show it.
  for (const Case& c : cases)
    EXPECT_EQ(host::BiosCodeOf(host::KeyPressOfBrowser(c.key, c.code, c.shift, c.ctrl, c.alt)),
              c.code16)
        << c.key << " " << c.code;
}

TEST(Keys, HostKeysAreTheSameInThePage) {
  auto page = [](const char* key, const char* code, bool alt = false) {
    return host::KeyPressOfBrowser(key, code, false, false, alt);
  };
  EXPECT_TRUE(host::IsHostKey(page("F11", "F11")));
  EXPECT_TRUE(host::IsHostKey(page("Enter", "Enter", true)));
  EXPECT_TRUE(host::IsHostKey(page("Enter", "NumpadEnter", true)));
  EXPECT_FALSE(host::IsHostKey(page("Enter", "Enter")));
  EXPECT_TRUE(host::IsPauseKey(page("Pause", "Pause")));
  EXPECT_TRUE(host::IsPauseKey(Key(SDLK_PAUSE)));
  EXPECT_FALSE(host::IsPauseKey(page("p", "KeyP")));
  // F12 also has a BIOS code, 0x8600 in the first table, so BiosCodeOf alone does not tell a
  // caller that the key is the screenshot key.
  EXPECT_TRUE(host::IsScreenshotKey(Key(SDLK_F12)));
  EXPECT_EQ(host::BiosCodeOf(page("Pause", "Pause")), 0);
}

TEST(Keys, NamesAndCharacters) {
  // A letter's name is upper case but stands for the unshifted key: the low byte 0x71 is 'q'.
  EXPECT_EQ(host::KeyCodeByName("Q"), 0x1071);
  EXPECT_EQ(host::KeyCodeByName("7"), 0x0837);
  EXPECT_EQ(host::KeyCodeByName("F11"), 0x8500);
  // An unknown name gives nullopt, unlike KeyCodeOfChar, which returns 0 when it has no code.
  EXPECT_EQ(host::KeyCodeByName("shift"), std::nullopt);
  EXPECT_EQ(host::KeyCodeByName("!"), std::nullopt);
  EXPECT_EQ(host::KeyCodeOfChar('~'), 0x297E);
  EXPECT_EQ(host::KeyCodeOfChar(' '), 0x3920);
  // 31 and 127 lie just outside printable ASCII, whose two ends, space (32) and '~' (126), are
  // checked above.
  EXPECT_EQ(host::KeyCodeOfChar(31), 0);
  EXPECT_EQ(host::KeyCodeOfChar(127), 0);
}

}  // namespace
