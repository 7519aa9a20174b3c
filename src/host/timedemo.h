#pragma once
// --timedemo: the show headless with no output; afterwards one line of figures.
#include <cstdint>
#include <string>

#include "host/scripted.h"

namespace host {

class Timedemo : public ScriptedHost {
 public:
  using ScriptedHost::ScriptedHost;
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override;
  void OnExit(pc::Machine& machine, int status) override;
  // "timedemo: F frames, V virtual s, W wall s, Rx"
  std::string Report(double wallSeconds) const;
  // Graphics frames shown.
  uint32_t Frames() const { return frames_; }

 private:
  uint32_t frames_ = 0;
  int64_t virtualNs_ = 0;
};

}  // namespace host
