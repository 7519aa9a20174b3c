#include "host/sdl_audio.h"

#include <SDL.h>

#include <algorithm>

namespace host {

namespace {

// The display's retrace rate: the latency is counted in its frames.
constexpr double kFramesPerSecond = 70.086;

SDL_AudioSpec Wanted(int channels, int rate) {
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = uint8_t(channels);
  // About 5 ms a device period: small against the latency held.
  int period = 64;
  while (period * 200 < rate) period *= 2;
  want.samples = uint16_t(period);
  return want;
}

}  // namespace

bool SdlAudio::DeviceAvailable() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  // A driver that lists no device has none; trying to open one would only print noise.
  if (SDL_GetNumAudioDevices(0) == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_AudioSpec want = Wanted(2, 44100), have;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device != 0) SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return device != 0;
}

SdlAudio::~SdlAudio() { Close(); }

void SdlAudio::Open(int channels, int rate) {
  Close();
  channels_ = channels;
  rate_ = rate;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    failed_ = true;
    return;
  }
  SDL_AudioSpec want = Wanted(channels, rate), have;
  // SDL converts from the card's format to whatever the device takes.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    failed_ = true;
    return;
  }
  uint32_t frame = uint32_t(rate / kFramesPerSecond);
  // The queue before each block arrives: the blocks come a retrace apart at worst, so the
  // target covers one retrace of jitter and a device period.
  lowFrames_ = frame / 2;
  targetFrames_ = frame * 3 / 2;
  highFrames_ = frame * 3;
  started_ = false;
}

void SdlAudio::Close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  device_ = 0;
  started_ = false;
}

void SdlAudio::Play(std::span<const int16_t> samples, int channels, int rate) {
  if (channels < 1 || rate <= 0 || samples.size() < size_t(channels)) return;
  if (device_ == 0 || channels != channels_ || rate != rate_) {
    if (failed_ && channels == channels_ && rate == rate_) return;
    failed_ = false;
    Open(channels, rate);
    if (failed_) return;
  }
  const uint32_t frameBytes = uint32_t(channels) * sizeof(int16_t);
  uint32_t queued = SDL_GetQueuedAudioSize(device_) / frameBytes;
  if (started_ && queued == 0) {
    // Ran dry: wait for a new cushion before playing on.
    ++underruns_;
    SDL_PauseAudioDevice(device_, 1);
    started_ = false;
  }
  size_t frames = samples.size() / size_t(channels);
  size_t skip = 0;
  bool repeat = false;
  if (started_ && queued > highFrames_) {
    // Far ahead (the host fell behind and caught up): drop to the target at once;
    // a little ahead (the clocks drift): one frame.
    uint32_t excess = queued - targetFrames_;
    skip = queued > 2 * highFrames_ ? std::min<size_t>(excess, frames - 1) : 1;
  } else if (started_ && queued < lowFrames_) {
    repeat = true;
  }
  const int16_t* data = samples.data() + skip * size_t(channels);
  SDL_QueueAudio(device_, data, uint32_t((frames - skip) * frameBytes));
  if (repeat) SDL_QueueAudio(device_, data + (frames - skip - 1) * size_t(channels), frameBytes);
  // Playing starts with a cushion of the target and one block.
  if (!started_ && queued >= targetFrames_) {
    SDL_PauseAudioDevice(device_, 0);
    started_ = true;
  }
}

}  // namespace host
