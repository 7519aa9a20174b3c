#pragma once
// The real window: opened when the display enters mode 0x13, closed at mode 3; each
// retrace's frame shown at 4:3 through the colour table; wall time paced to the virtual
// clock; key presses into the BIOS buffer. Console text goes to standard output.
#include <chrono>
#include <stdexcept>

#include "host/scripted.h"
#include "host/sdl_audio.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace host {

struct DisplayError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SdlHost : public ScriptedHost {
 public:
  // Throws DisplayError when there is no display to open a window on.
  SdlHost(const Options& options);
  ~SdlHost() override;
  void OnPowerOn(pc::Machine& machine) override;
  void OnVideoMode(pc::Machine& machine, uint8_t mode) override;
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override;
  bool ConsoleWrite(std::string_view text) override;
  uint16_t WaitForKey(pc::Machine& machine) override;
  void OnAudio(std::span<const int16_t> samples, int channels, int rate) override;

 private:
  void OpenWindow();
  void CloseWindow();
  void Present(const pc::RetraceView& view);
  void PollEvents(pc::Machine& machine);
  void Pace(int64_t virtualNs);

  Options options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::chrono::steady_clock::time_point wallStart_;
  int64_t virtualStart_ = 0;
  bool quitRequested_ = false;
  SdlAudio audio_;
};

}  // namespace host
