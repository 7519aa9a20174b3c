#pragma once
// Sound card detection: a Gravis UltraSound first, a Sound Blaster only when none answers.
// A card counts only when it also interrupts on one of the watched lines; for that test
// every candidate line and the timer are hooked and the timer runs at 100 Hz. Called once,
// by MusicDriverInit, in text mode. Leaves interrupts enabled, the timer at its standard
// rate, both controllers' masks and every vector as it found them.
#include <array>
#include <cstdint>

namespace music {

struct DetectResult {
  uint16_t kind = 0;  // CardKind: 0 none, 1 Sound Blaster, 2 Sound Blaster Pro, 3 GUS
  uint16_t port = 0;  // base port; set also when the card answered but did not interrupt
  uint8_t irq = 0;    // interrupt line, 0 when none was seen
  uint8_t dma = 0;    // Sound Blaster: DMA channel; GUS: the last line seen in its test
};

DetectResult DetectSoundCard();

// The lines hooked for each card kind (index: CardKind), ending in 0, which stands for the
// timer's line 0, hooked with them.
using CandidateList = std::array<uint8_t, 8>;
inline constexpr std::array<CandidateList, 4> IrqCandidates{{
    {0},
    {2, 3, 5, 7, 10, 0},
    {2, 3, 5, 7, 10, 0},
    {2, 3, 5, 7, 11, 12, 15, 0},
}};
// The GUS's 3-bit latch code of each line 0..15 (0: the board cannot use it).
inline constexpr std::array<uint8_t, 16> GusIrqCodes{0, 0, 1, 3, 0, 2, 0, 4,
                                                     0, 0, 0, 5, 6, 0, 0, 7};

// The steps, each for the card at base port b. The settle delay is seven reads of the
// GUS's memory data port; the DSP polls give up after 1,024 reads, and a write or read
// then happens anyway.
bool GusMemoryTest(uint16_t b);  // 0xAA written at board address 0 reads back
bool SbDspReset(uint16_t b);     // 0xAA within eight answers
void SbDspWrite(uint16_t b, uint8_t value);
uint8_t SbDspRead(uint16_t b);

}  // namespace music
