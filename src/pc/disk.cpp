// The real disk behind DOS: the system's files in one host directory.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <string>

#include "pc/files.h"
#include "platform/files.h"

namespace pc {

namespace {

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
    case EEXIST: return 80;
    default: return fallback;
  }
}

// The files created and not yet deleted, by host path, process-wide: a signal handler
// walks them, so a slot's path is written before it is marked live and read only then.
struct CreatedFile {
  std::atomic<bool> live{false};
  char path[platform::kMaxPath];
};
std::array<CreatedFile, 16> created;

void NoteCreated(const std::string& path) {
  if (path.size() >= platform::kMaxPath) return;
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

class Disk : public Files {
 public:
  explicit Disk(const std::string& directory) : directory_(directory.empty() ? "." : directory) {}

  uint16_t Create(std::string_view name, bool mustBeNew, int& file) override {
    std::string path = PathOf(name);
    // DOS knows no links: a link (or anything but a plain file) of that name is refused,
    // never followed or written through.
    int error = 0;
    int fd = platform::CreateDosFile(path, mustBeNew, error);
    if (fd < 0) {
      // A missing directory on the way is "path not found".
      if (error == ENOENT) return 3;
      return DosError(error, 5);
    }
    file = fd;
    NoteCreated(path);
    return 0;
  }

  uint16_t Open(std::string_view name, int& file) override {
    int error = 0;
    int fd = platform::OpenDosFile(PathOf(name), error);
    if (fd < 0) return DosError(error, 5);
    file = fd;
    return 0;
  }

  uint16_t Write(int file, const uint8_t* data, uint32_t bytes, uint32_t& written) override {
    written = 0;
    while (written < bytes) {
      long long n = platform::WriteSome(file, data + written, bytes - written);
      if (n < 0) return platform::DiskFull(errno) ? 0 : DosError(errno, 29);
      if (n == 0) break;
      written += uint32_t(n);
    }
    return 0;
  }

  uint16_t Read(int file, uint8_t* data, uint32_t bytes, uint32_t& read) override {
    read = 0;
    while (read < bytes) {
      long long n = platform::ReadSome(file, data + read, bytes - read);
      if (n < 0) return DosError(errno, 30);
      if (n == 0) break;
      read += uint32_t(n);
    }
    return 0;
  }

  uint16_t Close(int file) override {
    platform::Close(file);
    return 0;
  }

  uint16_t Delete(std::string_view name) override {
    std::string path = PathOf(name);
    int error = 0;
    if (!platform::RemoveDosFile(path, error)) return DosError(error, 2);
    NoteDeleted(path);
    return 0;
  }

 private:
  std::string PathOf(std::string_view name) const { return directory_ + "/" + std::string(name); }

  std::string directory_;
};

}  // namespace

std::unique_ptr<Files> DiskFiles(const std::string& directory) {
  return std::make_unique<Disk>(directory);
}

void NoteHostFile(const std::string& path) { NoteCreated(path); }

void ForgetHostFile(const std::string& path) { NoteDeleted(path); }

void RemoveCreatedFiles() {
  for (CreatedFile& f : created)
    if (f.live.exchange(false)) platform::RemoveAtOnce(f.path);
}

}  // namespace pc
