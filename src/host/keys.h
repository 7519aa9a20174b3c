#pragma once
// Key codes as the BIOS buffer holds them (scan code << 8 | ASCII; ASCII 0 for extended
// keys), for the names the command line uses and the characters a keyboard types.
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

}  // namespace host
