#include "host/system/system.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <vector>

#include "pc/dos.h"

namespace host {

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Those whose default is to end the process, and that come from outside: the faults of the
// program itself (SIGSEGV, SIGABRT...) are left to their default and to the sanitizers.
// SIGXFSZ is ignored from the start (platform::SetUpStandardStreams), so that a file size
// limit fails the write.
constexpr int kFatalSignals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO};

std::atomic<int> received{0};
std::atomic<int> firstSignal{0};
int pipeFds[2] = {-1, -1};
struct Previous {
  int signal;
  struct sigaction action;
};
std::vector<Previous> previous;
bool catching = false;

void OnEndSignal(int signal) {
  int saved = errno;
  int none = 0;
  firstSignal.compare_exchange_strong(none, signal);
  // Ctrl-\ ends at once, as a second request does, even as the first.
  if (received.fetch_add(1) == 0 && signal == SIGQUIT) received.fetch_add(1);
  char byte = 1;
  // A full pipe is readable already.
  [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &byte, 1);
  errno = saved;
}

void OnFatalSignal(int signal) {
  pc::RemoveCreatedFiles();
  RestoreTerminal();
  // Ended by that very signal, as the parent should see it: it is delivered again on return.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void Catch(int signal, void (*handler)(int), bool unlessIgnored) {
  struct sigaction before {};
  if (sigaction(signal, nullptr, &before) != 0) return;
  if (unlessIgnored && before.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Restarted reads would never see the signal; the pipe wakes them instead.
  action.sa_flags = SA_RESTART;
  if (sigaction(signal, &action, nullptr) == 0) previous.push_back({signal, before});
}

}  // namespace

void CatchEndSignals() {
  if (catching) return;
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) pipeFds[0] = pipeFds[1] = -1;
  received = 0;
  firstSignal = 0;
  previous.clear();
  previous.reserve(64);
  for (int signal : kEndSignals) Catch(signal, OnEndSignal, signal == SIGHUP);
  for (int signal : kFatalSignals) Catch(signal, OnFatalSignal, true);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Catch(signal, OnFatalSignal, true);
  Catch(SIGPIPE, SIG_IGN, false);
  catching = true;
}

void ReleaseEndSignals() {
  if (!catching) return;
  for (const Previous& p : previous) sigaction(p.signal, &p.action, nullptr);
  previous.clear();
  received = 0;
  for (int& fd : pipeFds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  catching = false;
}

int EndSignalCount() { return received.load(); }

int FirstEndSignal() { return firstSignal.load(); }

Wake EndSignalWake() { return catching ? pipeFds[0] : kNoWake; }

void DrainEndSignalWake() {
  char bytes[64];
  if (catching)
    while (::read(pipeFds[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace host
