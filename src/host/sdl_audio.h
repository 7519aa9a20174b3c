#pragma once
// Real-time sound: the card's samples go to the SDL sound device as they arrive, held at
// a latency of about two display frames. The virtual timeline paces the show; this holds
// the buffer near its target by stretching or squeezing blocks by a few frames, which
// absorbs the drift between the two clocks, and skips ahead after a stall.
#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace host {

// Resamples interleaved frames linearly to out.size() / channels frames: the first and the
// last frame are kept, the others interpolated between their neighbours and rounded.
void StretchFrames(std::span<const int16_t> in, int channels, std::span<int16_t> out);

// How far ahead the sound is held. The defaults suit a device fed by a thread of its own;
// the browser runs the device's callback between its other tasks and needs more of both.
struct AudioLatency {
  double periodSeconds = 0.005;  // the device's period at least (a power of two frames)
  double targetRetraces = 1.5;   // buffered as each block arrives
};

class SdlAudio {
 public:
  // Whether SDL has a sound device to play on.
  static bool DeviceAvailable();

  explicit SdlAudio(AudioLatency latency = {}) : latency_(latency) {}
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // Opens the device in a card's format (closing one open in another); a device that cannot
  // be opened leaves the show silent, and that format is not tried again. SDL's set-up and
  // shut-down: on the thread that set up SDL's video.
  void Open(int channels, int rate);
  // Stops the sound and closes the device; the same thread.
  void Close();
  // Whether the device plays this format, or was tried in it and could not be opened.
  bool Plays(int channels, int rate) const {
    return device_ != 0 && channels == channels_ && rate == rate_;
  }
  bool Refused(int channels, int rate) const {
    return failed_ && channels == channels_ && rate == rate_;
  }

  // Interleaved samples as the card played them, called at the virtual time they start,
  // from any one thread; dropped unless the device plays their format.
  void Play(std::span<const int16_t> samples, int channels, int rate);

  // Times the device found the buffer empty after playing had started.
  int Underruns() const { return underruns_.load(); }

 private:
  static void Pull(void* self, uint8_t* stream, int bytes);
  // Appends the samples stretched to `stretched` frames, with the device locked.
  void Push(std::span<const int16_t> samples, size_t stretched);

  // Half a second of stereo at the highest rate a card plays.
  static constexpr size_t kRingSamples = 48000;
  // Longer blocks are taken in pieces that leave this room for stretching.
  static constexpr size_t kMaxBlockSamples = 4096;

  AudioLatency latency_;
  uint32_t device_ = 0;
  bool failed_ = false;
  int channels_ = 0, rate_ = 0;
  size_t targetFrames_ = 0, highFrames_ = 0;
  double average_ = 0;  // the buffer as blocks arrive, smoothed
  // Shared with the device's thread, under the device's lock.
  std::array<int16_t, kRingSamples> ring_{};
  std::array<int16_t, kMaxBlockSamples> block_{};
  size_t head_ = 0, count_ = 0;  // in samples
  size_t primeFrames_ = 0;       // what must be buffered before playing (on)
  bool priming_ = true;
  std::atomic<int> underruns_{0};
};

}  // namespace host
