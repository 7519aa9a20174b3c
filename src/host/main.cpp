// talux: plays the intro on the stand-in PC, in a window or headless.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "frame/frame.h"
#include "host/capture/capture.h"
#include "host/core/core.h"
#include "host/sound/sound.h"
#include "host/system/system.h"
#include "host/window/window.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "platform/process.h"

namespace {

// Headless, Ctrl-C and SIGTERM end the show as in the window.
int RunMachine(const pc::MachineConfig& config, host::ScriptedHost& host) {
  host.TakeEndRequestsFrom(host::EndSignalCount);
  try {
    pc::Machine machine(config, host);
    int status = machine.Run(frame::IntroMain);
    if (host.Forced()) frame::AfterForcedEnd();
    return status;
  } catch (...) {
    // Torn out of the machine (out of memory) before the program's own clean-up.
    pc::RemoveCreatedFiles();
    host::ReleaseEndSignals();
    throw;
  }
}

// Headless runs take Ctrl-C and SIGTERM as the window does: the first ends the show as a
// key does, the second at once.
int RunHeadless(const pc::MachineConfig& config, host::ScriptedHost& host) {
  host::CatchEndSignals();
  int status = RunMachine(config, host);
  host::ReleaseEndSignals();
  return status;
}

// Standard output flushed and checked at the end: a lost line is an error.
int CheckedStdout(int status) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  std::fprintf(stderr, "talux: cannot write standard output: %s\n", std::strerror(errno));
  return status ? status : 1;
}

int Record(const host::Options& options, const pc::MachineConfig& config) {
  std::unique_ptr<host::Recorder> recorder;
  try {
    recorder = std::make_unique<host::Recorder>(options.recordDir, options.frames, options.keys);
  } catch (const host::FileError& e) {
    std::fprintf(stderr, "talux: %s\n", e.what());
    return 1;
  }
  int status = RunHeadless(config, *recorder);
  if (!recorder->Error().empty()) {
    std::fprintf(stderr, "talux: %s\n", recorder->Error().c_str());
    return status ? status : 1;
  }
  if (status == 0 && options.frames.ReachesPast(recorder->LastFrame()))
    std::fprintf(stderr,
                 "talux: warning: the show ended at frame %u; frames of --frames %s past it "
                 "were not written\n",
                 recorder->LastFrame(), options.frames.text.c_str());
  return status;
}

// --video: the file is made first, so that a target that cannot be written stops us
// before anything runs; a silent run finds what the show will show (the same seed and keys
// show the same frames) for the chapters and the progress line; then the run that is
// written. An end signal drops the file, and the status says which signal it was; one that
// comes while the file is completed leaves it complete.
int MakeVideo(const pc::MachineConfig& config, const host::Options& options) {
  const std::string& file = options.videoFile;
  host::CatchEndSignals();
  host::ShowRecipe recipe{config.card.type, config.powerOnHundredths, options.keys, TALUX_VERSION};
  std::unique_ptr<host::VideoHost> video;
  try {
    video = std::make_unique<host::VideoHost>(file, options.videoSize, options.videoQuality, recipe,
                                              true);
  } catch (const std::exception& e) {
    host::ReleaseEndSignals();
    std::fprintf(stderr, "talux: %s\n", e.what());
    return 1;
  }
  std::string warning = host::RateWarning(*host::ContainerOf(file));
  if (!warning.empty()) std::fprintf(stderr, "talux: %s: %s\n", file.c_str(), warning.c_str());
  auto interrupted = [&] {
    video->Discard();
    int signal = host::FirstEndSignal();
    host::ReleaseEndSignals();
    std::fprintf(stderr, "talux: interrupted: %s not written\n", file.c_str());
    return 128 + signal;
  };
  host::OutlineHost outline(options.keys);
  RunMachine(config, outline);
  if (host::EndSignalCount() > 0) return interrupted();
  video->Expect(outline.Outline());
  int status = RunMachine(config, *video);
  if (host::EndSignalCount() > 0) return interrupted();
  bool written = video->Finish();
  host::ReleaseEndSignals();
  if (!written) {
    std::fprintf(stderr, "talux: %s\n", video->Error().c_str());
    return status ? status : 1;
  }
  std::fprintf(stderr, "talux: wrote %s: %s\n", file.c_str(), video->Summary().c_str());
  return status;
}

