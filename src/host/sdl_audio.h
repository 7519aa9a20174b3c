#pragma once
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
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/pulse_output.h"
#include "host/resampler.h"
#include "host/sound_buffer.h"

namespace host {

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

class SdlAudio {
 public:
  // Whether SDL has a sound device to play on.
  static bool DeviceAvailable();

  explicit SdlAudio(AudioLatency latency = {}) : latency_(latency) {}
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // Opens the device in a card's format (closing one open in another): the sound server
  // where PulseOutput::Wanted and one answers, else SDL's. A device that cannot be opened
  // leaves the show silent, and that format is not tried again; so does a server that goes
  // away. SDL's set-up and shut-down: on the thread that set up SDL's video.
  void Open(int channels, int rate);
  // Stops the sound and closes the device; the same thread.
  void Close();
  // Whether the device plays this format, or was tried in it and could not be opened.
  bool Plays(int channels, int rate) const {
    return (device_ != 0 || pulse_.IsOpen()) && channels == channels_ && rate == rate_;
  }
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
  PulseOutput pulse_;
  // Shared with SDL's device thread, under the device's lock.
  SoundRing ring_;
};

}  // namespace host
