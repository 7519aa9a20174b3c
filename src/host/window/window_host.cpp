#include "host/window/window.h"

#include <SDL.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "host/capture/capture.h"
#include "host/core/core.h"
#include "host/system/system.h"
#include "host/window/sdl_keys.h"
#include "host/window/window_system.h"
#include "pc/dos.h"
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
// How long the window's thread waits for an event before it looks at the mailbox anyway.
constexpr int kMailboxCheckMs = 100;
// How long it waits on the mailbox, while the window is shown, before it looks at the
// window's events anyway: longer than a retrace, so that frames set the pace.
constexpr int kEventCheckMs = 20;
// How often the machine standing still looks for an end signal, which nothing else tells it.
constexpr auto kStillCheck = std::chrono::milliseconds(20);
// The longest the machine waits for the window to show the text screen it leaves.
constexpr auto kTextScreenWaitMost = std::chrono::seconds(3);
constexpr const char* kTitle = "talux";
constexpr const char* kPausedTitle = "talux (paused)";

// The renderer the user named in SDL_RENDER_DRIVER, if any.
bool RendererNamed() {
  const char* name = std::getenv("SDL_RENDER_DRIVER");
  return name && *name;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// What draws for a renderer: SDL's name for it, and for OpenGL the driver's own.
std::string RendererName(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return "";
  std::string name = info.name ? info.name : "";
  if (name.rfind("opengl", 0) != 0) return name;
  // The renderer's context is current on this thread.
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned kGlRenderer = 0x1F01;
  const unsigned char* text = getString ? getString(kGlRenderer) : nullptr;
  return text ? name + " (" + reinterpret_cast<const char*>(text) + ")" : name;
}

// Whether a renderer draws with the CPU: SDL's own software renderer, or OpenGL on a
// software rasteriser (as on a virtual display).
bool DrawsInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE))
    return true;
  std::string name = RendererName(renderer);
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (name.find(soft) != std::string::npos) return true;
  return false;
}

int64_t SteadyNs(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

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

void WindowHost::ServeWindow() {
  bool done = false;
  while (!done) {
    SDL_Event event;
    bool redraw = false;
    if (shown_) {
      WaitForMailbox(WaitMs(kEventCheckMs));
      while (SDL_PollEvent(&event)) HandleEvent(event, redraw);
    } else {
      bool pending;
      {
        std::lock_guard guard(lock_);
        inSdlWait_ = true;
        pending = MailboxPending();
      }
      if (!pending && SDL_WaitEventTimeout(&event, WaitMs(kMailboxCheckMs)))
        HandleEvent(event, redraw);
      // Everything that came meanwhile, then one picture for all of it.
      while (SDL_PollEvent(&event)) HandleEvent(event, redraw);
      std::lock_guard guard(lock_);
      inSdlWait_ = false;
    }
    ServeMailbox(redraw, done);
    redraw = redraw || deferred_;
    deferred_ = false;
    // A frame held back that no other followed in time goes over now, as a redraw.
    if (held_ && shown_ && Clock::now() >= HeldDeadline()) redraw = true;
    if (redraw && shown_) {
      if (PresentDue())
        Render();
      else
        deferred_ = true;
    }
  }
}

// --- The window's thread ---

void WindowHost::MakeWindow() {
  int scale = options_.scale;
  if (scale <= 0) {
    SDL_Rect usable;
    scale = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? ComfortableScale(usable.w, usable.h) : 2;
  }
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             pc::kFrameWidth * scale, pc::kShownHeight * scale, flags);
  if (window_) SDL_SetWindowMinimumSize(window_, pc::kFrameWidth, pc::kShownHeight);
  onCpu_ = window_ && !RendererNamed() && !MayHaveGpu();
  if (window_ && !onCpu_) {
    // A renderer that waits for the display's refresh shows the newest frame at each one.
    renderer_ = SDL_CreateRenderer(
        window_, -1,
        SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    // A renderer the user named is used even where it draws in software.
    if (renderer_ && (RendererNamed() || !DrawsInSoftware(renderer_)))
      source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  pc::kFrameWidth, pc::kFrameHeight);
    if (source_) {
      SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
    } else {
      if (renderer_) SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
      onCpu_ = true;
    }
  }
  if (!window_) throw DisplayError(std::string("cannot open a window: ") + SDL_GetError());
  drawing_ = onCpu_ ? "the CPU" : RendererName(renderer_);
  SDL_StopTextInput();
  WatchForDestroyedWindow();
  if (options_.fullscreen) SDL_ShowCursor(SDL_DISABLE);
}

