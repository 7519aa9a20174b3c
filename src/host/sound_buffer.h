#pragma once
// What the real-time sound holds between the card and the device: a ring of interleaved
// samples that plays once a cushion is there, and the control that keeps the cushion near
// its target against the drift between the virtual clock and the device's. Neither locks:
// the device's lock guards the ring (SdlAudio), and the control runs on the card's thread.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace host {

class SoundRing {
 public:
  // Half a second of stereo at the highest rate a device plays.
  static constexpr size_t kSamples = 96000;

  // Empties the ring, for frames of channels (1 or 2) samples; playing waits for the
  // cushion. The underruns counted so far stay.
  void Reset(size_t channels);
  // The cushion: frames buffered before playing starts (again).
  void SetPrime(size_t frames) { primeFrames_ = frames; }
  // Appends the whole frames of samples there is room for; the rest is dropped.
  void Push(std::span<const int16_t> samples);
  // Appends frames of silence, as many as there is room for.
  void PushSilence(size_t frames);
  // Fills out (whole frames) with the oldest samples once the cushion has been there, and
  // silence after them. Running dry while playing counts an underrun and waits for the
  // cushion again.
  void Pull(std::span<int16_t> out);
  // Moves the oldest samples into out (whole frames, as many as there are) once the cushion
  // has been there, for a device with a buffer of its own; returns the frames moved.
  size_t Take(std::span<int16_t> out);
  // That device's buffer ran dry: counts an underrun, and playing waits for the cushion.
  void Restart();
  // Drops the oldest frames, at most all there are.
  void Drop(size_t frames);

  size_t Channels() const { return channels_; }
  size_t Frames() const { return count_ / channels_; }
  bool Priming() const { return priming_; }
  // Times the ring ran dry while playing; from any thread.
  int Underruns() const { return underruns_.load(); }

 private:
  static_assert(kSamples % 2 == 0, "a frame never straddles the end");
  std::array<int16_t, kSamples> ring_{};
  size_t channels_ = 1, head_ = 0, count_ = 0;  // in samples
  size_t primeFrames_ = 0;
  bool priming_ = true;
  std::atomic<int> underruns_{0};
};

// Follows the buffer as each block arrives and says how to resample the next. While the
// smoothed buffer stays near the target the correction is exactly 1, so the resampler
// keeps the rates' own ratio (its cheapest); beyond an outer band a correction engages
// toward the target, and it is released inside an inner band once the drift it has
// learned is small. A device whose clock is far off keeps its correction engaged. A buffer
// far above the target (the device stalled, or a backlog came at once) is cut back to it.
class DriftControl {
 public:
  // target: the frames aimed at as a block arrives; rate: the device's frames a second.
  DriftControl(double targetFrames, double rate);

  // Puts a resampled block into the ring (its lock held) as the buffer's level says, and
  // returns the correction for the resampler's next block: exactly 1, or within 0.5 %.
  // handedOn: frames already in the device's own buffer, for a device that is handed the
  // ring's samples as it asks for them; the level counts both, and only the ring's can be cut.
  double Feed(SoundRing& ring, std::span<const int16_t> block, size_t handedOn = 0);

  bool Engaged() const { return engaged_; }
  // The smoothed buffer, in frames.
  double Average() const { return average_; }

 private:
  // A block of frames arrives with buffered frames, of which up to droppable can still be
  // dropped, in a ring that plays: how many of the oldest to drop first, and the correction.
  double Arrive(size_t buffered, size_t droppable, size_t frames, size_t& drop);

  double target_, rate_;
  double low_, high_, inner_, learnWithin_;  // frames from the target
  double average_, fast_;                    // the buffer smoothed for the bands, and for stalls
  double highFor_ = 0;                       // seconds the buffer has been far above the band
  double drift_ = 0;                         // the correction learned while engaged, less 1
  bool engaged_ = false;
};

}  // namespace host
