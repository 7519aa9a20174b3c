#include "web/web_host.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "host/core/core.h"
#include "host/picture/picture.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/vga.h"

// The page's side: index.html defines the object `talux` these call.
EM_JS(void, PageConsole, (const char* text, int length),
      { talux.console(UTF8ToString(text, length)); });
EM_JS(void, PageMode, (int graphics), { talux.mode(graphics); });
EM_JS(void, PageText, (const uint32_t* rgba, uint32_t number),
      { talux.text(HEAPU8.subarray(rgba, rgba + 1024000), number); });
EM_JS(void, PagePresent, (const uint32_t* rgba, uint32_t frame, double lateMs),
      { talux.present(HEAPU8.subarray(rgba, rgba + 256000), frame, lateMs); });
EM_JS(double, SoundDelayMs, (), {
  var d = TaluxAudio.delay();
  return d ? 1000 * (d.base + d.output + d.held) : 0;
});
EM_JS(void, PageLog, (const char* line), { console.log(UTF8ToString(line)); });
EM_JS(void, PageHold, (), { talux.held = true; });
EM_JS(int, PageHeld, (), { return talux.held ? 1 : 0; });
EM_JS(void, PageTogglePause, (), { talux.togglePause(); });
EM_JS(int, PagePauses, (), { return talux.pauses; });
EM_JS(int, PagePaused, (), { return talux.paused() ? 1 : 0; });
EM_JS(void, PageEnded, (int status), { talux.ended(status); });
// Resolves at the browser's next animation frame, or once the page is no longer paused:
// the machine's stack is saved meanwhile.
EM_ASYNC_JS(void, NextAnimationFrame, (), {
  await new Promise(function(resolve) { requestAnimationFrame(resolve); });
  await talux.unpaused();
});

namespace {

// The layout the page asks for when its size changes: the 4:3 area in an output of width x
// height device pixels, and the integer factors of the nearest upscale that precedes the
// smooth one, as the window computes them, for the show's picture and for the text screen's.
int layout[8];

web::WebHost* playing = nullptr;

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE const int* talux_layout(int width, int height, int maxSize) {
  host::Rect area = host::PictureArea(std::max(width, 1), std::max(height, 1));
  host::Factors factors = host::UpscaleFactors(area, maxSize);
  layout[0] = area.x;
  layout[1] = area.y;
  layout[2] = area.w;
  layout[3] = area.h;
  layout[4] = factors.x;
  layout[5] = factors.y;
  host::Factors text =
      host::UpscaleFactors(area, maxSize, host::kTextPictureWidth, host::kTextPictureHeight);
  layout[6] = text.x;
  layout[7] = text.y;
  return layout;
}

extern "C" EMSCRIPTEN_KEEPALIVE void talux_tap() {
  if (playing) playing->Tap();
}

namespace web {

namespace {

// FNV-1a, 64 bits, over the display memory and then the colour table.
uint64_t FrameHash(const uint8_t* pixels, const uint8_t* dac) {
  uint64_t h = 14695981039346656037ull;
  auto feed = [&h](const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  };
  feed(pixels, pc::kFrameBytes);
  feed(dac, 768);
  return h;
}

}  // namespace

WebHost::WebHost(const host::Options& options, Probes probes)
    : ScriptedHost(options.keys), probes_(std::move(probes)) {}

WebHost::~WebHost() {
  if (playing == this) playing = nullptr;
}

int WebHost::Play(const pc::MachineConfig& config, const std::function<void()>& program) {
  playing = this;
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, false, &WebHost::OnKey);
  pc::Machine machine(config, *this);
  return machine.Run(program);
}

int WebHost::OnKey(int, const EmscriptenKeyboardEvent* event, void* self) {
  const host::KeyPress key = host::KeyPressOfBrowser(event->key, event->code, event->shiftKey,
                                                     event->ctrlKey, event->altKey);
  // The page keeps its own keys (fullscreen) before they come here.
  if (host::IsHostKey(key) || event->metaKey) return false;
  if (host::IsPauseKey(key)) {
    if (!event->repeat) PageTogglePause();
    return true;
  }
  const uint16_t code = host::BiosCodeOf(key);
  if (code == 0) return false;
  // A key for the show goes on from a pause too, as in the window.
  if (PagePaused()) PageTogglePause();
  static_cast<WebHost*>(self)->Queue(code);
  return true;
}

void WebHost::Queue(uint16_t code) {
  if (keyCount_ < keys_.size()) keys_[keyCount_++] = code;
}

void WebHost::Tap() { Queue(host::kPlainKey); }

void WebHost::Yield() {
  const int pauses = PagePauses();
  const auto before = Clock::now();
  NextAnimationFrame();
  // Paused, the machine stood still: it goes on from the present, and so do the frames
  // waiting to be shown.
  if (PagePauses() != pauses) {
    reanchor_ = true;
    audio_.GoOn();
    const auto stood = Clock::now() - before;
    for (size_t i = 0; i < queued_; ++i) frames_[(oldest_ + i) % kQueued].due += stood;
  }
  audio_.Serve();
}

Clock::duration WebHost::PictureDelay() {
  // Smoothed over about a second of animation frames.
  delayMs_ += (SoundDelayMs() - delayMs_) / 64;
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::milli>(delayMs_));
}

