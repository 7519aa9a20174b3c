#include "host/sound/sound.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace host {

namespace {

// x with x * a = 1 modulo m, for a and m coprime.
uint64_t Inverse(uint64_t a, uint64_t m) {
  int64_t r0 = int64_t(m), r1 = int64_t(a % m), t0 = 0, t1 = 1;
  while (r1 != 0) {
    const int64_t q = r0 / r1;
    r0 = std::exchange(r1, r0 - q * r1);
    t0 = std::exchange(t1, t0 - q * t1);
  }
  return uint64_t(t0 < 0 ? t0 + int64_t(m) : t0);
}

}  // namespace

// speex keeps where the next output frame falls between two input frames as a fraction
// phase / den (den from the ratio in per out, num / den in lowest terms); each output frame
// adds num % den, carrying a whole frame at den. A new ratio takes phase * new den / old
// den, rounded down: a shift of up to one input frame, which is a click, wherever that does
// not come out whole. The phase is followed here to avoid that.
//
// At the rates' own ratio when they are equal the output is the input itself: it is copied
// and speex is left idle. speex holds back half its filter of input, output frame n falling
// on input frame n (skip_zeros), so the frames are counted: position is the input frame its
// next output falls on, consumed the input taken in; the last frames taken are kept, for
// what speex still holds when the copy begins and to prime it when the copy ends.
struct Resampler::State {
  SpeexResamplerState* speex = nullptr;
  size_t channels = 0;
  spx_uint32_t num = 0, den = 1;  // the ratio followed
  uint64_t phase = 0, position = 0, consumed = 0;
  // A ratio waiting for the phase to come out whole in it, and the output frames until then;
  // or waiting for speex to reach the input given out already, the outputs dropped until then.
  spx_uint32_t nextNum = 0, nextDen = 0;
  double nextCorrection = 1;
  uint64_t outputsLeft = 0, dropsLeft = 0;
  bool copying = false;
  uint64_t given = 0;            // while copying, the input frame given out next
  std::vector<int16_t> history;  // the last input frames, up to historyFrames
  size_t historyFrames = 0;

  void Follow(spx_uint32_t newNum, spx_uint32_t newDen, int inRate, int outRate) {
    phase = phase * newDen / den;
    num = newNum, den = newDen;
    outputsLeft = 0;
    speex_resampler_set_rate_frac(speex, num, den, spx_uint32_t(inRate), spx_uint32_t(outRate));
  }
  // Follows the ratio that waited (for the phase, or for speex to catch up with the copy);
  // returns its correction.
  double TakeNext(int inRate, int outRate) {
    Follow(nextNum, nextDen, inRate, outRate);
    return nextCorrection;
  }
  // Counts output frames made by speex.
  void Advance(uint64_t frames) {
    const uint64_t carried = phase + frames * (num % den);
    position += frames * (num / den) + carried / den;
    phase = carried % den;
  }
  // The copy takes over from speex with what speex still holds: input from position on.
  void StartCopy() {
    copying = true;
    given = position + dropsLeft;
    outputsLeft = dropsLeft = 0;
  }
  // speex takes over from the copy, emptied and fed the last frames given out, its outputs
  // for them dropped: its next output is the next input frame in order, after which the
  // ratio asked for applies.
  void StopCopy(spx_uint32_t newNum, spx_uint32_t newDen, double correction) {
    copying = false;
    nextNum = newNum, nextDen = newDen, nextCorrection = correction;
    speex_resampler_reset_mem(speex);
    speex_resampler_skip_zeros(speex);
    const size_t frames =
        std::min(history.size() / channels, size_t(2 * speex_resampler_get_input_latency(speex)));
    position = consumed - frames, phase = 0;
    dropsLeft = frames;
    std::vector<int16_t> dropped(history.size());
    auto inFrames = spx_uint32_t(frames), outFrames = spx_uint32_t(frames);
    speex_resampler_process_interleaved_int(speex,
                                            history.data() + history.size() - frames * channels,
                                            &inFrames, dropped.data(), &outFrames);
    Advance(outFrames);
    dropsLeft -= outFrames;
  }
  // Keeps the last frames of in, taken in after those kept.
  void Remember(std::span<const int16_t> in) {
    const size_t keep = historyFrames * channels;
    if (in.size() >= keep) {
      history.assign(in.end() - std::ptrdiff_t(keep), in.end());
    } else {
      const size_t over = history.size() + in.size() > keep ? history.size() + in.size() - keep : 0;
      history.erase(history.begin(), history.begin() + std::ptrdiff_t(over));
      history.insert(history.end(), in.begin(), in.end());
    }
  }
  // Gives out the input from given to the end of in, whose first frame is frame start.
  void Copy(std::span<const int16_t> in, uint64_t start, std::vector<int16_t>& out) {
    if (given < start) {
      const size_t held = size_t(start - given) * channels;
      assert(held <= history.size());
      out.insert(out.end(), history.end() - std::ptrdiff_t(held), history.end());
      given = start;
    }
    out.insert(out.end(), in.begin() + std::ptrdiff_t((given - start) * channels), in.end());
    consumed = given = start + in.size() / channels;
  }
  ~State() {
    if (speex) speex_resampler_destroy(speex);
  }
};

