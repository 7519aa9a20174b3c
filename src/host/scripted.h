#pragma once
// A host that types the keys of a script: those for frame 0 before the program starts,
// the others at the start of the retrace that shows that frame. Every other host builds
// on it; by itself it is the headless host of the tests (shows and plays nothing, keeps
// the console lines).
#include <string>
#include <vector>

#include "host/options.h"
#include "pc/host.h"

namespace host {

class ScriptedHost : public pc::Host {
 public:
  explicit ScriptedHost(std::vector<KeyAt> keys = {});
  void OnPowerOn(pc::Machine& machine) override;
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override;
  bool ConsoleWrite(std::string_view text) override;
  uint16_t WaitForKey(pc::Machine& machine) override;

  // Everything written to the console.
  const std::string& Console() const { return console_; }

 protected:
  void TypeDueKeys(pc::Machine& machine, uint32_t frame);

 private:
  std::vector<KeyAt> keys_;  // sorted by frame
  size_t nextKey_ = 0;
  std::string console_;
};

}  // namespace host