void WebHost::Present(bool now) {
  if (queued_ == 0) return;
  const auto at = Clock::now();
  const auto delay = PictureDelay();
  // The newest frame whose time has come by the middle of the display's next frame (the
  // canvas is seen from then); those before it are never seen.
  const auto soon = at + std::chrono::milliseconds(8);
  size_t shown = queued_;
  for (size_t i = 0; i < queued_; ++i)
    if (frames_[(oldest_ + i) % kQueued].due + delay <= soon) shown = i;
  if (now) shown = queued_ - 1;
  if (shown == queued_) return;
  const Frame& frame = frames_[(oldest_ + shown) % kQueued];
  oldest_ = (oldest_ + shown + 1) % kQueued;
  queued_ -= shown + 1;
  std::array<uint32_t, 256> colours;
  // The canvas takes its bytes as red, green, blue, alpha.
  for (size_t e = 0; e < 256; ++e)
    colours[e] = 0xFF000000u | uint32_t(host::Expand6(frame.dac[3 * e + 2])) << 16 |
                 uint32_t(host::Expand6(frame.dac[3 * e + 1])) << 8 |
                 host::Expand6(frame.dac[3 * e]);
  for (size_t i = 0; i < rgba_.size(); ++i) rgba_[i] = colours[frame.pixels[i]];
  PagePresent(rgba_.data(), frame.number,
              std::chrono::duration<double, std::milli>(at - frame.due).count());
}

void WebHost::ReportUnderruns(bool always) {
  if (!audio_.Opened()) {
    if (always) PageLog("talux: no sound device was opened");
    return;
  }
  int underruns = audio_.Underruns();
  if (underruns == underrunsReported_ && !always) return;
  underrunsReported_ = underruns;
  std::string line = "talux: audio underruns: " + std::to_string(underruns);
  PageLog(line.c_str());
}

void WebHost::OnPowerOn(pc::Machine& machine) {
  ScriptedHost::OnPowerOn(machine);
  pacer_.Anchor(Clock::now(), machine.Now());
}

void WebHost::ShowText(const std::optional<host::TextScreens::Shown>& shown) {
  if (!shown) return;
  textPixels_.resize(host::kTextPictureBytes);
  textRgba_.resize(host::kTextPictureBytes);
  host::DrawTextScreen(*shown->screen, textPixels_.data());
  // The canvas takes its bytes as red, green, blue, alpha.
  const auto& palette = host::TextPalette();
  std::array<uint32_t, 16> colours;
  for (size_t c = 0; c < colours.size(); ++c)
    colours[c] = 0xFF000000u | uint32_t(palette[3 * c + 2]) << 16 |
                 uint32_t(palette[3 * c + 1]) << 8 | palette[3 * c];
  for (size_t i = 0; i < textRgba_.size(); ++i) textRgba_[i] = colours[textPixels_[i] & 15];
  PageText(textRgba_.data(), shown->number);
}

