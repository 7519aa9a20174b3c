/*
 * Feeds scripted keys and end requests into the machine from its power-on and retrace callbacks.
 * The keys are sorted once, so nextKey_ can walk forward and push each of them once;
 * endRequestsSeen_ does the same for end requests.
 */
#include "host/core/core.h"

#include <algorithm>

#include "pc/keyboard.h"
#include "pc/machine.h"

namespace host {

ScriptedHost::ScriptedHost(std::vector<KeyAt> keys) : keys_(std::move(keys)) {
  // Stable, so keys for the same frame are typed in the order given.
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const KeyAt& a, const KeyAt& b) { return a.frame < b.frame; });
}

void ScriptedHost::TypeDueKeys(pc::Machine& machine, uint32_t frame) {
  // The <= also catches up on keys whose frame passed during retraces without graphics, when
  // OnRetrace types none.
  while (nextKey_ < keys_.size() && keys_[nextKey_].frame <= frame)
    machine.GetKeyboard().Push(keys_[nextKey_++].code);
}

void ScriptedHost::TakeEndRequests(pc::Machine& machine, int requests) {
  // requests is a running total: a jump from 0 to 2 in one call pushes the key and then halts the
  // machine.
  for (; endRequestsSeen_ < requests; ++endRequestsSeen_) {
    if (endRequestsSeen_ == 0) {
      machine.GetKeyboard().Push(kPlainKey);  // as a key ends it
    } else {
      EndAtOnce(machine);
    }
  }
}

void ScriptedHost::EndAtOnce(pc::Machine& machine) {
  if (forced_) return;
  forced_ = true;
  machine.RequestHalt(0);
}

void ScriptedHost::OnPowerOn(pc::Machine& machine) { TypeDueKeys(machine, 0); }

void ScriptedHost::OnRetrace(pc::Machine& machine, const pc::RetraceView& view) {
  if (view.graphics) TypeDueKeys(machine, view.frame);
  if (endRequests_) TakeEndRequests(machine, endRequests_());
}

bool ScriptedHost::ConsoleWrite(std::string_view text) {
  console_ += text;
  return true;
}

// Answers at once without using up a scripted key, so a run does not block here.
uint16_t ScriptedHost::WaitForKey(pc::Machine&) { return kPlainKey; }

}  // namespace host