void WindowHost::DestroyWindow() {
  if (window_ && windowGone_) ForgetDestroyedWindow(window_);
  if (textTexture_) SDL_DestroyTexture(textTexture_);
  textTexture_ = nullptr;
  if (upscaled_) SDL_DestroyTexture(upscaled_);
  if (source_) SDL_DestroyTexture(source_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  upscaled_ = source_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

void WindowHost::ServeMailbox(bool& redraw, bool& done) {
  std::optional<AudioFormat> audio;
  bool show, paused;
  {
    std::lock_guard guard(lock_);
    // Cleared before the mailbox is read: whatever comes after this sends a new wake-up.
    wakePending_ = false;
    audio = audioWanted_;
    show = wantShown_;
    redraw = redraw || latestFresh_ || latestTextFresh_;
    done = machineDone_;
    paused = paused_ && !done;
  }
  if (window_ && paused != titlePaused_) {
    titlePaused_ = paused;
    SDL_SetWindowTitle(window_, paused ? kPausedTitle : kTitle);
  }
  if (audio) {
    audio_.Open(audio->channels, audio->rate);
    {
      std::lock_guard guard(lock_);
      audioWanted_.reset();
    }
    audioServed_.notify_all();
  }
  // A window the X server destroyed is never shown again.
  if (window_ && !windowGone_ && show != shown_) {
    shown_ = show;
    if (show) {
      redrawAll_ = true;
      SDL_ShowWindow(window_);
      SDL_RaiseWindow(window_);
    } else {
      if (held_) ShowHeld(true);
      SDL_HideWindow(window_);
    }
  }
}

void WindowHost::HandleEvent(const SDL_Event& event, bool& redraw) {
  // The machine's wake-up: the mailbox is looked at after the events.
  if (event.type == userEvent_) return;
  auto closeRequest = [this] {
    ++closeRequests_;
    std::lock_guard guard(lock_);
    // The show must run to end; a key wait ends.
    paused_ = false;
    WakeKeyWait();
    machineWake_.notify_all();
  };
  switch (event.type) {
    case SDL_QUIT: closeRequest(); break;
    case SDL_SYSWMEVENT:
      // Destroyed by another client: closed, as far as the show goes, and gone for good.
      if (!windowGone_ && IsWindowDestroyed(event, window_)) {
        windowGone_ = true;
        shown_ = false;
        closeRequest();
      }
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) closeRequest();
      // A new size or uncovered parts: the last frame again, in full.
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          event.window.event == SDL_WINDOWEVENT_EXPOSED)
        redraw = redrawAll_ = true;
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET: redraw = redrawAll_ = true; break;
    case SDL_KEYDOWN: {
      const SDL_Keysym& key = event.key.keysym;
      if (IsScreenshotKey(key)) {
        // The picture on the screen now; none before the first, nor of a text screen.
        // On the CPU the frame drawn last may still be held back.
        const uint32_t frame = onCpu_ ? shownFrame_ : frame_;
        const uint8_t* pixels = onCpu_ ? shownPixels_.data() : pixels_.data();
        const uint8_t* dac = onCpu_ ? shownDac_.data() : dac_.data();
        if (!event.key.repeat && frame != 0 && !showingText_)
          std::fprintf(stderr, "%s\n", SaveScreenshot(frame, pixels, dac).c_str());
        break;
      }
      if (IsPauseKey(key)) {
        if (!event.key.repeat) {
          std::lock_guard guard(lock_);
          paused_ = !paused_;
          machineWake_.notify_all();
        }
        break;
      }
      if (IsHostKey(key)) {
        if (!event.key.repeat && window_) {
          bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
          SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
          SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
          redraw = redrawAll_ = true;
        }
        break;
      }
      if (uint16_t code = BiosCodeOf(key)) {
        std::lock_guard guard(lock_);
        if (keyCount_ < keyRing_.size())
          keyRing_[(keyHead_ + keyCount_++) % keyRing_.size()] = code;
        // A key goes on with the show it is for.
        paused_ = false;
        WakeKeyWait();
        machineWake_.notify_all();
      }
      break;
    }
    default: break;
  }
}

