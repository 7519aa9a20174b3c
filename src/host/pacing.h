#pragma once
// Real-time pacing: wall time follows the machine's virtual clock from one anchor, so
// each retrace is due at a fixed wall time and lateness never piles up into drift. After
// the host stood still (a key wait, a suspended process) the anchor moves to the present.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace host {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  // How late a retrace may be before the timeline is re-anchored instead of caught up.
  static constexpr std::chrono::milliseconds kMaxLate{250};

  // Virtual time virtualNs happens at wall time wall.
  void Anchor(Clock::time_point wall, int64_t virtualNs);
  // The wall time at which virtualNs is due, seen at wall time now; re-anchors at now
  // when that time is more than kMaxLate past.
  Clock::time_point Due(Clock::time_point now, int64_t virtualNs);
  // Times the timeline was re-anchored by Due.
  int Reanchors() const { return reanchors_; }

 private:
  Clock::time_point wall_{};
  int64_t virtual_ = 0;
  int reanchors_ = 0;
};

// The display's beat: at most one picture a refresh period, on a steady beat while pictures
// keep coming, a new beat from the first after a pause. A zero period: no limit.
class PresentationBeat {
 public:
  using Clock = std::chrono::steady_clock;
  void SetPeriod(Clock::duration period) { period_ = period; }
  // Whether a picture may be shown at now; if so, it counts as shown.
  bool Due(Clock::time_point now);
  // When the next may be shown.
  Clock::time_point Next() const { return next_; }

 private:
  Clock::duration period_{};
  Clock::time_point next_{};
};

// A steady hand-over to the display. A picture drawn on the CPU reaches the window some time
// after it is due, longer the more rows changed (the display server copies them), so
// pictures handed over as soon as they are drawn come unevenly spaced. Each is handed over
// so that it arrives one lead after it is due instead: the lead is what nearly all recent
// pictures needed, and the hand-over's own time is foreseen from the rows it carries,
// learnt as it goes.
class PresentationLead {
 public:
  using Clock = std::chrono::steady_clock;
  // The longest lead: a machine that cannot keep up gets its pictures as soon as they are
  // drawn, not later and later.
  static constexpr Clock::duration kMaxLead = std::chrono::milliseconds(6);

  // When to start handing over a picture of rows changed output rows (0: nothing to hand
  // over), due at due and drawn at ready: at ready, or later so that it arrives at due +
  // Lead().
  Clock::time_point Start(Clock::time_point due, Clock::time_point ready, int rows) const;
  // A hand-over of rows rows (more than 0) that started at start and ended at end, of a
  // picture due at due and drawn at ready.
  void Learn(Clock::time_point due, Clock::time_point ready, int rows, Clock::time_point start,
             Clock::time_point end);
  Clock::duration Lead() const { return lead_; }
  // The hand-over's foreseen time for rows rows.
  Clock::duration Foreseen(int rows) const;

 private:
  // What the last pictures needed from due to arriving, had they been handed over at once.
  static constexpr size_t kKept = 140;  // two seconds
  std::array<int64_t, kKept> needs_{};
  size_t kept_ = 0, next_ = 0;
  Clock::duration lead_{};
  // The hand-over's time as fixed + perRow * rows, fitted by least squares that forget
  // slowly: the sums of 1, x, y, x * x and x * y.
  double sums_[5] = {};
  double fixedNs_ = 0, perRowNs_ = 0;
};

}  // namespace host
