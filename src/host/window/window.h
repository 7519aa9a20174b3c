#pragma once
// The show in a window, in real time (SDL): the one host that paces itself to the wall
// clock, takes a keyboard and plays sound as it comes.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/core.h"
#include "host/picture/picture.h"
#include "host/sound/sound.h"
#include "host/system/system.h"
#include "host/window/shutdown_bound.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace host {

// Real-time play in a window. The machine runs on a thread of its own, paced to its
// virtual clock; the thread that made the host owns the window and every SDL set-up and
// shut-down (video and sound device): it shows the newest retrace's frame (at the
// display's refresh where the renderer waits for it; drawn on the CPU, a retrace later, as
// the next frame comes) and hands key presses and end requests to the machine. The window
// shows the display from power-on: the show in mode 0x13, and the text screens
// (host/text_screen.h) before and after it. The screen the program leaves as it sets mode
// 0x13 (the sound card line) stays on the window at least kCardLineHold, the machine
// standing still meanwhile; after the program's end the last screen (the end message) stays
// until a key, a click, closing the window or kEndScreenHold, unless an end was asked for
// during the show. Pause stops the machine, picture and sound, until the next Pause or a
// key, outside the show (which never sees it); the title says so meanwhile. The console text
// goes to standard output as well, and the blocking key read takes a key from standard
// input or the window.
//
// The machine's thread tells the window's thread everything through one mailbox under a
// lock (the newest frame, whether to show the window, a sound device to open, the end of
// the program). While the window is shown, frames come at every retrace: the window's
// thread waits on the mailbox itself and looks at the window's events with each frame (and
// a few dozen times a second without one), so no wake-up travels through the display
// server. While it is hidden, the window's thread waits in SDL's event wait and the machine
// wakes it with at most one SDL event at a time; it also looks at the mailbox on its own
// now and then, so a wake-up that could not be sent only delays it.
//
// TALUX_PRESENT_LOG=FILE writes one line per picture put on the screen: the frame number
// (as the recorder numbers them; tN for text screen N, as the recorder numbers those), the
// steady clock's nanoseconds when the presentation began and when it returned, and the
// window's size in pixels then (WxH). FILE is made anew as a plain file (a link, FIFO or
// device under its name is refused); a failed write is one warning and ends the log, not
// the show.
// TALUX_START_FRAME=F starts the show at frame F: the frames before it run at once,
// neither shown nor heard, and the sound device opens with frame F's sound.
//
// WindowHost is three files: window_host.cpp (set-up, Play, the machine's thread),
// window_thread.cpp (the window's thread: the window, its events, the mailbox served) and
// window_present.cpp (what goes on the screen, the presentation log and the figures).
struct DisplayError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class WindowHost : public ScriptedHost {
 public:
  static constexpr std::chrono::seconds kEndScreenHold{10};

  // Throws DisplayError when there is no display to open a window on.
  explicit WindowHost(const Options& options);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Plays program on a machine of config and returns its exit status; call on the thread
  // that made this host. Throws DisplayError, before the program starts, when the window
  // cannot be made. The close button, the window destroyed by another client, Ctrl-C and
  // SIGTERM end the show as a key does; a second one ends the program at once through its
  // exit sequence, after which afterForcedEnd runs with the machine still current (the
  // program's own clean-up). Once the program has ended, if the end screen is not over and
  // the window and SDL closed within a few seconds more (a display server that does not
  // answer), the process ends with the program's status, saying so.
  int Play(const pc::MachineConfig& config, const std::function<void()>& program,
           const std::function<void()>& afterForcedEnd);

  // The machine's side, on its thread.
  void OnPowerOn(pc::Machine& machine) override;
  void OnVideoMode(pc::Machine& machine, uint8_t mode) override;
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override;
  bool ConsoleWrite(std::string_view text) override;
  uint16_t WaitForKey(pc::Machine& machine) override;
  void OnAudio(pc::Machine& machine, std::span<const int16_t> samples, int channels,
               int rate) override;
  void OnExit(pc::Machine& machine, int status) override;

 private:
  // How long the window's thread waits for an event before it looks at the mailbox anyway.
  static constexpr int kMailboxCheckMs = 100;

