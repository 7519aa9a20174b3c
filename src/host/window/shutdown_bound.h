#pragma once
// A bound on a shut-down that waits on something outside the program (the display server
// as the window closes). Once begun, unless it is finished within the bound, the process
// ends with the status given: the files the program made are removed, the terminal is put
// back and one line on standard error says why. Its thread sleeps until the shut-down
// begins.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace host {

class ShutdownBound {
 public:
  // line: what is said if the bound is reached, a whole line ("talux: ...\n").
  explicit ShutdownBound(const char* line);
  // Finishes.
  ~ShutdownBound();
  ShutdownBound(const ShutdownBound&) = delete;
  ShutdownBound& operator=(const ShutdownBound&) = delete;

  // The shut-down begins, to be finished within bound; status is the process's if it is
  // not. Any thread.
  void Begin(int status, std::chrono::milliseconds bound);
  // The shut-down is over, or never begins. Any thread.
  void Finish();

 private:
  void Watch();
  const char* line_;
  std::chrono::milliseconds bound_{0};
  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<int> status_;  // once begun
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace host
