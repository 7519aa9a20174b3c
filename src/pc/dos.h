#pragma once
// The DOS and runtime services the program uses: the break flag, console output, the
// clock, a bounded heap, files in the current directory, and the exit sequence with its
// exit-procedure slot and run-time error reports.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/files.h"

namespace pc {

// int 21h AH = 33h AL = 1: Ctrl-Break checking on or off.
void SetBreakFlag(bool on);
bool BreakFlag();

// Writes text to standard output (DOS handle 1): to the host's console and to the text
// screen, each '\n' there as the runtime's line end (carriage return and line feed), each
// tab as spaces to the next multiple of 8 columns, the rest through the BIOS teletype
// (pc/vga.h). Returns 0 or a DOS error number.
uint16_t ConsoleWrite(std::string_view text);
// A checked line of text output: text and a line break; a failure ends the program with
// run-time error 101.
void WriteLine(std::string_view text);

// int 21h AH = 2Ch: the time of day.
struct DosTime {
  uint8_t hour, minute, second, hundredths;
};
DosTime GetTime();

// The program's heap: a failed allocation ends the program with run-time error 203.
void* HeapAlloc(uint32_t bytes);
void HeapFree(void* block, uint32_t bytes);
uint32_t HeapUsed();

// Files in the current directory, through the host's files (pc/files.h, which gives the
// rules and the DOS error numbers). Names are bare DOS names. Each returns 0 on success or
// a DOS error number.
// int 21h AH = 3Ch: truncates an existing plain file.
uint16_t CreateFile(std::string_view name, uint16_t& handle);
// int 21h AH = 5Bh: refuses (80) a name already taken, leaving it as it was.
uint16_t CreateNewFile(std::string_view name, uint16_t& handle);
uint16_t OpenFile(std::string_view name, uint16_t& handle);  // read-only
uint16_t WriteFile(uint16_t handle, const void* data, uint32_t bytes, uint32_t& written);
uint16_t ReadFile(uint16_t handle, void* data, uint32_t bytes, uint32_t& read);
uint16_t CloseFile(uint16_t handle);
uint16_t DeleteFile(std::string_view name);
// The host path a DOS name maps to (for tests and the host's clean-up).
std::string HostPathOf(std::string_view name);

// The runtime's pending I/O error (IOResult), cleared by the exit sequence before each
// exit procedure.
uint16_t& InOutRes();

// The exit-procedure slot.
using ExitProc = void (*)();
ExitProc GetExitProc();
void SetExitProc(ExitProc proc);

// Ends the program with a status through the exit sequence; does not return.
[[noreturn]] void Halt(int status);
// Ends the program with a run-time error report; the status is the error number.
[[noreturn]] void RunError(uint16_t error);

// The state behind these services, one per machine.
class Dos {
 public:
  explicit Dos(Files& where) : disk(where) {}
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;
  Files& disk;  // where the files live, for the whole of the machine's life
  bool breakFlag = true;
  uint32_t heapUsed = 0;
  std::vector<void*> heapBlocks;  // handed out and not yet freed; freed when the machine goes
  uint16_t inOutRes = 0;
  ExitProc exitProc = nullptr;
  int exitCode = 0;
  bool exiting = false;
  bool runtimeError = false;
  static constexpr int kMaxFiles = 15;
  int files[kMaxFiles] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// Runs the exit sequence and unwinds to Machine::Run with the status (used by the machine
// when the main program returns, and by Halt and RunError).
[[noreturn]] void RunExitSequence(int status, bool runtimeError);

}  // namespace pc
