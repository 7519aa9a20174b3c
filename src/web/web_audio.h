#pragma once
// The page's real-time sound: the card's samples go to the browser's Web Audio device
// (audio.js) at every retrace, held a little ahead of it. The device runs at the card's own
// rate where the browser allows it, so the samples are copied but for the drift between
// the virtual clock and the device's, which the resampler follows as DriftControl asks
// (host/sound_buffer.h); where the browser keeps its own rate, the same resampler reaches
// it, as natively.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/sound/sound.h"

namespace web {

class WebAudio {
 public:
  // Whether the browser has Web Audio.
  static bool DeviceAvailable();

  WebAudio() = default;
  ~WebAudio() { Close(); }
  WebAudio(const WebAudio&) = delete;
  WebAudio& operator=(const WebAudio&) = delete;

  // Opens the device in a card's format (closing one open in another). A device that
  // cannot be opened leaves the show silent, and that format is not tried again.
  void Open(int channels, int rate);
  void Close();
  bool Plays(int channels, int rate) const {
    return open_ && channels == channels_ && rate == rate_;
  }
  bool Refused(int channels, int rate) const {
    return failed_ && channels == channels_ && rate == rate_;
  }

  // Interleaved samples as the card played them, at the virtual time they start; dropped
  // unless the device plays their format.
  void Play(std::span<const int16_t> samples, int channels, int rate);
  // At every retrace and whenever the page had the thread: the device is told what it ran
  // dry of and given what it has room for.
  void Serve();

  // The sound stands still with the machine (its frames kept), and goes on with it. The
  // page stands it still itself when it pauses.
  void StandStill();
  void GoOn();

  // Whether a device was ever opened, and the times it ran dry while playing.
  bool Opened() const { return opened_; }
  int Underruns() const { return ring_.Underruns(); }
  int DeviceRate() const { return deviceRate_; }

 private:
  void Hand();

  bool open_ = false, opened_ = false, failed_ = false;
  int channels_ = 0, rate_ = 0, deviceRate_ = 0;
  int deviceUnderruns_ = 0;
  std::unique_ptr<host::Resampler> resampler_;
  std::vector<int16_t> block_, handing_;
  std::optional<host::DriftControl> drift_;
  host::SoundRing ring_;
};

}  // namespace web
