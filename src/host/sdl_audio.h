#pragma once
// Real-time sound: the card's samples go to the SDL sound device as they arrive, held at
// a latency of about two display frames. The virtual timeline paces the show; this keeps
// the device's queue between a low and a high mark by repeating or dropping single frames,
// which absorbs the drift between the two clocks and a host that fell behind.
#include <cstdint>
#include <span>

namespace host {

class SdlAudio {
 public:
  // Whether SDL has a sound device to play on.
  static bool DeviceAvailable();

  SdlAudio() = default;
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // Interleaved samples as the card played them. The first call opens the device in the
  // card's format; a device that cannot be opened leaves the show silent.
  void Play(std::span<const int16_t> samples, int channels, int rate);
  // Stops the sound and closes the device.
  void Close();

  // Times the queue ran dry after playback had started.
  int Underruns() const { return underruns_; }

 private:
  void Open(int channels, int rate);

  uint32_t device_ = 0;
  bool failed_ = false;
  bool started_ = false;
  int channels_ = 0, rate_ = 0;
  uint32_t lowFrames_ = 0, targetFrames_ = 0, highFrames_ = 0;
  int underruns_ = 0;
};

}  // namespace host
