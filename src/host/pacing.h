#pragma once
// Real-time pacing: wall time follows the machine's virtual clock from one anchor, so
// each retrace is due at a fixed wall time and lateness never piles up into drift. After
// the host stood still (a key wait, a suspended process) the anchor moves to the present.
#include <chrono>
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
  // A pause outside the show (the user's): the machine stands still from wall time wall
  // until Go, and each later virtual time is due that much later, so the show goes on
  // exactly where it stopped and no stretch of it is skipped or hurried.
  void Stop(Clock::time_point wall) { stopped_ = wall; }
  void Go(Clock::time_point wall) { wall_ += wall - stopped_; }

 private:
  Clock::time_point wall_{};
  Clock::time_point stopped_{};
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

}  // namespace host
