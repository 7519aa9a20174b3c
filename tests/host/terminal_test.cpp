/*
 * Checks, from a table of inputs, how the bytes of one terminal key become a 16-bit key code.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/core/core.h"
#include "host/system/system.h"

namespace {

using host::DecodeTerminalKey;

TEST(Terminal, BytesOfOneKey) {
  struct Case {
    std::string bytes;
    uint16_t code;
  };
  // Letters keep their byte in the low half: a and A share 0x1E above and differ in 0x61 and 0x41.
  // Recognised escape sequences have zero there.
  const Case cases[] = {
      {"a", 0x1E61},
      {"A", 0x1E41},
      {"5", 0x0635},
      {" ", 0x3920},
      {"\r", 0x1C0D},
      {"\n", 0x1C0D},
      {"\x7f", 0x0E08},
      {"\t", 0x0F09},
      {"\x1b", 0x011B},
      {"\x03", 0x2E03},
      {"\x1b[A", 0x4800},
      {"\x1bOD", 0x4B00},
      {"\x1bOP", 0x3B00},
      {"\x1b[24~", 0x8600},
      {"\x1b[3~", 0x5300},
      {"\x1bx", 0x2D00},
      {"\x1b[99~", 0x011B},  // unknown sequence: still a key
      {"\xc3\xa9", 0x00C3},  // beyond ASCII: the first byte
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeTerminalKey(c.bytes), c.code) << c.bytes;
}

}  // namespace
