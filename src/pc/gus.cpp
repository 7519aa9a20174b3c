/*
 * Models the board's registers, memory port and interrupt lines. Register and voice selects are
 * remembered, and each data access acts on what is selected at that moment, so the select must
 * come first. Wave interrupts are levels: OnBlockPlayed sets a pending bit, and UpdateBoardLine,
 * called after changes to the state it reads, raises or lowers one line to match. MIDI transmit
 * interrupts are separate short pulses, timed by nextMidi_ and sent from OnCardEvent.
 */
#include "pc/gus.h"

#include "pc/gus_ports.h"
#include "pc/interrupts.h"

namespace pc {

namespace {
// The line each 3-bit latch code selects.
constexpr std::array<uint8_t, 8> kLatchLines{0, 2, 5, 3, 7, 11, 12, 15};

// Below 0x40 only the low four bits count. ReadRegister strips the 0x80 read offset before asking.
bool IsSixteenBit(uint8_t reg) {
  if (reg < 0x40) {
    uint8_t r = reg & 0x0F;
    return r == 0x1 || (r >= 0x2 && r <= 0x5) || r == 0x9 || r == 0xA || r == 0xB;
  }
  return reg == 0x42 || reg == gus::kMemoryAddressLow;
}
}  // namespace

void Gus::Attach(Machine& machine) {
  machine_ = &machine;
  if (!config_.answers) return;
  uint16_t b = config_.port;
  for (uint16_t offset :
       {gus::kMixControl, gus::kIrqStatus, gus::kIrqDmaControl, gus::kRegisterControls})
    machine.ClaimPorts(uint16_t(b + offset), 1, this);
  // One claim spans MIDI control to data high, 0x100..0x105; the memory port at 0x107 is claimed
  // apart from it.
  machine.ClaimPorts(uint16_t(b + gus::kMidiControl), gus::kDataHigh - gus::kMidiControl + 1, this);
  machine.ClaimPorts(uint16_t(b + gus::kMemoryData), 1, this);
}

uint8_t Gus::BoardLine() const {
  if (LatchesActive()) return kLatchLines[irqLatch_ & 7];
  return config_.irq;
}

uint8_t Gus::MidiLine() const {
  if (LatchesActive())
    return (irqLatch_ & 0x40) ? kLatchLines[irqLatch_ & 7] : kLatchLines[(irqLatch_ >> 3) & 7];
  if (midiPulses_ == 0 || config_.midiIrq == 0) return config_.irq;
  return config_.midiIrq;
}

uint8_t Gus::IrqStatus() const {
  uint8_t s = 0;
  if (MidiTransmitIrq()) s |= 0x01;
  if (wavePending_) s |= 0x20;
  if (volumePending_) s |= 0x40;
  return s;
}

// Bits 16..19 come from the high byte of register 0x44: 0x0300 there and 0x1234 in register 0x43
// address 0x31234.
uint32_t Gus::MemoryAddress() const {
  return (uint32_t(globalRegs_[gus::kMemoryAddressHigh & 0x0F] >> 8 & 0x0F) << 16 |
          globalRegs_[gus::kMemoryAddressLow & 0x0F]) %
         kMemoryBytes;
}

void Gus::UpdateBoardLine() {
  uint8_t line = 0;
  if (config_.interrupts && Running() && (reset_ & 4) && (wavePending_ | volumePending_))
    line = BoardLine();
  if (line == raisedLine_) return;
  Pic& pic = machine_->GetPic();
  if (raisedLine_) pic.Lower(raisedLine_);
  if (line) pic.Raise(line);
  raisedLine_ = line;
}

// sideEffects is false for a read of the low byte alone, so fetching a register in two halves
// acknowledges an interrupt once, with the high half.
uint16_t Gus::ReadRegister(bool sideEffects) {
  uint8_t r = select_;
  if (r == gus::kIrqSource) {
    uint32_t any = wavePending_ | volumePending_;
    if (!any) return 0xFF00;  // none pending: bits 6 and 7 read 1
    // The lowest pending voice is reported first. Voice 0 with just a wave interrupt reads 0x60:
    // bit 7 clear for the wave, bit 6 set for no volume interrupt.
    int v = __builtin_ctz(any);
    uint8_t value = uint8_t(0x20 | v);
    if (!(wavePending_ & (1u << v))) value |= 0x80;  // the bits read 0 while pending
    if (!(volumePending_ & (1u << v))) value |= 0x40;
    if (sideEffects) {
      wavePending_ &= ~(1u << v);
      volumePending_ &= ~(1u << v);
      UpdateBoardLine();
    }
    return uint16_t(value << 8);
  }
  if (r >= gus::kReadOffset && r < gus::kReadOffset + gus::kActiveVoices) {
    uint16_t v = voiceRegs_[voice_ % kVoices][r & 0x0F];
    // Eight-bit registers live in the high byte, so their low byte reads as 0.
    return IsSixteenBit(uint8_t(r & 0x0F)) ? v : uint16_t(v & 0xFF00);
  }
  if (r == gus::kReadOffset + gus::kActiveVoices) return globalRegs_[gus::kActiveVoices];
  if (r >= 0x40 && r <= 0x4F) return globalRegs_[r & 0x0F];
  return 0;
}

void Gus::WriteRegister(uint16_t value, bool low, bool high) {
  uint8_t r = select_;
  uint16_t* reg = nullptr;
  if (r < gus::kActiveVoices)
    reg = &voiceRegs_[voice_ % kVoices][r];
  else if (r == gus::kActiveVoices)
    reg = &globalRegs_[gus::kActiveVoices];
  else if (r >= 0x40 && r <= 0x4F)
    reg = &globalRegs_[r & 0x0F];
  if (!reg) return;
  if (low) *reg = uint16_t((*reg & 0xFF00) | (value & 0x00FF));
  if (high) *reg = uint16_t((*reg & 0x00FF) | (value & 0xFF00));
  // The control bits are in the high byte, so writing the low byte alone does not act on the
  // board.
  if (r == gus::kReset && high) {
    reset_ = uint8_t(*reg >> 8);
    if (!Running()) {  // held in reset: voices stop, their interrupts go
      wavePending_ = volumePending_ = 0;
      DropBlocks();
    }
    UpdateBoardLine();
  }
}

uint8_t Gus::In8(uint16_t port) {
  uint16_t b = config_.port;
  if (port == b + gus::kIrqStatus) return IrqStatus();
  if (port == b + gus::kMidiControl)
    return uint8_t(0x02 | (MidiTransmitIrq() ? 0x80 : 0));  // transmitter empty
  if (port == b + gus::kVoiceSelect) return voice_;
  if (port == b + gus::kRegisterSelect) return select_;
  if (port == b + gus::kDataLow) return uint8_t(ReadRegister(false));
  if (port == b + gus::kDataHigh) return uint8_t(ReadRegister(true) >> 8);
  if (port == b + gus::kMemoryData) return memory_[MemoryAddress()];
  return 0xFF;
}

uint16_t Gus::In16(uint16_t port) {
  if (port == config_.port + gus::kDataLow) return ReadRegister(true);
  return Device::In16(port);
}

void Gus::Out8(uint16_t port, uint8_t value) {
  uint16_t b = config_.port;
  if (port == b + gus::kMixControl) {
    mix_ = value;
    UpdateBoardLine();
  } else if (port == b + gus::kIrqDmaControl) {
    // Register controls decide what this port means: 5 clears pending interrupts, 0 reaches the
    // latches, and other values store nothing. Mix control bit 6 then picks the IRQ latch over the
    // DMA latch.
    if (regControl_ == 5) {
      wavePending_ = volumePending_ = 0;
    } else if (regControl_ == 0) {
      if (mix_ & 0x40) {
        irqLatch_ = value;
        irqLatchSet_ = true;
      } else {
        dmaLatch_ = value;
      }
    }
    UpdateBoardLine();
  } else if (port == b + gus::kRegisterControls) {
    regControl_ = value;
  } else if (port == b + gus::kMidiControl) {
    // Only a change from off to on restarts the pulses. Writing the same setting again must not
    // disturb the timing or send the next pulse back to the first line.
    bool was = MidiTransmitIrq();
    midiControl_ = value;
    if (!MidiTransmitIrq()) {
      nextMidi_ = kNever;
    } else if (!was) {
      midiPulses_ = 0;
      nextMidi_ = machine_->Now();  // the empty transmitter asks at once
    }
  } else if (port == b + gus::kMidiData) {
    // Each byte sent puts the next interrupt off by a full byte time.
    if (MidiTransmitIrq()) nextMidi_ = machine_->Now() + kMidiByteNs;  // busy sending
  } else if (port == b + gus::kVoiceSelect) {
    voice_ = value;
  } else if (port == b + gus::kRegisterSelect) {
    select_ = value;
  } else if (port == b + gus::kDataLow) {
    WriteRegister(value, true, false);
  } else if (port == b + gus::kDataHigh) {
    WriteRegister(uint16_t(value << 8), false, true);
  } else if (port == b + gus::kMemoryData) {
    memory_[MemoryAddress()] = value;
  }
}

void Gus::Out16(uint16_t port, uint16_t value) {
  if (port == config_.port + gus::kDataLow)
    WriteRegister(value, true, true);
  else
    Device::Out16(port, value);
}

void Gus::OnCardEvent(int64_t now) {
  // Scheduled before the early return, so the transmitter keeps its pace even when no interrupt
  // can be delivered.
  nextMidi_ = now + kMidiByteNs;
  // The line is chosen before the count goes up, because MidiLine treats a count of 0 as the first
  // pulse.
  uint8_t line = MidiLine();
  ++midiPulses_;
  if (!config_.interrupts || line == 0) return;
  Pic& pic = machine_->GetPic();
  pic.Raise(line);
  // If the board is holding this same line for a wave interrupt, lowering it here would drop that
  // interrupt as well.
  if (line != raisedLine_) pic.Lower(line);
}

void Gus::OnBlockPlayed() {
  wavePending_ |= 1u;
  UpdateBoardLine();
}

void Gus::Shape(std::span<int16_t> samples) {
  // Reset bits 0 and 1 must both be set, so 0x01 alone, running with converters off, is silent.
  bool heard = (reset_ & 3) == 3 && !(mix_ & 0x02);
  if (!heard)
    for (int16_t& s : samples) s = 0;
}

}  // namespace pc
