// The file system's verbs that are the same on every system.
#include <cerrno>
#include <utility>

#include "platform/files.h"

namespace platform {

// kNone, kFile and kOther share the default text, so every value yields a string.
const char* EntryName(Entry entry) {
  switch (entry) {
    case Entry::kLink: return "a symbolic link";
    case Entry::kDirectory: return "a directory";
    case Entry::kFifo: return "a FIFO";
    case Entry::kSocket: return "a socket";
    case Entry::kDevice: return "a device";
    default: return "not a plain file";
  }
}

// The source is left with -1 in both handles, so its destructor closes nothing and each handle
// keeps a single owner.
Folder::Folder(Folder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), lock_(std::exchange(other.lock_, -1)),
      path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  // Without this test a self-move would close the folder's own handles.
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, -1);
    lock_ = std::exchange(other.lock_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Folder::~Folder() { Release(); }

bool WriteAll(int fd, const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    long long n = WriteSome(fd, p, bytes);
    if (n <= 0) {
      // A count of 0 sets no errno, so EIO is put there for the caller to report.
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    bytes -= size_t(n);
  }
  return true;
}

}  // namespace platform
