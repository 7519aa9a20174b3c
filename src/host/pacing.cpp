/*
 * Maps virtual time to wall time, holds pictures to the display's period and works out when to
 * start handing one over. Learn fits the measured hand-over times to a fixed part plus a part per
 * row and derives the lead from recent needs; Start uses both for the next picture.
 */
#include "host/pacing.h"

#include <algorithm>

namespace host {

void Pacer::Anchor(Clock::time_point wall, int64_t virtualNs) {
  wall_ = wall;
  virtual_ = virtualNs;
}

Pacer::Clock::time_point Pacer::Due(Clock::time_point now, int64_t virtualNs) {
  auto due = wall_ + std::chrono::nanoseconds(virtualNs - virtual_);
  // Exactly kMaxLate behind is still caught up; beyond it, now becomes the new anchor.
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
  // With next_ at 100 and a period of 16, a picture at 105 sets 116 and keeps the beat; one at 120
  // sets 136, a new beat.
  next_ = now - next_ < period_ ? next_ + period_ : now + period_;
  return true;
}

PresentationLead::Clock::duration PresentationLead::Foreseen(int rows) const {
  if (rows <= 0) return Clock::duration::zero();
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(int64_t(fixedNs_ + perRowNs_ * rows)));
}

PresentationLead::Clock::time_point PresentationLead::Start(Clock::time_point due,
                                                            Clock::time_point ready,
                                                            int rows) const {
  // Fewer rows start later, so hand-overs of any size aim to end at due + lead_.
  return std::max(ready, due + lead_ - Foreseen(rows));
}

void PresentationLead::Learn(Clock::time_point due, Clock::time_point ready, int rows,
                             Clock::time_point start, Clock::time_point end) {
  using std::chrono::nanoseconds;
  const double x = rows, y = double(std::chrono::duration_cast<nanoseconds>(end - start).count());
  // About the last hundred hand-overs count.
  constexpr double kKeep = 0.99;
  const double add[5] = {1, x, y, x * x, x * y};
  for (int i = 0; i < 5; ++i) sums_[i] = sums_[i] * kKeep + add[i];
  const double n = sums_[0], sx = sums_[1], sy = sums_[2], sxx = sums_[3], sxy = sums_[4];
  const double spread = n * sxx - sx * sx;
  // Row counts nearly all alike would bring the divisor close to zero, so no slope is fitted then.
  if (spread > 1e-6 * n * sxx) {
    perRowNs_ = std::max(0.0, (n * sxy - sx * sy) / spread);
    fixedNs_ = std::max(0.0, (sy - perRowNs_ * sx) / n);
  } else {
    // All of one size so far: the time in proportion to the rows.
    perRowNs_ = sx > 0 ? sy / sx : 0;
    fixedNs_ = 0;
  }
  // The lead: what all but the slowest few of the last pictures needed, and a little more.
  const int64_t need = std::chrono::duration_cast<nanoseconds>(ready - due + (end - start)).count();
  needs_[next_] = std::max<int64_t>(0, need);
  next_ = (next_ + 1) % kKept;
  kept_ = std::min(kept_ + 1, kKept);
  std::array<int64_t, kKept> sorted;
  std::copy_n(needs_.begin(), kept_, sorted.begin());
  // Passes over one of the largest for each full 32 kept; with 31 or fewer it is the maximum.
  const size_t at = kept_ - 1 - kept_ / 32;
  std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(at),
                   sorted.begin() + ptrdiff_t(kept_));
  constexpr int64_t kMarginNs = 100'000;
  lead_ = std::min<Clock::duration>(
      kMaxLead, std::chrono::duration_cast<Clock::duration>(nanoseconds(sorted[at] + kMarginNs)));
}

}  // namespace host