  // TALUX_PRESENT_LOG and TALUX_START_FRAME; DisplayError for a wrong one.
  void ReadEnvironment();
  // The machine's thread: runs program and tells the window's thread it has ended; what the
  // program threw goes to failure.
  void RunMachine(const pc::MachineConfig& config, const std::function<void()>& program,
                  const std::function<void()>& afterForcedEnd, std::exception_ptr& failure);
  // The window's thread until the machine's has ended: the mailbox, the window's events and
  // the pictures.
  void ServeWindow();
  // The window's thread.
  void MakeWindow();
  void DestroyWindow();
  void HandleEvent(const SDL_Event& event, bool& redraw);
  // Acts on the mailbox: shows or hides the window, opens the sound device asked for.
  void ServeMailbox(bool& redraw, bool& done);
  // At most one picture a refresh of the display, the newest: whether one may be shown
  // now, and how long to wait for events until the next may.
  bool PresentDue();
  // How long to wait, at most longest, for the mailbox or the window's events.
  int WaitMs(int longest) const;
  // Waits until the mailbox has something for the window's thread, at most ms.
  void WaitForMailbox(int ms);
  // With lock_ held: whether the mailbox has something for the window's thread.
  bool MailboxPending() const;
  void Render();
  // Draws the text screen taken (a new one from the mailbox) and puts it on the screen.
  void RenderText();
  // After the program's end: the end screen stays until a key, a click, closing or
  // kEndScreenHold.
  void HoldEndScreen();
  // Wakes the machine's key wait, with lock_ held.
  void WakeKeyWait();
  // Ends the program at once wherever the machine waits, for a window that cannot go on.
  void AbandonMachine();
  // Draws source rows of the frame taken into the window's surface, to be handed to the
  // display later; false when it could not.
  bool DrawOnCpu(Rows rows);
  // Gives the display what was drawn on the CPU since the last time.
  void HandOver();
  // Hands the frame held back over and counts it as shown; keep: it is the frame in pixels_,
  // kept for screenshots. False, with nothing handed over, when the window's size changed
  // since it was drawn.
  bool ShowHeld(bool keep);
  // When the frame held back goes to the display if no other comes first.
  std::chrono::steady_clock::time_point HeldDeadline() const;
  bool RenderOnGpu(Rows rows);
  // A frame on the screen: the line of the presentation log and, for a new frame (fresh),
  // the figures.
  void Presented(uint32_t frame, std::chrono::steady_clock::time_point due,
                 std::chrono::steady_clock::time_point began,
                 std::chrono::steady_clock::time_point ended, Rows rows, bool fresh);
  // A line (none: null) into the presentation log, then closes it when close.
  void WritePresentLog(const char* line, size_t bytes, bool close);
  // The machine's thread.
  void TakeRequests(pc::Machine& machine);
  // Hands a text screen newly shown to the window.
  void PostText(const std::optional<TextScreens::Shown>& shown);
  // The machine stands still, outside the show, until done(now) (asked with lock_ held,
  // whenever the window's thread says something and every few milliseconds), the sound
  // with it; the timeline goes on from where it stopped.
  void StandStill(const std::function<bool(std::chrono::steady_clock::time_point)>& done);
  // With lock_ held: whether a key or an end request came that the machine has not taken.
  bool RequestWaiting() const;
  // With lock_ held, after a change to the mailbox: whether the wake-up must be an SDL
  // event, which SendWake (after unlocking) sends; it always wakes a wait on the mailbox.
  bool WakeNeeded();
  void SendWake(bool event);

  Options options_;
  uint32_t userEvent_ = 0;

