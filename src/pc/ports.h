#pragma once
// The CPU's I/O instructions. Each access costs one ISA bus cycle on the virtual clock and
// is an interrupt point. A port that no device claims reads 0xFF and ignores writes.
#include <cstdint>

namespace pc {

uint8_t In8(uint16_t port);
void Out8(uint16_t port, uint8_t value);
uint16_t In16(uint16_t port);
void Out16(uint16_t port, uint16_t value);

}  // namespace pc
