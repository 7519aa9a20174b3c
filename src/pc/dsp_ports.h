#pragma once
// The Sound Blaster's register map, the one list the card's model, the detection and the
// driver share: the DSP's and the Pro mixer's ports relative to the card's base, and the
// DSP commands used.
#include <cstdint>

namespace pc::dsp {

// Ports.
inline constexpr uint16_t kMixerIndex = 0x4;  // Pro
inline constexpr uint16_t kMixerData = 0x5;   // Pro
inline constexpr uint16_t kReset = 0x6;
inline constexpr uint16_t kReadData = 0xA;
inline constexpr uint16_t kWrite = 0xC;       // read: bit 7 set while busy
inline constexpr uint16_t kReadStatus = 0xE;  // bit 7 set while data waits; read acknowledges

// What the DSP answers after a reset.
inline constexpr uint8_t kReady = 0xAA;

// Commands.
inline constexpr uint8_t kDirectOutput = 0x10;
inline constexpr uint8_t kDmaOutput = 0x14;  // single cycle, 8-bit; length - 1 follows
inline constexpr uint8_t kSetTimeConstant = 0x40;
inline constexpr uint8_t kSetBlockSize = 0x48;
inline constexpr uint8_t kSilence = 0x80;  // length - 1 follows
inline constexpr uint8_t kHaltDma = 0xD0;
inline constexpr uint8_t kSpeakerOn = 0xD1;
inline constexpr uint8_t kSpeakerOff = 0xD3;
inline constexpr uint8_t kContinueDma = 0xD4;
inline constexpr uint8_t kSpeakerStatus = 0xD8;
inline constexpr uint8_t kInvert = 0xE0;
inline constexpr uint8_t kVersion = 0xE1;
inline constexpr uint8_t kRaiseInterrupt = 0xF2;

// Pro mixer registers.
inline constexpr uint8_t kMixerOutput = 0x0E;
inline constexpr uint8_t kMixerStereo = 0x02;  // in kMixerOutput

}  // namespace pc::dsp
