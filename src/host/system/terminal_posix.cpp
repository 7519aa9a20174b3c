// The terminal's keys on POSIX: termios raw mode, poll on the input and the wakes.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "host/core/core.h"
#include "host/system/system.h"

namespace host {

namespace {

// The terminal while a key read has it raw: what to put back, for RestoreTerminal, and the
// raw mode, for when the process is continued after a stop.
std::atomic<bool> rawNow{false};
int rawFd = -1;
termios rawSaved{}, rawMode{};

// Ctrl-Z in the key wait: the terminal goes back as it was while the process is stopped,
// and raw again when it is continued (a shell that continues a job puts its own modes).
void OnStop(int) {
  int saved = errno;
  if (rawNow.load()) ::tcsetattr(rawFd, TCSANOW, &rawSaved);
  struct sigaction stop {
  }, mine{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &mine);
  // Pending while this handler runs; the stop itself comes as it is unblocked.
  ::raise(SIGTSTP);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
  ::sigaction(SIGTSTP, &mine, nullptr);
  errno = saved;
}

void OnContinue(int) {
  int saved = errno;
  if (rawNow.load()) ::tcsetattr(rawFd, TCSANOW, &rawMode);
  errno = saved;
}

// The two handlers above while the terminal is raw (when raw); a stop ignored stays ignored.
class StopHandlers {
 public:
  explicit StopHandlers(bool raw) : raw_(raw) {
    if (!raw_) return;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnContinue;
    ::sigaction(SIGCONT, &action, &continueBefore_);
    ::sigaction(SIGTSTP, nullptr, &stopBefore_);
    if (stopBefore_.sa_handler == SIG_IGN) return;
    action.sa_handler = OnStop;
    stopTaken_ = ::sigaction(SIGTSTP, &action, nullptr) == 0;
  }
  ~StopHandlers() { Release(); }
  void Release() {
    if (!raw_) return;
    raw_ = false;
    if (stopTaken_) ::sigaction(SIGTSTP, &stopBefore_, nullptr);
    ::sigaction(SIGCONT, &continueBefore_, nullptr);
  }
  StopHandlers(const StopHandlers&) = delete;
  StopHandlers& operator=(const StopHandlers&) = delete;

 private:
  bool raw_;
  struct sigaction continueBefore_ {
  }, stopBefore_{};
  bool stopTaken_ = false;
};

// Waits until fd or a wake fd is readable; false when a wake fd was.
bool WaitReadable(int fd, int wakeFd, int otherWakeFd) {
  for (;;) {
    // A descriptor of -1 is left out by poll.
    pollfd fds[3] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}, {otherWakeFd, POLLIN, 0}};
    int n = ::poll(fds, 3, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return true;  // let the read report it
    if ((fds[1].revents | fds[2].revents) & POLLIN) return false;
    if (fds[0].revents) return true;
  }
}

}  // namespace

TerminalWake::TerminalWake() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_ = fds[0];
    write_ = fds[1];
  }
}

TerminalWake::~TerminalWake() {
  if (read_ >= 0) ::close(int(read_));
  if (write_ >= 0) ::close(int(write_));
}

void TerminalWake::Set() {
  if (write_ < 0) return;
  char byte = 1;
  // A full pipe is readable already.
  [[maybe_unused]] ssize_t n = ::write(int(write_), &byte, 1);
}

void TerminalWake::Clear() {
  char bytes[16];
  while (read_ >= 0 && ::read(int(read_), bytes, sizeof bytes) > 0) {
  }
}

std::optional<uint16_t> ReadTerminalKey(int fd, Wake wake, Wake otherWake) {
  if (fd < 0) return kPlainKey;
  termios saved{};
  bool terminal = ::isatty(fd) && ::tcgetattr(fd, &saved) == 0;
  // Before the terminal goes raw: a stop from then on finds it put back.
  StopHandlers stopHandlers(terminal);
  if (terminal) {
    termios raw = saved;
    // One key as it is typed, unseen; Ctrl-C stays a signal, the end request.
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    rawFd = fd;
    rawSaved = saved;
    rawMode = raw;
    rawNow.store(true);
    ::tcsetattr(fd, TCSANOW, &raw);
  }
  std::optional<uint16_t> key;
  if (WaitReadable(fd, int(wake), int(otherWake))) {
    char bytes[16];
    ssize_t n;
    do n = ::read(fd, bytes, terminal ? sizeof bytes : 1);
    while (n < 0 && errno == EINTR);
    key = kPlainKey;  // end of input or an error
    if (n > 0) {
      uint16_t code = DecodeTerminalKey(std::string_view(bytes, size_t(n)));
      if (code != 0) key = code;
    }
  }
  if (terminal && rawNow.exchange(false)) ::tcsetattr(fd, TCSANOW, &saved);
  stopHandlers.Release();
  return key;
}

void RestoreTerminal() {
  if (rawNow.exchange(false)) ::tcsetattr(rawFd, TCSANOW, &rawSaved);
}

}  // namespace host
