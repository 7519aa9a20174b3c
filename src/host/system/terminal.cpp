#include "host/system/system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/core/core.h"
#include "platform/files.h"

namespace host {

namespace {

constexpr int kStdout = 1, kStderr = 2;

struct Sequence {
  std::string_view bytes;
  uint16_t code;
};
// What common terminals send for the keys the PC gives extended codes.
constexpr Sequence kSequences[] = {
    {"\x1b[A", 0x4800},   {"\x1b[B", 0x5000},   {"\x1b[C", 0x4D00},   {"\x1b[D", 0x4B00},
    {"\x1bOA", 0x4800},   {"\x1bOB", 0x5000},   {"\x1bOC", 0x4D00},   {"\x1bOD", 0x4B00},
    {"\x1b[H", 0x4700},   {"\x1b[F", 0x4F00},   {"\x1bOH", 0x4700},   {"\x1bOF", 0x4F00},
    {"\x1b[1~", 0x4700},  {"\x1b[4~", 0x4F00},  {"\x1b[2~", 0x5200},  {"\x1b[3~", 0x5300},
    {"\x1b[5~", 0x4900},  {"\x1b[6~", 0x5100},  {"\x1bOP", 0x3B00},   {"\x1bOQ", 0x3C00},
    {"\x1bOR", 0x3D00},   {"\x1bOS", 0x3E00},   {"\x1b[15~", 0x3F00}, {"\x1b[17~", 0x4000},
    {"\x1b[18~", 0x4100}, {"\x1b[19~", 0x4200}, {"\x1b[20~", 0x4300}, {"\x1b[21~", 0x4400},
    {"\x1b[23~", 0x8500}, {"\x1b[24~", 0x8600},
};

}  // namespace

bool WriteConsole(std::string_view text) {
  static bool outputBroken = false;
  if (outputBroken) {
    platform::WriteAll(kStderr, text.data(), text.size());
    return false;
  }
  std::fflush(stdout);  // whatever the host printed before goes first
  if (platform::WriteAll(kStdout, text.data(), text.size())) return true;
  outputBroken = true;
  std::string line =
      std::string("talux: cannot write standard output: ") + std::strerror(errno) + "\n";
  platform::WriteAll(kStderr, line.data(), line.size());
  return false;
}

uint16_t DecodeTerminalKey(std::string_view bytes) {
  if (bytes.empty()) return 0;
  for (const Sequence& s : kSequences)
    if (bytes == s.bytes) return s.code;
  auto c = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() > 1 && c == 0x1B) {
    // Alt with a letter arrives as escape and the letter: the PC's Alt code, ASCII 0.
    auto next = static_cast<unsigned char>(bytes[1]);
    if (bytes.size() == 2 && next >= 'a' && next <= 'z')
      return uint16_t(KeyCodeOfChar(next) & 0xFF00);
    return 0x011B;  // a sequence we do not know: still a key
  }
  switch (c) {
    case 0x1B: return 0x011B;
    case '\r':
    case '\n': return 0x1C0D;
    case '\t': return 0x0F09;
    case 0x7F:
    case 0x08: return 0x0E08;
    case 0x00: return 0x0300;  // Ctrl-@ (Ctrl-2)
    default: break;
  }
  if (uint16_t code = KeyCodeOfChar(c)) return code;
  // Ctrl with a letter: the letter's scan code and the control character.
  if (c >= 1 && c <= 26) return uint16_t((KeyCodeOfChar(uint8_t('a' + c - 1)) & 0xFF00) | c);
  return c;  // a byte of a character beyond ASCII: its value alone
}

}  // namespace host
