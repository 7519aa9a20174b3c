/*
 * Derives the timer channel from the virtual clock instead of counting down step by step: start_,
 * periods_ and divisor_ give both the next interrupt and the count at a given moment. Out8
 * assembles a count, then restarts the channel or leaves the value in nextDivisor_ for OnEvent to
 * load. In8 returns the live or latched count, in the byte order last chosen through the control
 * port.
 */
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
  // Multiplies the whole period number before dividing, so rounding does not add up from period to
  // period.
  Int128 t = Int128(n) * divisor * 1'000'000'000 / kTimerHz;
  return start + int64_t(t);
}
}  // namespace

uint32_t BiosTickCount() { return biosTicks; }

void BiosTimerHandler() {
  ++biosTicks;
  Out8(kPrimaryPic, kEndOfInterrupt);
}

void Timer::Attach(Machine& machine) {
  machine_ = &machine;
  machine.ClaimPorts(kTimerChannel0, 1, this);
  machine.ClaimPorts(kTimerControl, 1, this);
  Restart(0);
}

void Timer::Restart(int64_t now) {
  start_ = now;
  periods_ = 0;
  counting_ = true;
  next_ = PeriodEnd(start_, 1, divisor_);
}

uint32_t Timer::CountNow() const {
  if (!counting_) return 0;
  int64_t elapsed = machine_->Now() - PeriodEnd(start_, periods_, divisor_);
  int64_t counted = int64_t(Int128(elapsed) * kTimerHz / 1'000'000'000);
  // A finished one-shot runs on down from 65,536: 10 counts after its end it reads 65,526.
  if (!Periodic() && periods_ > 0) return uint32_t(65536 - counted % 65536);  // wrapped on
  // With divisor 1000 and 250 counts elapsed this gives 750. A full 65,536 reads as 0 once In8
  // cuts it to 16 bits.
  return divisor_ - uint32_t(counted % divisor_);
}

uint8_t Timer::In8(uint16_t port) {
  if (port != kTimerChannel0) return 0xFF;
  uint16_t count = latched_ ? latchedCount_ : uint16_t(CountNow());
  uint8_t v = 0;
  if (access_ == 1) {
    v = uint8_t(count);
    latched_ = false;
  } else if (access_ == 2) {
    v = uint8_t(count >> 8);
    latched_ = false;
  } else {
    v = readHighNext_ ? uint8_t(count >> 8) : uint8_t(count);
    // The latch is held until the high byte is read, so both halves come from the same count.
    if (readHighNext_) latched_ = false;
    readHighNext_ = !readHighNext_;
  }
  return v;
}

void Timer::Out8(uint16_t port, uint8_t value) {
  if (port == kTimerControl) {
    if ((value >> 6) != 0) return;  // only channel 0 is wired
    uint8_t access = (value >> 4) & 3;
    if (access == 0) {  // counter latch: the next read(s) give the count of this moment
      // A second latch command before the read keeps the first count.
      if (!latched_) latchedCount_ = uint16_t(CountNow());
      latched_ = true;
      return;
    }
    access_ = access;
    mode_ = (value >> 1) & 7;
    if (mode_ >= 6) mode_ = uint8_t(mode_ - 4);  // 6 and 7 are 2 and 3
    highNext_ = false;
    readHighNext_ = false;
    latched_ = false;
    nextDivisor_ = 0;
    counting_ = false;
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
  uint32_t divisor = count == 0 ? 65536u : count;
  if (counting_ && Periodic()) {
    nextDivisor_ = divisor;
    return;
  }
  // Reached after a control byte or in a one-shot mode, where the new count starts at once.
  divisor_ = divisor;
  Restart(machine_->Now());
}

void Timer::OnEvent(int64_t /*now*/) {
  ++periods_;
  ++ticks_;
  if (nextDivisor_ != 0) {
    // The old divisor must still be in place here to find where the period ended; the new periods
    // then follow on from that point, not from the time of the call.
    start_ = PeriodEnd(start_, periods_, divisor_);
    divisor_ = nextDivisor_;
    nextDivisor_ = 0;
    periods_ = 0;
  }
  // One-shot modes stop interrupting after the count ran out; the count wraps on.
  next_ = Periodic() ? PeriodEnd(start_, periods_ + 1, divisor_) : kNever;
  machine_->GetPic().Raise(0);
  machine_->GetPic().Lower(0);
}

}  // namespace pc
