/*
 * Records the graphics frames a machine shows during a test, and provides throwaway directories.
 * TestMachine passes its host to the machine by reference, so the host is built first and
 * destroyed last. A frame filter has to be set before Run to affect that run's frames.
 */
#include "testkit/testkit.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace testkit {

void CapturingHost::OnRetrace(pc::Machine& machine, const pc::RetraceView& view) {
  ScriptedHost::OnRetrace(machine, view);
  if (!view.graphics) return;
  framesShown = view.frame;
  scenes.emplace_back(view.scene);
  // The filter spares only the pixel copies; the label and frame number above are kept regardless.
  if (!keep(view.frame)) return;
  Frame f{view.frame,
          view.timeNs,
          std::string(view.scene),
          std::vector<uint8_t>(view.pixels, view.pixels + pc::kFrameBytes),
          {}};
  std::copy(view.dac, view.dac + 768, f.dac.begin());
  frames.push_back(std::move(f));
}

TestMachine::TestMachine(const pc::MachineConfig& config, std::vector<host::KeyAt> keys)
    : host_(std::make_unique<CapturingHost>(std::move(keys))),
      machine_(std::make_unique<pc::Machine>(config, *host_)) {}

int TestMachine::Run(const std::function<void()>& program) { return machine_->Run(program); }

TempDir::TempDir() {
  // A name no one has, made in one step: a name taken meanwhile is not made, and the next
  // one is tried.
  std::random_device random;
  for (;;) {
    auto path = std::filesystem::temp_directory_path() / ("talux-test-" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(path, ec)) {
      path_ = path.string();
      return;
    }
    // An existing directory returns false with ec clear and is retried; a real error would repeat
    // forever.
    if (ec) std::abort();
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testkit
