#include <gtest/gtest.h>

#include <vector>

#include "host/core/core.h"
#include "pc/vga.h"

namespace {

using host::Pacer;
using std::chrono::nanoseconds;

int64_t Retrace(int64_t k) { return k * pc::kRetracePeriodNum / pc::kRetracePeriodDen; }

TEST(Pacing, EachRetraceIsDueAtItsOwnTimeWhateverTheLatenessBefore) {
  Pacer pacer;
  const Pacer::Clock::time_point start{std::chrono::seconds(100)};
  pacer.Anchor(start, Retrace(1));
  // A minute of retraces, each seen a little late (up to 200 ms): none moves the next.
  for (int64_t k = 1; k <= 4206; ++k) {
    auto now = start + nanoseconds(Retrace(k) - Retrace(1)) + std::chrono::milliseconds(k % 200);
    ASSERT_EQ(pacer.Due(now, Retrace(k)), start + nanoseconds(Retrace(k) - Retrace(1))) << k;
  }
  EXPECT_EQ(pacer.Reanchors(), 0);
  // 4205 periods after the first: a virtual minute to within a frame.
  EXPECT_NEAR(double(Retrace(4206) - Retrace(1)) / 1e9, 60.0, 0.015);
}

TEST(Pacing, FarBehindMovesTheAnchorToThePresent) {
  Pacer pacer;
  const Pacer::Clock::time_point start{std::chrono::seconds(5)};
  pacer.Anchor(start, 0);
  // The host stood still for two seconds: the next retrace is due now, not two seconds ago,
  // and the ones after it follow from there.
  auto now = start + std::chrono::seconds(2);
  EXPECT_EQ(pacer.Due(now, Retrace(1)), now);
  EXPECT_EQ(pacer.Reanchors(), 1);
  EXPECT_EQ(pacer.Due(now, Retrace(2)), now + nanoseconds(Retrace(2) - Retrace(1)));
  // Just within the limit: caught up, not re-anchored.
  auto late = now + nanoseconds(Retrace(3) - Retrace(1)) + Pacer::kMaxLate;
  EXPECT_EQ(pacer.Due(late, Retrace(3)), now + nanoseconds(Retrace(3) - Retrace(1)));
  EXPECT_EQ(pacer.Reanchors(), 1);
}

TEST(Pacing, APauseDelaysEveryLaterRetraceByItsLengthAlone) {
  Pacer pacer;
  const Pacer::Clock::time_point start{std::chrono::seconds(5)};
  pacer.Anchor(start, Retrace(1));
  const auto due10 = pacer.Due(start, Retrace(10));
  // Stopped at retrace 10 for three seconds, far longer than the lateness that re-anchors.
  pacer.Stop(due10);
  const auto resumed = due10 + std::chrono::seconds(3);
  pacer.Go(resumed);
  EXPECT_EQ(pacer.Due(resumed, Retrace(10)), resumed);
  EXPECT_EQ(pacer.Due(resumed, Retrace(11)), resumed + nanoseconds(Retrace(11) - Retrace(10)));
  EXPECT_EQ(pacer.Reanchors(), 0);
}

}  // namespace

namespace {

using std::chrono::microseconds;

TEST(PresentationBeat, ShowsAtMostOnePictureARefreshOnASteadyBeat) {
  host::PresentationBeat beat;
  const auto t0 = host::PresentationBeat::Clock::time_point{} + std::chrono::seconds(10);
  EXPECT_TRUE(beat.Due(t0));  // no period known: no limit
  EXPECT_TRUE(beat.Due(t0));
  const microseconds period(16667);  // 60 Hz
  beat.SetPeriod(period);
  // Pictures of a 70 Hz timeline: one waits whenever it comes before the beat, and the
  // beat stays put instead of following the pictures.
  const microseconds frame(14268);
  std::vector<host::PresentationBeat::Clock::time_point> times;
  for (int i = 0; i < 70; ++i) {
    auto now = t0 + i * frame;
    if (!beat.Due(now)) {
      now = beat.Next();
      ASSERT_TRUE(beat.Due(now)) << i;
    }
    times.push_back(now);
  }
  for (size_t i = 2; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], period) << i;
  EXPECT_EQ(times.back() - times[1], 68 * period);
  // After a pause the beat starts again from the first picture.
  auto later = times.back() + std::chrono::seconds(1);
  EXPECT_TRUE(beat.Due(later));
  EXPECT_FALSE(beat.Due(later + period - microseconds(1)));
  EXPECT_TRUE(beat.Due(later + period));
}

}  // namespace
