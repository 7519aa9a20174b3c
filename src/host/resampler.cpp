#include "host/resampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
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
struct Resampler::State {
  SpeexResamplerState* speex = nullptr;
  spx_uint32_t num = 0, den = 1;  // the ratio followed
  uint64_t phase = 0;
  // A ratio waiting for the phase to come out whole in it, and the output frames until then.
  spx_uint32_t nextNum = 0, nextDen = 0;
  double nextCorrection = 1;
  uint64_t outputsLeft = 0;
  void Follow(spx_uint32_t newNum, spx_uint32_t newDen, int inRate, int outRate) {
    phase = phase * newDen / den;
    num = newNum, den = newDen;
    outputsLeft = 0;
    speex_resampler_set_rate_frac(speex, num, den, spx_uint32_t(inRate), spx_uint32_t(outRate));
  }
  ~State() {
    if (speex) speex_resampler_destroy(speex);
  }
};

Resampler::Resampler(int channels, int inRate, int outRate)
    : state_(std::make_unique<State>()), channels_(channels), inRate_(inRate), outRate_(outRate) {
  int error = 0;
  state_->speex =
      speex_resampler_init(spx_uint32_t(channels), spx_uint32_t(inRate), spx_uint32_t(outRate),
                           SPEEX_RESAMPLER_QUALITY_DESKTOP, &error);
  if (!state_->speex) throw std::runtime_error(speex_resampler_strerror(error));
  // No run-in of silence: the first output sample is the first input sample.
  speex_resampler_skip_zeros(state_->speex);
  speex_resampler_get_ratio(state_->speex, &state_->num, &state_->den);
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
  State& s = *state_;
  s.outputsLeft = 0;
  if (num == s.num && den == s.den) {
    correction_ = followed;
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
}

void Resampler::Process(std::span<const int16_t> in, std::vector<int16_t>& out) {
  State& s = *state_;
  const size_t channels = size_t(channels_);
  size_t done = 0;
  while (done < in.size() / channels) {
    // Room for everything left at the ratio, with a margin for the filter's phase; up to a
    // ratio's change only.
    const size_t left = in.size() / channels - done;
    size_t room = size_t(double(left) * outRate_ / inRate_ * correction_ * 1.01) + 16;
    if (s.outputsLeft > 0) room = size_t(std::min<uint64_t>(room, s.outputsLeft));
    const size_t at = out.size();
    out.resize(at + room * channels);
    auto inFrames = spx_uint32_t(left), outFrames = spx_uint32_t(room);
    speex_resampler_process_interleaved_int(s.speex, in.data() + done * channels, &inFrames,
                                            out.data() + at, &outFrames);
    out.resize(at + size_t(outFrames) * channels);
    s.phase = (s.phase + uint64_t(outFrames) * (s.num % s.den)) % s.den;
    if (s.outputsLeft > 0) {
      s.outputsLeft -= outFrames;
      if (s.outputsLeft == 0) {
        s.Follow(s.nextNum, s.nextDen, inRate_, outRate_);
        correction_ = s.nextCorrection;
      }
    } else if (inFrames == 0) {
      break;
    }
    if (inFrames == 0 && outFrames == 0) break;
    done += inFrames;
  }
}

}  // namespace host
