/*
 * Measures the speed of a scripted run by setting the machine's clock at exit against the wall
 * time that the caller hands to Report.
 */
#include "host/capture/capture.h"

#include <cstdio>

#include "pc/machine.h"

namespace host {

void Timedemo::OnRetrace(pc::Machine& machine, const pc::RetraceView& view) {
  ScriptedHost::OnRetrace(machine, view);
  if (view.graphics) frames_ = view.frame;
}

void Timedemo::OnExit(pc::Machine& machine, int) { virtualNs_ = machine.Now(); }

std::string Timedemo::Report(double wallSeconds) const {
  double virtualSeconds = double(virtualNs_) / 1e9;
  char line[160];
  // 70 virtual seconds in 3.5 wall seconds read 20.0x; no wall time reads 0.0x.
  std::snprintf(line, sizeof line, "timedemo: %u frames, %.3f virtual s, %.3f wall s, %.1fx",
                frames_, virtualSeconds, wallSeconds,
                wallSeconds > 0 ? virtualSeconds / wallSeconds : 0.0);
  return line;
}

}  // namespace host