int Play(const host::Options& options) {
  // Real-time play with no sound device: the machine has no card.
  bool realTime = options.recordDir.empty() && !options.timedemo && options.videoFile.empty() &&
                  options.verifyFile.empty();
  bool soundless = realTime && options.card.value_or(pc::CardType::Gus) != pc::CardType::None &&
                   !host::SoundOutput::DeviceAvailable();
  const pc::MachineConfig config = host::MachineConfigOf(options, !soundless);

  if (!options.verifyFile.empty())
    return host::VerifyVideo(options.verifyFile, TALUX_VERSION, frame::IntroMain);
  if (!options.recordDir.empty()) return Record(options, config);
  if (!options.videoFile.empty()) return MakeVideo(config, options);
  if (options.timedemo) {
    host::Timedemo timedemo(options.keys);
    auto start = std::chrono::steady_clock::now();
    int status = RunHeadless(config, timedemo);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s\n", timedemo.Report(wall).c_str());
    return CheckedStdout(status);
  }
  std::unique_ptr<host::WindowHost> window;
  try {
    window = std::make_unique<host::WindowHost>(options);
  } catch (const host::DisplayError& e) {
    std::fprintf(stderr, "talux: %s\n", e.what());
    return 1;
  }
  if (soundless && options.card)
    std::fprintf(stderr, "talux: no sound device: the machine has no sound card\n");
  try {
    return window->Play(config, frame::IntroMain, frame::AfterForcedEnd);
  } catch (const host::DisplayError& e) {
    std::fprintf(stderr, "talux: %s\n", e.what());
    return 1;
  } catch (...) {
    pc::RemoveCreatedFiles();
    throw;
  }
}

// Out of memory (or of threads) anywhere: one line, with nothing allocated to say it.
int OutOfMemory(const char* what) {
  std::fputs("talux: out of memory", stderr);
  if (what) {
    std::fputs(" (", stderr);
    std::fputs(what, stderr);
    std::fputs(")", stderr);
  }
  std::fputs("\n", stderr);
  return 1;
}

std::terminate_handler previousTerminate = nullptr;

// An exception that no one can catch (on the window's thread while the machine's runs,
// through a noexcept): the program's files go first, and out of memory is still one line.
[[noreturn]] void OnTerminate() {
  pc::RemoveCreatedFiles();
  host::RestoreTerminal();
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      std::fflush(stdout);
      std::_Exit(OutOfMemory(nullptr));
    } catch (...) {
    }
  }
  if (previousTerminate) previousTerminate();
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  // Under a memory limit that leaves no heap even to throw with, the C++ run-time stops
  // the program: that is out of memory too, and said so.
  static const std::terminate_handler usual = std::set_terminate([] {
    if (void* probe = std::malloc(4096)) {
      std::free(probe);
      usual();
    }
    pc::RemoveCreatedFiles();
    std::_Exit(OutOfMemory(nullptr));
  });
  // Before anything else is opened: a file opened later must never take the place of a
  // closed standard output.
  platform::SetUpStandardStreams();
  previousTerminate = std::set_terminate(OnTerminate);
  try {
    host::Options options;
    try {
      options = host::ParseOptions(platform::Arguments(argc, argv));
    } catch (const host::OptionError& e) {
      std::fprintf(stderr, "talux: %s\n%s", e.what(), host::Usage());
      return 2;
    }
    if (options.help) {
      std::fputs(host::Usage(), stdout);
      return CheckedStdout(0);
    }
    if (options.version) {
      std::puts("talux " TALUX_VERSION);
      return CheckedStdout(0);
    }
    return Play(options);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(nullptr);
  } catch (const std::system_error& e) {
    // Threads that cannot be made: the address space or the process limit is spent.
    if (e.code() == std::errc::resource_unavailable_try_again ||
        e.code() == std::errc::not_enough_memory)
      return OutOfMemory("no thread could be started");
    throw;
  }
}
