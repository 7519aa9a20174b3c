#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/pacing.h"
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

namespace {

using host::PresentationLead;
using std::chrono::microseconds;

struct Arrivals {
  double sd = 0;        // of the intervals between arrivals, ms
  double meanLate = 0;  // of arrival after due, ms
};

// Frames every 14.268 ms onto a display whose hand-over takes 150 us plus 0.9 us a row and
// a little noise, drawn 200 us plus 0.5 us a row after they are due; a fifth change nothing.
Arrivals Simulate(bool paced, PresentationLead& lead, int frames, double slower = 1) {
  const auto t0 = PresentationLead::Clock::time_point{} + std::chrono::seconds(10);
  uint32_t seed = 12345;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return int64_t(seed >> 16) % 101 - 50;  // -50..50 us
  };
  std::vector<double> arrivals, late;
  for (int k = 0; k < frames; ++k) {
    const auto due = t0 + microseconds(int64_t(k) * 14268);
    const int rows = k % 5 == 0 ? 0 : (k * 7919) % 961;
    const auto ready = due + microseconds(200 + rows / 2 + noise() / 2);
    const auto start = paced ? lead.Start(due, ready, rows) : ready;
    EXPECT_GE(start, ready);
    auto end = start;
    if (rows > 0) {
      end += microseconds(int64_t((150 + 0.9 * rows) * slower) + noise());
      if (paced) lead.Learn(due, ready, rows, start, end);
    }
    if (k >= frames / 4) {  // once it has learnt
      arrivals.push_back(double((end - t0).count()) / 1e6);
      late.push_back(double((end - due).count()) / 1e6);
    }
  }
  Arrivals a;
  double sum = 0, squares = 0;
  for (size_t i = 1; i < arrivals.size(); ++i) {
    double d = arrivals[i] - arrivals[i - 1];
    sum += d, squares += d * d;
  }
  double n = double(arrivals.size() - 1), mean = sum / n;
  a.sd = std::sqrt(squares / n - mean * mean);
  for (double l : late) a.meanLate += l / double(late.size());
  return a;
}

TEST(PresentationLead, HandsPicturesOverEvenlyWhateverTheirSize) {
  PresentationLead unused, lead;
  const Arrivals asap = Simulate(false, unused, 2000), paced = Simulate(true, lead, 2000);
  // Handed over as soon as drawn, the arrivals follow the sizes: about 0.5 ms of spread.
  EXPECT_GT(asap.sd, 0.4);
  // One lead after due: what is left is the noise.
  EXPECT_LT(paced.sd, 0.1);
  // The lead covers the largest pictures (200 + 480 + 150 + 864 us and noise) and little more.
  EXPECT_GT(lead.Lead(), microseconds(1650));
  EXPECT_LT(lead.Lead(), microseconds(1900));
  EXPECT_LT(paced.meanLate, 1.95);
  // The hand-over's time, learnt from what it took.
  EXPECT_NEAR(double(lead.Foreseen(500).count()) / 1e3, 600, 15);
  EXPECT_EQ(lead.Foreseen(0).count(), 0);
}

TEST(PresentationLead, FollowsASlowerDisplayAndComesBackWithinLimits) {
  PresentationLead lead;
  Simulate(true, lead, 1000);
  const auto fast = lead.Lead();
  // Twice as slow: the lead grows to match, and the pictures stay evenly spaced.
  const Arrivals slow = Simulate(true, lead, 1000, 2);
  EXPECT_GT(lead.Lead(), fast + microseconds(900));
  EXPECT_LT(slow.sd, 0.15);
  // Back to fast: the lead falls back within two seconds of pictures.
  Simulate(true, lead, 1000);
  EXPECT_LT(lead.Lead(), fast + microseconds(100));
  // A machine far behind: its pictures go at once and the lead stops at its limit.
  const auto t0 = PresentationLead::Clock::time_point{} + std::chrono::seconds(100);
  for (int k = 0; k < 300; ++k) {
    const auto due = t0 + microseconds(k * 14268), ready = due + std::chrono::milliseconds(20);
    ASSERT_EQ(lead.Start(due, ready, 480), ready);
    lead.Learn(due, ready, 480, ready, ready + microseconds(500));
  }
  EXPECT_EQ(lead.Lead(), PresentationLead::kMaxLead);
}

}  // namespace
