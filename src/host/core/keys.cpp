/*
 * Translates key names, typed characters, window key presses and browser events into BIOS key
 * codes. KeyCodeByName goes straight from name to code; a browser event first becomes a KeyPress,
 * which BiosCodeOf then turns into a code. A press carries either a nonzero usage, looked up in
 * kKeys, or a character, coded through kScanOfAscii. BiosCodeOf does not filter out the host's own
 * keys, so callers ask IsHostKey and its neighbours first.
 */
#include "host/core/core.h"

#include <cctype>
#include <string>

namespace host {

namespace {
// The US layout's scan codes of the printable ASCII characters 32..126.
constexpr uint8_t kScanOfAscii[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29};

// Names are in lower case because KeyCodeByName lower-cases its input before comparing.
struct ByName {
  std::string_view name;
  uint16_t code;
};
constexpr ByName kByName[] = {
    {"space", 0x3920}, {"enter", 0x1C0D}, {"escape", 0x011B}, {"esc", 0x011B},  {"f1", 0x3B00},
    {"f2", 0x3C00},    {"f3", 0x3D00},    {"f4", 0x3E00},     {"f5", 0x3F00},   {"f6", 0x4000},
    {"f7", 0x4100},    {"f8", 0x4200},    {"f9", 0x4300},     {"f10", 0x4400},  {"f11", 0x8500},
    {"f12", 0x8600},   {"up", 0x4800},    {"down", 0x5000},   {"left", 0x4B00}, {"right", 0x4D00},
};
// The US layout's shifted symbols.
constexpr std::string_view kUnshifted = "`1234567890-=[]\\;',./";
// Paired with kUnshifted by position, so both need the same length and order: '1' and '!' are both
// at index 1. BiosCodeOf goes from unshifted to shifted, KeyPressOfBrowser back.
constexpr std::string_view kShifted = "~!@#$%^&*()_+{}|:\"<>?";

// The keys that type no character of the layout, by their USB usage: the browser's name
// for the key, the BIOS code it puts in the buffer (0: none), and for the keypad the
// character it types while Num Lock is on.
struct Named {
  uint8_t usage;
  std::string_view code;
  uint16_t bios;
  char keypad = 0;
};
constexpr uint8_t kEnter = 0x28, kBackspace = 0x2A, kTab = 0x2B, kF11 = 0x44, kF12 = 0x45,
                  kPause = 0x48, kKeypadEnter = 0x58;
constexpr Named kKeys[] = {
    {kEnter, "Enter", 0x1C0D},
    {0x29, "Escape", 0x011B},
    {kBackspace, "Backspace", 0x0E08},
    {kTab, "Tab", 0x0F09},
    {0x3A, "F1", 0x3B00},
    {0x3B, "F2", 0x3C00},
    {0x3C, "F3", 0x3D00},
    {0x3D, "F4", 0x3E00},
    {0x3E, "F5", 0x3F00},
    {0x3F, "F6", 0x4000},
    {0x40, "F7", 0x4100},
    {0x41, "F8", 0x4200},
    {0x42, "F9", 0x4300},
    {0x43, "F10", 0x4400},
    {kF11, "F11", 0x8500},
    {kF12, "F12", 0x8600},
    {kPause, "Pause", 0},
    {0x49, "Insert", 0x5200},
    {0x4A, "Home", 0x4700},
    {0x4B, "PageUp", 0x4900},
    {0x4C, "Delete", 0x5300},
    {0x4D, "End", 0x4F00},
    {0x4E, "PageDown", 0x5100},
    {0x4F, "ArrowRight", 0x4D00},
    {0x50, "ArrowLeft", 0x4B00},
    {0x51, "ArrowDown", 0x5000},
    {0x52, "ArrowUp", 0x4800},
    {0x54, "NumpadDivide", 0, '/'},
    {0x55, "NumpadMultiply", 0, '*'},
    {0x56, "NumpadSubtract", 0, '-'},
    {0x57, "NumpadAdd", 0, '+'},
    {kKeypadEnter, "NumpadEnter", 0x1C0D},
    {0x59, "Numpad1", 0x4F00, '1'},
    {0x5A, "Numpad2", 0x5000, '2'},
    {0x5B, "Numpad3", 0x5100, '3'},
    {0x5C, "Numpad4", 0x4B00, '4'},
    {0x5D, "Numpad5", 0x4C00, '5'},
    {0x5E, "Numpad6", 0x4D00, '6'},
    {0x5F, "Numpad7", 0x4700, '7'},
    {0x60, "Numpad8", 0x4800, '8'},
    {0x61, "Numpad9", 0x4900, '9'},
    {0x62, "Numpad0", 0x5200, '0'},
    {0x63, "NumpadDecimal", 0x5300, '.'},
};

const Named* NamedOf(uint8_t usage) {
  for (const Named& n : kKeys)
    if (n.usage == usage) return &n;
  return nullptr;
}

}  // namespace

// Packs scan code and character: 'a' is 97, entry 65 holds 0x1E, giving 0x1E61. The range check
// keeps the index within the 95 entries.
uint16_t KeyCodeOfChar(uint8_t c) {
  if (c < 32 || c > 126) return 0;
  return uint16_t(kScanOfAscii[c - 32] << 8 | c);
}

std::optional<uint16_t> KeyCodeByName(std::string_view name) {
  std::string lower;
  for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
  // Letters are looked up in lower case, so "A" and "a" both give 0x1E61. Punctuation is not
  // taken, and an empty name falls through to nullopt.
  if (lower.size() == 1 && std::isalnum(static_cast<unsigned char>(lower[0])))
    return KeyCodeOfChar(uint8_t(lower[0]));
  for (const ByName& n : kByName)
    if (n.name == lower) return n.code;
  return std::nullopt;
}

bool IsHostKey(const KeyPress& key) {
  if (key.usage == kF11) return true;
  return (key.usage == kEnter || key.usage == kKeypadEnter) && key.alt;
}

bool IsScreenshotKey(const KeyPress& key) { return key.usage == kF12; }

bool IsPauseKey(const KeyPress& key) { return key.usage == kPause; }

uint16_t BiosCodeOf(const KeyPress& key) {
  if (key.usage != 0) {
    const Named* named = NamedOf(key.usage);
    if (!named) return 0;  // modifiers and keys beyond the PC's
    // With Num Lock on, keypad 7 gives the code of the character '7', 0x0837, the same as the
    // digit row; with it off, the table's 0x4700 is used, as for Home.
    if (key.num && named->keypad) return KeyCodeOfChar(uint8_t(named->keypad));
    switch (key.usage) {
      case kEnter:
      case kKeypadEnter: return key.ctrl ? 0x1C0A : 0x1C0D;
      case kBackspace: return key.ctrl ? 0x0E7F : 0x0E08;
      case kTab: return key.shift ? 0x0F00 : 0x0F09;
      default: return named->bios;
    }
  }
  const char c = key.c;
  const uint16_t plain = KeyCodeOfChar(uint8_t(c));
  // Alt wins over Ctrl and clears the character: Alt+A is 0x1E00, Ctrl+C is 0x2E03. Shift and Caps
  // Lock cancel each other; subtracting 32 changes only the low byte, 0x1E61 to 0x1E41.
  if (c >= 'a' && c <= 'z') {
    if (key.alt) return uint16_t(plain & 0xFF00);
    if (key.ctrl) return uint16_t((plain & 0xFF00) | (c - 'a' + 1));
    return key.shift != key.caps ? uint16_t(plain - 32) : plain;
  }
  // The digits' scan codes 0x02..0x0B move to 0x78..0x81, so Alt+1 is 0x7800 and Alt+0 is 0x8100.
  if (c >= '0' && c <= '9' && key.alt) return uint16_t(((plain >> 8) + 0x76) << 8);
  if (key.shift) {
    size_t at = kUnshifted.find(c);
    if (at != std::string_view::npos) return KeyCodeOfChar(uint8_t(kShifted[at]));
  }
  return plain;
}

KeyPress KeyPressOfBrowser(std::string_view key, std::string_view code, bool shift, bool ctrl,
                           bool alt) {
  KeyPress press;
  press.ctrl = ctrl;
  press.alt = alt;
  // Keypad operators such as '/' have no BIOS code in kKeys, but the event's key is one character
  // long, so num is set and BiosCodeOf uses the keypad character.
  for (const Named& n : kKeys) {
    if (n.code != code) continue;
    press.usage = n.usage;
    press.shift = shift;
    // The keypad types its character (the event's key) while Num Lock is on.
    press.num = n.keypad && key.size() == 1;
    return press;
  }
  // Names such as "Shift" and characters outside ASCII, which take several bytes in UTF-8, leave
  // usage and c at 0, for which BiosCodeOf returns 0.
  if (key.size() != 1 || key[0] < 32 || key[0] > 126) return press;
  // The key gives the character as typed: back to the key's own and the shift it took.
  const char c = key[0];
  if (std::isalpha(static_cast<unsigned char>(c))) {
    press.c = char(std::tolower(static_cast<unsigned char>(c)));
    press.shift = shift;
    // A case that disagrees with Shift reveals Caps Lock: 'A' without Shift sets caps, 'A' with
    // Shift does not.
    press.caps = bool(std::isupper(static_cast<unsigned char>(c))) != shift;
  } else if (size_t at = kShifted.find(c); at != std::string_view::npos) {
    press.c = kUnshifted[at];
    press.shift = true;
  } else {
    // Shift stays false even when held: on a layout that needs Shift for '1', passing it on would
    // make BiosCodeOf turn the '1' into '!'.
    press.c = c;
  }
  return press;
}

}  // namespace host
