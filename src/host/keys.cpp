/*
 * Translates a key's name into its BIOS code by lower-casing it, computing single letters and
 * digits, and searching a table for the longer names.
 */
#include "host/keys.h"

#include <array>
#include <cctype>
#include <string>

namespace host {

namespace {
// Indexed by letter, 'a' first; the order must stay alphabetical.
constexpr std::array<uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
struct Named {
  std::string_view name;
  uint16_t code;
};
constexpr Named kNamed[] = {
    {"space", 0x3920}, {"enter", 0x1C0D}, {"escape", 0x011B}, {"esc", 0x011B},
    {"f1", 0x3B00},    {"f2", 0x3C00},    {"f3", 0x3D00},     {"f4", 0x3E00},
    {"f5", 0x3F00},    {"f6", 0x4000},    {"f7", 0x4100},     {"f8", 0x4200},
    {"f9", 0x4300},    {"f10", 0x4400},   {"f11", 0x8500},    {"f12", 0x8600},
    {"up", 0x4800},    {"down", 0x5000},  {"left", 0x4B00},   {"right", 0x4D00},
};
}  // namespace

std::optional<uint16_t> KeyCodeByName(std::string_view name) {
  std::string lower;
  for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
  if (lower.size() == 1) {
    char c = lower[0];
    if (c >= 'a' && c <= 'z') return uint16_t(kLetterScan[size_t(c - 'a')] << 8 | uint8_t(c));
    // Digit scan codes run on from 2 for '1', so '1' gives 0x0231 and '9' gives 0x0A39; '0'
    // follows '9' and needs its own line.
    if (c >= '1' && c <= '9') return uint16_t((c - '1' + 2) << 8 | uint8_t(c));
    if (c == '0') return uint16_t(0x0B << 8 | '0');
  }
  // An empty name or a lone punctuation mark also gets here and matches nothing.
  for (const Named& n : kNamed)
    if (n.name == lower) return n.code;
  return std::nullopt;
}

}  // namespace host
