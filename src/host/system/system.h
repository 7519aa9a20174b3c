#pragma once
// What the hosts need of the operating system beyond src/platform: the end signals
// (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT; the console's events on Windows), the terminal the
// keys are read from and that is put back, and output files made safely (only new plain
// files, never through a link). CMake builds the system's own files (*_posix.cpp,
// *_windows.cpp).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace host {

// Signals while the show runs. Ctrl-C, SIGTERM and SIGHUP are requests to end the show:
// while caught they are counted rather than ending the process, and each wakes a blocking
// wait that waits on EndSignalWake too; SIGQUIT (Ctrl-\) counts as two, the show ends at
// once. The other signals that would end the process still end it, but first remove the
// files the program created and put the terminal back. A signal that was ignored when the
// run began (nohup, trap '') stays ignored, except the end requests.
// On Windows the end requests are the console's: Ctrl-C (SIGINT) is one, Ctrl-Break
// (SIGBREAK) counts as two; closing the console, logging off and shutting down (SIGTERM)
// count as two and remove the program's files at once, as the system ends the process
// soon after.
// Process-wide; every host catches them while it plays.
// Starts counting the end signals from zero (SIGPIPE is ignored meanwhile, so a closed
// output shows as a write error).
void CatchEndSignals();
// Puts the signals' previous handling back.
void ReleaseEndSignals();
// End requests received since CatchEndSignals; 0 once released.
int EndSignalCount();
// The number of the first end signal received since CatchEndSignals; 0 when none.
int FirstEndSignal();
// What a blocking wait waits on besides, to stop for an end request: a descriptor that
// is readable (POSIX) or an event that is set (Windows) once an end signal has come since
// the last DrainEndSignalWake; kNoWake when not catching.
using Wake = intptr_t;
inline constexpr Wake kNoWake = -1;
Wake EndSignalWake();
void DrainEndSignalWake();

// The text screen is the terminal: console text goes to standard output, and the BIOS's
// blocking key read takes one key from standard input.
// Writes console text to standard output, unbuffered; false when it could not. The first
// failure is said on standard error in one line, and the text after it goes there (the
// run-time error report that follows), still answered with false.
bool WriteConsole(std::string_view text);

// Reads one key from fd. A terminal (a console) is read in raw mode without echo, put back
// as it was before returning on every path, and on POSIX while the process is stopped
// (Ctrl-Z): it is raw again when the process continues. Anything else gives one byte. End
// of input or a read error counts as a plain key. Returns nothing, having read nothing, as
// soon as wake or otherWake (each when not kNoWake) is readable or set.
std::optional<uint16_t> ReadTerminalKey(int fd, Wake wake, Wake otherWake = kNoWake);

// What another thread sets to stop a ReadTerminalKey that waits on its Handle: a pipe on
// POSIX, an event on Windows. Set from any thread; Clear takes it back.
class TerminalWake {
 public:
  TerminalWake();
  ~TerminalWake();
  TerminalWake(const TerminalWake&) = delete;
  TerminalWake& operator=(const TerminalWake&) = delete;
  void Set();
  void Clear();
  Wake Handle() const { return read_; }

 private:
  Wake read_ = kNoWake, write_ = kNoWake;  // the same event on Windows
};
// Puts a terminal that ReadTerminalKey has in raw mode back as it was: for a process that is
// ended by a signal meanwhile. Safe in a signal handler and on any thread.
void RestoreTerminal();

// The BIOS code of the bytes a terminal sends for one key press (ASCII, a control
// character, or an escape sequence for the cursor and function keys); 0 for none.
uint16_t DecodeTerminalKey(std::string_view bytes);

// Files written for the user: never through a symbolic link (on Windows a reparse point),
// never into a FIFO or a device, every write and the close checked. Failures throw FileError with
// one line that names the file and the reason ("cannot write out/audio.wav: No space left on
// device").
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What Create does when the name is taken.
enum class Existing {
  kRefuse,   // any existing entry is an error (the file is created exclusively)
  kReplace,  // a plain file is removed first; anything else is an error
};

// Why the entry name in folder is not a plain file, e.g. "a symbolic link", "a FIFO";
// empty for a plain file or no entry. Never follows a link.
std::string NotPlainFile(const platform::Folder& folder, const std::string& name);
// The same for a path from the current folder.
std::string NotPlainFile(const std::string& path);

// Opens path as a folder, making it and its parents when missing. A link may lead to it;
// anything else than a folder is an error.
platform::Folder OpenDirectory(const std::string& path);

// A new plain file, written through a buffer.
class OutputFile {
 public:
  OutputFile() = default;
  // Creates name in folder without following a link in its last component; path is what
  // messages call it.
  static OutputFile Create(const platform::Folder& folder, const std::string& name,
                           std::string path, Existing existing = Existing::kRefuse);
  static OutputFile Create(const std::string& path, Existing existing = Existing::kRefuse);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closes without a check: an open file here is one abandoned after an error.
  ~OutputFile();

  void Write(const void* data, size_t bytes);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // Writes everything buffered.
  void Flush();
  // Writes bytes at offset from the start of the file, after what is buffered.
  void WriteAt(uint64_t offset, const void* data, size_t bytes);
  // Flushes and closes; a failure of either throws.
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  // The descriptor, for a library that writes by itself (Flush first).
  int Fd() const { return fd_; }

 private:
  [[noreturn]] void Fail(const char* verb, int err);
  int fd_ = -1;
  std::string path_;
  std::vector<char> buffer_;
};

}  // namespace host
