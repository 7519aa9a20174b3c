#pragma once
// The text screen is the terminal: console text goes to standard output, and the BIOS's
// blocking key read takes one key from standard input.
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/signals.h"

namespace host {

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

}  // namespace host
