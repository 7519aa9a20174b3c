#include "pc/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "pc/machine.h"

namespace pc {

namespace {

// An exit procedure that calls Halt ends itself; the sequence goes on.
struct NestedExit {};

Dos& D() { return Machine::Current().GetDos(); }

uint16_t DosError(int err, uint16_t fallback) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return 5;
    case EBADF: return 6;
    default: return fallback;
  }
}

// The files created and not yet deleted, by host path, process-wide: a signal handler
// walks them, so a slot's path is written before it is marked live and read only then.
struct CreatedFile {
  std::atomic<bool> live{false};
  char path[PATH_MAX];
};
std::array<CreatedFile, Dos::kMaxFiles> created;

void NoteCreated(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  CreatedFile* slot = nullptr;
  for (CreatedFile& f : created) {
    if (f.live.load() && path == f.path) return;
    if (!slot && !f.live.load()) slot = &f;
  }
  if (!slot) return;
  std::copy_n(path.c_str(), path.size() + 1, slot->path);
  slot->live.store(true);
}

void NoteDeleted(const std::string& path) {
  for (CreatedFile& f : created)
    if (f.live.load() && path == f.path) f.live.store(false);
}

// DOS handles 0..4 are the standard devices; files get 5 and up.
constexpr uint16_t kFirstFileHandle = 5;

int* Slot(uint16_t handle) {
  if (handle < kFirstFileHandle || handle >= kFirstFileHandle + Dos::kMaxFiles) return nullptr;
  int* fd = &D().files[handle - kFirstFileHandle];
  return *fd >= 0 ? fd : nullptr;
}

uint16_t Open(std::string_view name, int flags, uint16_t& handle) {
  Dos& d = D();
  int free = -1;
  for (int i = 0; i < Dos::kMaxFiles; ++i)
    if (d.files[i] < 0) {
      free = i;
      break;
    }
  if (free < 0) return 4;
  std::string path = HostPathOf(name);
  bool create = flags & O_CREAT;
  if (create) {
    // A directory without its write bit is a read-only drive, also to root.
    struct stat dir;
    std::string parent = path.substr(0, path.rfind('/'));
    if (::stat(parent.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode) && !(dir.st_mode & S_IWUSR))
      return 5;
    // DOS knows no links: a link (or anything but a plain file) of that name is refused,
    // never followed or written through; truncation waits until that is known.
    flags = (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK;
  }
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A missing directory on the way is "path not found"; a missing file to open, "not found".
    if (errno == ENOENT && create) return 3;
    return DosError(errno, 5);
  }
  if (create) {
    struct stat st;
    bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                 (st.st_mode & S_IWUSR);  // a read-only file refuses the create
    if (!plain || ::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
      ::close(fd);
      return 5;
    }
  }
  d.files[free] = fd;
  handle = uint16_t(kFirstFileHandle + free);
  if (create) NoteCreated(path);
  return 0;
}

// The vectors the runtime saves at start and puts back at exit.
constexpr uint8_t kRuntimeVectors[] = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34, 0x35, 0x36,
                                       0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
                                       0x75};

}  // namespace

// The process ends: DOS takes back its memory and closes its files.
Dos::~Dos() {
  for (int& fd : files)
    if (fd >= 0) ::close(fd);
  for (void* block : heapBlocks) std::free(block);
}

void SetBreakFlag(bool on) { D().breakFlag = on; }
bool BreakFlag() { return D().breakFlag; }

uint16_t ConsoleWrite(std::string_view text) {
  return Machine::Current().GetHost().ConsoleWrite(text) ? 0 : 29;
}

void WriteLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  if (ConsoleWrite(line) != 0) RunError(101);
}

