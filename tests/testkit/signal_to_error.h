#pragma once
// How cleanly the real-time sound's resampler passes a tone: the native tests and the
// page's own check (tests/web) measure it alike.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "host/sound/sound.h"

namespace testkit {

// Signal to error of a tone of f Hz (at inRate, stereo, the right channel inverted) after
// the resampler, in blocks of a player tick, the correction moving as the drift
// correction moves it: the error is what remains after the best-fitting sine at the
// frequency expected, over the middle half.
inline double SignalToError(double f, int inRate, int outRate, double correction) {
  host::Resampler resampler(2, inRate, outRate);
  const int frames = inRate;  // a second
  std::vector<int16_t> in(2 * size_t(frames));
  for (int i = 0; i < frames; ++i) {
    auto v = int16_t(std::lround(16000 * std::sin(2 * std::numbers::pi * f * i / inRate)));
    in[2 * size_t(i)] = v;
    in[2 * size_t(i) + 1] = int16_t(-v);
  }
  std::vector<int16_t> out;
  const size_t tick = size_t(inRate / 50);
  std::vector<double> step;  // output frames per input frame, block by block
  for (size_t at = 0; at < size_t(frames); at += tick) {
    // Half the blocks at the correction asked for, then back to none.
    resampler.SetCorrection(at < size_t(frames) / 2 ? correction : 1.0);
    step.push_back(double(outRate) / inRate * resampler.Correction());
    resampler.Process(std::span(in).subspan(2 * at, 2 * std::min(tick, size_t(frames) - at)), out);
  }
  // Where each output frame lies in the input, from the steps taken.
  std::vector<double> phase;
  double made = 0;  // output frames owed by the blocks so far
  for (size_t b = 0; b < step.size(); ++b) {
    const size_t n = std::min(tick, size_t(frames) - b * tick);
    const double start = made;
    made += double(n) * step[b];
    while (double(phase.size()) < made)
      phase.push_back(double(b * tick) + (double(phase.size()) - start) / step[b]);
  }
  const size_t count = std::min(out.size() / 2, phase.size());
  double sig = 0, err = 0;
  for (int channel = 0; channel < 2; ++channel) {
    // Least squares a sin + b cos, over the middle half of each half (away from the edges
    // and from the change of rate).
    for (size_t half = 0; half < 2; ++half) {
      const size_t from = count * (4 * half + 1) / 8, to = count * (4 * half + 3) / 8;
      double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
      auto at = [&](size_t i) { return double(out[2 * i + size_t(channel)]); };
      for (size_t i = from; i < to; ++i) {
        const double w = 2 * std::numbers::pi * f * phase[i] / inRate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s, sc += s * c, cc += c * c, ys += at(i) * s, yc += at(i) * c;
      }
      const double det = ss * cc - sc * sc;
      const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
      for (size_t i = from; i < to; ++i) {
        const double w = 2 * std::numbers::pi * f * phase[i] / inRate;
        const double model = a * std::sin(w) + b * std::cos(w);
        sig += model * model;
        err += (at(i) - model) * (at(i) - model);
      }
    }
  }
  return 10 * std::log10(sig / err);
}

}  // namespace testkit
