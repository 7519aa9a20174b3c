#include "host/sound/sound.h"

#include <algorithm>
#include <cmath>

namespace host {

void SoundRing::Reset(size_t channels) {
  channels_ = channels;
  head_ = count_ = 0;
  priming_ = true;
}

void SoundRing::Push(std::span<const int16_t> samples) {
  size_t room = kSamples - count_;
  samples =
      samples.first(std::min(samples.size() - samples.size() % channels_, room - room % channels_));
  // At most two spans: to the end of the array, then from its start.
  const size_t tail = (head_ + count_) % kSamples;
  const size_t first = std::min(samples.size(), kSamples - tail);
  std::copy_n(samples.begin(), first, ring_.begin() + std::ptrdiff_t(tail));
  std::copy(samples.begin() + std::ptrdiff_t(first), samples.end(), ring_.begin());
  count_ += samples.size();
}

void SoundRing::PushSilence(size_t frames) {
  frames = std::min(frames, (kSamples - count_) / channels_);
  const size_t tail = (head_ + count_) % kSamples, n = frames * channels_;
  const size_t first = std::min(n, kSamples - tail);
  std::fill_n(ring_.begin() + std::ptrdiff_t(tail), first, int16_t(0));
  std::fill_n(ring_.begin(), n - first, int16_t(0));
  count_ += n;
}

void SoundRing::Pull(std::span<int16_t> out) {
  const size_t n = Take(out) * channels_;
  std::fill(out.begin() + std::ptrdiff_t(n), out.end(), int16_t(0));
  // Ran dry: silence until a new cushion is there.
  if (!priming_ && n < out.size()) Restart();
}

void SoundRing::Restart() {
  underruns_.fetch_add(1);
  priming_ = true;
}

size_t SoundRing::Take(std::span<int16_t> out) {
  if (priming_ && count_ >= primeFrames_ * channels_) priming_ = false;
  const size_t n = priming_ ? 0 : std::min(out.size() - out.size() % channels_, count_);
  const size_t first = std::min(n, kSamples - head_);
  std::copy_n(ring_.begin() + std::ptrdiff_t(head_), first, out.begin());
  std::copy_n(ring_.begin(), n - first, out.begin() + std::ptrdiff_t(first));
  head_ = (head_ + n) % kSamples;
  count_ -= n;
  return n / channels_;
}

void SoundRing::Drop(size_t frames) {
  const size_t n = std::min(frames * channels_, count_);
  head_ = (head_ + n) % kSamples;
  count_ -= n;
}

namespace {

// The buffer read as each block arrives swings by most of a retrace with where the block
// fell between two of the machine's wake-ups, more slowly as the card's ticks beat against
// the retraces, and by a block or two where a sound server's thread comes late and makes
// up for it: it is smoothed over two seconds.
constexpr double kSmoothingSeconds = 2.0;
// A buffer far above the band for a while has been left there by a stall: followed over a
// tenth of a second, it is cut back to the target once it has stayed above kFarAbove
// targets for kHighFor. A sound server whose thread comes late may take a twentieth less
// for half a second and make up for it later, which leaves the buffer a target above
// where it was: that is not cut.
constexpr double kFastSeconds = 0.1, kHighFor = 0.3, kFarAbove = 2.5;
// Engaged, the correction is proportional to how far the buffer is from its target (in
// frames a second per frame: the error shrinks by e in about a second) plus the drift
// learned, which follows the error (per second per frame) while the error is small, so a
// device far off ends up at the target; far away, the proportional part alone brings the
// buffer back, and a stall or an underrun teaches nothing.
constexpr double kGain = 1.0;
constexpr double kLearn = 0.05;
// At most a twelfth of a semitone either way.
constexpr double kMaxCorrection = 0.005;
// Released only once the learned drift is below this: a device within it stays in the
// band for many seconds at a time with no correction at all, and one beyond it keeps a
// steady correction rather than taking it up and letting go every few seconds.
constexpr double kReleaseDrift = 0.0005;

}  // namespace

DriftControl::DriftControl(double targetFrames, double rate)
    : target_(targetFrames), rate_(rate),
      // Below the target the band is narrower: that side leads to an underrun.
      low_(targetFrames * 2 / 15), high_(targetFrames * 2 / 9), inner_(targetFrames / 15),
      learnWithin_(targetFrames / 4), average_(targetFrames), fast_(targetFrames) {}

double DriftControl::Feed(SoundRing& ring, std::span<const int16_t> block, size_t handedOn) {
  const size_t frames = block.size() / ring.Channels();
  const size_t held = ring.Frames() + handedOn;
  double correction = 1;
  if (ring.Priming()) {
    // The cushion is silence: the sound starts at once, at the target.
    ring.PushSilence(size_t(target_) - std::min(held, size_t(target_)));
    average_ = fast_ = target_;
    highFor_ = 0;
  } else {
    size_t drop = 0;
    correction = Arrive(held, ring.Frames(), frames, drop);
    ring.Drop(drop);
  }
  ring.Push(block);
  return correction;
}

double DriftControl::Arrive(size_t buffered, size_t droppable, size_t frames, size_t& drop) {
  const double seconds = double(frames) / rate_;
  double level = double(buffered);
  fast_ += (level - fast_) * -std::expm1(-seconds / kFastSeconds);
  highFor_ = fast_ > kFarAbove * target_ ? highFor_ + seconds : 0;
  if (level > 4 * target_ || highFor_ >= kHighFor) {
    // Far ahead: the oldest go, back to the target at once.
    drop = size_t(std::clamp(level > 4 * target_ ? level - target_ : fast_ - target_, 0.0,
                             double(droppable)));
    level -= double(drop);
    average_ = fast_ = level;
    highFor_ = 0;
  }
  average_ += (level - average_) * -std::expm1(-seconds / kSmoothingSeconds);
  const double error = target_ - average_;  // frames short of the target
  if (!engaged_ && (error > low_ || -error > high_)) engaged_ = true;
  if (!engaged_) return 1;
  if (std::abs(error) < learnWithin_) {
    drift_ = std::clamp(drift_ + kLearn * error / rate_ * seconds, -kMaxCorrection, kMaxCorrection);
  }
  if (std::abs(error) < inner_ && std::abs(drift_) < kReleaseDrift) {
    engaged_ = false;
    return 1;
  }
  return 1 + std::clamp(kGain * error / rate_ + drift_, -kMaxCorrection, kMaxCorrection);
}

}  // namespace host