int WindowHost::WaitMs(int longest) const {
  const auto now = Clock::now();
  auto until = [&](Clock::time_point t) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
    return int(std::clamp<int64_t>(left, 0, longest));
  };
  int ms = longest;
  if (deferred_) ms = std::min(ms, until(beat_.Next()));
  if (held_) ms = std::min(ms, until(HeldDeadline()));
  return ms;
}

Clock::time_point WindowHost::HeldDeadline() const {
  // The next frame's due time and a little more.
  constexpr auto kRetrace = std::chrono::nanoseconds(int64_t(1e9 / pc::kRetracesPerSecond));
  constexpr auto kLate = std::chrono::milliseconds(2);
  return held_->due + kRetrace + kLate;
}

bool WindowHost::MailboxPending() const {
  return latestFresh_ || latestTextFresh_ || audioWanted_ || machineDone_ || wantShown_ != shown_ ||
         paused_ != titlePaused_;
}

void WindowHost::AbandonMachine() {
  // The second end request ends the program at once.
  closeRequests_ += 2;
  std::lock_guard guard(lock_);
  paused_ = false;
  // A sound device asked for is not opened.
  audioWanted_.reset();
  audioServed_.notify_all();
  WakeKeyWait();
  machineWake_.notify_all();
}

void WindowHost::WakeKeyWait() {
  if (keyWait_) keyWake_.Set();
}

void WindowHost::WaitForMailbox(int ms) {
  std::unique_lock guard(lock_);
  mailboxChanged_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return MailboxPending(); });
}

bool WindowHost::PresentDue() {
  if (onCpu_ && window_) {
    // The display's refresh where SDL knows it (a renderer that waits for it needs no help).
    SDL_DisplayMode mode{};
    int hz = SDL_GetWindowDisplayMode(window_, &mode) == 0 ? mode.refresh_rate : 0;
    beat_.SetPeriod(hz > 0
                        ? std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / hz
                        : Clock::duration::zero());
  }
  return beat_.Due(Clock::now());
}

void WindowHost::Render() {
  bool fresh, text;
  {
    std::lock_guard guard(lock_);
    fresh = latestFresh_;
    text = textCurrent_;
  }
  if (text) return RenderText();
  if (showingText_) {
    // Over the text screen: the whole frame, and the bars again.
    showingText_ = false;
    redrawAll_ = true;
    surface_ = nullptr;
  }
  // On the CPU the frame held back goes to the display as the next one comes.
  const bool handed = fresh && onCpu_ && held_ && ShowHeld(false);
  {
    std::lock_guard guard(lock_);
    if (fresh) {
      // The frame just handed over stays for screenshots; the new one is drawn.
      if (handed) {
        shownPixels_.swap(pixels_);
        shownDac_ = dac_;
      }
      pixels_.swap(latestPixels_);
      dac_ = latestDac_;
      due_ = latestDue_;
      frame_ = latestFrame_;
      latestFresh_ = false;
    }
  }
  auto begin = Clock::now();
  // Only the rows that changed since the picture last drawn are scaled and handed over; a
  // frame like the one before costs nothing.
  Rows rows = fresh ? changes_.Update(pixels_.data(), dac_.data()) : Rows{0, 0};
  const bool all = redrawAll_;
  if (all) rows = Rows{0, pc::kFrameHeight};
  redrawAll_ = false;
  if (onCpu_) {
    // What could not be drawn now is drawn in full next time.
    if (!rows.Empty() && !DrawOnCpu(rows)) redrawAll_ = true;
    // A new frame waits for the next; one drawn in full for a new size or uncovered parts
    // goes over at once, as a redraw does, with the frame held back if there is one.
    if (fresh) {
      held_ = Held{frame_, due_, rows};
      if (all) ShowHeld(true);
    } else if (!held_ || !ShowHeld(true)) {
      HandOver();
      Presented(frame_, due_, begin, Clock::now(), rows, false);
    }
    return;
  }
  if (!rows.Empty() && !RenderOnGpu(rows)) redrawAll_ = true;
  Presented(frame_, due_, begin, Clock::now(), rows, fresh);
}

