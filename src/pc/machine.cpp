/*
 * Runs a program against a set of devices on a virtual clock that moves only through Advance and
 * Idle; each port access ends in an Advance. Both use FireEventsUntil, which fires due device
 * events in time order and offers an interrupt point after each. InterruptPoint asks the Pic for a
 * vector and calls its handler. nesting_ counts the events and handlers under way, so that
 * HaltPoint ends the program only from its main flow. The exit then unwinds to Run as a
 * ProgramExit.
 */
#include "pc/machine.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

#include "pc/clock.h"
#include "pc/dma.h"
#include "pc/dos.h"
#include "pc/files.h"
#include "pc/gus.h"
#include "pc/interrupts.h"
#include "pc/keyboard.h"
#include "pc/ports.h"
#include "pc/soundblaster.h"
#include "pc/soundcard.h"
#include "pc/timer.h"
#include "pc/vga.h"

namespace pc {

namespace {

// Filled before main: a fixed table, so that starting up under a tight memory limit
// cannot fail where no exception can be caught.
struct ResetTable {
  std::array<void (*)(), 64> at{};
  size_t count = 0;
};

// Built on first use, because registrations run before main and the order between source files is
// not fixed.
ResetTable& Resets() {
  static ResetTable resets;
  return resets;
}

void NoHandler() {}

// Counts a stretch of device events or an interrupt handler, also when it ends by a throw.
struct Nested {
  explicit Nested(int& depth) : depth_(depth) { ++depth_; }
  ~Nested() { --depth_; }
  int& depth_;
};

}  // namespace

bool AtPowerOn(void (*reset)()) {
  ResetTable& resets = Resets();
  if (resets.count == resets.at.size()) std::abort();  // more modules than places: a build fault
  resets.at[resets.count++] = reset;
  return true;
}

void SetSceneLabel(const char* label) { Machine::Current().SetSceneLabel(label); }

CardConfig DefaultCard(CardType type) {
  CardConfig c;
  c.type = type;
  switch (type) {
    case CardType::None: break;
    case CardType::Gus:
      c.port = 0x240;
      c.irq = 11;
      c.midiIrq = 11;
      break;
    case CardType::SoundBlasterPro:
      c.port = 0x220;
      c.irq = 5;
      c.dma = 1;
      c.dspVersion = 0x302;
      break;
    case CardType::SoundBlaster:
      c.port = 0x220;
      c.irq = 7;
      c.dma = 1;
      c.dspVersion = 0x202;
      break;
  }
  return c;
}

uint16_t Device::In16(uint16_t port) {
  return uint16_t(In8(port) | (In8(uint16_t(port + 1)) << 8));
}
// 0x1234 goes out as 0x34 to the port, then 0x12 to the next one; both reach this device,
// whichever device claimed the second port.
void Device::Out16(uint16_t port, uint16_t value) {
  Out8(port, uint8_t(value));
  Out8(uint16_t(port + 1), uint8_t(value >> 8));
}

Machine* Machine::current_ = nullptr;

Machine::Machine(const MachineConfig& config, Host& host) : config_(config), host_(host) {
  if (current_) throw std::logic_error("only one machine may exist at a time");
  current_ = this;
  for (size_t i = 0; i < Resets().count; ++i) Resets().at[i]();
  keyboard_ = std::make_unique<Keyboard>();
  files_ = host.HostFiles();
  if (!files_) {
    diskFiles_ = DiskFiles(config.currentDirectory);
    files_ = diskFiles_.get();
  }
  dos_ = std::make_unique<Dos>(*files_);
  pic_ = static_cast<Pic*>(&AddDevice(std::make_unique<Pic>()));
  timer_ = static_cast<Timer*>(&AddDevice(std::make_unique<Timer>()));
  vga_ = static_cast<Vga*>(&AddDevice(std::make_unique<Vga>()));
  AddDevice(std::make_unique<Dma>());
  if (config.card.type == CardType::Gus)
    card_ = static_cast<SoundCard*>(&AddDevice(std::make_unique<Gus>(config.card)));
  if (config.card.type == CardType::SoundBlaster || config.card.type == CardType::SoundBlasterPro)
    card_ = static_cast<SoundCard*>(&AddDevice(std::make_unique<SoundBlaster>(config.card)));
  // The timer, the VGA and the card are asked by name (NextDue), in the order they were added.
  std::erase_if(timed_, [&](Device* d) { return d == timer_ || d == vga_ || d == card_; });
  vectors.fill(&NoHandler);
  for (uint8_t line = 0; line < 16; ++line) vectors[VectorOfLine(line)] = BiosIrqDefault(line);
}

Machine::~Machine() { current_ = nullptr; }

void Machine::NoMachine() { throw std::logic_error("no machine is running"); }
bool Machine::HasCurrent() { return current_ != nullptr; }

// A program that simply returns still goes through the exit sequence, with status 0. Only
// ProgramExit is caught: another exception leaves Run without a call to OnExit.
int Machine::Run(const std::function<void()>& program) {
  vectorsAtStart = vectors;
  host_.OnPowerOn(*this);
  int status = 0;
  try {
    program();
    RunExitSequence(0, false);
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  host_.OnExit(*this, status);
  return status;
}

// Each device has its own allocation, so the pointers in timed_ and ports_ stay valid while
// devices_ grows. Attach runs before the constructor stores its named pointer, so vga_, for one,
// is still null while the VGA attaches.
Device& Machine::AddDevice(std::unique_ptr<Device> device) {
  devices_.push_back(std::move(device));
  Device& d = *devices_.back();
  if (d.HasEvents()) timed_.push_back(&d);
  d.Attach(*this);
  return d;
}

void Machine::ClaimPorts(uint16_t first, uint32_t count, Device* device) {
  // A later claim replaces an earlier one. The sum is 32 bits wide and does not wrap: two ports
  // from 0xFFFF claim just that one.
  for (uint32_t i = 0; i < count && first + i < 65536; ++i) ports_[first + i] = device;
}

// The value is taken before the access uses up its time, so an event fired by this Advance shows
// only in a later read.
uint8_t Machine::In8(uint16_t port) {
  Device* d = ports_[port];
  uint8_t v = d ? d->In8(port) : 0xFF;
  if (portTrace) portTrace(false, port, v, false);
  Advance(kProfile.portAccessNs);
  return v;
}
void Machine::Out8(uint16_t port, uint8_t value) {
  if (Device* d = ports_[port]) d->Out8(port, value);
  if (portTrace) portTrace(true, port, value, false);
  Advance(kProfile.portAccessNs);
}
uint16_t Machine::In16(uint16_t port) {
  Device* d = ports_[port];
  uint16_t v = d ? d->In16(port) : 0xFFFF;
  if (portTrace) portTrace(false, port, v, true);
  Advance(kProfile.portAccessNs);
  return v;
}
void Machine::Out16(uint16_t port, uint16_t value) {
  if (Device* d = ports_[port]) d->Out16(port, value);
  if (portTrace) portTrace(true, port, value, true);
  Advance(kProfile.portAccessNs);
}

// The strict comparisons keep the first device asked when times are equal: timer, VGA, card, then
// timed_ in order.
inline Device* Machine::NextDue(int64_t& when) const {
  Device* next = nullptr;
  when = kNever;
  if (const int64_t t = timer_->NextEvent(); t < when) {
    when = t;
    next = timer_;
  }
  if (const int64_t t = vga_->NextEvent(); t < when) {
    when = t;
    next = vga_;
  }
  if (card_) {
    if (const int64_t t = card_->NextEvent(); t < when) {
      when = t;
      next = card_;
    }
  }
  for (Device* d : timed_) {
    const int64_t t = d->NextEvent();
    if (t < when) {
      when = t;
      next = d;
    }
  }
  return next;
}

void Machine::FireEventsUntil(int64_t target) {
  Nested nested(nesting_);
  for (;;) {
    int64_t when = kNever;
    Device* next = NextDue(when);
    if (!next || when > target) break;
    // An overdue event fires at the present time; the clock does not go back to it.
    now_ = std::max(now_, when);
    next->OnEvent(now_);
    eventSinceIdle_ = true;
    InterruptPoint();
  }
  // A handler's own port accesses may have moved the clock past the target: at 1,500 with a target
  // of 1,000, it stays at 1,500.
  now_ = std::max(now_, target);
}

// A negative span counts as zero, yet events already due still fire.
void Machine::Advance(int64_t ns) {
  FireEventsUntil(now_ + std::max<int64_t>(ns, 0));
  InterruptPoint();
  HaltPoint();
}

void Machine::Idle() {
  // Something changed since the waiting loop last looked (a port read reports the state
  // before its own access time, in which an event may have fired): let it look again
  // rather than jump past the change.
  if (eventSinceIdle_) {
    eventSinceIdle_ = false;
    InterruptPoint();
    HaltPoint();
    return;
  }
  int64_t when = kNever;
  NextDue(when);
  FireEventsUntil(std::max(when, now_));
  // The events just fired have set this flag; left set, it would make the next Idle return without
  // moving the clock.
  eventSinceIdle_ = false;
  InterruptPoint();
  HaltPoint();
}

void Machine::SetInterruptsEnabled(bool on) {
  interruptsEnabled_ = on;
  if (on) InterruptPoint();
}

void Machine::InterruptPoint() {
  while (interruptsEnabled_ && pic_->HasDeliverable()) {
    int vector = pic_->Acknowledge();
    if (vector < 0) break;
    // Counted for as long as the handler runs, so a port access inside it cannot end the program
    // halfway.
    Nested nested(nesting_);
    CallAsInterrupt(vectors[size_t(vector)]);
  }
}

void Machine::RequestHalt(int status) {
  haltRequested_ = true;
  haltStatus_ = status;
}

void Machine::HaltPoint() {
  if (!haltRequested_ || nesting_ > 0 || dos_->exiting) return;
  // Cleared before the call, so that a halt point reached inside Halt does not act on the same
  // request again.
  haltRequested_ = false;
  Halt(haltStatus_);
}

}  // namespace pc
