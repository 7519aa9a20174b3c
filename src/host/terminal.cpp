#include "host/terminal.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/keys.h"
#include "host/safe_file.h"

namespace host {

namespace {

struct Sequence {
  std::string_view bytes;
  uint16_t code;
};
// What common terminals send for the keys the PC gives extended codes.
constexpr Sequence kSequences[] = {
    {"\x1b[A", 0x4800},   {"\x1b[B", 0x5000},   {"\x1b[C", 0x4D00},   {"\x1b[D", 0x4B00},
    {"\x1bOA", 0x4800},   {"\x1bOB", 0x5000},   {"\x1bOC", 0x4D00},   {"\x1bOD", 0x4B00},
    {"\x1b[H", 0x4700},   {"\x1b[F", 0x4F00},   {"\x1bOH", 0x4700},   {"\x1bOF", 0x4F00},
    {"\x1b[1~", 0x4700},  {"\x1b[4~", 0x4F00},  {"\x1b[2~", 0x5200},  {"\x1b[3~", 0x5300},
    {"\x1b[5~", 0x4900},  {"\x1b[6~", 0x5100},  {"\x1bOP", 0x3B00},   {"\x1bOQ", 0x3C00},
    {"\x1bOR", 0x3D00},   {"\x1bOS", 0x3E00},   {"\x1b[15~", 0x3F00}, {"\x1b[17~", 0x4000},
    {"\x1b[18~", 0x4100}, {"\x1b[19~", 0x4200}, {"\x1b[20~", 0x4300}, {"\x1b[21~", 0x4400},
    {"\x1b[23~", 0x8500}, {"\x1b[24~", 0x8600},
};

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

bool WriteConsole(std::string_view text) {
  static bool outputBroken = false;
  if (outputBroken) {
    WriteFully(STDERR_FILENO, text.data(), text.size());
    return false;
  }
  std::fflush(stdout);  // whatever the host printed before goes first
  if (WriteFully(STDOUT_FILENO, text.data(), text.size())) return true;
  outputBroken = true;
  std::string line =
      std::string("talux: cannot write standard output: ") + std::strerror(errno) + "\n";
  WriteFully(STDERR_FILENO, line.data(), line.size());
  return false;
}

uint16_t DecodeTerminalKey(std::string_view bytes) {
  if (bytes.empty()) return 0;
  for (const Sequence& s : kSequences)
    if (bytes == s.bytes) return s.code;
  auto c = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() > 1 && c == 0x1B) {
    // Alt with a letter arrives as escape and the letter: the PC's Alt code, ASCII 0.
    auto next = static_cast<unsigned char>(bytes[1]);
    if (bytes.size() == 2 && next >= 'a' && next <= 'z')
      return uint16_t(KeyCodeOfChar(next) & 0xFF00);
    return 0x011B;  // a sequence we do not know: still a key
  }
  switch (c) {
    case 0x1B: return 0x011B;
    case '\r':
    case '\n': return 0x1C0D;
    case '\t': return 0x0F09;
    case 0x7F:
    case 0x08: return 0x0E08;
    case 0x00: return 0x0300;  // Ctrl-@ (Ctrl-2)
    default: break;
  }
  if (uint16_t code = KeyCodeOfChar(c)) return code;
  // Ctrl with a letter: the letter's scan code and the control character.
  if (c >= 1 && c <= 26) return uint16_t((KeyCodeOfChar(uint8_t('a' + c - 1)) & 0xFF00) | c);
  return c;  // a byte of a character beyond ASCII: its value alone
}

std::optional<uint16_t> ReadTerminalKey(int fd, int wakeFd, int otherWakeFd) {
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
  if (WaitReadable(fd, wakeFd, otherWakeFd)) {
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
