#include "host/pacing.h"

namespace host {

void Pacer::Anchor(Clock::time_point wall, int64_t virtualNs) {
  wall_ = wall;
  virtual_ = virtualNs;
}

Pacer::Clock::time_point Pacer::Due(Clock::time_point now, int64_t virtualNs) {
  auto due = wall_ + std::chrono::nanoseconds(virtualNs - virtual_);
  if (now - due > kMaxLate) {
    Anchor(now, virtualNs);
    ++reanchors_;
    return now;
  }
  return due;
}

}  // namespace host