DosTime GetTime() {
  Machine& m = Machine::Current();
  uint64_t h = (m.Config().powerOnHundredths + uint64_t(m.Now() / 10'000'000)) % 8'640'000;
  return DosTime{uint8_t(h / 360'000), uint8_t(h / 6000 % 60), uint8_t(h / 100 % 60),
                 uint8_t(h % 100)};
}

void* HeapAlloc(uint32_t bytes) {
  Dos& d = D();
  if (uint64_t(d.heapUsed) + bytes > Machine::Current().Config().heapBytes) RunError(203);
  void* block = std::calloc(bytes ? bytes : 1, 1);
  if (!block) RunError(203);
  d.heapUsed += bytes;
  d.heapBlocks.push_back(block);
  return block;
}

void HeapFree(void* block, uint32_t bytes) {
  if (!block) return;
  Dos& d = D();
  auto it = std::find(d.heapBlocks.begin(), d.heapBlocks.end(), block);
  if (it == d.heapBlocks.end()) return;
  d.heapBlocks.erase(it);
  std::free(block);
  d.heapUsed -= bytes;
}

uint32_t HeapUsed() { return D().heapUsed; }

std::string HostPathOf(std::string_view name) {
  std::string dir = Machine::Current().Config().currentDirectory;
  if (dir.empty()) dir = ".";
  return dir + "/" + std::string(name);
}

uint16_t CreateFile(std::string_view name, uint16_t& handle) {
  return Open(name, O_WRONLY | O_CREAT | O_TRUNC, handle);
}

uint16_t OpenFile(std::string_view name, uint16_t& handle) { return Open(name, O_RDONLY, handle); }

uint16_t WriteFile(uint16_t handle, const void* data, uint32_t bytes, uint32_t& written) {
  written = 0;
  int* fd = Slot(handle);
  if (!fd) return 6;
  const char* p = static_cast<const char*>(data);
  while (written < bytes) {
    ssize_t n = ::write(*fd, p + written, bytes - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full disk is a short count without an error, as DOS reports it.
      if (errno == ENOSPC || errno == EDQUOT) return 0;
      return DosError(errno, 29);
    }
    if (n == 0) break;
    written += uint32_t(n);
  }
  return 0;
}

uint16_t ReadFile(uint16_t handle, void* data, uint32_t bytes, uint32_t& read) {
  read = 0;
  int* fd = Slot(handle);
  if (!fd) return 6;
  char* p = static_cast<char*>(data);
  while (read < bytes) {
    ssize_t n = ::read(*fd, p + read, bytes - read);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosError(errno, 30);
    }
    if (n == 0) break;
    read += uint32_t(n);
  }
  return 0;
}

uint16_t CloseFile(uint16_t handle) {
  int* fd = Slot(handle);
  if (!fd) return 6;
  ::close(*fd);
  *fd = -1;
  return 0;
}

uint16_t DeleteFile(std::string_view name) {
  std::string path = HostPathOf(name);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return DosError(errno, 2);
  if (S_ISDIR(st.st_mode)) return 5;
  // DOS refuses to delete a file marked read-only.
  if (!(st.st_mode & S_IWUSR)) return 5;
  if (::unlink(path.c_str()) != 0) return DosError(errno, 5);
  NoteDeleted(path);
  return 0;
}

void RemoveCreatedFiles() {
  for (CreatedFile& f : created)
    if (f.live.exchange(false)) ::unlink(f.path);
}

uint16_t& InOutRes() { return D().inOutRes; }

ExitProc GetExitProc() { return D().exitProc; }
void SetExitProc(ExitProc proc) { D().exitProc = proc; }

void RunExitSequence(int status, bool runtimeError) {
  Machine& m = Machine::Current();
  Dos& d = m.GetDos();
  if (d.exiting) {
    d.exitCode = status;
    d.runtimeError = d.runtimeError || runtimeError;
    throw NestedExit{};
  }
  d.exiting = true;
  d.exitCode = status;
  d.runtimeError = runtimeError;
  while (ExitProc proc = d.exitProc) {
    d.exitProc = nullptr;
    d.inOutRes = 0;
    try {
      proc();
    } catch (const NestedExit&) {
    }
  }
  for (uint8_t v : kRuntimeVectors) m.vectors[v] = m.vectorsAtStart[v];
  if (d.runtimeError) ConsoleWrite("Runtime error " + std::to_string(d.exitCode) + ".\n");
  throw ProgramExit{d.exitCode};
}

void Halt(int status) { RunExitSequence(status, false); }
void RunError(uint16_t error) { RunExitSequence(error, true); }

}  // namespace pc
