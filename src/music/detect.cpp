/*
 * Finds a sound card by poking its ports, then makes it interrupt to learn which line it uses. A
 * probe stores the base port, line list, test and handler action in the shared state;
 * ProbeTimerStart hooks those lines and the timer, the test provokes the card, and ProbeTimerStop
 * puts everything back. The handlers report through recordedIrq, recordedDma and TickCountdown,
 * which the tests poll with interrupts enabled. The order is fixed: the hooks need the list from
 * the probe, and the waits need the hooked timer to end.
 */
#include "music/detect.h"

#include "music/driver.h"
#include "pc/clock.h"
#include "pc/dma.h"
#include "pc/dsp_ports.h"
#include "pc/gus_ports.h"
#include "pc/interrupts.h"
#include "pc/ports.h"
#include "pc/program.h"
#include "pc/timer.h"

namespace music {

namespace {

constexpr uint16_t kProbeDivisor = 11931;  // 1,193,182 / 11,931: 100 Hz

using namespace pc::gus;
namespace dsp = pc::dsp;

constexpr int kDspPolls = 1024;

// The probe fills the port, the list and the two function pointers; ProbeTimerStart fills the
// saved values that ProbeTimerStop writes back.
struct ProbeState {
  uint16_t kind, port;
  uint8_t irq, dma;
  const CandidateList* candidates;
  void (*irqTest)();
  void (*irqAction)(uint8_t line);
  uint8_t savedPrimaryMask, savedSecondaryMask, newPrimaryMask, newSecondaryMask;
  std::array<pc::Isr, 8> savedVectors;  // in list order; the timer's last
  uint8_t hooked;
  pc::Isr savedTimer;
  uint16_t chain;
};

ProbeState state{};
// Shared with the handlers, which change them between the waiting loop's reads.
volatile uint16_t TickCountdown = 0;
volatile uint8_t recordedIrq = 0;
volatile uint8_t recordedDma = 0;

const bool registered = pc::AtPowerOn([] {
  state = {};
  TickCountdown = 0;
  recordedIrq = 0;
  recordedDma = 0;
});

void SettleDelay(uint16_t b) {
  for (int i = 0; i < 7; ++i) pc::In8(uint16_t(b + kMemoryData));
}

void GusWrite(uint16_t b, uint8_t reg, uint8_t value) {
  pc::Out8(uint16_t(b + kRegisterSelect), reg);
  pc::Out8(uint16_t(b + kDataHigh), value);
}

uint8_t GusRead(uint16_t b, uint8_t reg) {
  pc::Out8(uint16_t(b + kRegisterSelect), reg);
  return pc::In8(uint16_t(b + kDataHigh));
}

// Needs interrupts enabled and ProbeTick hooked; otherwise the countdown stands still and a silent
// card would hold the loop forever.
void WaitForIrqOrTimeout() {
  while (recordedIrq == 0 && TickCountdown != 0) pc::Idle();
}

// Runs at 100 Hz yet passes ticks to the saved handler at its usual rate: chain adds the divisor
// and calls on when 16 bits wrap. Five ticks reach 59,655; the sixth wraps to 6,050 and calls it.
void ProbeTick() {
  if (TickCountdown != 0) TickCountdown = uint16_t(TickCountdown - 1);
  uint16_t before = state.chain;
  state.chain = uint16_t(state.chain + kProbeDivisor);
  if (state.chain < before)
    pc::CallAsInterrupt(state.savedTimer);  // it acknowledges the controller itself
  else
    pc::Out8(pc::kPrimaryPic, pc::kEndOfInterrupt);
}

template <uint8_t Line>
void IrqStub() {
  state.irqAction(Line);
  if (Line >= 8) pc::Out8(pc::kSecondaryPic, pc::kEndOfInterrupt);
  pc::Out8(pc::kPrimaryPic, pc::kEndOfInterrupt);
}
template <uint8_t... L>
constexpr std::array<pc::Isr, 16> MakeStubs(std::integer_sequence<uint8_t, L...>) {
  return {&IrqStub<L>...};
}
constexpr std::array<pc::Isr, 16> kStubs = MakeStubs(std::make_integer_sequence<uint8_t, 16>{});

void GusIrqAction(uint8_t line) {
  // The first line seen stays in recordedIrq while recordedDma follows the latest, so a card that
  // uses two lines shows both.
  if (recordedIrq == 0) recordedIrq = line;
  recordedDma = line;
  uint16_t b = state.port;
  if (pc::In8(uint16_t(b + kIrqStatus)) & 0x60) {
    // Repeats the read until both top bits are set; the loop has no limit of its own.
    while ((GusRead(b, kIrqSource) & 0xC0) != 0xC0) {
    }
  }
}

void SbIrqAction(uint8_t line) {
  recordedIrq = line;
  // The value is dropped: reading this port is what acknowledges the DSP's interrupt.
  pc::In8(uint16_t(state.port + dsp::kReadStatus));
}

void ProbeTimerStart(const CandidateList& list) {
  // Interrupts stay off until the card's test enables them, so no handler runs while vectors,
  // masks and timer are half changed.
  pc::DisableInterrupts();
  state.savedSecondaryMask = pc::In8(pc::kSecondaryMask);
  state.savedPrimaryMask = pc::In8(pc::kPrimaryMask);
  state.newSecondaryMask = 0xFF;
  state.newPrimaryMask = 0xFB;
  state.hooked = 0;
  for (uint8_t line : list) {
    if (line < 8)
      state.newPrimaryMask = uint8_t(state.newPrimaryMask & ~(1 << line));
    else
      state.newSecondaryMask = uint8_t(state.newSecondaryMask & ~(1 << (line - 8)));
    uint8_t vector = pc::VectorOfLine(line);
    state.savedVectors[state.hooked++] = pc::GetVector(vector);
    pc::SetVector(vector, line == 0 ? &ProbeTick : kStubs[line]);
    // Zero both names the timer and ends the list; without the stop, the zero padding after it
    // would hook the timer again.
    if (line == 0) break;
  }
  // The timer is hooked last, so its old vector is the last one saved. Every list must therefore
  // contain a 0.
  state.savedTimer = state.savedVectors[state.hooked - 1u];
  state.chain = 0;
  pc::Out8(pc::kTimerControl, pc::kChannel0SquareWave);
  pc::Out8(pc::kTimerChannel0, uint8_t(kProbeDivisor & 0xFF));
  pc::Out8(pc::kTimerChannel0, uint8_t(kProbeDivisor >> 8));
  // ANDing with the saved masks only opens lines; those already enabled stay enabled.
  pc::Out8(pc::kSecondaryMask, uint8_t(state.savedSecondaryMask & state.newSecondaryMask));
  pc::Out8(pc::kPrimaryMask, uint8_t(state.savedPrimaryMask & state.newPrimaryMask));
}

// Expects interrupts off, as each test leaves them. The masks go back before the vectors, and a
// count of 0 means 65,536, the standard 18.2 Hz.
void ProbeTimerStop() {
  pc::Out8(pc::kSecondaryMask, state.savedSecondaryMask);
  pc::Out8(pc::kPrimaryMask, state.savedPrimaryMask);
  pc::Out8(pc::kTimerControl, pc::kChannel0SquareWave);
  pc::Out8(pc::kTimerChannel0, 0);
  pc::Out8(pc::kTimerChannel0, 0);
  for (uint8_t i = 0; i < state.hooked; ++i)
    pc::SetVector(pc::VectorOfLine((*state.candidates)[i]), state.savedVectors[i]);
  pc::EnableInterrupts();
}

void GusIrqTest() {
  uint16_t b = state.port;
  pc::Out8(uint16_t(b + kMixControl), 3);
  pc::In8(uint16_t(b + kIrqStatus));
  GusRead(b, kDmaControl);
  GusRead(b, kSamplingControl);
  GusRead(b, kIrqSource);
  pc::Out8(uint16_t(b + kMidiControl), 3);
  SettleDelay(b);
  SettleDelay(b);
  pc::Out8(uint16_t(b + kMidiControl), 0x20);
  // Set while interrupts are still off, so the countdown is in place before the first tick: 8
  // ticks are about 80 ms.
  TickCountdown = 8;
  pc::EnableInterrupts();
  WaitForIrqOrTimeout();
  // With no interrupt, kind stays 0 and the caller gets just the port.
  if (recordedIrq == 0) {
    pc::Out8(uint16_t(b + kMidiControl), 0);
    pc::DisableInterrupts();
    return;
  }
  // Four more ticks let a second line show up in recordedDma before the card is reset.
  TickCountdown = 4;
  while (TickCountdown != 0) pc::Idle();
  pc::Out8(uint16_t(b + kMidiControl), 0);
  GusWrite(b, kReset, 0);
  SettleDelay(b);
  SettleDelay(b);
  uint8_t first = recordedIrq, last = recordedDma;
  uint8_t latch = GusIrqCodes[first & 15];
  if (first == last)
    latch = uint8_t(latch | 0x40);
  else
    latch = uint8_t(latch | GusIrqCodes[last & 15] << 3);
  struct Write {
    uint16_t port;
    uint8_t value;
  };
  const std::array<Write, 15> latchWrites{{
      {kRegisterControls, 5},
      {kMixControl, 3},
      {kIrqDmaControl, 0},
      {kRegisterControls, 0},
      {kMixControl, 3},
      {kIrqDmaControl, 0x80},
      {kMixControl, 0x43},
      {kIrqDmaControl, latch},
      {kMixControl, 3},
      {kIrqDmaControl, 0},
      {kMixControl, 0x43},
      {kIrqDmaControl, latch},
      {kVoiceSelect, 0},
      {kMixControl, 0x0B},
      {kVoiceSelect, 0},
  }};
  // The table must go out in order: kIrqDmaControl is written several times, and the latch value
  // each time directly after 0x43 to kMixControl.
  for (const Write& w : latchWrites) pc::Out8(uint16_t(b + w.port), w.value);
  GusWrite(b, kReset, 7);
  state.kind = kGusCard;
  pc::DisableInterrupts();
}

void SbIrqTest() {
  uint16_t b = state.port;
  pc::EnableInterrupts();
  SbDspWrite(b, dsp::kSilence);
  // The two zero bytes are the length less one, so the DSP plays one sample of silence and then
  // interrupts.
  SbDspWrite(b, 0x00);
  SbDspWrite(b, 0x00);
  TickCountdown = 10;
  // If the interrupt came before the countdown was set, recordedIrq is already nonzero and this
  // returns at once.
  WaitForIrqOrTimeout();
  if (recordedIrq != 0) {
    state.kind = kSoundBlasterCard;
    // This test runs no DMA; channel 1 is assumed.
    recordedDma = 1;
  }
  pc::DisableInterrupts();
}

struct DmaChannelPorts {
  uint8_t channel;
  uint16_t address, count, page;
};
constexpr std::array<DmaChannelPorts, 3> kDmaOrder{{
    {1, 0x02, 0x03, 0x83},
    {0, 0x00, 0x01, 0x87},
    {3, 0x06, 0x07, 0x82},
}};

// Finds line and channel together: each channel in turn is set up for a one-byte transfer, and the
// interrupt comes only if the DSP's request is served by that channel.
void SbProDmaTest() {
  uint16_t b = state.port;
  pc::EnableInterrupts();
  pc::Out8(pc::kDmaMasterClear, 0);
  for (const DmaChannelPorts& c : kDmaOrder) {
    // The channel stays masked until its address, page and count are complete.
    pc::Out8(pc::kDmaSingleMask, uint8_t(pc::kDmaMaskBit | c.channel));
    pc::Out8(pc::kDmaMode, uint8_t(pc::kDmaSingleRead + c.channel));
    // Resets the byte order, so the next address and count writes are taken low byte first.
    pc::Out8(pc::kDmaClearFlipFlop, 0xFF);
    pc::Out8(c.address, 0);
    pc::Out8(c.address, 0);
    pc::Out8(c.page, 0);
    pc::Out8(c.count, 0);
    pc::Out8(c.count, 0);
    pc::Out8(pc::kDmaStatus, 0);
    pc::Out8(pc::kDmaSingleMask, c.channel);
    SbDspWrite(b, dsp::kDmaOutput);
    SbDspWrite(b, 0x00);
    SbDspWrite(b, 0x00);
    TickCountdown = 10;
    WaitForIrqOrTimeout();
    if (recordedIrq != 0) {
      recordedDma = c.channel;
      state.kind = kSoundBlasterProCard;
      break;
    }
    // Ends the unserved transfer, so that it cannot complete once the next channel is opened.
    SbDspWrite(b, dsp::kHaltDma);
    SbDspReset(b);
  }
  pc::Out8(pc::kDmaMasterClear, 0);
  pc::DisableInterrupts();
}

void GusProbe() {
  // The first base whose memory answers wins; a port left at 0 tells DetectSoundCard to go on to
  // SbProbe.
  for (uint16_t b = 0x210; b <= 0x260; b = uint16_t(b + 0x10)) {
    if (!GusMemoryTest(b)) continue;
    state.port = b;
    state.candidates = &IrqCandidates[kGusCard];
    state.irqTest = &GusIrqTest;
    state.irqAction = &GusIrqAction;
    return;
  }
}

void SbProbe() {
  uint16_t b = 0x210;
  for (; b <= 0x280; b = uint16_t(b + 0x10))
    if (SbDspReset(b)) break;
  // The loop passes 0x280 only when no base answered.
  if (b > 0x280) return;
  state.port = b;
  SbDspWrite(b, dsp::kVersion);
  uint8_t major = SbDspRead(b);
  // Read and dropped so that it does not wait in the DSP as the answer to a later read.
  SbDspRead(b);  // the minor version
  if (major == 3) {
    state.candidates = &IrqCandidates[kSoundBlasterProCard];
    state.irqTest = &SbProDmaTest;
  } else {
    state.candidates = &IrqCandidates[kSoundBlasterCard];
    state.irqTest = &SbIrqTest;
  }
  state.irqAction = &SbIrqAction;
  SbDspWrite(b, dsp::kSetTimeConstant);
  SbDspWrite(b, 0x83);  // 8,000 samples a second: 1,000,000 / (256 - 131)
}

}  // namespace

bool GusMemoryTest(uint16_t b) {
  GusWrite(b, kReset, 0);
  SettleDelay(b);
  SettleDelay(b);
  GusWrite(b, kReset, 7);
  SettleDelay(b);
  SettleDelay(b);
  GusWrite(b, kMemoryAddressHigh, 0);
  pc::Out8(uint16_t(b + kRegisterSelect), kMemoryAddressLow);
  pc::Out16(uint16_t(b + kDataLow), 0);
  pc::Out8(uint16_t(b + kMemoryData), 0xAA);
  SettleDelay(b);
  pc::Out8(uint16_t(b + kRegisterSelect), kMemoryAddressLow);
  pc::Out16(uint16_t(b + kDataLow), 1);
  // A different byte at address 1 makes sure the final read comes from address 0 and is not merely
  // the last byte written.
  pc::Out8(uint16_t(b + kMemoryData), 0x55);
  SettleDelay(b);
  pc::Out8(uint16_t(b + kRegisterSelect), kMemoryAddressLow);
  pc::Out16(uint16_t(b + kDataLow), 0);
  SettleDelay(b);
  return pc::In8(uint16_t(b + kMemoryData)) == 0xAA;
}

bool SbDspReset(uint16_t b) {
  pc::Out8(uint16_t(b + dsp::kReset), 1);
  // The reads only pass time, holding the reset line high long enough.
  for (int i = 0; i < 4; ++i) pc::In8(uint16_t(b + dsp::kReset));
  pc::Out8(uint16_t(b + dsp::kReset), 0);
  for (int attempt = 0; attempt < 8; ++attempt) {
    int polls = 0;
    while (polls < kDspPolls && !(pc::In8(uint16_t(b + dsp::kReadStatus)) & 0x80)) ++polls;
    if (polls == kDspPolls) return false;
    // Any other byte is discarded and the next one awaited.
    if (pc::In8(uint16_t(b + dsp::kReadData)) == dsp::kReady) return true;
  }
  return false;
}

void SbDspWrite(uint16_t b, uint8_t value) {
  for (int polls = 0; polls < kDspPolls; ++polls)
    if (!(pc::In8(uint16_t(b + dsp::kWrite)) & 0x80)) break;
  pc::Out8(uint16_t(b + dsp::kWrite), value);
}

uint8_t SbDspRead(uint16_t b) {
  for (int polls = 0; polls < kDspPolls; ++polls)
    if (pc::In8(uint16_t(b + dsp::kReadStatus)) & 0x80) break;
  return pc::In8(uint16_t(b + dsp::kReadData));
}

DetectResult DetectSoundCard() {
  state = {};
  recordedIrq = 0;
  recordedDma = 0;
  TickCountdown = 0;
  GusProbe();
  if (state.port == 0) {
    SbProbe();
    if (state.port == 0) return {};
  }
  // From here ProbeTimerStop must run whatever the test finds, since it restores the vectors and
  // enables interrupts.
  ProbeTimerStart(*state.candidates);
  state.irqTest();
  ProbeTimerStop();
  return {state.kind, state.port, recordedIrq, recordedDma};
}

}  // namespace music
