// The real-time sound's buffer: the ring the device plays from, and the drift control
// run against simulated device clocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/sound/sound.h"
#include "pc/host.h"

namespace {

using host::DriftControl;
using host::SoundRing;

// A counting sequence goes in and comes out in order, in pieces of every size, wherever
// the ring's end falls.
TEST(SoundRing, KeepsOrderAcrossTheEnd) {
  for (size_t channels : {size_t(1), size_t(2)}) {
    for (size_t offset : {size_t(0), size_t(2), SoundRing::kSamples - 6, SoundRing::kSamples - 2,
                          SoundRing::kSamples / 2}) {
      auto ring = std::make_unique<SoundRing>();
      ring->Reset(channels);
      ring->SetPrime(0);
      // Moves the start to offset.
      std::vector<int16_t> scratch(offset);
      ring->Push(scratch);
      ring->Pull(scratch);
      int16_t next = 1, expected = 1;
      for (size_t frames : {size_t(1), size_t(3), size_t(7), size_t(1000), size_t(5)}) {
        std::vector<int16_t> in(frames * channels * 2), out(frames * channels);
        for (int16_t& v : in) v = next++;
        ring->Push(in);
        ring->Pull(out);
        for (int16_t v : out) ASSERT_EQ(v, expected++) << channels << " channels, at " << offset;
      }
      std::vector<int16_t> rest(ring->Frames() * channels);
      ring->Pull(rest);
      for (int16_t v : rest) ASSERT_EQ(v, expected++) << channels << " channels, at " << offset;
      EXPECT_EQ(expected, next);
      EXPECT_EQ(ring->Underruns(), 0);
    }
  }
}

TEST(SoundRing, KeepsWholeFramesAndDropsTheOldest) {
  auto ring = std::make_unique<SoundRing>();
  ring->Reset(2);
  std::vector<int16_t> many(SoundRing::kSamples + 3, 7);
  ring->Push(many);
  EXPECT_EQ(ring->Frames(), SoundRing::kSamples / 2);  // full: the rest is dropped
  ring->Reset(2);
  const std::vector<int16_t> ragged = {1, 2, 3, 4, 5};
  ring->Push(ragged);
  EXPECT_EQ(ring->Frames(), 2u);
  ring->Drop(1);
  ring->SetPrime(1);
  std::vector<int16_t> out(2);
  ring->Pull(out);
  EXPECT_EQ(out, (std::vector<int16_t>{3, 4}));
  ring->Drop(5);  // more than there is
  EXPECT_EQ(ring->Frames(), 0u);
}

// Silence until the cushion is there; running dry counts once and waits for it again.
TEST(SoundRing, PrimesAndCountsUnderruns) {
  auto ring = std::make_unique<SoundRing>();
  ring->Reset(1);
  ring->SetPrime(4);
  const std::vector<int16_t> three = {1, 2, 3}, one = {4};
  std::vector<int16_t> out(2);
  ring->Push(three);
  ring->Pull(out);
  EXPECT_EQ(out, (std::vector<int16_t>{0, 0}));
  EXPECT_TRUE(ring->Priming());
  ring->Push(one);
  ring->Pull(out);
  EXPECT_EQ(out, (std::vector<int16_t>{1, 2}));
  EXPECT_FALSE(ring->Priming());
  out.assign(3, -1);
  ring->Pull(out);
  EXPECT_EQ(out, (std::vector<int16_t>{3, 4, 0}));
  EXPECT_EQ(ring->Underruns(), 1);
  EXPECT_TRUE(ring->Priming());
  ring->Push(three);
  ring->Pull(out);
  EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 0}));
  EXPECT_EQ(ring->Underruns(), 1);
  ring->Reset(1);
  EXPECT_EQ(ring->Underruns(), 1);  // counted over the whole run
}

// The show's sound as the window plays it: the card's ticks (50 a second) come in bursts
// at the machine's wake-ups (one a retrace, a little late, now and then a third late),
// resampled by the correction the control asked for. A device that pulls takes a period
// at a time from the ring at its own clock's pace. A sound server written to directly is
// handed what it asks for from the ring at each wake-up (and the cushion as it starts),
// and its device takes a quarter period at a time from what it holds.
enum class Feeding { kPulls, kHanded };

