#include "web/web_host.h"

#include <SDL.h>
#include <emscripten.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "host/recorder.h"
#include "host/scaling.h"
#include "host/sdl_keys.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/vga.h"

// The page's side: index.html defines the object `talux` these call.
EM_JS(void, PageConsole, (const char* text, int length),
      { talux.console(UTF8ToString(text, length)); });
EM_JS(void, PageMode, (int graphics), { talux.mode(graphics); });
EM_JS(void, PagePresent, (const uint32_t* rgba, uint32_t frame),
      { talux.present(HEAPU8.subarray(rgba, rgba + 256000), frame); });
EM_JS(void, PageLog, (const char* line), { console.log(UTF8ToString(line)); });
EM_JS(void, PageHold, (), { talux.held = true; });
EM_JS(int, PageHeld, (), { return talux.held ? 1 : 0; });
EM_JS(void, PageEnded, (int status), { talux.ended(status); });
// Resolves at the browser's next animation frame: the machine's stack is saved meanwhile.
EM_ASYNC_JS(void, NextAnimationFrame, (),
            { await new Promise(function(resolve) { requestAnimationFrame(resolve); }); });

namespace {

// The layout the page asks for when its size changes: the 4:3 area in an output of width x
// height device pixels, and the integer factors of the nearest upscale that precedes the
// smooth one, as the window computes them.
int layout[6];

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
  return layout;
}

namespace web {

namespace {

using Clock = host::Pacer::Clock;

// The browser: the device's callback runs between the page's tasks, which may be late by
// a display frame or two, so the periods are longer and the cushion larger than natively.
constexpr host::AudioLatency kBrowserAudio{0.02, 4};

// FNV-1a, 64 bits, over the display memory and then the colour table.
uint64_t FrameHash(const uint8_t* pixels, const uint8_t* dac) {
  uint64_t h = 14695981039346656037ull;
  auto feed = [&h](const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  };
  feed(pixels, pc::kDisplayBytes);
  feed(dac, 768);
  return h;
}

}  // namespace

WebHost::WebHost(const host::Options& options, Probes probes)
    : ScriptedHost(options.keys), probes_(std::move(probes)), audio_(kBrowserAudio) {}

WebHost::~WebHost() { SDL_Quit(); }

int WebHost::Play(const pc::MachineConfig& config, const std::function<void()>& program) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0 ||
      !SDL_CreateWindow("talux", 0, 0, 320, 200, 0)) {
    std::fprintf(stderr, "talux: no keyboard for the page (%s)\n", SDL_GetError());
    return 1;
  }
  SDL_StopTextInput();
  pc::Machine machine(config, *this);
  return machine.Run(program);
}

void WebHost::Yield() { NextAnimationFrame(); }

void WebHost::TakeKeys() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type != SDL_KEYDOWN || host::IsHostKey(event.key.keysym)) continue;
    uint16_t code = host::BiosCodeOf(event.key.keysym);
    if (code && keyCount_ < keys_.size()) keys_[keyCount_++] = code;
  }
}

void WebHost::Present() {
  if (!pending_) return;
  pending_ = false;
  std::array<uint32_t, 256> colours;
  // The canvas takes its bytes as red, green, blue, alpha.
  for (size_t e = 0; e < 256; ++e)
    colours[e] = 0xFF000000u | uint32_t(host::Expand6(dac_[3 * e + 2])) << 16 |
                 uint32_t(host::Expand6(dac_[3 * e + 1])) << 8 | host::Expand6(dac_[3 * e]);
  for (size_t i = 0; i < rgba_.size(); ++i) rgba_[i] = colours[pixels_[i]];
  PagePresent(rgba_.data(), pendingFrame_);
}

void WebHost::ReportUnderruns(bool always) {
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

void WebHost::OnVideoMode(pc::Machine&, uint8_t mode) {
  graphics_ = mode == 0x13;
  pending_ = false;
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
  auto now = Clock::now();
  if (reanchor_) {
    pacer_.Anchor(now, view.timeNs);
    reanchor_ = false;
  }
  // Until this retrace is due the browser has the thread, showing what is due by then.
  for (auto due = pacer_.Due(now, view.timeNs); due > now; now = Clock::now()) {
    Present();
    ReportUnderruns();
    Yield();
    TakeKeys();
  }
  if (view.graphics && graphics_) {
    std::copy_n(view.pixels, pixels_.size(), pixels_.begin());
    std::copy_n(view.dac, dac_.size(), dac_.begin());
    pending_ = true;
    pendingFrame_ = view.frame;
    if (probes_.holding && probes_.held.Contains(view.frame)) {
      Present();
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
  while (keyCount_ == 0) {
    Yield();
    TakeKeys();
  }
  uint16_t key = keys_[0];
  for (size_t i = 1; i < keyCount_; ++i) machine.GetKeyboard().Push(keys_[i]);
  keyCount_ = 0;
  reanchor_ = true;
  return key;
}

void WebHost::OnAudio(std::span<const int16_t> samples, int channels, int rate) {
  audio_.Play(samples, channels, rate);
}

void WebHost::OnExit(pc::Machine&, int status) {
  ReportUnderruns(true);
  audio_.Close();
  // The page's keys are the browser's again.
  SDL_Quit();
  PageEnded(status);
}

}  // namespace web
