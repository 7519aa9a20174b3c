/*
 * Copies the kept graphics frames out of the retrace view, wires a machine to its capturing host,
 * and ties a temporary directory to an object's lifetime.
 */
#include "testkit/testkit.h"

#include <cstdlib>
#include <filesystem>

namespace testkit {

void CapturingHost::OnRetrace(pc::Machine& machine, const pc::RetraceView& view) {
  ScriptedHost::OnRetrace(machine, view);
  if (!view.graphics) return;
  framesShown = view.frame;
  scenes.emplace_back(view.scene);
  if (!keep(view.frame)) return;
  Frame f{view.frame,
          view.timeNs,
          std::string(view.scene),
          std::vector<uint8_t>(view.pixels, view.pixels + 64000),
          {}};
  std::copy(view.dac, view.dac + 768, f.dac.begin());
  frames.push_back(std::move(f));
}

// host_ is declared before machine_, so it exists when the machine takes a reference to it and is
// destroyed after it.
TestMachine::TestMachine(const pc::MachineConfig& config, std::vector<host::KeyAt> keys)
    : host_(std::make_unique<CapturingHost>(std::move(keys))),
      machine_(std::make_unique<pc::Machine>(config, *host_)) {}

int TestMachine::Run(const std::function<void()>& program) { return machine_->Run(program); }

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "talux-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real path.
  if (!mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testkit
