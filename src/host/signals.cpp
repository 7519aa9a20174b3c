/*
 * Counts the end signals and makes a pipe readable when one comes, so a blocked wait can notice
 * it. The handler, the count and the pipe are shared by the whole process, between CatchEndSignals
 * and ReleaseEndSignals.
 */
#include "host/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace host {

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> received{0};
int pipeFds[2] = {-1, -1};
struct sigaction previous[3];
struct sigaction previousPipe;
bool catching = false;

// Keeps to an atomic add and write, which may run inside a signal handler, and restores errno for
// the code it interrupted.
void OnEndSignal(int) {
  int saved = errno;
  received.fetch_add(1);
  char byte = 1;
  // A full pipe is readable already.
  [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

void CatchEndSignals() {
  // A second pass would save our own handler as the previous one.
  if (catching) return;
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) pipeFds[0] = pipeFds[1] = -1;
  received = 0;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  // Restarted reads would never see the signal; the pipe wakes them instead.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kEndSignals[i], &action, &previous[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previousPipe);
  catching = true;
}

void ReleaseEndSignals() {
  if (!catching) return;
  // Handlers go back before the pipe closes, so none writes to a closed descriptor.
  for (int i = 0; i < 3; ++i) sigaction(kEndSignals[i], &previous[i], nullptr);
  sigaction(SIGPIPE, &previousPipe, nullptr);
  for (int& fd : pipeFds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  catching = false;
}

int EndSignalCount() { return received.load(); }

int EndSignalFd() { return catching ? pipeFds[0] : -1; }

void DrainEndSignalFd() {
  char bytes[64];
  if (catching)
    while (::read(pipeFds[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace host
