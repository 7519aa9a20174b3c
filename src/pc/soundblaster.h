#pragma once
// A Sound Blaster DSP at base B: reset B+0x6, read data B+0xA, write command and write
// status B+0xC, read status B+0xE (and, on the Pro, the mixer's index B+0x4 and data B+0x5).
// Reset: 1 then 0 to the reset port, held at least 3 us; about 100 us later the read data
// holds 0xAA. Bit 7 of read status: a byte waits to be read; bit 7 of write status: busy.
// Commands: 0x10 direct sample, 0x14 lo hi single-cycle DMA output of lo|hi<<8 + 1 bytes on
// the card's channel (it waits while that channel is not set up and unmasked), 0x40 time
// constant (rate 1,000,000 / (256 - tc)), 0x48 block size, 0x80 lo hi silence of that many
// samples + 1, 0xD0 halt and 0xD4 continue the DMA, 0xD1/0xD3 speaker on/off, 0xD8 speaker
// status, 0xE0 identify (answers the inverted byte), 0xE1 version (major, minor), 0xF2
// interrupt now. 0x14, 0x80 and 0xF2 end in an interrupt on the card's line, which stays
// raised until the read status port is read. Other commands are ignored.
// Playback path (soundcard.h): each block stands for one single-cycle block of the driver;
// it is heard through 8-bit converters, silent while the speaker is off, and ends in the
// same interrupt, acknowledged the same way.
#include <array>
#include <cstdint>

#include "pc/soundcard.h"

namespace pc {

class Dma;

class SoundBlaster : public SoundCard {
 public:
  static constexpr int64_t kResetHoldNs = 3'000;
  static constexpr int64_t kResetNs = 100'000;

  explicit SoundBlaster(const CardConfig& config);
  const char* Name() const override { return "Sound Blaster DSP"; }
  void Attach(Machine& machine) override;
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

  uint16_t Version() const { return version_; }  // major << 8 | minor
  uint8_t TimeConstant() const { return timeConstant_; }
  bool SpeakerOn() const { return speaker_; }
  bool IrqRaised() const { return irqRaised_; }
  // Bytes of a 0x14 transfer the DMA has not delivered yet (0: none running).
  uint32_t DmaBytesLeft() const { return dmaLeft_; }
  uint8_t MixerRegister(uint8_t index) const { return mixer_[index]; }
  // Stereo from DSP version 3 (the Pro) on.
  int MaxChannels() const override { return version_ >= 0x300 ? 2 : 1; }

 protected:
  int64_t NextCardEvent() const override { return paused_ ? kNever : next_; }
  void OnCardEvent(int64_t now) override;
  void OnBlockPlayed() override { RaiseInterrupt(); }
  void Shape(std::span<int16_t> samples) override;

 private:
  enum class Op : uint8_t { None, Silence, Dma };
  void Reset();
  void CatchUp();  // the reset's 0xAA appears when its time has come
  bool Ready() const;
  void Push(uint8_t value);
  void Command(uint8_t value);
  void Execute();
  void RaiseInterrupt();
  int64_t SampleNs() const { return int64_t(256 - timeConstant_) * 1000; }

  Dma* dma_ = nullptr;
  uint16_t version_ = 0;
  bool resetHeld_ = false;
  int64_t resetSince_ = 0;
  int64_t readyAt_ = 0;
  bool answerPending_ = false;
  std::array<uint8_t, 16> fifo_{};
  int fifoFirst_ = 0, fifoCount_ = 0;
  uint8_t lastRead_ = 0xFF;
  uint8_t command_ = 0;
  int argsWanted_ = 0, argsHave_ = 0;
  std::array<uint8_t, 2> args_{};
  uint8_t timeConstant_ = 0;
  uint16_t blockSize_ = 0;
  bool speaker_ = false;
  bool irqRaised_ = false;
  Op op_ = Op::None;
  uint32_t dmaLeft_ = 0;
  int64_t next_ = kNever;
  bool paused_ = false;
  int64_t pausedLeft_ = 0;  // time to the next event when halted
  uint8_t mixerIndex_ = 0;
  std::array<uint8_t, 256> mixer_{};
};

}  // namespace pc
