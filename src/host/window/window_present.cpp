// The pictures on the window's thread: frames drawn on the graphics processor or the
// CPU, the text screens, the frame held back and the end screen held, what was shown
// (the presentation log) and the run's figures.
#include "host/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int64_t SteadyNs(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

Clock::time_point WindowHost::HeldDeadline() const {
  // The next frame's due time and a little more.
  constexpr auto kRetrace = std::chrono::nanoseconds(int64_t(1e9 / pc::kRetracesPerSecond));
  constexpr auto kLate = std::chrono::milliseconds(2);
  return held_->due + kRetrace + kLate;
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

}  // namespace host
