#pragma once
// The show in a web page. The page's thread is the only one, and it must go back to the
// browser every animation frame: the machine runs on it and yields at each retrace that is
// not yet due, its stack saved and restored around the wait (ASYNCIFY), so the program runs
// straight through as on every other host. The newest due frame goes to the page's canvas
// before each wait, and so do the machine's text screens (the card line before the show,
// the end message after it), drawn as the PC drew them; keys come from the
// browser's keyboard events (html5.h), mapped by the window's table; the sound goes out
// through Web Audio (web_audio.h); DOS's files are kept in memory. While the page is paused
// (its Pause key, its button, a hidden tab) the machine stands still, sound and all.
//
// The browser plays a sound some way behind the moment it is handed over (its own
// latencies and what is held for the device, about 75 ms), far more than a picture takes
// to reach the screen: each frame waits in a short queue and is shown that much after it
// is due, so that it is seen as its sound is heard.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "host/core/core.h"
#include "host/picture/picture.h"
#include "web/web_audio.h"

struct EmscriptenKeyboardEvent;

namespace web {

using Clock = host::Pacer::Clock;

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
  // A tap on the page's picture: a key, as on a keyboard.
  void Tap();

  void OnPowerOn(pc::Machine& machine) override;
  void OnVideoMode(pc::Machine& machine, uint8_t mode) override;
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override;
  bool ConsoleWrite(std::string_view text) override;
  uint16_t WaitForKey(pc::Machine& machine) override;
  void OnAudio(pc::Machine& machine, std::span<const int16_t> samples, int channels,
               int rate) override;
  pc::Files* HostFiles() override { return &files_; }
  void OnExit(pc::Machine& machine, int status) override;

 private:
  static int OnKey(int type, const EmscriptenKeyboardEvent* event, void* self);
  // Hands the browser back its thread until its next animation frame, and for as long as
  // the page is paused.
  void Yield();
  void Queue(uint16_t code);
  // The newest frame whose time has come goes to the canvas (at once: the newest kept).
  void Present(bool now = false);
  // The wait before a due frame is shown: the sound's delay, smoothed.
  Clock::duration PictureDelay();
  // A text screen goes to the canvas.
  void ShowText(const std::optional<host::TextScreens::Shown>& shown);
  // A console line when the sound ran dry again, and always when asked (at the end).
  void ReportUnderruns(bool always = false);

  Probes probes_;
  host::Pacer pacer_;
  bool reanchor_ = false;
  bool graphics_ = false;
  // The frames due and not yet shown, oldest first, in a ring.
  struct Frame {
    std::array<uint8_t, pc::kFrameBytes> pixels;
    std::array<uint8_t, 768> dac;
    uint32_t number;
    Clock::time_point due;
  };
  static constexpr size_t kQueued = 16;
  std::array<Frame, kQueued> frames_{};
  size_t oldest_ = 0, queued_ = 0;
  double delayMs_ = 0;
  std::array<uint32_t, pc::kFrameBytes> rgba_{};
  host::TextScreens texts_;
  std::vector<uint8_t> textPixels_;
  std::vector<uint32_t> textRgba_;
  // Key presses since the machine last took them, as BIOS codes.
  std::array<uint16_t, 32> keys_{};
  size_t keyCount_ = 0;
  host::MemoryFiles files_;
  WebAudio audio_;
  int underrunsReported_ = 0;
};

}  // namespace web
