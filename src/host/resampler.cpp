#include "host/resampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace host {

struct Resampler::State {
  SpeexResamplerState* speex = nullptr;
  spx_uint32_t num = 0, den = 0;  // the ratio last given, in lowest terms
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
  correction_ = double(inRate_) * den / (double(outRate_) * num);
  if (num == state_->num && den == state_->den) return;
  state_->num = num, state_->den = den;
  speex_resampler_set_rate_frac(state_->speex, num, den, spx_uint32_t(inRate_),
                                spx_uint32_t(outRate_));
}

void Resampler::Process(std::span<const int16_t> in, std::vector<int16_t>& out) {
  const size_t channels = size_t(channels_);
  size_t done = 0;
  while (done < in.size() / channels) {
    // Room for everything left at the ratio, with a margin for the filter's phase.
    const size_t left = in.size() / channels - done;
    const size_t room = size_t(double(left) * outRate_ / inRate_ * correction_ * 1.01) + 16;
    const size_t at = out.size();
    out.resize(at + room * channels);
    auto inFrames = spx_uint32_t(left), outFrames = spx_uint32_t(room);
    speex_resampler_process_interleaved_int(state_->speex, in.data() + done * channels, &inFrames,
                                            out.data() + at, &outFrames);
    out.resize(at + size_t(outFrames) * channels);
    if (inFrames == 0) break;
    done += inFrames;
  }
}

}  // namespace host
