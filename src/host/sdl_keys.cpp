/*
 * Turns an SDL key press into the 16-bit code a BIOS would buffer, and picks out the keys the host
 * keeps. BiosCodeOf tries the keypad under Num Lock, then the table of extended keys, then the
 * control keys, then printable characters; the first match wins. It does not ask the host key
 * tests itself: F12 and Alt+Enter have codes here too, so a caller must test for them first.
 */
#include "host/sdl_keys.h"

#include <string_view>

#include "host/keys.h"

namespace host {

namespace {

// The US layout's shifted symbols.
constexpr std::string_view kUnshifted = "`1234567890-=[]\\;',./";
// Matched to kUnshifted by position, so both need the same length and order: '2' and '@' are both
// at index 2.
constexpr std::string_view kShifted = "~!@#$%^&*()_+{}|:\"<>?";

struct Extended {
  SDL_Keycode sym;
  uint16_t code;
};
constexpr Extended kExtended[] = {
    {SDLK_UP, 0x4800},     {SDLK_DOWN, 0x5000},   {SDLK_LEFT, 0x4B00},      {SDLK_RIGHT, 0x4D00},
    {SDLK_HOME, 0x4700},   {SDLK_END, 0x4F00},    {SDLK_PAGEUP, 0x4900},    {SDLK_PAGEDOWN, 0x5100},
    {SDLK_INSERT, 0x5200}, {SDLK_DELETE, 0x5300}, {SDLK_F1, 0x3B00},        {SDLK_F2, 0x3C00},
    {SDLK_F3, 0x3D00},     {SDLK_F4, 0x3E00},     {SDLK_F5, 0x3F00},        {SDLK_F6, 0x4000},
    {SDLK_F7, 0x4100},     {SDLK_F8, 0x4200},     {SDLK_F9, 0x4300},        {SDLK_F10, 0x4400},
    {SDLK_F12, 0x8600},    {SDLK_KP_8, 0x4800},   {SDLK_KP_2, 0x5000},      {SDLK_KP_4, 0x4B00},
    {SDLK_KP_6, 0x4D00},   {SDLK_KP_7, 0x4700},   {SDLK_KP_1, 0x4F00},      {SDLK_KP_9, 0x4900},
    {SDLK_KP_3, 0x5100},   {SDLK_KP_0, 0x5200},   {SDLK_KP_PERIOD, 0x5300},
};

// Keypad keys that type a character while Num Lock is on.
struct Keypad {
  SDL_Keycode sym;
  char c;
};
constexpr Keypad kKeypad[] = {
    {SDLK_KP_0, '0'},     {SDLK_KP_1, '1'},        {SDLK_KP_2, '2'},      {SDLK_KP_3, '3'},
    {SDLK_KP_4, '4'},     {SDLK_KP_5, '5'},        {SDLK_KP_6, '6'},      {SDLK_KP_7, '7'},
    {SDLK_KP_8, '8'},     {SDLK_KP_9, '9'},        {SDLK_KP_PERIOD, '.'}, {SDLK_KP_PLUS, '+'},
    {SDLK_KP_MINUS, '-'}, {SDLK_KP_MULTIPLY, '*'}, {SDLK_KP_DIVIDE, '/'},
};

}  // namespace

bool IsScreenshotKey(const SDL_Keysym& key) { return key.sym == SDLK_F12; }
bool IsPauseKey(const SDL_Keysym& key) { return key.sym == SDLK_PAUSE; }

bool IsHostKey(const SDL_Keysym& key) {
  if (key.sym == SDLK_F11) return true;
  return (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT);
}

uint16_t BiosCodeOf(const SDL_Keysym& key) {
  const SDL_Keycode sym = key.sym;
  const bool shift = key.mod & KMOD_SHIFT, ctrl = key.mod & KMOD_CTRL, alt = key.mod & KMOD_ALT;
  // Must come before kExtended, which lists the same keypad keys as cursor keys: keypad 8 types
  // '8' with Num Lock on and gives 0x4800 with it off.
  if (key.mod & KMOD_NUM)
    for (const Keypad& k : kKeypad)
      if (k.sym == sym) return KeyCodeOfChar(uint8_t(k.c));
  for (const Extended& e : kExtended)
    if (e.sym == sym) return e.code;
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return ctrl ? 0x1C0A : 0x1C0D;
    case SDLK_ESCAPE: return 0x011B;
    case SDLK_BACKSPACE: return ctrl ? 0x0E7F : 0x0E08;
    case SDLK_TAB: return shift ? 0x0F00 : 0x0F09;
    case SDLK_KP_5: return 0x4C00;
    default: break;
  }
  if (sym < 32 || sym > 126) return 0;  // modifiers and keys beyond the PC's
  char c = char(sym);
  uint16_t plain = KeyCodeOfChar(uint8_t(c));
  if (c >= 'a' && c <= 'z') {
    if (alt) return uint16_t(plain & 0xFF00);
    // Ctrl with a letter gives its place in the alphabet as the low byte: 'c' gives 3.
    if (ctrl) return uint16_t((plain & 0xFF00) | (c - 'a' + 1));
    // Shift and Caps Lock cancel each other, so both together give lower case.
    bool upper = shift != bool(key.mod & KMOD_CAPS);
    return upper ? uint16_t(plain - 32) : plain;
  }
  // Moves the scan code up by 0x76 and leaves the ASCII byte 0: scan code 0x02, the 1 key, gives
  // 0x7800.
  if (c >= '0' && c <= '9' && alt) return uint16_t(((plain >> 8) + 0x76) << 8);
  if (shift) {
    size_t at = kUnshifted.find(c);
    if (at != std::string_view::npos) return KeyCodeOfChar(uint8_t(kShifted[at]));
  }
  return plain;
}

}  // namespace host
