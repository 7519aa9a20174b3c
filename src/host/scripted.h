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
  // The program was ended at once (its exit sequence, no end message): by a second end
  // request, or by a failure of the host.
  bool Forced() const { return forced_; }

 protected:
  void TypeDueKeys(pc::Machine& machine, uint32_t frame);
  // Requests to end the show (signals, the close button) counted so far: the first ends it
  // as a key does, the second at once.
  void TakeEndRequests(pc::Machine& machine, int requests);
  // Ends the program at once, at its next halt point.
  void EndAtOnce(pc::Machine& machine);
  int EndRequestsSeen() const { return endRequestsSeen_; }

 private:
  std::vector<KeyAt> keys_;  // sorted by frame
  size_t nextKey_ = 0;
  std::string console_;
  int endRequestsSeen_ = 0;
  bool forced_ = false;
};

}  // namespace host
