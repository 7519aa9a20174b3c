// The host made and ended, Play, and the machine's side on its own thread: power-on,
// retraces, text screens, keys and sound handed to the window through the mailbox.
#include "host/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "host/core/core.h"
#include "host/system/system.h"
#include "host/window/window_system.h"
#include "pc/files.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "platform/files.h"
#include "platform/process.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// How long the window may take to close once the program has ended (and the end screen
// has been held), at most.
constexpr auto kShutdownBound = std::chrono::seconds(5);
// How often the machine standing still looks for an end signal, which nothing else tells it.
constexpr auto kStillCheck = std::chrono::milliseconds(20);
// The longest the machine waits for the window to show the text screen it leaves.
constexpr auto kTextScreenWaitMost = std::chrono::seconds(3);

// The display went away under the window: the process ends at once, in whichever thread
// noticed first (the others wait for it), leaving nothing behind. Static destructors must
// not run: they would free what the machine's thread still uses.
[[noreturn]] void EndForLostDisplay() {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true))
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  pc::RemoveCreatedFiles();
  RestoreTerminal();
  static constexpr char kLine[] = "talux: the display was lost\n";
  platform::WriteAll(2, kLine, sizeof kLine - 1);
  std::_Exit(1);
}

// A windowing library that calls exit() itself for it, while the machine runs.
std::atomic<bool> machineRunning{false};

void EndWhileMachineRuns() {
  if (machineRunning.load()) EndForLostDisplay();
}

}  // namespace

WindowHost::WindowHost(const Options& options) : ScriptedHost(options.keys), options_(options) {
  // The end signals are ours to count, and closing the window is only a request.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  // A window's own surface goes straight to the display, never through a renderer that
  // would draw in software too.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  PrepareDisplay();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::string why = MissingDisplay();
    if (why.empty()) why = SDL_GetError();
    throw DisplayError("cannot open a window: no display (" + why + ")");
  }
  CatchLostDisplay(EndForLostDisplay);
  userEvent_ = SDL_RegisterEvents(1);
  if (userEvent_ == uint32_t(-1)) {
    SDL_Quit();
    throw DisplayError("cannot open a window: no event for the display");
  }
}

WindowHost::~WindowHost() {
  audio_.Close();
  DestroyWindow();
  SDL_Quit();
  bound_.reset();
}

int WindowHost::Play(const pc::MachineConfig& config, const std::function<void()>& program,
                     const std::function<void()>& afterForcedEnd) {
  // The window first, so that a display that cannot show one stops us before the program
  // starts (and SDL is never set up from two threads at once).
  MakeWindow();
  ReadEnvironment();
  CatchEndSignals();
  // Registered after everything made before the machine, so that it runs before their
  // destructors.
  static const bool guarded = std::atexit(EndWhileMachineRuns) == 0;
  (void)guarded;
  bound_.emplace("talux: warning: the display did not answer as the window closed\n");
  machineRunning = true;
  std::exception_ptr failure;
  std::thread machineThread;
  // No thread (out of memory) means no machine running, and an ordinary exit.
  struct NotStarted {
    std::thread& thread;
    ~NotStarted() {
      if (!thread.joinable()) machineRunning = false;
    }
  } notStarted{machineThread};
  machineThread = std::thread([&] { RunMachine(config, program, afterForcedEnd, failure); });
  try {
    ServeWindow();
  } catch (...) {
    // The window's thread failed (out of memory): the machine ends at once, through the
    // program's own clean-up, and only then does the failure go on.
    AbandonMachine();
    machineThread.join();
    machineRunning = false;
    ReleaseEndSignals();
    throw;
  }
  machineThread.join();
  machineRunning = false;
  audio_.Close();
  if (holdEnd_ && !failure) HoldEndScreen();
  ReleaseEndSignals();
  DestroyWindow();
  if (presentLog_.IsOpen()) WritePresentLog(nullptr, 0, true);
  if (std::getenv("TALUX_HOST_STATS")) PrintStats();
  if (failure) std::rethrow_exception(failure);
  return status_;
}