  // Owned by the window's thread.
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;       // 320x200, nearest
  SDL_Texture* upscaled_ = nullptr;     // integer multiple, smoothed to the window
  SDL_Texture* textTexture_ = nullptr;  // the text screen at the size of its area
  int textTextureWidth_ = 0, textTextureHeight_ = 0;
  std::vector<uint32_t> textArgb_;
  pc::TextScreen text_{};  // the text screen taken last
  uint32_t textNumber_ = 0;
  bool showingText_ = false;  // the window shows text_
  bool titlePaused_ = false;  // the title says the machine is paused
  Factors factors_{0, 0};
  // Without a graphics processor the two steps are done on the CPU, straight into the
  // window's own surface: far cheaper than a renderer drawing in software.
  bool onCpu_ = false;
  std::string drawing_;  // what draws, for the figures
  const void* surface_ = nullptr;
  int surfaceWidth_ = 0, surfaceHeight_ = 0;
  std::optional<SharpScaler> scaler_;
  std::vector<uint32_t> scaled_;
  FrameChanges changes_;
  bool redrawAll_ = true;  // the next picture in full, whatever changed
  bool deferred_ = false;  // a picture waits for the display's next refresh
  PresentationBeat beat_;  // the display's refresh, where SDL knows it
  bool shown_ = false;
  // On the CPU each frame is drawn as it comes and handed to the display as the next one
  // comes, a retrace later: the machine's one wake-up a frame sets the pace, and how long the
  // drawing takes does not. A frame that no other follows in time goes over on its own.
  struct Held {
    uint32_t frame;
    std::chrono::steady_clock::time_point due;
    Rows rows;  // the source rows drawn
  };
  std::optional<Held> held_;
  // The part of the window's surface drawn and not yet handed over (none when h is 0); the
  // whole surface when whole.
  Rect pending_{0, 0, 0, 0};
  bool pendingWhole_ = false;
  std::vector<uint8_t> pixels_ =
      std::vector<uint8_t>(pc::kFrameBytes);  // swapped with latestPixels_
  std::array<uint8_t, pc::kDacBytes> dac_{};
  // The frame the display was last given, for screenshots.
  std::vector<uint8_t> shownPixels_ = std::vector<uint8_t>(pc::kFrameBytes);
  std::array<uint8_t, pc::kDacBytes> shownDac_{};
  uint32_t shownFrame_ = 0;
  std::array<uint32_t, pc::kFrameBytes> argb_{};
  std::chrono::steady_clock::time_point due_{};
  uint32_t frame_ = 0;  // the number of the frame in pixels_
  OutputFile presentLog_;
  // Opened and closed here; the machine's thread plays into it once it is open.
  SoundOutput audio_;
  // Destroyed by another client (under X): gone for good, never shown or drawn again.
  bool windowGone_ = false;
  // Begun as the machine ends, finished once SDL has closed.
  std::optional<ShutdownBound> bound_;

  // The mailbox, under lock_.
  struct AudioFormat {
    int channels, rate;
  };
  std::mutex lock_;
  std::condition_variable audioServed_;
  std::condition_variable mailboxChanged_;
  std::vector<uint8_t> latestPixels_ = std::vector<uint8_t>(pc::kFrameBytes);
  std::array<uint8_t, pc::kDacBytes> latestDac_{};
  bool latestFresh_ = false;
  uint32_t latestFrame_ = 0;
  std::chrono::steady_clock::time_point latestDue_{};
  bool wantShown_ = false;
  std::optional<AudioFormat> audioWanted_;  // until the device was opened (or refused)
  bool machineDone_ = false;
  bool wakePending_ = false;  // a wake-up event is on its way
  bool inSdlWait_ = false;    // the window's thread waits in SDL's event wait
  // The text screen newest, whether the display shows text rather than frames, and the text
  // screen last put on the window and when (for the machine's wait before mode 0x13).
  pc::TextScreen latestText_{};
  uint32_t latestTextNumber_ = 0;
  bool latestTextFresh_ = false;
  bool textCurrent_ = true;
  uint32_t textPresented_ = 0;
  std::chrono::steady_clock::time_point textPresentedAt_{};
  // The user's pause; the machine's thread waits on machineWake_ while it stands still.
  bool paused_ = false;
  std::condition_variable machineWake_;
  // The machine waits in a key read; keyWake_ wakes it for a key of the window's or an end
  // request.
  bool keyWait_ = false;
  TerminalWake keyWake_;
  // The other way, also under lock_.
  std::array<uint16_t, 32> keyRing_{};
  size_t keyHead_ = 0, keyCount_ = 0;
  std::atomic<int> closeRequests_{0};
  std::atomic<int64_t> dropped_{0};  // frames replaced before the window took them

  // Owned by the machine's thread.
  Pacer pacer_;
  bool reanchor_ = false;
  uint32_t startFrame_ = 0;  // TALUX_START_FRAME
  bool skipping_ = false;    // before it
  bool graphics_ = false;
  int status_ = 0;
  TextScreens texts_;
  bool holdEnd_ = false;  // the program ended in text mode of itself (read after it is joined)

  // Figures of the run, printed at the end when TALUX_HOST_STATS is set: the console times
  // are the machine thread's, the presents the window thread's; read when both are done.
  struct Stats {
    std::chrono::steady_clock::time_point lastConsole{}, firstPresent{};
    std::chrono::steady_clock::time_point lastPresent{};
    std::optional<std::chrono::steady_clock::time_point> consoleBeforeFrames;
    int64_t presents = 0, unchanged = 0, rowsDrawn = 0;
    double sumInterval = 0, sumSquares = 0, minInterval = 1e9, maxInterval = 0;
    double sumLatency = 0, maxLatency = 0;
  } stats_;
  void PrintStats() const;
};

}  // namespace host
