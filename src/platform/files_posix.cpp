// The file system's verbs on POSIX: descriptors of folders and the calls relative to them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "platform/files.h"

namespace platform {

namespace {

Entry EntryOf(mode_t mode) {
  if (S_ISREG(mode)) return Entry::kFile;
  if (S_ISLNK(mode)) return Entry::kLink;
  if (S_ISDIR(mode)) return Entry::kDirectory;
  if (S_ISFIFO(mode)) return Entry::kFifo;
  if (S_ISSOCK(mode)) return Entry::kSocket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return Entry::kDevice;
  return Entry::kOther;
}

int Fd(intptr_t handle) { return int(handle); }

}  // namespace

// AT_FDCWD is negative, so Release leaves it alone, while the calls ending in "at" take it as the
// current folder.
Folder::Folder() : handle_(AT_FDCWD) {}

Folder Folder::Open(const std::string& path, bool make, int& error) {
  Folder folder;
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && make) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
      // A default Folder counts as open (the current folder), so a failure must put -1 here.
      folder.handle_ = -1;
      error = ec.value();
      return folder;
    }
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) error = errno;
  folder.handle_ = fd;
  folder.path_ = path;
  return folder;
}

void Folder::Release() {
  // The hold of TryLock sits on this same descriptor and goes with it; lock_ stays unused here.
  if (handle_ >= 0) ::close(Fd(handle_));
  handle_ = -1;
}

bool Folder::IsOpen() const { return handle_ >= 0 || handle_ == AT_FDCWD; }