void WindowHost::ReadEnvironment() {
  // A new plain file, as the recorder's are: a FIFO or a device there is refused, never
  // waited on.
  if (const char* log = std::getenv("TALUX_PRESENT_LOG"); log && *log && !presentLog_.IsOpen()) {
    try {
      presentLog_ = OutputFile::Create(log, Existing::kReplace);
    } catch (const FileError& e) {
      throw DisplayError(e.what());
    }
  }
  if (const char* start = std::getenv("TALUX_START_FRAME"); start && *start) {
    const char* last = start + std::strlen(start);
    const auto [at, error] = std::from_chars(start, last, startFrame_);
    if (error != std::errc() || at != last || startFrame_ == 0)
      throw DisplayError(std::string("TALUX_START_FRAME is not a frame number: ") + start);
    skipping_ = startFrame_ > 1;
  }
}

void WindowHost::RunMachine(const pc::MachineConfig& config, const std::function<void()>& program,
                            const std::function<void()>& afterForcedEnd,
                            std::exception_ptr& failure) {
  // Named, so that a look at the threads of a running show (top -H, perf) tells them apart.
  platform::NameThread("talux machine");
  try {
    pc::Machine machine(config, *this);
    status_ = machine.Run(program);
    if (Forced() && afterForcedEnd) afterForcedEnd();
  } catch (...) {
    failure = std::current_exception();
  }
  // The program is over: what is left of the window's part (the end screen held, the
  // window and SDL closed) waits on the display server, and has a bound.
  bound_->Begin(failure ? 1 : status_,
                kShutdownBound + (holdEnd_ ? kEndScreenHold : std::chrono::seconds(0)));
  bool wake;
  {
    std::lock_guard guard(lock_);
    machineDone_ = true;
    wake = WakeNeeded();
  }
  SendWake(wake);
}

// --- The machine's thread ---

void WindowHost::OnPowerOn(pc::Machine& machine) {
  ScriptedHost::OnPowerOn(machine);
  pacer_.Anchor(Clock::now(), machine.Now());
  // The text screen from the start.
  bool wake;
  {
    std::lock_guard guard(lock_);
    wantShown_ = true;
    wake = WakeNeeded();
  }
  SendWake(wake);
}

void WindowHost::PostText(const std::optional<TextScreens::Shown>& shown) {
  if (!shown) return;
  bool wake;
  {
    std::lock_guard guard(lock_);
    latestText_ = *shown->screen;
    latestTextNumber_ = shown->number;
    latestTextFresh_ = true;
    textCurrent_ = true;
    // A frame the window had not taken is never seen.
    if (std::exchange(latestFresh_, false)) ++dropped_;
    wake = WakeNeeded();
  }
  SendWake(wake);
}

bool WindowHost::RequestWaiting() const {
  return keyCount_ > 0 || EndSignalCount() + closeRequests_.load() != EndRequestsSeen();
}

void WindowHost::StandStill(const std::function<bool(Clock::time_point)>& done) {
  pacer_.Stop(Clock::now());
  audio_.SetPaused(true);
  {
    std::unique_lock guard(lock_);
    while (!done(Clock::now())) machineWake_.wait_for(guard, kStillCheck);
  }
  audio_.SetPaused(false);
  pacer_.Go(Clock::now());
}

bool WindowHost::WakeNeeded() { return inSdlWait_ && !std::exchange(wakePending_, true); }

void WindowHost::SendWake(bool sdlEvent) {
  mailboxChanged_.notify_one();
  if (!sdlEvent) return;
  SDL_Event event{};
  event.type = userEvent_;
  if (SDL_PushEvent(&event) == 1) return;
  // A full queue: the window's thread looks at the mailbox on its own soon enough.
  std::lock_guard guard(lock_);
  wakePending_ = false;
}

void WindowHost::OnVideoMode(pc::Machine& machine, uint8_t mode) {
  graphics_ = mode == 0x13;
  PostText(texts_.OnVideoMode(machine, mode));
  const std::optional<TextScreens::Shown>& left = texts_.Last();
  if (!graphics_ || !left || IsBlank(*left->screen)) return;
  // What the program printed stays long enough to be read (a PC took that long to get on),
  // unless a key or an end request comes.
  const uint32_t number = left->number;
  const auto most = Clock::now() + kTextScreenWaitMost;
  StandStill([&](Clock::time_point now) {
    return (textPresented_ == number && now >= textPresentedAt_ + kCardLineHold) || now >= most ||
           RequestWaiting();
  });
}