void WindowHost::RenderText() {
  {
    std::lock_guard guard(lock_);
    if (latestTextFresh_) {
      text_ = latestText_;
      textNumber_ = latestTextNumber_;
      latestTextFresh_ = false;
    }
  }
  // The frame held back was due before the text came.
  if (held_) ShowHeld(true);
  showingText_ = true;
  const auto began = Clock::now();
  int width = 0, height = 0;
  if (onCpu_) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || surface->w <= 0 || surface->h <= 0) return;
    width = surface->w;
    height = surface->h;
  } else if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 ||
             height <= 0) {
    return;
  }
  const Rect area = PictureArea(width, height);
  int w = area.w, h = area.h;
  if (!onCpu_) {
    // No larger than a texture may be: the renderer stretches the rest of the way.
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    if (info.max_texture_width > 0) w = std::min(w, info.max_texture_width);
    if (info.max_texture_height > 0) h = std::min(h, info.max_texture_height);
  }
  textArgb_.resize(size_t(w) * size_t(h));
  DrawTextScreen(text_, Rect{0, 0, w, h}, textArgb_.data(), w);
  SDL_Rect to{area.x, area.y, area.w, area.h};
  if (onCpu_) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(textArgb_.data(), w, h, 32, w * 4,
                                                           SDL_PIXELFORMAT_ARGB8888);
    if (from) SDL_BlitSurface(from, nullptr, surface, &to);
    SDL_FreeSurface(from);
    SDL_UpdateWindowSurface(window_);
    // The show's next frame draws the whole surface again.
    surface_ = nullptr;
    pendingWhole_ = false;
    pending_ = Rect{0, 0, 0, 0};
  } else {
    if (!textTexture_ || textTextureWidth_ != w || textTextureHeight_ != h) {
      if (textTexture_) SDL_DestroyTexture(textTexture_);
      textTexture_ =
          SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
      if (textTexture_) SDL_SetTextureScaleMode(textTexture_, SDL_ScaleModeLinear);
      textTextureWidth_ = w;
      textTextureHeight_ = h;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (textTexture_ && SDL_UpdateTexture(textTexture_, nullptr, textArgb_.data(), w * 4) == 0)
      SDL_RenderCopy(renderer_, textTexture_, nullptr, &to);
    SDL_RenderPresent(renderer_);
  }
  const auto ended = Clock::now();
  // Before the first screen the window is only black.
  if (textNumber_ == 0) return;
  if (presentLog_.IsOpen()) {
    char line[96];
    int n = std::snprintf(line, sizeof line, "t%u %lld %lld %dx%d\n", unsigned(textNumber_),
                          static_cast<long long>(SteadyNs(began)),
                          static_cast<long long>(SteadyNs(ended)), width, height);
    WritePresentLog(line, size_t(n), false);
  }
  {
    std::lock_guard guard(lock_);
    if (textPresented_ != textNumber_) {
      textPresented_ = textNumber_;
      textPresentedAt_ = ended;
    }
  }
  machineWake_.notify_all();
}

void WindowHost::HoldEndScreen() {
  // An end the user asked for during the show needs no more asking.
  if (EndRequestsSeen() > 0 || EndSignalCount() > 0 || closeRequests_.load() > 0 || !window_)
    return;
  // Keys the machine did not take came after its last retrace, once the end was on its way.
  const auto until = Clock::now() + kEndScreenHold;
  bool redraw = true;
  for (;;) {
    if (redraw && shown_) RenderText();
    redraw = false;
    {
      std::lock_guard guard(lock_);
      if (keyCount_ > 0) return;
    }
    const auto now = Clock::now();
    if (now >= until || EndSignalCount() > 0) return;
    SDL_Event event;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    if (!SDL_WaitEventTimeout(&event, int(std::min<int64_t>(left, kMailboxCheckMs)))) continue;
    do {
      if (event.type == SDL_MOUSEBUTTONDOWN) return;
      // Closing, and keys that would reach the machine, end it; fullscreen and new sizes are
      // the window's as before.
      HandleEvent(event, redraw);
      std::lock_guard guard(lock_);
      if (closeRequests_.load() > 0 || keyCount_ > 0) return;
    } while (SDL_PollEvent(&event));
  }
}

