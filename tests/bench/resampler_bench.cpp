#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "host/sound/sound.h"

namespace {

// A player tick of a stereo tone through the real-time sound's resampler, the card's rate
// to the device's times the drift correction: what the machine's thread pays each tick.
void Resample(benchmark::State& state, int inRate, int outRate, double correction) {
  const size_t tick = 630;  // frames of a player tick at 44.1 kHz (70 Hz)
  std::vector<int16_t> in(2 * tick);
  for (size_t i = 0; i < tick; ++i) {
    in[2 * i] =
        int16_t(std::lround(12000 * std::sin(2 * std::numbers::pi * 1000 * double(i) / inRate)));
    in[2 * i + 1] = int16_t(-in[2 * i]);
  }
  host::Resampler resampler(2, inRate, outRate);
  resampler.SetCorrection(correction);
  std::vector<int16_t> out;
  out.reserve(4 * tick);
  for (auto _ : state) {
    out.clear();
    resampler.Process(in, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tick));
}

// The common case: the device runs at the card's rate and the drift is within its dead band.
void BM_ResampleTickOneToOne(benchmark::State& state) { Resample(state, 44100, 44100, 1); }
BENCHMARK(BM_ResampleTickOneToOne)->Unit(benchmark::kMicrosecond);

// The drift correction engaged.
void BM_ResampleTickCorrected(benchmark::State& state) { Resample(state, 44100, 44100, 1.003); }
BENCHMARK(BM_ResampleTickCorrected)->Unit(benchmark::kMicrosecond);

// The device at another rate than the card's.
void BM_ResampleTickToOtherRate(benchmark::State& state) { Resample(state, 44100, 48000, 1); }
BENCHMARK(BM_ResampleTickToOtherRate)->Unit(benchmark::kMicrosecond);

}  // namespace