Folder Folder::Sub(const std::string& name, bool make, int& error) const {
  Folder sub;
  sub.handle_ = -1;
  // EEXIST is let through because the entry may already be the wanted folder; the open below
  // refuses a link or a file.
  if (make && ::mkdirat(Fd(handle_), name.c_str(), 0777) != 0 && errno != EEXIST) {
    error = errno;
    return sub;
  }
  int fd = ::openat(Fd(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return sub;
  }
  sub.handle_ = fd;
  sub.path_ = path_ + "/" + name;
  return sub;
}

Entry Folder::Kind(const std::string& name) const {
  struct stat st;
  // Any failure of the call, not only a missing name, gives kNone.
  if (::fstatat(Fd(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Entry::kNone;
  return EntryOf(st.st_mode);
}

bool Folder::Names(std::vector<std::string>& names, int& error) const {
  // Opened anew because fdopendir takes the descriptor over and closedir closes it; handle_ must
  // outlive the listing. A fresh open also starts reading at the first entry, which a duplicate,
  // sharing its position, would not.
  int fd = ::openat(Fd(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!d) {
    // Taken before the close, which may change errno.
    error = errno;
    if (fd >= 0) ::close(fd);
    return false;
  }
  names.clear();
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return true;
}

int Folder::CreateNew(const std::string& name, int& error) const {
  // Exclusive: whatever was planted under the name (a link, a FIFO) is refused at once
  // instead of being opened.
  int fd = ::openat(Fd(handle_), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
  if (fd < 0) error = errno;
  return fd;
}

int Folder::OpenToRead(const std::string& name, int& error) const {
  // Non-blocking: a FIFO put there gives nothing, never a hang.
  int fd = ::openat(Fd(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) error = errno;
  return fd;
}

bool Folder::Remove(const std::string& name, int& error) const {
  // With flags 0 unlinkat removes no folder, and a link goes itself, not its target.
  if (::unlinkat(Fd(handle_), name.c_str(), 0) == 0) return true;
  error = errno;
  return false;
}

bool Folder::TryLock() {
  // The lock belongs to the open folder, not to the process, so a second Folder opened on the same
  // path is refused even within one program. Calling again on this one succeeds.
  if (::flock(Fd(handle_), LOCK_EX | LOCK_NB) == 0) return true;
  return errno != EWOULDBLOCK;
}

int CreateDosFile(const std::string& path, bool mustBeNew, int& error) {
  // A folder without its write bit is a read-only drive, also to root.
  struct stat dir;
  // "c/GAMES/A.DAT" gives "c/GAMES". If the stat below fails, the open is left to report the
  // error.
  std::string parent = path.substr(0, path.rfind('/'));
  if (::stat(parent.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode) && !(dir.st_mode & S_IWUSR)) {
    error = EACCES;
    return -1;
  }
  // Truncation waits until the file is known to be a plain one. A new file is made in one
  // step, so that of two programs making the same name only one wins.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  if (mustBeNew) flags |= O_EXCL;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat st;
  // Asked of the descriptor, not the path, so the file checked is the one truncated, whatever
  // happens to the name meanwhile. A link count above 1 means that another name would lose its
  // contents too.
  bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
               (st.st_mode & S_IWUSR);  // a read-only file refuses the create
  // F_SETFL with 0 drops O_NONBLOCK, which was wanted only for the open; the access mode is not
  // affected by it.
  if (!plain || ::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    error = EACCES;
    return -1;
  }
  return fd;
}

int OpenDosFile(const std::string& path, int& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) error = errno;
  return fd;
}

bool RemoveDosFile(const std::string& path, int& error) {
  struct stat st;
  // stat follows a link, so the tests below judge its target, while unlink removes the link
  // itself.
  if (::stat(path.c_str(), &st) != 0) {
    error = errno;
    return false;
  }
  // DOS refuses to delete a file marked read-only.
  if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) {
    error = EACCES;
    return false;
  }
  if (::unlink(path.c_str()) == 0) return true;
  error = errno;
  return false;
}

// The file is locked under a random name first and then linked to path, so path appears with the
// hold already on it. link fails with EEXIST when anything is there, which makes the step
// exclusive. The lock is on the open file, so removing the first name does not end it.
int CreateHeld(const std::string& path, int& error) {
  // "a/b.img" gives "a/", and a bare "b.img" gives "" because npos + 1 is 0. Staying in the same
  // folder keeps link within one file system.
  std::string folder = path.substr(0, path.rfind('/') + 1);
  std::random_device random;
  int fd = -1;
  std::string own;
  for (int tries = 0; fd < 0 && tries < 16; ++tries) {
    char name[32];
    std::snprintf(name, sizeof name, ".talux-%08x", unsigned(random()));
    own = folder + name;
    fd = ::open(own.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a name already taken is worth another draw; any other error would come again.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = errno;
    return -1;
  }
  ::flock(fd, LOCK_EX | LOCK_NB);
  // errno is saved before unlink can overwrite it.
  int err = ::link(own.c_str(), path.c_str()) == 0 ? 0 : errno;
  ::unlink(own.c_str());
  if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK) {
    // No links here: made in place, held the moment after.
    ::close(fd);
    // O_EXCL still refuses an existing entry, as link would have done.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    err = fd < 0 ? errno : 0;
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
  }
  if (err == 0) return fd;
  // After a failed link this is a file whose only name is gone, so closing it frees its space.
  if (fd >= 0) ::close(fd);
  error = err;
  return -1;
}

int TakeHold(const std::string& path, int& error) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the type test then refuses.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = EACCES;
    return -1;
  }
  // Only EWOULDBLOCK means another holder. Where flock fails otherwise, as without lock support,
  // the descriptor is returned with no hold taken.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    error = EBUSY;
    return -1;
  }
  return fd;
}

size_t LongestName(const std::string& folder) {
  long max = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both on failure and for no fixed limit; 255 serves for either.
  return max > 0 ? size_t(max) : 255;
}

// A bare unlink, which POSIX allows in a signal handler; nothing is allocated and the result is
// dropped.
void RemoveAtOnce(const char* path) { ::unlink(path); }

long long ReadSome(int fd, void* data, size_t bytes) {
  ssize_t n;
  // EINTR comes only when nothing was transferred, so repeating loses no data; a short count is
  // returned as it is.
  do n = ::read(fd, data, bytes);
  while (n < 0 && errno == EINTR);
  return n;
}

long long WriteSome(int fd, const void* data, size_t bytes) {
  ssize_t n;
  do n = ::write(fd, data, bytes);
  while (n < 0 && errno == EINTR);
  return n;
}

bool DiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

// If 10 bytes are due at offset 100 and pwrite takes 4, the next round writes the remaining 6 at
// 104. pwrite leaves the file's position alone.
bool WriteAt(int fd, uint64_t offset, const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    ssize_t n = ::pwrite(fd, p, bytes, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    offset += uint64_t(n);
    bytes -= size_t(n);
  }
  return true;
}

long long ReadAt(int fd, uint64_t offset, void* data, size_t bytes) {
  ssize_t n;
  do n = ::pread(fd, data, bytes, off_t(offset));
  while (n < 0 && errno == EINTR);
  return n;
}

int64_t Seek(int fd, int64_t offset, int whence) { return ::lseek(fd, off_t(offset), whence); }

int64_t SizeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

bool Sync(int fd) { return ::fsync(fd) == 0; }

// An interrupted close counts as done: on Linux the descriptor is already released, and closing
// again could hit one that another thread has just been given.
bool Close(int fd) { return ::close(fd) == 0 || errno == EINTR; }

bool Replace(const std::string& from, const std::string& to) {
  // rename swaps the name in one step, so to names either the old file or the new one; it fails
  // with EXDEV across file systems.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace platform
