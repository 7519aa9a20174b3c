#pragma once
// The real-time sound: the ring between the card and the device, the drift control that
// keeps its level near a target, the resampler, and the output that plays it (a PulseAudio
// server written to directly where one answers, else SDL's device, else silence).
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace host {

class PulseOutput;

// What the real-time sound holds between the card and the device: a ring of interleaved
// samples that plays once a cushion is there, and the control that keeps the cushion near
// its target against the drift between the virtual clock and the device's. Neither locks:
// the device's lock guards the ring (SoundOutput), and the control runs on the card's thread.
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

// Resampling of interleaved 16-bit frames from one rate to another, times a correction
// that may change between blocks without a click: how the real-time sound reaches the
// device's rate and follows the drift between the virtual clock and the device's.
// Natively band-limited (libspeexdsp at its desktop quality: about 89 dB signal to error
// across the band, the limit of 16 bits), and at equal rates with no correction a plain copy
// of the input; in the browser, linear interpolation.
class Resampler {
 public:
  // Throws std::runtime_error when the resampler cannot be made.
  Resampler(int channels, int inRate, int outRate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Output frames per input frame become outRate / inRate * correction (near 1; kept
  // within 0.9 to 1.1, in steps of ten millionths, followed within about 15 ppm). A return
  // to exactly 1 (the rates' own ratio, the cheapest) takes effect once the filter's phase
  // falls where it carries over whole, within a second and a half of output: no click. At
  // equal rates the copy then gives out what the filter held and the input after it; a
  // correction takes over from the copy once the filter has caught up with the input given
  // out, half its length later (about a millisecond), no frame lost or repeated.
  void SetCorrection(double correction);
  // The correction followed now, exactly.
  double Correction() const { return correction_; }
  // Resamples all of in (whole frames) and appends the result to out.
  void Process(std::span<const int16_t> in, std::vector<int16_t>& out);

 private:
  struct State;  // the implementation's own
  std::unique_ptr<State> state_;
  int channels_, inRate_, outRate_;
  double asked_ = 1, correction_ = 1;
};

// Real-time sound: the card's samples go to the sound device as they arrive, held about
// two display frames ahead of the device's period. The virtual timeline paces the show;
// the buffer is held near its target by resampling a little faster or slower when it
// strays (see DriftControl), which absorbs the drift between the two clocks, and skips
// ahead after a stall. The same resampler takes the card's rate to the device's when they
// differ.
//
// Where a PulseAudio server (or PipeWire's) answers, the machine's thread writes to it
// itself at every retrace (Serve), and the server holds what plays until the next; no
// thread of ours wakes for the sound. Otherwise SDL's device pulls from the buffer on a
// thread of its own, a few times a period.
// How far ahead the sound is held. The defaults suit a device fed by a thread of its own;
// the browser runs the device's callback between its other tasks and needs more of both.
struct AudioLatency {
  // The device's period at least (a power of two frames). A sound server wakes itself and
  // our device thread a few times each period: at 5 ms both cost several times what the
  // show does, at 20 ms a third of that, and the sound stays well within what is seen as
  // in time with the picture (about 60 ms late in all). A server written to holds this
  // and a retrace, and the buffer a retrace more than for SDL's device (see Open).
  double periodSeconds = 0.02;
  // Buffered as each block arrives, at least a device period and a retrace of jitter.
  double targetRetraces = 1.5;
};

class SoundOutput {
 public:
  // Whether SDL has a sound device to play on.
  static bool DeviceAvailable();

  explicit SoundOutput(AudioLatency latency = {});
  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  // Opens the device in a card's format (closing one open in another): the sound server
  // where PulseOutput::Wanted and one answers, else SDL's. A device that cannot be opened
  // leaves the show silent, and that format is not tried again; so does a server that goes
  // away. SDL's set-up and shut-down: on the thread that set up SDL's video.
  void Open(int channels, int rate);
  // Stops the sound and closes the device; the same thread.
  void Close();
  // Whether the device plays this format, or was tried in it and could not be opened.
  bool Plays(int channels, int rate) const;
  bool Refused(int channels, int rate) const {
    return failed_ && channels == channels_ && rate == rate_;
  }

  // Interleaved samples as the card played them, called at the virtual time they start,
  // from any one thread; dropped unless the device plays their format.
  void Play(std::span<const int16_t> samples, int channels, int rate);
  // At every retrace, from that same thread: a server written to is given what it asks for
  // (blocks wait in the buffer until then).
  void Serve();
  // From that same thread: the device stops playing, keeping what it holds and what the
  // buffer holds, and goes on from there when no longer paused (the machine stands still
  // meanwhile, so nothing comes in).
  void SetPaused(bool paused);

  // Times the device found the buffer empty after playing had started.
  int Underruns() const { return ring_.Underruns(); }
  // The rate the device plays at (0 while none is open).
  int DeviceRate() const { return deviceRate_; }

 private:
  static void Pull(void* self, uint8_t* stream, int bytes);
  // Sets the buffer's target (the frames held as each block arrives) for a device that
  // holds deviceHolds frames of its own at a time.
  void Hold(size_t deviceHolds);
  // The machine's thread: the server written to has gone.
  void Lost();

  AudioLatency latency_;
  uint32_t device_ = 0;
  bool failed_ = false;
  int channels_ = 0, rate_ = 0, deviceRate_ = 0;
  std::unique_ptr<Resampler> resampler_;
  std::vector<int16_t> block_;  // one resampled block
  std::optional<DriftControl> drift_;
  std::unique_ptr<PulseOutput> pulse_;
  // Shared with SDL's device thread, under the device's lock.
  SoundRing ring_;
};

}  // namespace host
