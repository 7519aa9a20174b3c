#pragma once
// The runtime's pseudo-random generator: one 32-bit seed, advanced as
// seed := seed * 134775813 + 1 (mod 2^32); Random(n) is floor(seed * n / 2^32).
#include <cstdint>

namespace pc {

extern uint32_t RandSeed;
// Seeds the generator from the DOS clock: hours, minutes, seconds and hundredths packed
// from the high byte down.
void Randomize();
// A uniform integer 0..n-1 (0 when n is 0).
uint16_t Random(uint16_t n);

}  // namespace pc