Resampler::Resampler(int channels, int inRate, int outRate)
    : state_(std::make_unique<State>()), channels_(channels), inRate_(inRate), outRate_(outRate) {
  int error = 0;
  State& s = *state_;
  s.speex = speex_resampler_init(spx_uint32_t(channels), spx_uint32_t(inRate),
                                 spx_uint32_t(outRate), SPEEX_RESAMPLER_QUALITY_DESKTOP, &error);
  if (!s.speex) throw std::runtime_error(speex_resampler_strerror(error));
  s.channels = size_t(channels);
  // No run-in of silence: the first output sample is the first input sample.
  speex_resampler_skip_zeros(s.speex);
  speex_resampler_get_ratio(s.speex, &s.num, &s.den);
  // Enough for what speex holds back at the longest filter a correction gives it, when there
  // is a copy to take over from.
  if (inRate == outRate) s.historyFrames = size_t(4 * speex_resampler_get_input_latency(s.speex));
  s.history.reserve(s.historyFrames * s.channels);
  asked_ = 0;
  SetCorrection(1);
}

Resampler::~Resampler() = default;

void Resampler::SetCorrection(double correction) {
  // In steps of ten millionths: the filter is worked out again only when the step changes.
  correction = std::round(std::clamp(correction, 0.9, 1.1) * 1e5) / 1e5;
  if (correction == asked_) return;
  asked_ = correction;
  // speex carries its phase over to a new ratio as phase * new / old denominator in 32
  // bits, and leaves its state half changed when that overflows: the ratio's terms stay
  // below 2^16 (the rates themselves where they fit, else the nearest such fraction,
  // within about 15 ppm).
  constexpr double kLimit = 65535;
  spx_uint32_t num = spx_uint32_t(inRate_), den = spx_uint32_t(outRate_);  // in per out
  const spx_uint32_t common = std::gcd(num, den);
  num /= common, den /= common;
  if (correction != 1 || num > kLimit || den > kLimit) {
    const double ratio = double(inRate_) / (double(outRate_) * correction);
    num = spx_uint32_t(std::lround(ratio <= 1 ? kLimit * ratio : kLimit));
    den = spx_uint32_t(std::lround(ratio <= 1 ? kLimit : kLimit / ratio));
    const spx_uint32_t lowest = std::gcd(num, den);
    num /= lowest, den /= lowest;
  }
  const double followed = double(inRate_) * den / (double(outRate_) * num);
  const bool copy = inRate_ == outRate_ && num == den;
  State& s = *state_;
  if (s.copying || s.dropsLeft > 0) {
    // speex is at the rates' own ratio, idle or catching up with the copy.
    if (copy) {
      if (!s.copying) s.StartCopy();
    } else if (s.copying) {
      s.StopCopy(num, den, followed);
      if (s.dropsLeft == 0) correction_ = s.TakeNext(inRate_, outRate_);
    } else {
      s.nextNum = num, s.nextDen = den, s.nextCorrection = followed;
    }
    if (s.copying) correction_ = followed;
    return;
  }
  s.outputsLeft = 0;
  if (num == s.num && den == s.den) {
    correction_ = followed;
    if (copy) s.StartCopy();  // from the start
    return;
  }
  // A change between two corrections loses less than 1 / 2^16 of a frame, at once; the
  // return to the rates' own ratio (few phases, often one) waits for a phase that carries
  // over whole: phase + n * step a multiple of old den / gcd(old den, new den).
  const uint64_t whole = s.den / std::gcd(s.den, den);
  if (correction == 1 && s.phase % whole != 0) {
    const uint64_t step = (s.num % s.den) % whole;
    s.outputsLeft = (whole - s.phase % whole) * Inverse(step, whole) % whole;
    s.nextNum = num, s.nextDen = den, s.nextCorrection = followed;
    return;
  }
  s.Follow(num, den, inRate_, outRate_);
  correction_ = followed;
  if (copy) s.StartCopy();
}

void Resampler::Process(std::span<const int16_t> in, std::vector<int16_t>& out) {
  State& s = *state_;
  const size_t channels = size_t(channels_);
  in = in.first(in.size() - in.size() % channels);
  const uint64_t start = s.consumed;
  size_t done = 0;
  while (done < in.size() / channels && !s.copying) {
    // Room for everything left at the ratio, with a margin for the filter's phase; up to a
    // ratio's change only.
    const size_t left = in.size() / channels - done;
    size_t room = size_t(double(left) * outRate_ / inRate_ * correction_ * 1.01) + 16;
    const uint64_t untilNext = s.dropsLeft > 0 ? s.dropsLeft : s.outputsLeft;
    if (untilNext > 0) room = size_t(std::min<uint64_t>(room, untilNext));
    const size_t at = out.size();
    out.resize(at + room * channels);
    auto inFrames = spx_uint32_t(left), outFrames = spx_uint32_t(room);
    speex_resampler_process_interleaved_int(s.speex, in.data() + done * channels, &inFrames,
                                            out.data() + at, &outFrames);
    out.resize(at + size_t(outFrames) * channels);
    s.Advance(outFrames);
    s.consumed += inFrames;
    if (s.dropsLeft > 0) {
      out.resize(at);
      s.dropsLeft -= outFrames;
      if (s.dropsLeft == 0) correction_ = s.TakeNext(inRate_, outRate_);
    } else if (s.outputsLeft > 0) {
      s.outputsLeft -= outFrames;
      if (s.outputsLeft == 0) {
        correction_ = s.TakeNext(inRate_, outRate_);
        if (inRate_ == outRate_ && s.num == s.den) s.StartCopy();
      }
    } else if (inFrames == 0) {
      break;
    }
    done += inFrames;
    if (inFrames == 0 && outFrames == 0) break;
  }
  if (s.copying) s.Copy(in, start, out);
  s.Remember(in);
}

}  // namespace host
