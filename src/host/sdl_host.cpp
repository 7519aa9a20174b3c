/*
 * Shows the machine's frames in an SDL window, holds the virtual clock to wall time and passes key
 * presses to the machine's keyboard. Mode 0x13 opens the window and any other mode closes it. At a
 * retrace the scripted keys go first, then the thread sleeps until the frame is due, draws it and
 * reads the waiting events.
 */
#include "host/sdl_host.h"

#include <SDL.h>

#include <array>
#include <cstdio>
#include <thread>

#include "host/keys.h"
#include "host/recorder.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace host {

namespace {

// BIOS code of an SDL key press, or 0 for keys that put nothing in the buffer.
uint16_t BiosCode(const SDL_Keysym& key) {
  SDL_Keycode sym = key.sym;
  bool shift = key.mod & KMOD_SHIFT;
  if (sym >= SDLK_a && sym <= SDLK_z) {
    uint16_t code = *KeyCodeByName(std::string(1, char(sym)));
    // Upper case lies 32 below lower case in ASCII, so only the low byte changes: 0x61 becomes
    // 0x41.
    return shift ? uint16_t((code & 0xFF00) | ((code & 0xFF) - 32)) : code;
  }
  if (sym >= SDLK_0 && sym <= SDLK_9) return *KeyCodeByName(std::string(1, char(sym)));
  if (sym >= SDLK_F1 && sym <= SDLK_F12)
    return *KeyCodeByName("f" + std::to_string(sym - SDLK_F1 + 1));
  switch (sym) {
    case SDLK_SPACE: return 0x3920;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 0x1C0D;
    case SDLK_ESCAPE: return 0x011B;
    case SDLK_BACKSPACE: return 0x0E08;
    case SDLK_TAB: return 0x0F09;
    case SDLK_UP: return 0x4800;
    case SDLK_DOWN: return 0x5000;
    case SDLK_LEFT: return 0x4B00;
    case SDLK_RIGHT: return 0x4D00;
    case SDLK_HOME: return 0x4700;
    case SDLK_END: return 0x4F00;
    case SDLK_PAGEUP: return 0x4900;
    case SDLK_PAGEDOWN: return 0x5100;
    case SDLK_INSERT: return 0x5200;
    case SDLK_DELETE: return 0x5300;
    default: break;
  }
  if (sym > 32 && sym < 127) return uint16_t(sym);  // other printable keys: ASCII only
  return 0;
}

}  // namespace

SdlHost::SdlHost(const Options& options) : ScriptedHost(options.keys), options_(options) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    throw DisplayError(std::string("no display: ") + SDL_GetError());
}

SdlHost::~SdlHost() {
  CloseWindow();
  SDL_Quit();
}

// Pairs the two clocks for Pace, after the base class has run so that wall time spent there does
// not count as lateness.
void SdlHost::OnPowerOn(pc::Machine& machine) {
  ScriptedHost::OnPowerOn(machine);
  wallStart_ = std::chrono::steady_clock::now();
  virtualStart_ = machine.Now();
}

// Keeps a window that is already open. The 200 lines are stretched over 240 units to give 4:3: at
// scale 3 the picture is 960x720, each pixel 3 wide and 3.6 high.
void SdlHost::OpenWindow() {
  if (window_) return;
  int scale = options_.scale > 0 ? options_.scale : 3;
  Uint32 flags = SDL_WINDOW_RESIZABLE | (options_.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  window_ = SDL_CreateWindow("talux", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale,
                             240 * scale, flags);
  if (!window_) throw DisplayError(std::string("cannot open a window: ") + SDL_GetError());
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) throw DisplayError(std::string("cannot draw in the window: ") + SDL_GetError());
  SDL_RenderSetLogicalSize(renderer_, 320 * scale, 240 * scale);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               320, 200);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
}

// The texture goes before the renderer that owns it, and the renderer before its window. The null
// pointers let OpenWindow start afresh and make OnRetrace skip drawing.
void SdlHost::CloseWindow() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

void SdlHost::OnVideoMode(pc::Machine&, uint8_t mode) {
  if (mode == 0x13)
    OpenWindow();
  else
    CloseWindow();
}

void SdlHost::Present(const pc::RetraceView& view) {
  std::array<uint32_t, 256> colours;
  for (int e = 0; e < 256; ++e)
    colours[size_t(e)] = 0xFF000000u | uint32_t(Expand6(view.dac[3 * e])) << 16 |
                         uint32_t(Expand6(view.dac[3 * e + 1])) << 8 | Expand6(view.dac[3 * e + 2]);
  void* target;
  int pitch;
  if (SDL_LockTexture(texture_, nullptr, &target, &pitch) != 0) return;
  // Rows are found by pitch, which may exceed 320 * 4 bytes. A locked texture need not hold the
  // previous picture, so the loop writes every pixel.
  for (int y = 0; y < 200; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target) + y * pitch);
    for (int x = 0; x < 320; ++x) row[x] = colours[view.pixels[320 * y + x]];
  }
  SDL_UnlockTexture(texture_);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

void SdlHost::PollEvents(pc::Machine& machine) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) {
      machine.GetKeyboard().Push(kPlainKey);
    } else if (event.type == SDL_KEYDOWN) {
      const SDL_Keysym& key = event.key.keysym;
      // Tested before BiosCode, which ignores Alt and would hand the program a plain Enter.
      if (key.sym == SDLK_F11 || (key.sym == SDLK_RETURN && (key.mod & KMOD_ALT))) {
        bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        continue;
      }
      if (uint16_t code = BiosCode(key)) machine.GetKeyboard().Push(code);
    }
  }
}

// Sleeps until an absolute time, so small oversleeps do not add up: 100 ms of virtual time after
// the reference is due 100 ms of wall time after it. A frame up to 250 ms late returns at once and
// the next ones catch up.
void SdlHost::Pace(int64_t virtualNs) {
  auto due = wallStart_ + std::chrono::nanoseconds(virtualNs - virtualStart_);
  auto now = std::chrono::steady_clock::now();
  // Far behind (the host was stopped): take the present as the new reference.
  if (now - due > std::chrono::milliseconds(250)) {
    wallStart_ = now;
    virtualStart_ = virtualNs;
    return;
  }
  if (due > now) std::this_thread::sleep_until(due);
}

void SdlHost::OnRetrace(pc::Machine& machine, const pc::RetraceView& view) {
  ScriptedHost::OnRetrace(machine, view);
  Pace(view.timeNs);
  if (view.graphics && window_) Present(view);
  PollEvents(machine);
}

// The base class keeps its own copy of the text. Flushing here makes a failed write show in this
// call's result; the stream's error flag stays set, so later calls fail too.
bool SdlHost::ConsoleWrite(std::string_view text) {
  ScriptedHost::ConsoleWrite(text);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

void SdlHost::OnAudio(std::span<const int16_t> samples, int channels, int rate) {
  audio_.Play(samples, channels, rate);
}

// Blocks on standard input. End of input counts as a key, so a closed input cannot leave the
// program waiting.
uint16_t SdlHost::WaitForKey(pc::Machine&) {
  int c = std::getchar();
  if (c == EOF) return kPlainKey;
  if (c == '\n') return 0x1C0D;
  return uint16_t(c & 0xFF);
}

}  // namespace host
