#pragma once
// Time on the stand-in PC. The clock moves only by what the program does: port accesses,
// the millisecond delay, bulk memory moves and idling in a waiting loop.
#include <cstdint>

namespace pc {

// The machine of its time: what things cost on the PC the program was made for.
struct Profile {
  int64_t portAccessNs;             // one I/O port access on the ISA bus
  int64_t memoryCopyBytesPerSec;    // block moves within system memory
  int64_t displayWriteBytesPerSec;  // block writes into VGA display memory
};
inline constexpr Profile kProfile{1000, 40'000'000, 10'000'000};

int64_t Now();  // ns since power-on
// Busy wait of ms milliseconds; interrupts are served meanwhile.
void Delay(uint16_t ms);
// Nothing to do until something happens: the clock jumps to the next device event.
void Idle();
// Charges the time of a block move of bytes within system memory, or into display memory.
void ChargeMemoryCopy(uint32_t bytes);
void ChargeDisplayWrite(uint32_t bytes);

}  // namespace pc
