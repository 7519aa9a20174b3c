// The window's own thread: the window made and destroyed, the mailbox served, the
// window's events, and the waits between them.
#include "host/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/capture/capture.h"
#include "host/window/sdl_keys.h"
#include "host/window/window_system.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// How long it waits on the mailbox, while the window is shown, before it looks at the
// window's events anyway: longer than a retrace, so that frames set the pace.
constexpr int kEventCheckMs = 20;
constexpr const char* kTitle = "talux";
constexpr const char* kPausedTitle = "talux (paused)";

// The renderer the user named in SDL_RENDER_DRIVER, if any.
bool RendererNamed() {
  const char* name = std::getenv("SDL_RENDER_DRIVER");
  return name && *name;
}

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

}  // namespace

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

}  // namespace host
