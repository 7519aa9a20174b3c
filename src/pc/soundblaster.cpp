/*
 * Models the DSP as a state machine driven by port accesses and by timed events. A byte written to
 * the command port goes from Out8 to Command, which gathers arguments, and then to Execute, which
 * changes state, pushes answers into the fifo or sets next_. OnCardEvent later carries a transfer
 * or a silence to its interrupt. Port accesses run CatchUp first, so the answer to a reset appears
 * without an event of its own. Attach has to come first, since the clock, the interrupt controller
 * and the DMA are reached through the pointers it stores.
 */
#include "pc/soundblaster.h"

#include "pc/dma.h"
#include "pc/dsp_ports.h"
#include "pc/interrupts.h"

namespace pc {

namespace {
// Argument bytes each command takes.
int ArgumentsOf(uint8_t command) {
  switch (command) {
    case dsp::kDirectOutput:
    case dsp::kSetTimeConstant:
    case dsp::kInvert: return 1;
    case dsp::kDmaOutput:
    case dsp::kSetBlockSize:
    case dsp::kSilence: return 2;
    default: return 0;
  }
}
}  // namespace

SoundBlaster::SoundBlaster(const CardConfig& config) : SoundCard(config) {
  version_ = config.dspVersion;
  // A configured version of 0 selects the model's default: 0x302 passes the 0x300 test in
  // MaxChannels and allows stereo, 0x202 does not.
  if (version_ == 0) version_ = config.type == CardType::SoundBlasterPro ? 0x302 : 0x202;
}

void SoundBlaster::Attach(Machine& machine) {
  machine_ = &machine;
  dma_ = machine.Find<Dma>();
  if (!config_.answers) return;
  uint16_t b = config_.port;
  for (uint16_t offset : {dsp::kReset, dsp::kReadData, dsp::kWrite, dsp::kReadStatus})
    machine.ClaimPorts(uint16_t(b + offset), 1, this);
  if (config_.type == CardType::SoundBlasterPro)
    machine.ClaimPorts(uint16_t(b + dsp::kMixerIndex), 2, this);
}

bool SoundBlaster::Ready() const { return !resetHeld_ && machine_->Now() >= readyAt_; }

void SoundBlaster::CatchUp() {
  if (answerPending_ && Ready()) {
    answerPending_ = false;
    Push(dsp::kReady);
  }
}

// The free slot is first plus count, modulo 16: with first 14 and count 3 the byte goes to slot 1.
// A full fifo drops the new byte.
void SoundBlaster::Push(uint8_t value) {
  if (fifoCount_ == int(fifo_.size())) return;
  fifo_[size_t((fifoFirst_ + fifoCount_) % int(fifo_.size()))] = value;
  ++fifoCount_;
}

// Leaves the time constant, block size and mixer registers as they were. The answer is only
// scheduled here: until readyAt_ Ready refuses commands, and the first port access after it makes
// CatchUp push the byte.
void SoundBlaster::Reset() {
  fifoFirst_ = fifoCount_ = 0;
  argsWanted_ = argsHave_ = 0;
  speaker_ = false;
  op_ = Op::None;
  dmaLeft_ = 0;
  next_ = kNever;
  paused_ = false;
  DropBlocks();
  if (irqRaised_) machine_->GetPic().Lower(config_.irq);
  irqRaised_ = false;
  readyAt_ = machine_->Now() + kResetNs;
  answerPending_ = true;
}

uint8_t SoundBlaster::In8(uint16_t port) {
  CatchUp();
  switch (uint16_t(port - config_.port)) {
    case dsp::kMixerData: return mixer_[mixerIndex_];
    case dsp::kReadData:
      if (fifoCount_ > 0) {
        lastRead_ = fifo_[size_t(fifoFirst_)];
        fifoFirst_ = (fifoFirst_ + 1) % int(fifo_.size());
        --fifoCount_;
      }
      // With the fifo empty this repeats the last byte read, or 0xFF before the first one.
      return lastRead_;
    case dsp::kWrite: return Ready() ? 0x7F : 0xFF;
    case dsp::kReadStatus:
      if (irqRaised_) {
        irqRaised_ = false;
        machine_->GetPic().Lower(config_.irq);
      }
      return fifoCount_ > 0 ? 0xFF : 0x7F;
    default: return 0xFF;
  }
}

void SoundBlaster::Out8(uint16_t port, uint8_t value) {
  CatchUp();
  switch (uint16_t(port - config_.port)) {
    case dsp::kMixerIndex: mixerIndex_ = value; return;
    case dsp::kMixerData:
      if (mixerIndex_ == 0) mixer_ = {};  // register 0 resets the mixer
      mixer_[mixerIndex_] = value;
      return;
    case dsp::kReset:
      if (value & 1) {
        // Writing 1 again while the reset is held keeps the first time, so the hold is measured
        // from the first 1.
        if (!resetHeld_) resetSince_ = machine_->Now();
        resetHeld_ = true;
      } else if (resetHeld_) {
        resetHeld_ = false;
        if (machine_->Now() - resetSince_ >= kResetHoldNs) Reset();
      }
      return;
    case dsp::kWrite:
      if (Ready()) Command(value);
      return;
    default: return;
  }
}

void SoundBlaster::Command(uint8_t value) {
  // While arguments are outstanding a byte is data whatever its value, even one that equals a
  // command.
  if (argsWanted_ > argsHave_) {
    args_[size_t(argsHave_++)] = value;
    if (argsHave_ == argsWanted_) Execute();
    return;
  }
  command_ = value;
  argsWanted_ = ArgumentsOf(value);
  argsHave_ = 0;
  if (argsWanted_ == 0) Execute();
}

void SoundBlaster::Execute() {
  // Low byte first, and the count is one less than the length: 0xFF then 0x00 gives 256, and two
  // 0xFF bytes give 65,536, which needs more than 16 bits.
  uint32_t length = uint32_t(args_[0] | args_[1] << 8) + 1;
  int64_t now = machine_->Now();
  argsWanted_ = argsHave_ = 0;
  switch (command_) {
    case dsp::kDmaOutput:
      op_ = Op::Dma;
      dmaLeft_ = length;
      next_ = now;  // the DSP asks for its first byte at once
      paused_ = false;
      break;
    case dsp::kSetTimeConstant: timeConstant_ = args_[0]; break;
    case dsp::kSetBlockSize: blockSize_ = uint16_t(length - 1); break;
    case dsp::kSilence:
      op_ = Op::Silence;
      next_ = now + int64_t(length) * SampleNs();
      paused_ = false;
      break;
    case dsp::kHaltDma:
      if (op_ == Op::Dma && !paused_) {
        paused_ = true;
        // Keeps the time left instead of the moment: halted 300 ns before its next event, the
        // transfer resumes with 300 ns to go however long the halt was.
        pausedLeft_ = next_ - now;
      }
      break;
    case dsp::kContinueDma:
      if (op_ == Op::Dma && paused_) {
        paused_ = false;
        next_ = now + pausedLeft_;
      }
      break;
    case dsp::kSpeakerOn: speaker_ = true; break;
    case dsp::kSpeakerOff: speaker_ = false; break;
    case dsp::kSpeakerStatus: Push(speaker_ ? 0xFF : 0x00); break;
    case dsp::kInvert: Push(uint8_t(~args_[0])); break;
    case dsp::kVersion:
      Push(uint8_t(version_ >> 8));
      Push(uint8_t(version_));
      break;
    case dsp::kRaiseInterrupt: RaiseInterrupt(); break;
    default: break;
  }
  args_ = {};
}

// Runs when next_ falls due. A DMA grant is charged its playing time in advance, so the interrupt
// comes one event after the last byte was fetched. With time constant 156 a sample takes 100,000
// ns, and 256 granted bytes put the next event 25,600,000 ns later; a grant of 0 tries again after
// one sample.
void SoundBlaster::OnCardEvent(int64_t now) {
  if (op_ == Op::Silence) {
    op_ = Op::None;
    next_ = kNever;
    RaiseInterrupt();
    return;
  }
  if (op_ != Op::Dma) {
    next_ = kNever;
    return;
  }
  if (dmaLeft_ == 0) {  // the last byte has been played
    op_ = Op::None;
    next_ = kNever;
    RaiseInterrupt();
    return;
  }
  // The DSP's request stays up while the channel does not answer; granted bytes play one
  // sample time each.
  uint32_t moved = dma_ ? dma_->TransferToDevice(config_.dma, dmaLeft_) : 0;
  dmaLeft_ -= moved;
  next_ = now + int64_t(moved > 0 ? moved : 1) * SampleNs();
}

// With interrupts configured off irqRaised_ stays false as well, so no acknowledgement is left
// pending.
void SoundBlaster::RaiseInterrupt() {
  if (!config_.interrupts) return;
  irqRaised_ = true;
  machine_->GetPic().Raise(config_.irq);
}

void SoundBlaster::Shape(std::span<int16_t> samples) {
  // Clearing the low byte keeps the upper 8 bits: 0x1234 becomes 0x1200, and -1 becomes -256.
  for (int16_t& s : samples) s = speaker_ ? int16_t(s & ~0xFF) : int16_t(0);
}

}  // namespace pc
