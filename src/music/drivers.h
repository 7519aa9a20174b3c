#pragma once
// The three drivers behind the player-driver interface, one per card kind, each on its
// own module player. A driver renders one player tick at a time in its card's output
// format (Sound Blaster 22,222 Hz mono, Sound Blaster Pro 21,739 Hz stereo, GUS 44,100 Hz
// stereo) from the card's interrupt, which its DrvInit installs on the card's line and its
// DrvShutdown removes. Entered only through the interface's calling protocol.
#include <cstdint>

#include "music/driver.h"

namespace music {

uint16_t SoundBlasterDriver(const DriverRegs& regs);
uint16_t SoundBlasterProDriver(const DriverRegs& regs);
uint16_t GusDriver(const DriverRegs& regs);

// The driver's memory for a module file; a larger file fails DrvLoad.
inline constexpr uint32_t kModuleMemoryBytes = 64 * 1024;

}  // namespace music
