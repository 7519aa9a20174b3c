/*
 * Maps virtual nanoseconds to wall-clock deadlines from a movable anchor, and limits presentation
 * to one per period.
 */
#include "host/core/core.h"

namespace host {

void Pacer::Anchor(Clock::time_point wall, int64_t virtualNs) {
  wall_ = wall;
  virtual_ = virtualNs;
}

Pacer::Clock::time_point Pacer::Due(Clock::time_point now, int64_t virtualNs) {
  auto due = wall_ + std::chrono::nanoseconds(virtualNs - virtual_);
  // Running too late moves the anchor to now, so lost time is dropped rather than caught up in a
  // burst.
  if (now - due > kMaxLate) {
    Anchor(now, virtualNs);
    ++reanchors_;
    return now;
  }
  return due;
}

bool PresentationBeat::Due(Clock::time_point now) {
  if (period_ == Clock::duration::zero()) return true;
  if (now < next_) return false;
  // Less than a period late keeps the beat's phase; later than that restarts it from now, so
  // missed beats do not pile up.
  next_ = now - next_ < period_ ? next_ + period_ : now + period_;
  return true;
}

}  // namespace host
