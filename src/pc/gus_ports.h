#pragma once
// The Gravis UltraSound's register map, the one list the card's model, the detection and
// the driver share: its ports relative to the card's base, and the registers selected
// through kRegisterSelect and reached through kDataLow and kDataHigh.
#include <cstdint>

namespace pc::gus {

// Ports.
inline constexpr uint16_t kMixControl = 0x000;  // line in/out, latches (bit 6 picks the IRQ latch)
inline constexpr uint16_t kIrqStatus = 0x006;
inline constexpr uint16_t kIrqDmaControl = 0x00B;  // the latch that kMixControl picks
inline constexpr uint16_t kRegisterControls = 0x00F;
inline constexpr uint16_t kMidiControl = 0x100;  // read: MIDI status
inline constexpr uint16_t kMidiData = 0x101;
inline constexpr uint16_t kVoiceSelect = 0x102;
inline constexpr uint16_t kRegisterSelect = 0x103;
inline constexpr uint16_t kDataLow = 0x104;
inline constexpr uint16_t kDataHigh = 0x105;
inline constexpr uint16_t kMemoryData = 0x107;  // the byte of on-board memory addressed

// Global registers (voice registers are 0x00..0x0D, read at 0x80..0x8D).
inline constexpr uint8_t kActiveVoices = 0x0E;
inline constexpr uint8_t kDmaControl = 0x41;
inline constexpr uint8_t kMemoryAddressLow = 0x43;   // bits 0..15
inline constexpr uint8_t kMemoryAddressHigh = 0x44;  // bits 16..19
inline constexpr uint8_t kSamplingControl = 0x49;
inline constexpr uint8_t kReset = 0x4C;  // bit 0 run, bit 1 converters on, bit 2 interrupts on
inline constexpr uint8_t kIrqSource = 0x8F;
// Registers are read at their number + 0x80.
inline constexpr uint8_t kReadOffset = 0x80;

}  // namespace pc::gus