void WebHost::OnVideoMode(pc::Machine& machine, uint8_t mode) {
  // The screen the program leaves as the show's mode comes up (the card line) stays on
  // the canvas a second at least, as in the window (the machine stands still meanwhile,
  // unless a key comes), and then until the show's first frame.
  const auto left = texts_.OnVideoMode(machine, mode);
  ShowText(left);
  if (left && mode == 0x13) {
    const auto until = Clock::now() + std::chrono::seconds(1);
    audio_.StandStill();
    while (Clock::now() < until && keyCount_ == 0) Yield();
    audio_.GoOn();
    reanchor_ = true;
  }
  graphics_ = mode == 0x13;
  queued_ = 0;
  PageMode(graphics_ ? 1 : 0);
}

void WebHost::OnRetrace(pc::Machine& machine, const pc::RetraceView& view) {
  ScriptedHost::OnRetrace(machine, view);
  if (view.graphics && probes_.hashing && probes_.hashed.Contains(view.frame)) {
    char line[64];
    std::snprintf(line, sizeof line, "talux: frame %" PRIu32 " hash %016" PRIx64, view.frame,
                  FrameHash(view.pixels, view.dac));
    PageLog(line);
  }
  // Until this retrace is due the browser has the thread, showing what is due by then.
  Clock::time_point due;
  for (auto now = Clock::now();; now = Clock::now()) {
    if (std::exchange(reanchor_, false)) pacer_.Anchor(now, view.timeNs);
    due = pacer_.Due(now, view.timeNs);
    if (due <= now) break;
    Present();
    ReportUnderruns();
    Yield();
  }
  audio_.Serve();
  ShowText(texts_.OnRetrace(view));
  if (view.graphics && graphics_) {
    // A full queue (the sound's delay beyond its length) lets its oldest go unseen.
    if (queued_ == kQueued) {
      oldest_ = (oldest_ + 1) % kQueued;
      --queued_;
    }
    Frame& frame = frames_[(oldest_ + queued_++) % kQueued];
    std::copy_n(view.pixels, frame.pixels.size(), frame.pixels.begin());
    std::copy_n(view.dac, frame.dac.size(), frame.dac.begin());
    frame.number = view.frame;
    frame.due = due;
    if (probes_.holding && probes_.held.Contains(view.frame)) {
      Present(true);
      PageHold();
      PageLog(("talux: held at frame " + std::to_string(view.frame)).c_str());
      do Yield();
      while (PageHeld());
      reanchor_ = true;
    }
  }
  for (size_t i = 0; i < keyCount_; ++i) machine.GetKeyboard().Push(keys_[i]);
  keyCount_ = 0;
}

bool WebHost::ConsoleWrite(std::string_view text) {
  ScriptedHost::ConsoleWrite(text);
  PageConsole(text.data(), int(text.size()));
  return true;
}

uint16_t WebHost::WaitForKey(pc::Machine& machine) {
  // No retrace comes while the program waits: the screen in view is taken here.
  ShowText(texts_.OnWaitForKey(machine));
  while (keyCount_ == 0) Yield();
  uint16_t key = keys_[0];
  for (size_t i = 1; i < keyCount_; ++i) machine.GetKeyboard().Push(keys_[i]);
  keyCount_ = 0;
  reanchor_ = true;
  return key;
}

void WebHost::OnAudio(pc::Machine&, std::span<const int16_t> samples, int channels, int rate) {
  // Opened in the format of the first samples, as the window does.
  if (!audio_.Plays(channels, rate) && !audio_.Refused(channels, rate)) audio_.Open(channels, rate);
  audio_.Play(samples, channels, rate);
}

void WebHost::OnExit(pc::Machine& machine, int status) {
  // The end message, which no retrace showed.
  ShowText(texts_.OnExit(machine));
  ReportUnderruns(true);
  audio_.Close();
  // The page's keys are the browser's again.
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, false, nullptr);
  playing = nullptr;
  PageEnded(status);
}

}  // namespace web
