// The browser build's resampler: linear interpolation, for want of the library there.
#include <algorithm>
#include <cmath>

#include "host/resampler.h"

namespace host {

Resampler::Resampler(int channels, int inRate, int outRate)
    : channels_(channels), inRate_(inRate), outRate_(outRate) {}

Resampler::~Resampler() = default;

void Resampler::SetCorrection(double correction) {
  correction_ = std::round(std::clamp(correction, 0.9, 1.1) * 1e5) / 1e5;
}

void Resampler::Process(std::span<const int16_t> in, std::vector<int16_t>& out) {
  const size_t channels = size_t(channels_), frames = in.size() / channels;
  if (frames == 0) return;
  if (last_.empty()) last_.assign(in.begin(), in.begin() + std::ptrdiff_t(channels));
  // Frame 0 is the last one of the block before, frame k the block's k - 1.
  auto at = [&](size_t k, size_t c) {
    return double(k == 0 ? last_[c] : in[(k - 1) * channels + c]);
  };
  const double step = double(inRate_) / (double(outRate_) * correction_);
  for (; position_ < double(frames); position_ += step) {
    const auto k = size_t(position_);
    const double f = position_ - double(k);
    for (size_t c = 0; c < channels; ++c)
      out.push_back(int16_t(std::lround(at(k, c) * (1 - f) + at(k + 1, c) * f)));
  }
  position_ -= double(frames);
  std::copy_n(in.end() - std::ptrdiff_t(channels), channels, last_.begin());
}

}  // namespace host
