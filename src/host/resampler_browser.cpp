// The browser build's resampler: linear interpolation, for want of the library there.
#include <algorithm>
#include <cmath>

#include "host/resampler.h"

namespace host {

// The last input frame, and where the next output frame falls after it, in input frames.
struct Resampler::State {
  std::vector<int16_t> last;
  double position = 0;
};

Resampler::Resampler(int channels, int inRate, int outRate)
    : state_(std::make_unique<State>()), channels_(channels), inRate_(inRate), outRate_(outRate) {}

Resampler::~Resampler() = default;

void Resampler::SetCorrection(double correction) {
  // Interpolation follows any ratio exactly.
  asked_ = correction_ = std::round(std::clamp(correction, 0.9, 1.1) * 1e5) / 1e5;
}

void Resampler::Process(std::span<const int16_t> in, std::vector<int16_t>& out) {
  const size_t channels = size_t(channels_), frames = in.size() / channels;
  if (frames == 0) return;
  if (state_->last.empty()) state_->last.assign(in.begin(), in.begin() + std::ptrdiff_t(channels));
  // Frame 0 is the last one of the block before, frame k the block's k - 1.
  auto at = [&](size_t k, size_t c) {
    return double(k == 0 ? state_->last[c] : in[(k - 1) * channels + c]);
  };
  const double step = double(inRate_) / (double(outRate_) * correction_);
  for (; state_->position < double(frames); state_->position += step) {
    const auto k = size_t(state_->position);
    const double f = state_->position - double(k);
    for (size_t c = 0; c < channels; ++c)
      out.push_back(int16_t(std::lround(at(k, c) * (1 - f) + at(k + 1, c) * f)));
  }
  state_->position -= double(frames);
  std::copy_n(in.end() - std::ptrdiff_t(channels), channels, state_->last.begin());
}

}  // namespace host