struct Device {
  const char* name;
  double fast = 0;                    // how much faster than its rate the device plays
  double stallFrom = 0, stallTo = 0;  // the device takes nothing (seconds)
  double hangFrom = 0, hangTo = 0;    // the machine's thread delivers nothing
  // Every five seconds the device takes this much less for half a second, then as much
  // more: a sound server whose thread came late.
  double wobble = 0;
};

struct Figures {
  int underruns = 0;
  int changes = 0;   // of the correction, from exactly 1 to not or back
  int cuts = 0;      // times frames were dropped
  double exact = 0;  // the share of blocks after the start whose correction was exactly 1
  double lowest = std::numeric_limits<double>::max(), highest = 0;  // the smoothed buffer
  double meanCorrection = 0;                                        // over the last third
  double settledAfterStall = 0;  // seconds after the stall or hang until the buffer stayed near
};

constexpr int kRate = 44100;
constexpr size_t kChannels = 2, kPeriod = 256, kTick = kRate / 50;
// A server's buffer and its requests, as the window asks for them.
constexpr size_t kServerPeriod = 1024, kRequest = kServerPeriod / 4;
constexpr double kSeconds = 120, kStart = 10;

// What a server written to holds, as its client sees it.
struct Server {
  size_t capacity = 0;
  size_t held = 0;  // frames still to play
  bool playing = false;
  bool ranDry = false;  // since the client's last visit
  // What the client may write: the requests sent so far.
  size_t Room() const { return capacity - held; }
  size_t Queued() const { return capacity - Room(); }
  // The client reads the news: having run dry, the server waits for a new cushion.
  void Update(SoundRing& ring) {
    if (ranDry) ring.Restart();
    ranDry = false;
  }
  // The client writes as much of the ring as asked for.
  void Hand(SoundRing& ring) {
    std::vector<int16_t> out(std::min(Room(), ring.Frames()) * kChannels);
    held += ring.Take(out);
    if (held >= capacity - kRequest) playing = true;
  }
  // Its device takes a request's worth.
  void Play() {
    if (!playing) return;
    if (held < kRequest) {
      playing = false;
      ranDry = true;
    }
    held -= std::min(held, kRequest);
  }
};

Figures Simulate(const Device& device, Feeding feeding) {
  const double retrace = 1 / pc::kRetracesPerSecond;
  const size_t frame = size_t(std::floor(kRate * retrace));
  const bool handed = feeding == Feeding::kHanded;
  const double target = handed ? double(kServerPeriod + 2 * frame) : double(frame) * 1.5;
  auto ring = std::make_unique<SoundRing>();
  ring->Reset(kChannels);
  ring->SetPrime(size_t(target));
  DriftControl control(target, kRate);
  Server server{kServerPeriod + frame};
  std::mt19937 random(1);
  auto uniform = [&] { return double(random()) / double(std::mt19937::max()); };

  Figures f;
  double correction = 1, owed = 0, corrected = 0;
  int blocks = 0, exact = 0, late = 0;
  double previous = 1;
  const size_t take = handed ? kRequest : kPeriod;
  const double pullEvery = double(take) / (kRate * (1 + device.fast));
  double pullAt = pullEvery, lastAway = 0;
  const double stallEnd = std::max(device.stallTo, device.hangTo);
  std::vector<int16_t> period(kPeriod * kChannels), block;
  size_t ticks = 0;
  for (int wake = 0;; ++wake) {
    double wakeAt = wake * retrace + 0.001 * uniform();
    if (uniform() < 0.01) wakeAt += retrace / 3;
    if (wakeAt >= kSeconds) break;
    while (pullAt < wakeAt) {
      if (pullAt < device.stallFrom || pullAt >= device.stallTo) {
        if (handed) {
          server.Play();
        } else {
          ring->Pull(period);
        }
      }
      const double phase = std::fmod(pullAt, 5);
      pullAt += pullEvery / (phase < 0.5 ? 1 - device.wobble : phase < 1 ? 1 + device.wobble : 1);
    }
    if (wakeAt >= device.hangFrom && wakeAt < device.hangTo) continue;
    if (handed) {
      server.Update(*ring);
      server.Hand(*ring);
    }
    // Every tick that starts before the end of this retrace, as the virtual clock runs ahead.
    for (; double(ticks * kTick) / kRate < (wake + 1) * retrace; ++ticks) {
      owed += double(kTick) * correction;
      const auto frames = size_t(owed);
      owed -= double(frames);
      block.assign(frames * kChannels, 100);
      const size_t before = ring->Frames();
      const bool starting = ring->Priming();
      correction = control.Feed(*ring, block, handed ? server.Queued() : 0);
      if (ring->Frames() < before + frames && before > 0) ++f.cuts;
      if (handed && starting) server.Hand(*ring);
      if (wakeAt < kStart) continue;
      ++blocks;
      if ((correction == 1) != (previous == 1)) ++f.changes;
      previous = correction;
      exact += correction == 1;
      f.lowest = std::min(f.lowest, control.Average());
      f.highest = std::max(f.highest, control.Average());
      if (wakeAt > kSeconds * 2 / 3) corrected += correction, ++late;
      if (std::abs(control.Average() - target) > target / 4) lastAway = wakeAt;
    }
  }
  f.underruns = ring->Underruns();
  f.exact = double(exact) / blocks;
  f.meanCorrection = corrected / late;
  f.settledAfterStall = std::max(0.0, lastAway - stallEnd);
  return f;
}

