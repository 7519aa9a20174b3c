#include "pc/dos.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>

#include "pc/machine.h"
#include "pc/vga.h"

namespace pc {

namespace {

// An exit procedure that calls Halt ends itself; the sequence goes on.
struct NestedExit {};

Dos& dos() { return Machine::Current().GetDos(); }
Files& files() { return Machine::Current().GetFiles(); }

// DOS handles 0..4 are the standard devices; files get 5 and up.
constexpr uint16_t kFirstFileHandle = 5;

// The host's number of an open DOS handle, or null.
int* fileOf(uint16_t handle) {
  // With 15 slots the valid handles are 5..19; the standard handles 0..4 give null too, which the
  // callers report as error 6.
  if (handle < kFirstFileHandle || handle >= kFirstFileHandle + Dos::kMaxFiles) return nullptr;
  int* file = &dos().files[handle - kFirstFileHandle];
  return *file >= 0 ? file : nullptr;
}

// A free handle for what open gives, or error 4 when the table is full.
template <class OpenIt>
uint16_t takeHandle(uint16_t& handle, OpenIt open) {
  Dos& d = dos();
  int* slot = std::find(std::begin(d.files), std::end(d.files), -1);
  if (slot == std::end(d.files)) return 4;
  int file = -1;
  // The slot is filled only after open succeeds, so a failure leaves both the table and the
  // caller's handle unchanged. Slot 2 becomes handle 7.
  if (uint16_t error = open(file)) return error;
  *slot = file;
  handle = uint16_t(kFirstFileHandle + (slot - d.files));
  return 0;
}

// The vectors the runtime saves at start and puts back at exit.
constexpr uint8_t kRuntimeVectors[] = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37,
                                       0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};

}  // namespace

// The process ends: DOS takes back its memory and closes its files.
Dos::~Dos() {
  // Files the program left open are closed through disk, so the Files object must outlive this
  // one.
  for (int file : files)
    if (file >= 0) disk.Close(file);
  for (void* block : heapBlocks) std::free(block);
}

void SetBreakFlag(bool on) { dos().breakFlag = on; }
bool BreakFlag() { return dos().breakFlag; }

uint16_t ConsoleWrite(std::string_view text) {
  // The screen first: it takes whatever the host's output does with the text.
  Vga& vga = Machine::Current().GetVga();
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c == '\n') {
      // The runtime's line end on DOS.
      vga.Teletype('\r');
      vga.Teletype('\n');
    } else if (c == '\t') {
      do vga.Teletype(' ');
      while (vga.Text().cursorColumn % 8 != 0);
    } else {
      vga.Teletype(c);
    }
  }
  return Machine::Current().GetHost().ConsoleWrite(text) ? 0 : 29;
}

void WriteLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  if (ConsoleWrite(line) != 0) RunError(101);
}

DosTime GetTime() {
  Machine& m = Machine::Current();
  uint64_t h = (m.Config().powerOnHundredths + uint64_t(m.Now() / 10'000'000)) % kHundredthsPerDay;
  return DosTime{uint8_t(h / 360'000), uint8_t(h / 6000 % 60), uint8_t(h / 100 % 60),
                 uint8_t(h % 100)};
}

void* HeapAlloc(uint32_t bytes) {
  Dos& d = dos();
  // The sum is taken in 64 bits so that a huge request cannot wrap around and pass the limit.
  // Filling the heap exactly is allowed.
  if (uint64_t(d.heapUsed) + bytes > Machine::Current().Config().heapBytes) RunError(203);
  // Blocks come back zeroed. A request for 0 bytes still gets a block of its own but adds nothing
  // to heapUsed.
  void* block = std::calloc(bytes ? bytes : 1, 1);
  // The host's memory running out is not the program's heap overflowing.
  if (!block) throw std::bad_alloc();
  d.heapUsed += bytes;
  d.heapBlocks.push_back(block);
  return block;
}

// No size is stored with a block, so bytes must equal what HeapAlloc was given or heapUsed drifts.
// Null and pointers not on the list are ignored, before any of the accounting changes.
void HeapFree(void* block, uint32_t bytes) {
  if (!block) return;
  Dos& d = dos();
  auto it = std::find(d.heapBlocks.begin(), d.heapBlocks.end(), block);
  if (it == d.heapBlocks.end()) return;
  d.heapBlocks.erase(it);
  std::free(block);
  d.heapUsed -= bytes;
}

uint32_t HeapUsed() { return dos().heapUsed; }

std::string HostPathOf(std::string_view name) {
  std::string dir = Machine::Current().Config().currentDirectory;
  if (dir.empty()) dir = ".";
  return dir + "/" + std::string(name);
}

uint16_t CreateFile(std::string_view name, uint16_t& handle) {
  return takeHandle(handle, [&](int& file) { return files().Create(name, false, file); });
}

uint16_t CreateNewFile(std::string_view name, uint16_t& handle) {
  return takeHandle(handle, [&](int& file) { return files().Create(name, true, file); });
}

uint16_t OpenFile(std::string_view name, uint16_t& handle) {
  return takeHandle(handle, [&](int& file) { return files().Open(name, file); });
}

uint16_t WriteFile(uint16_t handle, const void* data, uint32_t bytes, uint32_t& written) {
  written = 0;
  int* file = fileOf(handle);
  if (!file) return 6;
  return files().Write(*file, static_cast<const uint8_t*>(data), bytes, written);
}

uint16_t ReadFile(uint16_t handle, void* data, uint32_t bytes, uint32_t& read) {
  read = 0;
  int* file = fileOf(handle);
  if (!file) return 6;
  return files().Read(*file, static_cast<uint8_t*>(data), bytes, read);
}

uint16_t CloseFile(uint16_t handle) {
  int* file = fileOf(handle);
  if (!file) return 6;
  // The slot is given up even if the close reports an error, so the handle is invalid afterwards
  // either way.
  uint16_t error = files().Close(*file);
  *file = -1;
  return error;
}

uint16_t DeleteFile(std::string_view name) { return files().Delete(name); }

uint16_t& InOutRes() { return dos().inOutRes; }

ExitProc GetExitProc() { return dos().exitProc; }
void SetExitProc(ExitProc proc) { dos().exitProc = proc; }

void RunExitSequence(int status, bool runtimeError) {
  Machine& m = Machine::Current();
  Dos& d = m.GetDos();
  // Reached when an exit procedure itself calls Halt or fails. The new status replaces the old, a
  // run-time error once noted stays noted, and the throw unwinds just that procedure, back to the
  // loop below.
  if (d.exiting) {
    d.exitCode = status;
    d.runtimeError = d.runtimeError || runtimeError;
    throw NestedExit{};
  }
  d.exiting = true;
  d.exitCode = status;
  d.runtimeError = runtimeError;
  // The slot is emptied before the call, so a procedure runs again only if something reinstalls
  // it. One that puts its predecessor back in the slot makes that one run next.
  while (ExitProc proc = d.exitProc) {
    d.exitProc = nullptr;
    d.inOutRes = 0;
    try {
      proc();
    } catch (const NestedExit&) {
    }
  }
  // Restored only after the last exit procedure, which can thus still rely on the program's own
  // interrupt handlers.
  for (uint8_t v : kRuntimeVectors) m.vectors[v] = m.vectorsAtStart[v];
  if (d.runtimeError) ConsoleWrite("Runtime error " + std::to_string(d.exitCode) + ".\n");
  throw ProgramExit{d.exitCode};
}

void Halt(int status) { RunExitSequence(status, false); }
void RunError(uint16_t error) { RunExitSequence(error, true); }

}  // namespace pc
