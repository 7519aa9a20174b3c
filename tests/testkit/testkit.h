#pragma once
// The headless machine of the tests: a scripted host that keeps the frames it is shown
// (all, or those a filter picks), the console text and the exit status.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/core.h"
#include "pc/machine.h"

namespace testkit {

struct Frame {
  uint32_t number;
  int64_t timeNs;
  std::string scene;
  std::vector<uint8_t> pixels;  // 64,000
  std::array<uint8_t, 768> dac;
  uint8_t At(int x, int y) const { return pixels[size_t(x + 320 * y)]; }
};

class CapturingHost : public host::ScriptedHost {
 public:
  using ScriptedHost::ScriptedHost;
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override;
  // Which graphics frames to keep (default: all).
  std::function<bool(uint32_t)> keep = [](uint32_t) { return true; };
  std::vector<Frame> frames;
  // Scene label of every graphics frame, index = frame number - 1.
  std::vector<std::string> scenes;
  uint32_t framesShown = 0;
};

// A powered-on machine (current while it lives) with a capturing host.
class TestMachine {
 public:
  explicit TestMachine(const pc::MachineConfig& config = {}, std::vector<host::KeyAt> keys = {});
  // Runs a program through the exit sequence; returns its exit status.
  int Run(const std::function<void()>& program);
  pc::Machine& machine() { return *machine_; }
  CapturingHost& host() { return *host_; }
  const std::string& Console() const { return host_->Console(); }

 private:
  std::unique_ptr<CapturingHost> host_;
  std::unique_ptr<pc::Machine> machine_;
};

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace testkit