bool WindowHost::ShowHeld(bool keep) {
  const Held held = *held_;
  held_.reset();
  // Drawn into a surface of another size than the window has now: never to be seen, and
  // the window's redraw, which follows, shows what comes after it.
  int width = 0, height = 0;
  SDL_GetWindowSizeInPixels(window_, &width, &height);
  if (width != surfaceWidth_ || height != surfaceHeight_) {
    pendingWhole_ = false;
    pending_ = Rect{0, 0, 0, 0};
    ++dropped_;
    return false;
  }
  const auto began = Clock::now();
  HandOver();
  Presented(held.frame, held.due, began, Clock::now(), held.rows, true);
  shownFrame_ = held.frame;
  if (keep) {
    shownPixels_ = pixels_;
    shownDac_ = dac_;
  }
  return true;
}

void WindowHost::Presented(uint32_t frame, Clock::time_point due, Clock::time_point began,
                           Clock::time_point ended, Rows rows, bool fresh) {
  // The frame is on the screen from ended: drawn, or the same as what already was.
  if (presentLog_.IsOpen()) {
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    char line[96];
    int n = std::snprintf(line, sizeof line, "%u %lld %lld %dx%d\n", unsigned(frame),
                          static_cast<long long>(SteadyNs(began)),
                          static_cast<long long>(SteadyNs(ended)), width, height);
    WritePresentLog(line, size_t(n), false);
  }
  if (!fresh) return;
  Stats& s = stats_;
  if (s.presents == 0) {
    s.firstPresent = ended;
  } else {
    double interval = Ms(ended - s.lastPresent);
    s.sumInterval += interval;
    s.sumSquares += interval * interval;
    s.minInterval = std::min(s.minInterval, interval);
    s.maxInterval = std::max(s.maxInterval, interval);
  }
  double latency = Ms(ended - due);
  s.sumLatency += latency;
  s.maxLatency = std::max(s.maxLatency, latency);
  s.lastPresent = ended;
  ++s.presents;
  if (rows.Empty()) ++s.unchanged;
  s.rowsDrawn += rows.last - rows.first;
}

void WindowHost::WritePresentLog(const char* line, size_t bytes, bool close) {
  // Each line as it comes: the log is read while the show plays. A failed write is said
  // once and ends the log, not the show.
  try {
    if (line) {
      presentLog_.Write(line, bytes);
      presentLog_.Flush();
    }
    if (close) presentLog_.Close();
  } catch (const FileError& e) {
    std::fprintf(stderr, "talux: warning: %s; the presentation log ends there\n", e.what());
    presentLog_ = OutputFile();
  }
}

bool WindowHost::RenderOnGpu(Rows rows) {
  // The changed rows into the source texture.
  const Colours colours = ColoursOf(dac_.data());
  const size_t from = size_t(rows.first) * pc::kFrameWidth,
               end = size_t(rows.last) * pc::kFrameWidth;
  for (size_t i = from; i < end; ++i) argb_[i] = colours[pixels_[i]];
  SDL_Rect band{0, rows.first, pc::kFrameWidth, rows.last - rows.first};
  SDL_UpdateTexture(source_, &band, argb_.data() + from, pc::kFrameWidth * 4);
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  if (width <= 0 || height <= 0) return false;
  Rect area = PictureArea(width, height);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  int maxSize = std::min(info.max_texture_width > 0 ? info.max_texture_width : 4096,
                         info.max_texture_height > 0 ? info.max_texture_height : 4096);
  Factors factors = UpscaleFactors(area, maxSize);
  if (!upscaled_ || factors.x != factors_.x || factors.y != factors_.y) {
    if (upscaled_) SDL_DestroyTexture(upscaled_);
    upscaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                  pc::kFrameWidth * factors.x, pc::kFrameHeight * factors.y);
    if (upscaled_) SDL_SetTextureScaleMode(upscaled_, SDL_ScaleModeLinear);
    factors_ = factors;
  }
  SDL_Rect to{area.x, area.y, area.w, area.h};
  if (upscaled_ && SDL_SetRenderTarget(renderer_, upscaled_) == 0) {
    SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, upscaled_, nullptr, &to);
  } else {
    // No render targets: nearest all the way.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source_, nullptr, &to);
  }
  SDL_RenderPresent(renderer_);
  return true;
}

