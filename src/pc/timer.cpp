#include "pc/timer.h"

#include "pc/interrupts.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace pc {

namespace {
uint32_t biosTicks = 0;
const bool registered = AtPowerOn([] { biosTicks = 0; });

// Time of the end of period n after start, in ns.
int64_t PeriodEnd(int64_t start, uint64_t n, uint32_t divisor) {
  Int128 t = Int128(n) * divisor * 1'000'000'000 / kTimerHz;
  return start + int64_t(t);
}
}  // namespace

uint32_t BiosTickCount() { return biosTicks; }

void BiosTimerHandler() {
  ++biosTicks;
  Out8(0x20, 0x20);
}

void Timer::Attach(Machine& machine) {
  machine_ = &machine;
  machine.ClaimPorts(0x40, 1, this);
  machine.ClaimPorts(0x43, 1, this);
  Restart(0);
}

void Timer::Restart(int64_t now) {
  start_ = now;
  periods_ = 0;
  next_ = PeriodEnd(start_, 1, divisor_);
}

uint8_t Timer::In8(uint16_t port) {
  if (port != 0x40) return 0xFF;
  // Counter read without a latch: the count left in the current period, low byte.
  int64_t now = machine_->Now();
  int64_t elapsed = now - PeriodEnd(start_, periods_, divisor_);
  int64_t counted = int64_t(Int128(elapsed) * kTimerHz / 1'000'000'000);
  uint32_t left = divisor_ - uint32_t(counted % divisor_);
  return uint8_t(left);
}

void Timer::Out8(uint16_t port, uint8_t value) {
  if (port == 0x43) {
    if ((value >> 6) != 0) return;  // only channel 0 is wired
    uint8_t access = (value >> 4) & 3;
    if (access == 0) return;  // counter latch: reads are not latched here
    access_ = access;
    mode_ = (value >> 1) & 7;
    highNext_ = false;
    next_ = kNever;  // counting stops until the new count is written
    return;
  }
  uint16_t count = 0;
  if (access_ == 3) {
    if (!highNext_) {
      latchLow_ = value;
      highNext_ = true;
      return;
    }
    highNext_ = false;
    count = uint16_t(latchLow_ | (value << 8));
  } else if (access_ == 1) {
    count = value;
  } else {
    count = uint16_t(value << 8);
  }
  divisor_ = count == 0 ? 65536u : count;
  Restart(machine_->Now());
}

void Timer::OnEvent(int64_t /*now*/) {
  ++periods_;
  ++ticks_;
  next_ = PeriodEnd(start_, periods_ + 1, divisor_);
  machine_->GetPic().Raise(0);
  machine_->GetPic().Lower(0);
}

}  // namespace pc
