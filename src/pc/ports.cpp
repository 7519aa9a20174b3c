/*
 * Forwards the program's port accesses to the current machine; without one, Machine::Current
 * throws.
 */
#include "pc/ports.h"

#include "pc/machine.h"

namespace pc {

uint8_t In8(uint16_t port) { return Machine::Current().In8(port); }
void Out8(uint16_t port, uint8_t value) { Machine::Current().Out8(port, value); }
uint16_t In16(uint16_t port) { return Machine::Current().In16(port); }
void Out16(uint16_t port, uint16_t value) { Machine::Current().Out16(port, value); }

}  // namespace pc
