// talux: plays the intro on the stand-in PC, in a window or headless.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "host/options.h"
#include "host/recorder.h"
#include "host/sdl_audio.h"
#include "host/sdl_host.h"
#include "host/signals.h"
#include "host/timedemo.h"
#include "music/music.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace {

uint32_t HundredthsSinceMidnight() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  auto centis = duration_cast<milliseconds>(now.time_since_epoch()).count() / 10 % 100;
  return uint32_t((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 100 + centis);
}

// The music's temporary file, removed as the music's stop would remove it, when the
// program was ended at once (a second Ctrl-C) before the stop could run.
void RemoveModuleFile() {
  if (music::MusicReady) pc::DeleteFile(music::TempModuleName);
}

// Headless runs take Ctrl-C and SIGTERM as the window does: the first ends the show as a
// key does, the second at once.
int RunHeadless(const pc::MachineConfig& config, host::ScriptedHost& host) {
  host::CatchEndSignals();
  int status;
  {
    pc::Machine machine(config, host);
    status = machine.Run(frame::IntroMain);
    if (host.Forced()) RemoveModuleFile();
  }
  host::ReleaseEndSignals();
  return status;
}

int Play(const host::Options& options) {
  pc::MachineConfig config;
  pc::CardType card = options.card.value_or(pc::CardType::Gus);
  // Real-time play with no sound device: the machine has no card.
  bool realTime = options.recordDir.empty() && !options.timedemo;
  bool soundless = realTime && card != pc::CardType::None && !host::SdlAudio::DeviceAvailable();
  if (soundless) card = pc::CardType::None;
  config.card = pc::DefaultCard(card);
  config.powerOnHundredths = options.seed ? *options.seed % 8'640'000 : HundredthsSinceMidnight();

  if (!options.recordDir.empty()) {
    std::unique_ptr<host::Recorder> recorder;
    try {
      recorder = std::make_unique<host::Recorder>(options.recordDir, options.frames, options.keys);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "talux: %s\n", e.what());
      return 1;
    }
    int status = RunHeadless(config, *recorder);
    if (!recorder->Error().empty()) {
      std::fprintf(stderr, "talux: %s\n", recorder->Error().c_str());
      return status ? status : 1;
    }
    return status;
  }
  if (options.timedemo) {
    host::Timedemo timedemo(options.keys);
    auto start = std::chrono::steady_clock::now();
    int status = RunHeadless(config, timedemo);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s\n", timedemo.Report(wall).c_str());
    return status;
  }
  std::unique_ptr<host::SdlHost> window;
  try {
    window = std::make_unique<host::SdlHost>(options);
  } catch (const host::DisplayError& e) {
    std::fprintf(stderr, "talux: %s\n", e.what());
    return 1;
  }
  if (soundless && options.card)
    std::fprintf(stderr, "talux: no sound device: the machine has no sound card\n");
  try {
    return window->Play(config, frame::IntroMain, RemoveModuleFile);
  } catch (const host::DisplayError& e) {
    std::fprintf(stderr, "talux: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  host::Options options;
  try {
    options = host::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const host::OptionError& e) {
    std::fprintf(stderr, "talux: %s\n%s", e.what(), host::Usage());
    return 2;
  }
  if (options.help) {
    std::fputs(host::Usage(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts("talux " TALUX_VERSION);
    return 0;
  }
  return Play(options);
}
