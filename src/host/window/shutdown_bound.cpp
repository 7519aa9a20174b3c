/*
 * One thread sleeps on a condition variable, first until a begin or a finish, then for the finish
 * alone, and ends the process itself if the bound runs out.
 */
#include "host/window/shutdown_bound.h"

#include <cstdlib>
#include <cstring>

#include "host/system/system.h"
#include "pc/dos.h"
#include "platform/files.h"
#include "platform/process.h"

namespace host {

// thread_ is declared last, so Watch finds the other members already made.
ShutdownBound::ShutdownBound(const char* line) : line_(line), thread_([this] { Watch(); }) {}

ShutdownBound::~ShutdownBound() {
  Finish();
  thread_.join();
}

void ShutdownBound::Begin(int status, std::chrono::milliseconds bound) {
  {
    std::lock_guard guard(lock_);
    // The first call's status and bound stand.
    if (status_) return;
    status_ = status;
    bound_ = bound;
  }
  changed_.notify_all();
}

void ShutdownBound::Finish() {
  {
    std::lock_guard guard(lock_);
    finished_ = true;
  }
  changed_.notify_all();
}

void ShutdownBound::Watch() {
  platform::NameThread("talux bound");
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return finished_ || status_; });
  // After a timeout lock_ stays held, so a late Finish blocks until the process ends.
  if (changed_.wait_for(guard, bound_, [&] { return finished_; })) return;
  // The thread that is stuck holds what it holds: nothing is freed or flushed on the way.
  pc::RemoveCreatedFiles();
  RestoreTerminal();
  platform::WriteAll(2, line_, std::strlen(line_));
  std::_Exit(*status_);
}

}  // namespace host