void WindowHost::OnRetrace(pc::Machine& machine, const pc::RetraceView& view) {
  ScriptedHost::OnRetrace(machine, view);
  if (skipping_) {
    if (!view.graphics || view.frame < startFrame_) {
      PostText(texts_.OnRetrace(view));
      TakeRequests(machine);
      return;
    }
    skipping_ = false;
    reanchor_ = true;
  }
  auto now = Clock::now();
  if (reanchor_) {
    pacer_.Anchor(now, view.timeNs);
    reanchor_ = false;
  }
  auto due = pacer_.Due(now, view.timeNs);
  if (due > now) std::this_thread::sleep_until(due);
  audio_.Serve();
  PostText(texts_.OnRetrace(view));
  if (view.graphics && graphics_) {
    // One wake-up for any number of frames: the window takes the newest.
    bool wake;
    {
      std::lock_guard guard(lock_);
      std::copy_n(view.pixels, latestPixels_.size(), latestPixels_.begin());
      std::copy_n(view.dac, latestDac_.size(), latestDac_.begin());
      // The window had not taken the one before: it is never seen.
      if (latestFresh_) ++dropped_;
      latestFresh_ = true;
      textCurrent_ = false;
      latestFrame_ = view.frame;
      latestDue_ = due;
      wake = WakeNeeded();
    }
    SendWake(wake);
    if (!stats_.consoleBeforeFrames) stats_.consoleBeforeFrames = stats_.lastConsole;
  }
  TakeRequests(machine);
  bool paused;
  {
    std::lock_guard guard(lock_);
    paused = paused_;
  }
  if (!paused) return;
  // The user's pause, at this retrace: the machine goes on from here when it ends.
  StandStill([&](Clock::time_point) {
    if (RequestWaiting()) paused_ = false;
    return !paused_;
  });
  TakeRequests(machine);
}

void WindowHost::TakeRequests(pc::Machine& machine) {
  {
    std::lock_guard guard(lock_);
    for (; keyCount_ > 0; --keyCount_, keyHead_ = (keyHead_ + 1) % keyRing_.size())
      machine.GetKeyboard().Push(keyRing_[keyHead_]);
  }
  TakeEndRequests(machine, EndSignalCount() + closeRequests_.load());
}

bool WindowHost::ConsoleWrite(std::string_view text) {
  ScriptedHost::ConsoleWrite(text);
  stats_.lastConsole = Clock::now();
  return WriteConsole(text);
}

uint16_t WindowHost::WaitForKey(pc::Machine& machine) {
  // A key of the terminal's or the window's answers; an end request that came before, or
  // comes during, the wait ends it.
  std::optional<uint16_t> key;
  auto windowKey = [&] {
    if (key || keyCount_ == 0) return;
    key = keyRing_[keyHead_];
    keyHead_ = (keyHead_ + 1) % keyRing_.size();
    --keyCount_;
  };
  PostText(texts_.OnWaitForKey(machine));
  DrainEndSignalWake();
  {
    std::lock_guard guard(lock_);
    keyWait_ = true;
    windowKey();
  }
  if (!key && EndSignalCount() + closeRequests_.load() == EndRequestsSeen())
    key = ReadTerminalKey(0, EndSignalWake(), keyWake_.Handle());
  {
    std::lock_guard guard(lock_);
    keyWait_ = false;
    keyWake_.Clear();
    windowKey();
  }
  reanchor_ = true;
  TakeRequests(machine);
  return key.value_or(kPlainKey);
}

void WindowHost::OnExit(pc::Machine& machine, int) {
  PostText(texts_.OnExit(machine));
  holdEnd_ = !Forced() && machine.GetVga().Mode() == 3;
}

void WindowHost::OnAudio(pc::Machine&, std::span<const int16_t> samples, int channels, int rate) {
  if (skipping_) return;
  // The device is opened on the window's thread, in the format of the first samples; the
  // machine waits meanwhile, as it would for the opening itself. Nothing else touches the
  // device's state until the program has ended.
  if (!audio_.Plays(channels, rate) && !audio_.Refused(channels, rate)) {
    std::unique_lock guard(lock_);
    audioWanted_ = AudioFormat{channels, rate};
    bool wake = WakeNeeded();
    guard.unlock();
    SendWake(wake);
    guard.lock();
    audioServed_.wait(guard, [&] { return !audioWanted_; });
  }
  audio_.Play(samples, channels, rate);
}

}  // namespace host
