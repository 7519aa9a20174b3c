#pragma once
// The dot trail: dots on paths built from two sine tables, written straight into display
// memory once per retrace, the swarm growing by two dots a frame.
#include <array>
#include <cstdint>

namespace effects {

// Filled by the caller before DotTrail: 50 + round(49 sin(2 pi i / 1100)) and
// 50 + round(39 sin(8 pi i / 1200)). Read modulo 1100 and 1200; the last entries are spare.
extern std::array<uint8_t, 1101> Wave1100;
extern std::array<uint8_t, 1201> Wave1200;

// Dots 0..n, each erased where it was and drawn in colour (j mod 127) + 1 where it goes;
// n grows by 2 a frame while n < limit. From frame 1430 the colour table fades one step
// a frame. Returns after frame 1500, or after a frame in which a key is waiting (not read).
// Positions that fall outside the display are not written.
void DotTrail(int16_t n, int16_t limit);

}  // namespace effects
