#pragma once
// The show in a web page. The page's thread is the only one, and it must go back to the
// browser every animation frame: the machine runs on it and yields at each retrace that is
// not yet due, its stack saved and restored around the wait (ASYNCIFY), so the program runs
// straight through as on every other host. The newest due frame goes to the page's canvas
// before each wait; console text goes to the page's text screen; keys come from SDL's
// keyboard events; the sound goes out through SDL's audio on WebAudio.
#include <array>
#include <cstdint>
#include <functional>

#include "host/options.h"
#include "host/pacing.h"
#include "host/scripted.h"
#include "host/sdl_audio.h"

namespace web {

// What tests and curious people may ask of a run, from the page's address.
struct Probes {
  // Retraces whose display memory and colour table are hashed and logged.
  host::FrameSet hashed;
  bool hashing = false;
  // Retraces at which the show stands still, shown, until the page lets it go on.
  host::FrameSet held;
  bool holding = false;
};

class WebHost : public host::ScriptedHost {
 public:
  WebHost(const host::Options& options, Probes probes);
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // Plays program on a machine of config and returns its exit status. Returns to the
  // browser at every wait and comes back at an animation frame.
  int Play(const pc::MachineConfig& config, const std::function<void()>& program);

  void OnPowerOn(pc::Machine& machine) override;
  void OnVideoMode(pc::Machine& machine, uint8_t mode) override;
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override;
  bool ConsoleWrite(std::string_view text) override;
  uint16_t WaitForKey(pc::Machine& machine) override;
  void OnAudio(std::span<const int16_t> samples, int channels, int rate) override;
  void OnExit(pc::Machine& machine, int status) override;

 private:
  // Hands the browser back its thread until its next animation frame.
  void Yield();
  // Key presses since the last look, kept as BIOS codes; host keys and the rest are dropped.
  void TakeKeys();
  // The frame kept for showing goes to the canvas.
  void Present();
  // A console line when the sound ran dry again, and always when asked (at the end).
  void ReportUnderruns(bool always = false);

  Probes probes_;
  host::Pacer pacer_;
  bool reanchor_ = false;
  bool graphics_ = false;
  // The newest retrace that is due and not yet shown.
  bool pending_ = false;
  uint32_t pendingFrame_ = 0;
  std::array<uint8_t, 64000> pixels_{};
  std::array<uint8_t, 768> dac_{};
  std::array<uint32_t, 64000> rgba_{};
  std::array<uint16_t, 32> keys_{};
  size_t keyCount_ = 0;
  host::SdlAudio audio_;
  int underrunsReported_ = 0;
};

}  // namespace web
