/*
 * Forwards time queries and waits to the current Machine, converting milliseconds and byte counts
 * to nanoseconds.
 */
#include "pc/clock.h"

#include "pc/machine.h"

namespace pc {

int64_t Now() { return Machine::Current().Now(); }

void Delay(uint16_t ms) { Machine::Current().Advance(int64_t(ms) * 1'000'000); }

void Idle() { Machine::Current().Idle(); }

void ChargeMemoryCopy(uint32_t bytes) {
  // Multiplying first keeps the fraction of a second: 40 bytes cost 1000 ns; any 32-bit count fits
  // the 64-bit product.
  Machine::Current().Advance(int64_t(bytes) * 1'000'000'000 / kProfile.memoryCopyBytesPerSec);
}

void ChargeDisplayWrite(uint32_t bytes) {
  Machine::Current().Advance(int64_t(bytes) * 1'000'000'000 / kProfile.displayWriteBytesPerSec);
}

}  // namespace pc
