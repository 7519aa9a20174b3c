/*
 * Keeps one 32-bit seed, which Randomize sets from the clock and Random advances at each call, so
 * equal seeds give equal sequences.
 */
#include "pc/random.h"

#include "pc/dos.h"
#include "pc/machine.h"

namespace pc {

uint32_t RandSeed = 0;
namespace {
const bool registered = AtPowerOn([] { RandSeed = 0; });
}

void Randomize() {
  DosTime t = GetTime();
  RandSeed =
      uint32_t(t.hour) << 24 | uint32_t(t.minute) << 16 | uint32_t(t.second) << 8 | t.hundredths;
}

uint16_t Random(uint16_t n) {
  RandSeed = RandSeed * 134775813u + 1u;
  return uint16_t((uint64_t(RandSeed) * n) >> 32);
}

}  // namespace pc