bool WindowHost::DrawOnCpu(Rows rows) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || surface->w <= 0 || surface->h <= 0) return false;
  Rect area = PictureArea(surface->w, surface->h);
  Factors factors = UpscaleFactors(area, 1 << 16);
  const SDL_PixelFormat& format = *surface->format;
  bool direct = format.BytesPerPixel == 4 && format.Rmask == 0xFF0000 && format.Gmask == 0xFF00 &&
                format.Bmask == 0xFF;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  const bool fresh =
      surface != surface_ || surface->w != surfaceWidth_ || surface->h != surfaceHeight_;
  if (fresh) {
    // A new surface: the bars once, and the whole picture.
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    surface_ = surface;
    surfaceWidth_ = surface->w;
    surfaceHeight_ = surface->h;
    rows = Rows{0, pc::kFrameHeight};
  }
  Rect into = direct ? area : Rect{0, 0, area.w, area.h};
  if (!scaler_ || scaler_->Area().x != into.x || scaler_->Area().y != into.y ||
      scaler_->Area().w != into.w || scaler_->Area().h != into.h ||
      scaler_->Scale().x != factors.x || scaler_->Scale().y != factors.y) {
    scaler_.emplace(into, factors);
    rows = Rows{0, pc::kFrameHeight};
  }
  const Colours colours = ColoursOf(dac_.data());
  Rows band;
  if (direct) {
    band = scaler_->Draw(pixels_.data(), colours, rows, static_cast<uint32_t*>(surface->pixels),
                         surface->pitch / 4);
  } else {
    // Another pixel format: scaled apart, then converted by SDL.
    scaled_.resize(size_t(area.w) * size_t(area.h));
    band = scaler_->Draw(pixels_.data(), colours, rows, scaled_.data(), area.w);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (band.Empty()) return true;
  // Whole rows of the picture go over. Handing only the columns that changed in them was
  // measured under X: fewer pixels, yet the server took longer over them than over the band.
  SDL_Rect changed{area.x, area.y + band.first, area.w, band.last - band.first};
  if (!direct) {
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(scaled_.data(), area.w, area.h, 32,
                                                           area.w * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Rect part{0, band.first, area.w, band.last - band.first};
    SDL_Rect to = changed;
    if (from) SDL_BlitSurface(from, &part, surface, &to);
    SDL_FreeSurface(from);
  }
  // Only the band goes to the display, unless the bars are new as well.
  pendingWhole_ = pendingWhole_ || fresh;
  if (pending_.h == 0) {
    pending_ = Rect{changed.x, changed.y, changed.w, changed.h};
  } else {
    const int top = std::min(pending_.y, changed.y),
              bottom = std::max(pending_.y + pending_.h, changed.y + changed.h);
    pending_ = Rect{changed.x, top, changed.w, bottom - top};
  }
  return true;
}

void WindowHost::HandOver() {
  if (window_ && pendingWhole_) {
    SDL_UpdateWindowSurface(window_);
  } else if (window_ && pending_.h > 0) {
    SDL_Rect band{pending_.x, pending_.y, pending_.w, pending_.h};
    SDL_UpdateWindowSurfaceRects(window_, &band, 1);
  }
  pendingWhole_ = false;
  pending_ = Rect{0, 0, 0, 0};
}

void WindowHost::PrintStats() const {
  const Stats& s = stats_;
  int64_t n = s.presents - 1;
  double mean = n > 0 ? s.sumInterval / double(n) : 0;
  double sd = n > 1 ? std::sqrt(std::max(0.0, s.sumSquares / double(n) - mean * mean)) : 0;
  std::fprintf(stderr, "host: drawn by %s\n", drawing_.c_str());
  std::fprintf(
      stderr,
      "host: first frame %.1f ms after the console text before it; %lld frames shown, "
      "interval mean %.3f ms sd %.3f min %.3f max %.3f; after due mean %.3f max %.3f ms; "
      "%lld unchanged, %.1f rows drawn a frame; %lld dropped; %d audio underruns\n",
      s.presents && s.consoleBeforeFrames ? Ms(s.firstPresent - *s.consoleBeforeFrames) : 0.0,
      static_cast<long long>(s.presents), mean, sd, n > 0 ? s.minInterval : 0.0, s.maxInterval,
      s.presents ? s.sumLatency / double(s.presents) : 0.0, s.maxLatency,
      static_cast<long long>(s.unchanged),
      s.presents ? double(s.rowsDrawn) / double(s.presents) : 0.0,
      static_cast<long long>(dropped_.load()), audio_.Underruns());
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
