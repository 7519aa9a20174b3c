#pragma once
// A capturing host that also calls a probe at every graphics retrace, after keeping the
// frame: tests sample scene state there, as it is while that frame's picture is shown.
#include <functional>

#include "testkit/testkit.h"

namespace scenetest {

class ProbeHost : public testkit::CapturingHost {
 public:
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override {
    CapturingHost::OnRetrace(machine, view);
    if (view.graphics && probe) probe(machine, view);
  }
  std::function<void(pc::Machine&, const pc::RetraceView&)> probe;
};

}  // namespace scenetest