TEST(DriftControl, HoldsTheBufferAgainstTheDevicesClock) {
  const double frame = std::floor(kRate / pc::kRetracesPerSecond);
  struct Case {
    Device device;
    double exact;  // at least this share of blocks exactly at the rates' own ratio
    int changes = 10;
    // The same, for a server written to, where it differs: its deeper cushion takes longer
    // to shed what is left above it once a hang's backlog has been cut.
    double exactHanded = -1;
  };
  const Case cases[] = {
      {{"accurate"}, 0.99},
      {{"100 ppm fast", 100e-6}, 0.8},
      {{"100 ppm slow", -100e-6}, 0.8},
      {{"0.1 % fast", 0.001}, 0},
      {{"0.3 % fast", 0.003}, 0},
      {{"0.3 % slow", -0.003}, 0},
      {{"0.45 % slow", -0.0045}, 0},
      {{"stalls 80 ms", 0, 30.005, 30.085}, 0.9},
      {{"stalls 100 ms", 0, 30, 30.1}, 0.9},
      {{"stalls 300 ms", 0, 30, 30.3}, 0.9},
      {{"machine hangs 200 ms", 0, 0, 0, 30, 30.2}, 0.9, 10, 0.85},
      // Each time the buffer strays beyond the band and comes back: the correction goes with
      // it, and nothing is cut.
      {{"a server that takes 5 % less now and then", 0, 0, 0, 0, 0, 0.05}, 0, 50},
  };
  for (const Feeding feeding : {Feeding::kPulls, Feeding::kHanded}) {
    const bool handed = feeding == Feeding::kHanded;
    const double target = handed ? double(kServerPeriod) + 2 * frame : frame * 1.5;
    for (const Case& c : cases) {
      const Figures f = Simulate(c.device, feeding);
      const std::string name = std::string(c.device.name) + (handed ? ", handed" : ", pulls");
      // One underrun where the machine's thread stood still, none otherwise.
      EXPECT_EQ(f.underruns, c.device.hangTo > 0 ? 1 : 0) << name;
      // Nothing is cut but what a stall or a hang left.
      if (c.device.stallTo + c.device.hangTo == 0) {
        EXPECT_EQ(f.cuts, 0) << name;
      }
      EXPECT_GE(f.exact, handed && c.exactHanded >= 0 ? c.exactHanded : c.exact) << name;
      // Bounded near the target; after a stall, back near it within seconds (what a stall
      // leaves below the cut's threshold is taken up by the correction, at most 0.5 %).
      EXPECT_GT(f.lowest, target * 0.75) << name;
      if (c.device.stallTo + c.device.hangTo > 0) {
        EXPECT_LT(f.settledAfterStall, 8) << name;
      } else {
        // (a device near the correction's limit strays furthest)
        EXPECT_LT(f.highest, target * 1.6) << name;
      }
      // Engaged and let go at most every twenty seconds: a correction that comes and goes
      // every few seconds is heard as a wavering pitch.
      EXPECT_LE(f.changes, c.changes) << name;
      // Where the clocks disagree the correction settles on their ratio.
      EXPECT_NEAR(f.meanCorrection, 1 + c.device.fast, 2e-4) << name;
    }
  }
}

}  // namespace
