#pragma once
// The file system's verbs that POSIX and Windows spell differently. Names are UTF-8 (wide
// at Windows' calls); an open file is a C run-time descriptor, in binary mode; failures
// give an errno value (Windows' errors are turned into the nearest one), so that
// std::strerror says them alike. A link, on Windows a reparse point (a symbolic link, a
// junction), is never followed where a verb says so, and is refused as a link.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// What stands under a name, the name itself looked at (a link is a link).
enum class Entry { kNone, kFile, kLink, kDirectory, kFifo, kSocket, kDevice, kOther };

// "a symbolic link", "a FIFO"...: what messages call an entry that is not a plain file (on
// Windows a reparse point is a symbolic link, a pipe a FIFO).
const char* EntryName(Entry entry);

// A folder held open: a name is made, looked up and removed in the folder that was opened,
// even when its path is taken meanwhile by another folder or a link. Move-only.
class Folder {
 public:
  // The current folder.
  Folder();
  // path as a folder, which a link may lead to; with make, made with its parents when
  // missing. Not IsOpen on failure, with error set.
  static Folder Open(const std::string& path, bool make, int& error);
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  bool IsOpen() const;
  // The folder name inside this one, made when make and missing; never through a link
  // (ELOOP), and ENOTDIR for anything else than a folder.
  Folder Sub(const std::string& name, bool make, int& error) const;
  Entry Kind(const std::string& name) const;
  // The names in the folder, without "." and "..".
  bool Names(std::vector<std::string>& names, int& error) const;
  // A new plain file, open for writing: any entry already under the name (a link, a FIFO,
  // a file) is refused with EEXIST, and nothing is followed or opened. -1 on failure.
  int CreateNew(const std::string& name, int& error) const;
  // A plain file open for reading, never through a link; a FIFO or device that took the
  // name is not waited on. -1 on failure.
  int OpenToRead(const std::string& name, int& error) const;
  // Removes the entry (a file or a link, never what it leads to); ENOENT when none.
  bool Remove(const std::string& name, int& error) const;
  // Takes an exclusive hold on the folder for as long as it stays open, without waiting:
  // false when another process holds it. Where the file system has no locks, true with
  // none taken. Others may still look into the folder and write in it.
  bool TryLock();

 private:
  // Closes the folder's handle, if it holds one.
  void Release();
  intptr_t handle_;
  intptr_t lock_ = -1;  // Windows: a second handle that is the hold
  std::string path_;    // for Windows, which has no calls relative to a folder
};

// The real disk behind DOS, by path. An empty plain file open for writing: made, or an
// existing one truncated, or with mustBeNew EEXIST for any entry. A link, anything but a
// plain file, a file with other names (hard links), a read-only file and a read-only
// folder are refused (EACCES, or ELOOP, ENXIO as the system says it), never followed or
// changed. -1 on failure.
int CreateDosFile(const std::string& path, bool mustBeNew, int& error);
// A file open for reading; -1 on failure.
int OpenDosFile(const std::string& path, int& error);
// Removes a file (a link, not what it leads to); EACCES for a folder and a read-only file.
bool RemoveDosFile(const std::string& path, int& error);
// Removes the file at once, for a process that is ending: safe in a signal handler.
void RemoveAtOnce(const char* path);
// The longest path RemoveAtOnce takes, with its terminating zero.
inline constexpr size_t kMaxPath = 4096;

// A new plain file open for reading and writing, that this process holds for as long as it
// stays open, against TakeHold: never under path without the hold (on POSIX it is made
// under a name of its own beside path, held, then linked to path, where the file system
// has links). EEXIST when anything is under path, which is neither followed nor opened.
// -1 on failure.
int CreateHeld(const std::string& path, int& error);
// A plain file open for reading, with that hold, when no live process holds it: EBUSY when
// one does, ELOOP for a link, EACCES for anything but a plain file. -1 on failure.
int TakeHold(const std::string& path, int& error);
// The longest name a file may have in folder ("" for the current one), in bytes.
size_t LongestName(const std::string& folder);

// Writes all bytes across short counts and interruptions; false with errno set.
bool WriteAll(int fd, const void* data, size_t bytes);
// Reads up to bytes, again after an interruption; the count, 0 at the end, -1 with errno.
long long ReadSome(int fd, void* data, size_t bytes);
// Writes up to bytes, again after an interruption; the count, -1 with errno.
long long WriteSome(int fd, const void* data, size_t bytes);
// Whether an errno value says that the disk, or the user's share of it, is full.
bool DiskFull(int error);
// Writes all bytes at offset from the start, the file's position kept; false with errno
// set.
bool WriteAt(int fd, uint64_t offset, const void* data, size_t bytes);
// Reads up to bytes at offset from the start, the file's position kept; the count, 0 at
// the end, -1 with errno set.
long long ReadAt(int fd, uint64_t offset, void* data, size_t bytes);
// Moves the file's position as lseek does; -1 with errno set.
int64_t Seek(int fd, int64_t offset, int whence);
// The file's size; -1 with errno set.
int64_t SizeOf(int fd);
// Puts what was written on the disk; false with errno set.
bool Sync(int fd);
// Closes; false with errno set when a delayed write failed.
bool Close(int fd);
// Renames from over to (a file there is replaced); false with errno set.
bool Replace(const std::string& from, const std::string& to);
// Removes a file by path; false with errno set.
bool RemoveFile(const std::string& path);
// Whether fd is a terminal (a console).
bool IsTerminal(int fd);

}  // namespace platform
