/*
 * Creates plain files relative to a directory descriptor and writes them through a 64 KiB buffer,
 * with OutputFile's failures thrown as FileError. An OutputFile owns its descriptor: Create makes
 * the file under a free name, Write and WriteAt fill it, and Close reports the last errors. The
 * destructor and move assignment close without flushing, so buffered bytes are lost unless Close
 * or Flush ran first.
 */
#include "host/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace host {

namespace {

constexpr size_t kBufferBytes = 64 * 1024;

const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a plain file";
}

}  // namespace

// write may take only part of the data, so the loop goes on from where it stopped. False leaves
// the reason in errno; a return of 0 sets none, hence EIO.
bool WriteFully(int fd, const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    ssize_t n = ::write(fd, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    bytes -= size_t(n);
  }
  return true;
}

// Also empty when the entry can't be examined, so an empty result does not prove that a plain file
// exists.
std::string NotPlainFile(int dirFd, const std::string& name) {
  struct stat st;
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode))
    return "";
  return KindOf(st.st_mode);
}

int OpenDirectory(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) throw FileError("cannot create " + path + ": " + ec.message());
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) throw FileError("cannot open " + path + ": " + std::strerror(errno));
  return fd;
}

// False only when the lock is held through another open of the directory; any other flock failure
// counts as success. Closing the descriptor gives the lock up, so the caller keeps it open.
bool LockDirectory(int dirFd) {
  if (::flock(dirFd, LOCK_EX | LOCK_NB) == 0) return true;
  return errno != EWOULDBLOCK;
}

OutputFile OutputFile::Create(int dirFd, const std::string& name, std::string path,
                              Existing existing) {
  if (existing == Existing::kReplace) {
    std::string kind = NotPlainFile(dirFd, name);
    if (!kind.empty()) throw FileError("cannot create " + path + ": it is " + kind);
    if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT)
      throw FileError("cannot replace " + path + ": " + std::strerror(errno));
  }
  // Exclusive: whatever was planted under the name since (a link, a FIFO) is refused at
  // once instead of being opened.
  int fd =
      ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Saved first, as NotPlainFile's own system call may overwrite errno.
    int err = errno;
    std::string kind = err == EEXIST ? NotPlainFile(dirFd, name) : "";
    if (!kind.empty()) throw FileError("cannot create " + path + ": it is " + kind);
    throw FileError("cannot create " + path + ": " + std::strerror(err));
  }
  OutputFile file;
  file.fd_ = fd;
  file.path_ = std::move(path);
  file.buffer_.reserve(kBufferBytes);
  return file;
}

OutputFile OutputFile::Create(const std::string& path, Existing existing) {
  return Create(AT_FDCWD, path, path, existing);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::Fail(const char* verb, int err) {
  // Once failed, the file takes nothing more: the destructor closes it unchecked.
  buffer_.clear();
  throw FileError(std::string("cannot ") + verb + " " + path_ + ": " + std::strerror(err));
}

void OutputFile::Write(const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  // With 60000 bytes held, 10000 more would pass 65536: the 60000 go out and the 10000 are
  // buffered. A block of 65536 or more then skips the buffer, yet exactly 65536 into an empty one
  // still fits.
  if (buffer_.size() + bytes > kBufferBytes) {
    Flush();
    if (bytes >= kBufferBytes) {
      if (!WriteFully(fd_, p, bytes)) Fail("write", errno);
      return;
    }
  }
  buffer_.insert(buffer_.end(), p, p + bytes);
}

void OutputFile::Flush() {
  if (buffer_.empty()) return;
  if (!WriteFully(fd_, buffer_.data(), buffer_.size())) Fail("write", errno);
  buffer_.clear();
}

// Flushing first puts earlier writes in place before these bytes can overwrite them. pwrite leaves
// the file position alone, so a later Write continues where the sequential data ended.
void OutputFile::WriteAt(uint64_t offset, const void* data, size_t bytes) {
  Flush();
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    ssize_t n = ::pwrite(fd_, p, bytes, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("write", n < 0 ? errno : EIO);
    p += n;
    offset += uint64_t(n);
    bytes -= size_t(n);
  }
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  Flush();
  // Cleared before closing, so that a throw below doesn't make the destructor close the same
  // descriptor number again.
  int fd = std::exchange(fd_, -1);
  // A delayed write error (a full disk on a network file system) shows at close.
  if (::close(fd) != 0 && errno != EINTR) Fail("write", errno);
}

}  // namespace host
