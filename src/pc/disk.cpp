// The real disk behind DOS: POSIX calls on one host directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

#include "pc/files.h"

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
  char path[PATH_MAX];
};
std::array<CreatedFile, 16> created;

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

class Disk : public Files {
 public:
  explicit Disk(const std::string& directory) : directory_(directory.empty() ? "." : directory) {}

  uint16_t Create(std::string_view name, bool mustBeNew, int& file) override {
    std::string path = PathOf(name);
    // A directory without its write bit is a read-only drive, also to root.
    struct stat dir;
    std::string parent = path.substr(0, path.rfind('/'));
    if (::stat(parent.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode) && !(dir.st_mode & S_IWUSR))
      return 5;
    // DOS knows no links: a link (or anything but a plain file) of that name is refused,
    // never followed or written through; truncation waits until that is known. A new file
    // is made in one step, so that of two programs making the same name only one wins.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (mustBeNew) flags |= O_EXCL;
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
      // A missing directory on the way is "path not found".
      if (errno == ENOENT) return 3;
      return DosError(errno, 5);
    }
    struct stat st;
    bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                 (st.st_mode & S_IWUSR);  // a read-only file refuses the create
    if (!plain || ::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
      ::close(fd);
      return 5;
    }
    file = fd;
    NoteCreated(path);
    return 0;
  }

  uint16_t Open(std::string_view name, int& file) override {
    int fd = ::open(PathOf(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return DosError(errno, 5);
    file = fd;
    return 0;
  }

  uint16_t Write(int file, const uint8_t* data, uint32_t bytes, uint32_t& written) override {
    written = 0;
    while (written < bytes) {
      ssize_t n = ::write(file, data + written, bytes - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == ENOSPC || errno == EDQUOT) return 0;
        return DosError(errno, 29);
      }
      if (n == 0) break;
      written += uint32_t(n);
    }
    return 0;
  }

  uint16_t Read(int file, uint8_t* data, uint32_t bytes, uint32_t& read) override {
    read = 0;
    while (read < bytes) {
      ssize_t n = ::read(file, data + read, bytes - read);
      if (n < 0) {
        if (errno == EINTR) continue;
        return DosError(errno, 30);
      }
      if (n == 0) break;
      read += uint32_t(n);
    }
    return 0;
  }

  uint16_t Close(int file) override {
    ::close(file);
    return 0;
  }

  uint16_t Delete(std::string_view name) override {
    std::string path = PathOf(name);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return DosError(errno, 2);
    if (S_ISDIR(st.st_mode)) return 5;
    // DOS refuses to delete a file marked read-only.
    if (!(st.st_mode & S_IWUSR)) return 5;
    if (::unlink(path.c_str()) != 0) return DosError(errno, 5);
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

void RemoveCreatedFiles() {
  for (CreatedFile& f : created)
    if (f.live.exchange(false)) ::unlink(f.path);
}

}  // namespace pc
