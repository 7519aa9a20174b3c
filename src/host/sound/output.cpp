#include "host/sound/sound.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "host/sound/pulse_output.h"
#include "pc/host.h"

namespace host {

namespace {

// The device's period in frames: a power of two.
int Period(int rate, double periodSeconds) {
  int period = 64;
  while (period < rate * periodSeconds) period *= 2;
  return period;
}

SDL_AudioSpec Wanted(int channels, int rate, double periodSeconds) {
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = uint8_t(channels);
  want.samples = uint16_t(Period(rate, periodSeconds));
  return want;
}

// One retrace's worth of frames: the latency is counted in them.
size_t RetraceFrames(int rate) { return size_t(rate / pc::kRetracesPerSecond); }

}  // namespace

bool SoundOutput::DeviceAvailable() {
  // Asked without a stream: one opened and closed at once can leave the server's device
  // asleep for its longest latency (PulseAudio's null sink: two seconds), and the show's
  // sound would start with that much held up.
  if (PulseOutput::Wanted() && PulseOutput::Answers()) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  // A driver that lists no device has none; trying to open one would only print noise.
  if (SDL_GetNumAudioDevices(0) == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_AudioSpec want = Wanted(2, 44100, AudioLatency{}.periodSeconds), have;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device != 0) SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return device != 0;
}

SoundOutput::SoundOutput(AudioLatency latency)
    : latency_(latency), pulse_(std::make_unique<PulseOutput>()) {}

SoundOutput::~SoundOutput() { Close(); }

bool SoundOutput::Plays(int channels, int rate) const {
  return (device_ != 0 || pulse_->IsOpen()) && channels == channels_ && rate == rate_;
}

void SoundOutput::Open(int channels, int rate) {
  Close();
  failed_ = false;
  channels_ = channels;
  rate_ = rate;
  ring_.Reset(size_t(channels));
  if (PulseOutput::Wanted()) {
    // Visited once a retrace, the server holds a device period and a retrace: enough to
    // play on to the next visit, and past a late one, with its device holding a quarter
    // period. The buffer holds a retrace more, in the ring, where a stall's backlog can be
    // cut: one visit may come between two blocks.
    const size_t period = size_t(Period(rate, latency_.periodSeconds)), frame = RetraceFrames(rate);
    try {
      if (pulse_->Open(channels, rate, period + frame, period / 4)) {
        resampler_ = std::make_unique<Resampler>(channels, rate, rate);
        deviceRate_ = rate;
        Hold(period + frame);
        return;
      }
    } catch (const std::runtime_error&) {
    }
    pulse_->Close();
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    failed_ = true;
    return;
  }
  SDL_AudioSpec want = Wanted(channels, rate, latency_.periodSeconds), have;
  want.callback = Pull;
  want.userdata = this;
  // The device's own rate is ours to reach, with the resampler that also follows the
  // drift; SDL converts the rest of the format.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  try {
    if (device_ != 0) resampler_ = std::make_unique<Resampler>(channels, rate, have.freq);
  } catch (const std::runtime_error&) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    failed_ = true;
    return;
  }
  deviceRate_ = have.freq;
  Hold(have.samples);
  SDL_PauseAudioDevice(device_, 0);
}

void SoundOutput::Hold(size_t deviceHolds) {
  // The buffer as each block arrives: blocks come up to a retrace early or late, so the
  // target covers a retrace of jitter and what the device holds; on average about two
  // frames are held.
  const size_t frame = RetraceFrames(deviceRate_);
  const size_t target =
      std::max(size_t(double(frame) * latency_.targetRetraces), deviceHolds + frame);
  drift_.emplace(double(target), double(deviceRate_));
  ring_.SetPrime(target);
}

void SoundOutput::Close() {
  pulse_->Close();
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  device_ = 0;
  deviceRate_ = 0;
  resampler_.reset();
}

// The device's thread, with the device locked.
void SoundOutput::Pull(void* self, uint8_t* stream, int bytes) {
  auto* out = reinterpret_cast<int16_t*>(stream);
  static_cast<SoundOutput*>(self)->ring_.Pull({out, size_t(bytes) / sizeof(int16_t)});
}

void SoundOutput::Play(std::span<const int16_t> samples, int channels, int rate) {
  if (channels < 1 || rate <= 0 || samples.size() < size_t(channels)) return;
  if (!Plays(channels, rate) || !resampler_) return;
  // Resampled before the device is locked: its thread waits only for the copy.
  block_.clear();
  resampler_->Process(samples.first(samples.size() - samples.size() % size_t(channels)), block_);
  if (pulse_->IsOpen()) {
    // The retrace's visit to the server came just before (the machine runs a retrace's
    // worth at a time): what the server holds counts with the ring, as it said then.
    const bool starting = ring_.Priming();
    resampler_->SetCorrection(drift_->Feed(ring_, block_, pulse_->Queued()));
    // Starting, the server is handed the cushion at once.
    if (starting && !pulse_->Hand(ring_)) Lost();
    return;
  }
  SDL_LockAudioDevice(device_);
  const double correction = drift_->Feed(ring_, block_);
  SDL_UnlockAudioDevice(device_);
  resampler_->SetCorrection(correction);
}

void SoundOutput::Serve() {
  if (pulse_->IsOpen() && !(pulse_->Update(ring_) && pulse_->Hand(ring_))) Lost();
}

void SoundOutput::SetPaused(bool paused) {
  if (device_ != 0) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  if (pulse_->IsOpen() && !pulse_->Cork(paused)) Lost();
}

void SoundOutput::Lost() {
  // The server went away: the show goes on silent, and no device is opened again.
  Close();
  failed_ = true;
}

}  // namespace host
