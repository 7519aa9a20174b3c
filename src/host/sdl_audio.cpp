#include "host/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace host {

namespace {

// The display's retrace rate: the latency is counted in its frames.
constexpr double kFramesPerSecond = 70.086;

SDL_AudioSpec Wanted(int channels, int rate, double periodSeconds) {
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = uint8_t(channels);
  int period = 64;
  while (period < rate * periodSeconds) period *= 2;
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
  SDL_AudioSpec want = Wanted(2, 44100, AudioLatency{}.periodSeconds), have;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device != 0) SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return device != 0;
}

SdlAudio::~SdlAudio() { Close(); }

void SdlAudio::Open(int channels, int rate) {
  Close();
  failed_ = false;
  channels_ = channels;
  rate_ = rate;
  head_ = count_ = 0;
  priming_ = true;
  size_t frame = size_t(rate / kFramesPerSecond);
  // The buffer as each block arrives: blocks come up to a retrace late, so the target
  // covers a retrace of jitter and a device period.
  targetFrames_ = size_t(double(frame) * latency_.targetRetraces);
  highFrames_ = size_t(double(frame) * latency_.targetRetraces * 2);
  primeFrames_ = targetFrames_;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    failed_ = true;
    return;
  }
  SDL_AudioSpec want = Wanted(channels, rate, latency_.periodSeconds), have;
  want.callback = Pull;
  want.userdata = this;
  // SDL converts from the card's format to whatever the device takes.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    failed_ = true;
    return;
  }
  SDL_PauseAudioDevice(device_, 0);
}

void SdlAudio::Close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  device_ = 0;
}

// The device's thread, with the device locked.
void SdlAudio::Pull(void* self, uint8_t* stream, int bytes) {
  SdlAudio& a = *static_cast<SdlAudio*>(self);
  auto* out = reinterpret_cast<int16_t*>(stream);
  size_t wanted = size_t(bytes) / sizeof(int16_t);
  size_t channels = size_t(a.channels_);
  if (a.priming_ && a.count_ >= a.primeFrames_ * channels) a.priming_ = false;
  size_t n = a.priming_ ? 0 : std::min(wanted, a.count_);
  for (size_t i = 0; i < n; ++i) out[i] = a.ring_[(a.head_ + i) % kRingSamples];
  a.head_ = (a.head_ + n) % kRingSamples;
  a.count_ -= n;
  std::fill(out + n, out + wanted, int16_t(0));
  if (!a.priming_ && n < wanted) {
    // Ran dry: silence until a new cushion is there.
    a.underruns_.fetch_add(1);
    a.priming_ = true;
  }
}

void StretchFrames(std::span<const int16_t> in, int channels, std::span<int16_t> out) {
  size_t ch = size_t(channels);
  size_t from = in.size() / ch, to = out.size() / ch;
  if (from == 0) return;
  for (size_t j = 0; j < to; ++j) {
    // Frame j of the result lies at x in the original.
    double x = from > 1 && to > 1 ? double(j) * double(from - 1) / double(to - 1) : 0;
    size_t i = std::min(size_t(x), from - 1);
    size_t next = std::min(i + 1, from - 1);
    double f = x - double(i);
    for (size_t c = 0; c < ch; ++c)
      out[j * ch + c] = int16_t(std::lround(in[i * ch + c] * (1 - f) + in[next * ch + c] * f));
  }
}

void SdlAudio::Push(std::span<const int16_t> samples, size_t stretched) {
  size_t channels = size_t(channels_);
  size_t room = (kRingSamples - count_) / channels;
  stretched = std::min({stretched, room, kMaxBlockSamples / channels});
  std::span<int16_t> block(block_.data(), stretched * channels);
  StretchFrames(samples, channels_, block);
  size_t tail = (head_ + count_) % kRingSamples;
  for (size_t i = 0; i < block.size(); ++i) ring_[(tail + i) % kRingSamples] = block[i];
  count_ += block.size();
}

void SdlAudio::Play(std::span<const int16_t> samples, int channels, int rate) {
  if (channels < 1 || rate <= 0 || samples.size() < size_t(channels)) return;
  size_t piece = kMaxBlockSamples - kMaxBlockSamples / 64;
  piece -= piece % size_t(channels);
  if (samples.size() > piece) {
    for (size_t done = 0; done < samples.size(); done += piece)
      Play(samples.subspan(done, std::min(piece, samples.size() - done)), channels, rate);
    return;
  }
  if (!Plays(channels, rate)) return;
  size_t frames = samples.size() / size_t(channels);
  SDL_LockAudioDevice(device_);
  size_t buffered = count_ / size_t(channels);
  primeFrames_ = targetFrames_ + frames;
  size_t stretched = frames;
  if (priming_) {
    average_ = double(targetFrames_);
  } else if (buffered > 2 * highFrames_) {
    // Far ahead (the device stalled, or the host caught up a backlog): the oldest go, back
    // to the target at once.
    size_t drop = (buffered - targetFrames_) * size_t(channels);
    head_ = (head_ + drop) % kRingSamples;
    count_ -= drop;
    average_ = double(targetFrames_);
  } else {
    // The clocks drift apart: each block is stretched or squeezed, in proportion to how far
    // the buffer has strayed from the target on average, by at most 1 %.
    average_ += (double(buffered) - average_) / 16;
    long most = std::max(1L, long(frames) / 100);
    long adjust = std::clamp(std::lround((double(targetFrames_) - average_) / 32), -most, most);
    stretched = size_t(std::max<long>(long(frames) + adjust, 1));
  }
  Push(samples, stretched);
  SDL_UnlockAudioDevice(device_);
}

}  // namespace host
