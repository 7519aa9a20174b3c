// The real-time sound's resampler: the card's rate to the device's, with the small
// changes of rate that absorb the drift between the virtual clock and the device.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "host/sound/sound.h"
#include "testkit/signal_to_error.h"

namespace {

using testkit::SignalToError;

TEST(Resampler, TonesComeThroughCleanAcrossTheBand) {
  struct Case {
    double f;
    int inRate, outRate;
    double correction;
  };
  // The cards' rates to common devices' rates, and to their own with a drift correction.
  const Case cases[] = {
      {1000, 44100, 44100, 1.003},  {10000, 44100, 44100, 1.003}, {15000, 44100, 44100, 0.997},
      {15000, 44100, 48000, 1.002}, {8000, 22222, 48000, 1.0},    {9000, 21739, 44100, 0.996},
  };
  for (const Case& c : cases) {
    double snr = SignalToError(c.f, c.inRate, c.outRate, c.correction);
    RecordProperty(std::to_string(int(c.f)) + "Hz_" + std::to_string(c.outRate),
                   std::to_string(snr));
    // 16 bits hold about 89 dB at this level; a resampler that only interpolates keeps
    // 20 dB at 10 kHz.
    EXPECT_GT(snr, 80) << c.f << " Hz, " << c.inRate << " to " << c.outRate << " x" << c.correction;
  }
}

TEST(Resampler, MakesAsManyFramesAsTheRatioSays) {
  host::Resampler resampler(2, 22222, 48000);
  std::vector<int16_t> in(2 * 22222, 100), out;
  for (size_t at = 0; at < in.size(); at += 2 * 444)
    resampler.Process(std::span(in).subspan(at, std::min<size_t>(2 * 444, in.size() - at)), out);
  EXPECT_EQ(out.size() % 2, 0u);
  EXPECT_NEAR(double(out.size()) / 2, 48000, 100);  // less what the filter holds back
  resampler.SetCorrection(1.005);
  out.clear();
  for (size_t at = 0; at < in.size(); at += 2 * 444)
    resampler.Process(std::span(in).subspan(at, std::min<size_t>(2 * 444, in.size() - at)), out);
  EXPECT_NEAR(double(out.size()) / 2, 48000 * 1.005, 8);
  // Corrections beyond a tenth are not followed.
  resampler.SetCorrection(2);
  EXPECT_NEAR(resampler.Correction(), 1.1, 1e-4);
}

// The drift correction moves in small steps many times a second, up and down: every step
// is followed, and the state stays sound however long it goes on.
TEST(Resampler, FollowsEveryStepOfALongDrift) {
  struct Case {
    int inRate, outRate;
  };
  for (const Case& c : {Case{44100, 44100}, Case{44100, 48000}, Case{22222, 48000}}) {
    host::Resampler resampler(2, c.inRate, c.outRate);
    const size_t tick = size_t(c.inRate / 50);
    std::vector<int16_t> in(2 * tick, 100), out;
    double owed = 0;
    for (int block = 0; block < 1500; ++block) {
      // A walk between -0.5 % and +0.5 % in steps of ten millionths and more.
      const double correction = 1 + 0.005 * std::sin(block * 0.37) * std::cos(block * 0.051);
      resampler.SetCorrection(correction);
      owed += double(tick) * c.outRate / c.inRate * resampler.Correction();
      resampler.Process(in, out);
    }
    // The filter holds back some sixty input frames; a step not followed costs thousands.
    EXPECT_NEAR(double(out.size()) / 2, owed, 64.0 * c.outRate / c.inRate + 16)
        << c.inRate << " to " << c.outRate;
  }
}

// The largest third difference of one channel of interleaved frames from frame from on, and
// the frame where it is.
std::pair<double, size_t> WorstStep(const std::vector<int16_t>& out, size_t channels,
                                    size_t channel, size_t from) {
  auto at = [&](size_t i) { return double(out[i * channels + channel]); };
  double worst = 0;
  size_t where = 0;
  for (size_t i = std::max<size_t>(from, 3); i < out.size() / channels; ++i) {
    const double step = at(i) - 3 * at(i - 1) + 3 * at(i - 2) - at(i - 3);
    if (std::abs(step) > worst) worst = std::abs(step), where = i;
  }
  return {worst, where};
}

// Third differences of a 200 Hz tone at full level stay under this but for a step.
constexpr double kNoStep = 20;

// The drift correction engages and lets go again and again; a tone comes through every
// change of rate without a step. The third difference of a 200 Hz tone is below a unit,
// the sampling noise's stays under ten, and a shift of a tenth of an input frame at a
// change would leave over a hundred.
TEST(Resampler, ChangesOfRateLeaveNoStep) {
  struct Case {
    int inRate, outRate;
  };
  for (const Case& c : {Case{44100, 44100}, Case{22222, 22222}, Case{44100, 48000}}) {
    host::Resampler resampler(1, c.inRate, c.outRate);
    const size_t tick = size_t(c.inRate / 50);
    std::vector<int16_t> in(tick), out;
    // Off and back, both ways, then corrections the way the control moves them.
    const double corrections[] = {1.003, 1, 0.997, 1, 1.00137, 1, 0.99871, 0.9993, 1, 1.0002, 1};
    size_t at = 0;
    for (double correction : corrections) {
      resampler.SetCorrection(correction);
      // Long enough for the return to the rates' own ratio to take effect.
      for (int block = 0; block < 100; ++block, at += tick) {
        for (size_t i = 0; i < tick; ++i) {
          in[i] = int16_t(std::lround(
              16000 * std::sin(2 * std::numbers::pi * 200 * double(at + i) / c.inRate)));
        }
        resampler.Process(in, out);
      }
    }
    EXPECT_EQ(resampler.Correction(), 1.0) << c.inRate << " to " << c.outRate;
    // After the filter's run-in from silence.
    const auto [worst, where] = WorstStep(out, 1, 0, tick);
    EXPECT_LT(worst, kNoStep) << c.inRate << " to " << c.outRate << " at output frame " << where;
  }
}

// At the card's own rate with no correction the input comes out as it went in, at once and
// whole, in blocks of any size; a correction asked for and withdrawn before it took effect
// (within the filter's reach of the input given out) changes nothing either.
TEST(Resampler, PassesTheInputThroughAtItsOwnRate) {
  struct Case {
    const char* name;
    int channels;
    size_t flickAt;      // the input frame where a correction is asked for, and withdrawn after
    size_t flickFrames;  //   this many frames in blocks of 7; none if 0
  };
  const Case cases[] = {
      {"mono", 1, 0, 0},
      {"stereo", 2, 0, 0},
      {"withdrawn at the start", 2, 10, 30},
      {"withdrawn in small blocks", 2, 5000, 21},
  };
  const size_t sizes[] = {1, 3, 630, 0, 7, 881, 2, 129};
  for (const Case& c : cases) {
    const auto channels = size_t(c.channels);
    host::Resampler resampler(c.channels, 44100, 44100);
    std::vector<int16_t> in(channels * 20000), out;
    for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(i * 7919 % 65536 - 32768);
    size_t at = 0;
    auto feed = [&](size_t frames) {
      frames = std::min(frames, in.size() / channels - at);
      resampler.Process(std::span(in).subspan(channels * at, channels * frames), out);
      at += frames;
    };
    for (size_t b = 0; at < in.size() / channels; ++b) {
      const size_t frames = sizes[b % std::size(sizes)];
      if (c.flickFrames > 0 && at <= c.flickAt && at + frames > c.flickAt) {
        feed(c.flickAt - at);
        resampler.SetCorrection(1.003);
        for (size_t done = 0; done < c.flickFrames; done += 7)
          feed(std::min<size_t>(7, c.flickFrames - done));
        EXPECT_EQ(resampler.Correction(), 1.0) << c.name;  // not followed yet
        resampler.SetCorrection(1);
        continue;  // what speex caught up with comes out with the next block
      }
      feed(frames);
      ASSERT_EQ(out.size(), channels * at) << c.name << ", after input frame " << at;
    }
    EXPECT_TRUE(out == in) << c.name;
  }
}

// A long tone through the corrections the drift control applies, engaged from the copy at the
// card's own rate and let go back to it, in blocks of a player tick and smaller: speex picks
// up from the copy and the copy from speex with no step, no frame lost or repeated, as many
// frames as the ratios say, and wherever it copies the output is the input, shifted by what
// the corrections added.
TEST(Resampler, SwitchesBetweenCopyAndCorrectionsSampleForSample) {
  struct Step {
    double correction;
    int blocks;
    size_t frames;  // per block
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // A copy of 200 blocks of a tick is long enough for the return to the rates' own ratio.
  const Case cases[] = {
      {"up and down",
       {{1, 200, 630}, {1.003, 200, 630}, {1, 200, 630}, {0.997, 200, 630}, {1, 200, 630}}},
      {"from the stream's start",
       {{1, 1, 10}, {1.003, 3, 630}, {1, 200, 630}, {0.997, 1, 20}, {1, 200, 630}}},
      {"changed while speex catches up",
       {{1, 50, 630}, {0.997, 3, 7}, {1.002, 2, 5}, {0.999, 40, 630}, {1, 200, 630}}},
      {"withdrawn while speex catches up",
       {{1, 50, 630},
        {1.003, 2, 9},
        {1, 200, 630},
        {0.998, 20, 630},
        {1.0031, 3, 630},
        {1, 200, 630}}},
  };
  const int rate = 44100;
  for (const Case& c : cases) {
    size_t total = 0;
    for (const Step& step : c.steps) total += size_t(step.blocks) * step.frames;
    // 200 Hz on the left, whose third difference shows a step, and 10 kHz on the right,
    // faded in over 50 ms so that the start is smooth.
    std::vector<int16_t> in(2 * total), out;
    for (size_t i = 0; i < total; ++i) {
      const double t = double(i) / rate,
                   level = 16000 * (t < 0.05 ? (1 - std::cos(20 * std::numbers::pi * t)) / 2 : 1);
      in[2 * i] = int16_t(std::lround(level * std::sin(2 * std::numbers::pi * 200 * t)));
      in[2 * i + 1] =
          int16_t(std::lround(0.75 * level * std::sin(2 * std::numbers::pi * 10000 * t)));
    }
    host::Resampler resampler(2, rate, rate);
    size_t at = 0;
    // Output frames owed by the ratios followed, the ratio read before and after each block.
    double least = 0, most = 0;
    for (const Step& step : c.steps) {
      resampler.SetCorrection(step.correction);
      for (int b = 0; b < step.blocks; ++b) {
        const size_t outAt = out.size() / 2;
        const double before = resampler.Correction();
        resampler.Process(std::span(in).subspan(2 * at, 2 * step.frames), out);
        const double after = resampler.Correction();
        at += step.frames;
        least += double(step.frames) * std::min(before, after);
        most += double(step.frames) * std::max(before, after);
        // The last quarter of a long copy: the input itself, shifted by what was added.
        if (step.correction == 1 && b >= step.blocks * 3 / 4) {
          const auto shift = ptrdiff_t(out.size() / 2) - ptrdiff_t(at);
          for (size_t i = outAt; i < out.size() / 2; ++i) {
            const auto from = size_t(ptrdiff_t(i) - shift);
            ASSERT_TRUE(out[2 * i] == in[2 * from] && out[2 * i + 1] == in[2 * from + 1])
                << c.name << ": output frame " << i << " is not input frame " << from;
          }
        }
      }
    }
    EXPECT_EQ(resampler.Correction(), 1.0) << c.name;
    const double made = double(out.size()) / 2;
    EXPECT_GE(made, least - 1) << c.name;
    EXPECT_LE(made, most + 1) << c.name;
    const auto [worst, where] = WorstStep(out, 2, 0, 0);
    EXPECT_LT(worst, kNoStep) << c.name << ": at output frame " << where;
  }
}

}  // namespace
