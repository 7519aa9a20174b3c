#pragma once
// Names of keys as the command line spells them, and their BIOS key codes
// (scan code << 8 | ASCII; ASCII 0 for extended keys).
#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

// "a".."z", "0".."9", "space", "enter", "escape", "f1".."f12", "up", "down", "left",
// "right" (case-insensitive); nothing for any other name.
std::optional<uint16_t> KeyCodeByName(std::string_view name);
// The plain key used when a key is needed and none was named.
inline constexpr uint16_t kPlainKey = 0x1E61;  // 'a'

}  // namespace host
