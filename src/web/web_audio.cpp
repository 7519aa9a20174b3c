#include "web/web_audio.h"

#include <emscripten.h>

#include <algorithm>
#include <stdexcept>

#include "pc/host.h"

// audio.js's device.
EM_JS(int, AudioAvailable, (), { return TaluxAudio.available() ? 1 : 0; });
EM_JS(int, AudioOpen, (int channels, int rate, int limit),
      { return TaluxAudio.open(channels, rate, limit); });
EM_JS(void, AudioClose, (), { TaluxAudio.close(); });
EM_JS(void, AudioPush, (const int16_t* samples, int count), { TaluxAudio.push(samples, count); });
EM_JS(int, AudioQueued, (), { return TaluxAudio.queued(); });
EM_JS(int, AudioRoom, (), { return TaluxAudio.room(); });
EM_JS(int, AudioUnderruns, (), { return TaluxAudio.underruns; });
EM_JS(void, AudioPause, (int on), { TaluxAudio.pause(!!on); });

namespace web {

namespace {

// The page hands the device its frames only when the browser gives it the thread, once a
// display frame (16.7 ms at 60 Hz) for the retraces due by then, and later after a busy
// moment of the page's (a resize, a page shown again): the sound held as each block
// arrives covers about three display frames. The pictures wait for their sound, so this
// delays only what a key does. The device holds that and two retraces more, so a stall's
// backlog waits in the ring, where it can be cut.
constexpr double kTargetRetraces = 4;
constexpr double kDeviceRetraces = 6;

size_t Retraces(int rate, double retraces) {
  return size_t(double(rate) / pc::kRetracesPerSecond * retraces);
}

}  // namespace

bool WebAudio::DeviceAvailable() { return AudioAvailable() != 0; }

void WebAudio::Open(int channels, int rate) {
  Close();
  failed_ = false;
  channels_ = channels;
  rate_ = rate;
  ring_.Reset(size_t(channels));
  // The device's rate is the card's where the browser takes it.
  deviceRate_ = AudioOpen(channels, rate, int(Retraces(rate, kDeviceRetraces)));
  if (deviceRate_ > 0) {
    try {
      resampler_ = std::make_unique<host::Resampler>(channels, rate, deviceRate_);
    } catch (const std::runtime_error&) {
      AudioClose();
      deviceRate_ = 0;
    }
  }
  if (deviceRate_ <= 0) {
    deviceRate_ = 0;
    failed_ = true;
    return;
  }
  open_ = opened_ = true;
  deviceUnderruns_ = 0;
  const size_t target = Retraces(deviceRate_, kTargetRetraces);
  drift_.emplace(double(target), double(deviceRate_));
  ring_.SetPrime(target);
}

void WebAudio::Close() {
  if (open_) AudioClose();
  open_ = false;
  deviceRate_ = 0;
  resampler_.reset();
}

void WebAudio::Play(std::span<const int16_t> samples, int channels, int rate) {
  if (channels < 1 || rate <= 0 || samples.size() < size_t(channels)) return;
  if (!Plays(channels, rate) || !resampler_) return;
  block_.clear();
  resampler_->Process(samples.first(samples.size() - samples.size() % size_t(channels)), block_);
  // What the device holds counts with the ring, as it said when last asked.
  const bool starting = ring_.Priming();
  resampler_->SetCorrection(drift_->Feed(ring_, block_, size_t(AudioQueued())));
  // Starting, the device is handed the cushion at once.
  if (starting) Hand();
}

void WebAudio::Serve() {
  if (!open_) return;
  // The device ran dry: the ring gathers its cushion again.
  const int underruns = AudioUnderruns();
  for (; deviceUnderruns_ < underruns; ++deviceUnderruns_) ring_.Restart();
  Hand();
}

void WebAudio::StandStill() { AudioPause(1); }

void WebAudio::GoOn() { AudioPause(0); }

void WebAudio::Hand() {
  const size_t frames = std::min(ring_.Frames(), size_t(AudioRoom()));
  if (frames == 0) return;
  handing_.resize(frames * size_t(channels_));
  const size_t taken = ring_.Take(handing_);
  if (taken > 0) AudioPush(handing_.data(), int(taken * size_t(channels_)));
}

}  // namespace web
