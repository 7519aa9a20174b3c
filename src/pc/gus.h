#pragma once
// A Gravis UltraSound at base B: mix control B+0x0, IRQ status B+0x6, IRQ/DMA control B+0xB,
// register controls B+0xF, MIDI control/status B+0x100 and data B+0x101, voice select
// B+0x102, register select B+0x103, data low B+0x104 (8 or 16 bits), data high B+0x105,
// on-board memory data B+0x107 (1 MB, addressed by registers 0x43 low 16 bits and 0x44
// bits 16..19). A register is written by selecting it and writing data low and/or high;
// voice registers are read at 0x80 + their number. Reset register 0x4C: bit 0 runs the
// board, bit 1 enables its converters, bit 2 its interrupts.
// Interrupt lines: until the latches are programmed (IRQ/DMA control written with mix
// control bit 6 set, then mix control bit 3 set), the board interrupts on the configured
// irq, and the MIDI transmit interrupt arrives first on irq and then on midiIrq; after
// that on the lines the latch's codes name (1..7: 2, 5, 3, 7, 11, 12, 15; bit 6: MIDI on the
// board's line). Register controls 5 makes the next IRQ/DMA control write clear pending
// interrupts instead. With the MIDI transmit interrupt enabled (control bits 5..6 = 01)
// the empty transmitter interrupts at once and again every byte time (320 us).
// Playback path (soundcard.h): a block ends like a voice reaching its end, with a wave
// interrupt of voice 0 (IRQ status bit 5) on the board's line, held until register 0x8F
// (IRQ source) is read; read it until bits 6 and 7 are both set. A block is heard only while
// the board runs with its converters on and mix control bit 1 (line out off) is clear.
#include <array>
#include <cstdint>

#include "pc/soundcard.h"

namespace pc {

class Gus : public SoundCard {
 public:
  static constexpr uint32_t kMemoryBytes = 1u << 20;
  static constexpr int kVoices = 32;
  static constexpr int64_t kMidiByteNs = 320'000;  // one byte at 31,250 baud

  explicit Gus(const CardConfig& config) : SoundCard(config) {}
  const char* Name() const override { return "Gravis UltraSound"; }
  void Attach(Machine& machine) override;
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;
  uint16_t In16(uint16_t port) override;
  void Out16(uint16_t port, uint16_t value) override;

  uint8_t MixControl() const { return mix_; }
  uint8_t ResetRegister() const { return reset_; }
  // Last values written to the IRQ and DMA latches, and whether the IRQ latch was written.
  uint8_t IrqLatch() const { return irqLatch_; }
  uint8_t DmaLatch() const { return dmaLatch_; }
  uint8_t MidiControl() const { return midiControl_; }
  // The line the board's own interrupts go to now (0: none).
  uint8_t BoardLine() const;
  uint8_t IrqStatus() const;
  uint8_t Memory(uint32_t address) const { return memory_[address % kMemoryBytes]; }

 protected:
  int64_t NextCardEvent() const override { return nextMidi_; }
  void OnCardEvent(int64_t now) override;
  void OnBlockPlayed() override;
  void Shape(std::span<int16_t> samples) override;

 private:
  bool Running() const { return reset_ & 1; }
  bool LatchesActive() const { return (mix_ & 0x08) && irqLatchSet_; }
  bool MidiTransmitIrq() const { return (midiControl_ & 3) != 3 && (midiControl_ & 0x60) == 0x20; }
  uint8_t MidiLine() const;
  uint32_t MemoryAddress() const;
  uint16_t ReadRegister(bool sideEffects);
  void WriteRegister(uint16_t value, bool low, bool high);
  void UpdateBoardLine();

  std::array<uint8_t, kMemoryBytes> memory_{};
  std::array<std::array<uint16_t, 16>, kVoices> voiceRegs_{};
  std::array<uint16_t, 16> globalRegs_{};  // 0x40..0x4F
  uint8_t mix_ = 0, reset_ = 0, regControl_ = 0;
  uint8_t irqLatch_ = 0, dmaLatch_ = 0;
  bool irqLatchSet_ = false;
  uint8_t voice_ = 0, select_ = 0;
  uint8_t midiControl_ = 3;
  uint32_t midiPulses_ = 0;
  int64_t nextMidi_ = kNever;
  uint32_t wavePending_ = 0, volumePending_ = 0;  // one bit per voice
  uint8_t raisedLine_ = 0;                        // the board's line while it is held up
};

}  // namespace pc
