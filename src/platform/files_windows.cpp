// The file system's verbs on Windows. Windows has no calls relative to a folder: a folder
// is held open without leave to delete or rename it (nor, so, any folder above it), so
// that its path keeps naming it. A name is opened as itself, never through a reparse point
// (FILE_FLAG_OPEN_REPARSE_POINT), and what it opened is looked at before it is used: a
// reparse point counts as a link, a character device ("NUL", "CON" in any folder) as a
// device, a pipe as a FIFO.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "platform/windows_text.h"

namespace platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The current folder, which is not held.
constexpr intptr_t kCurrent = -2;

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::wstring Join(const std::string& folder, const std::string& name) {
  return Wide(folder.empty() ? name : folder + "\\" + name);
}

// Opens the entry itself, never what a reparse point leads to; INVALID_HANDLE_VALUE with
// errno set.
HANDLE OpenEntry(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags = 0) {
  HANDLE h = ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) errno = ErrnoOf(::GetLastError());
  return h;
}

Entry EntryOfHandle(HANDLE h) {
  switch (::GetFileType(h)) {
    case FILE_TYPE_CHAR: return Entry::kDevice;
    case FILE_TYPE_PIPE: return Entry::kFifo;
    case FILE_TYPE_DISK: break;
    default: return Entry::kOther;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return Entry::kOther;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Entry::kLink;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Entry::kDirectory;
  return Entry::kFile;
}

// A name Windows takes for a device in any folder ("CON", "NUL", "COM1", on older
// systems with any extension too): its full path is the device's.
bool IsDeviceName(const std::wstring& path) {
  wchar_t full[16];
  DWORD n = ::GetFullPathNameW(path.c_str(), 16, full, nullptr);
  return n > 4 && n < 16 && std::wstring_view(full, 4) == L"\\\\.\\";
}

Entry EntryAt(const std::wstring& path) {
  if (IsDeviceName(path)) return Entry::kDevice;
  HANDLE h = OpenEntry(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) {
    // Held by someone without leave to share: the attributes still say what it is.
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Entry::kNone;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Entry::kLink;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Entry::kDirectory;
    return Entry::kFile;
  }
  Entry entry = EntryOfHandle(h);
  ::CloseHandle(h);
  return entry;
}

// A C run-time descriptor for h, which it then owns; -1 with errno set, h closed.
int Descriptor(HANDLE h, int flags) {
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

// Opens a folder held against deletion and renaming; INVALID_HANDLE_VALUE with errno set.
HANDLE HoldFolder(const std::wstring& path, DWORD flags) {
  HANDLE h = ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) errno = ErrnoOf(::GetLastError());
  return h;
}

// A descriptor to read h by when it is a plain file (a link is ELOOP, anything else
// EACCES); -1 with error set, h closed, when not.
int PlainToRead(HANDLE h, int& error) {
  Entry entry = EntryOfHandle(h);
  if (entry != Entry::kFile) {
    ::CloseHandle(h);
    error = entry == Entry::kLink ? ELOOP : EACCES;
    return -1;
  }
  int fd = Descriptor(h, _O_RDONLY);
  if (fd < 0) error = errno;
  return fd;
}

bool MakeFolders(const std::wstring& path) {
  if (::CreateDirectoryW(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
    return true;
  if (::GetLastError() != ERROR_PATH_NOT_FOUND) return false;
  size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut == 0 || !MakeFolders(path.substr(0, cut))) return false;
  return ::CreateDirectoryW(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

Folder::Folder() : handle_(kCurrent) {}

Folder Folder::Open(const std::string& path, bool make, int& error) {
  Folder folder;
  std::wstring wide = Wide(path);
  HANDLE h = HoldFolder(wide, 0);
  if (h == INVALID_HANDLE_VALUE && errno == ENOENT && make) {
    if (!MakeFolders(wide)) {
      folder.handle_ = -1;
      error = ErrnoOf(::GetLastError());
      return folder;
    }
    h = HoldFolder(wide, 0);
  }
  if (h == INVALID_HANDLE_VALUE) {
    folder.handle_ = -1;
    error = errno;
    return folder;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(h);
    folder.handle_ = -1;
    error = ENOTDIR;
    return folder;
  }
  folder.handle_ = reinterpret_cast<intptr_t>(h);
  folder.path_ = path;
  return folder;
}

void Folder::Release() {
  if (handle_ >= 0) ::CloseHandle(AsHandle(handle_));
  if (lock_ >= 0) ::CloseHandle(AsHandle(lock_));
  handle_ = lock_ = -1;
}

bool Folder::IsOpen() const { return handle_ >= 0 || handle_ == kCurrent; }

Folder Folder::Sub(const std::string& name, bool make, int& error) const {
  Folder sub;
  sub.handle_ = -1;
  std::wstring path = Join(path_, name);
  if (make && !::CreateDirectoryW(path.c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    error = ErrnoOf(::GetLastError());
    return sub;
  }
  HANDLE h = HoldFolder(path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) {
    error = errno;
    return sub;
  }
  Entry entry = EntryOfHandle(h);
  if (entry != Entry::kDirectory) {
    ::CloseHandle(h);
    error = entry == Entry::kLink ? ELOOP : ENOTDIR;
    return sub;
  }
  sub.handle_ = reinterpret_cast<intptr_t>(h);
  sub.path_ = path_.empty() ? name : path_ + "\\" + name;
  return sub;
}

Entry Folder::Kind(const std::string& name) const { return EntryAt(Join(path_, name)); }

bool Folder::Names(std::vector<std::string>& names, int& error) const {
  names.clear();
  std::wstring pattern = Join(path_, "*");
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    error = ErrnoOf(::GetLastError());
    return false;
  }
  do {
    std::string name = Narrow(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileW(search, &found));
  DWORD last = ::GetLastError();
  ::FindClose(search);
  if (last != ERROR_NO_MORE_FILES) {
    error = ErrnoOf(last);
    return false;
  }
  return true;
}

int Folder::CreateNew(const std::string& name, int& error) const {
  std::wstring path = Join(path_, name);
  // A device's name is always taken.
  if (IsDeviceName(path)) {
    error = EEXIST;
    return -1;
  }
  HANDLE h = OpenEntry(path, GENERIC_WRITE, CREATE_NEW);
  if (h == INVALID_HANDLE_VALUE) {
    error = errno;
    return -1;
  }
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    error = EEXIST;
    return -1;
  }
  int fd = Descriptor(h, _O_WRONLY);
  if (fd < 0) error = errno;
  return fd;
}

int Folder::OpenToRead(const std::string& name, int& error) const {
  HANDLE h = OpenEntry(Join(path_, name), GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) {
    error = errno;
    return -1;
  }
  return PlainToRead(h, error);
}

bool Folder::Remove(const std::string& name, int& error) const {
  std::wstring path = Join(path_, name);
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = ErrnoOf(::GetLastError());
    return false;
  }
  bool removed;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    // A link to a folder goes as a folder does, without what it leads to; a real folder
    // is not a file.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      error = EISDIR;
      return false;
    }
    removed = ::RemoveDirectoryW(path.c_str());
  } else {
    removed = ::DeleteFileW(path.c_str());
  }
  if (!removed) error = ErrnoOf(::GetLastError());
  return removed;
}

bool Folder::TryLock() {
  if (lock_ >= 0) return true;
  // A handle that may add files and lets no other handle do so: a second one fails to
  // open, while looking into the folder and making files in it stay free.
  HANDLE h = ::CreateFileW(Wide(path_.empty() ? "." : path_).c_str(), FILE_ADD_FILE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError() != ERROR_SHARING_VIOLATION;
  lock_ = reinterpret_cast<intptr_t>(h);
  return true;
}

int CreateDosFile(const std::string& path, bool mustBeNew, int& error) {
  std::wstring wide = Wide(path);
  if (IsDeviceName(wide)) {
    error = mustBeNew ? EEXIST : EACCES;
    return -1;
  }
  HANDLE h = OpenEntry(wide, GENERIC_WRITE, mustBeNew ? CREATE_NEW : OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) {
    error = errno;
    return -1;
  }
  bool made = ::GetLastError() != ERROR_ALREADY_EXISTS;
  DWORD type = ::GetFileType(h);
  BY_HANDLE_FILE_INFORMATION info{};
  bool plain = type == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
               !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                                          FILE_ATTRIBUTE_READONLY)) &&
               info.nNumberOfLinks == 1;
  if (!plain || (!made && !::SetEndOfFile(h))) {
    ::CloseHandle(h);
    error = mustBeNew && type == FILE_TYPE_CHAR ? EEXIST : EACCES;
    return -1;
  }
  int fd = Descriptor(h, _O_WRONLY);
  if (fd < 0) error = errno;
  return fd;
}

int OpenDosFile(const std::string& path, int& error) {
  HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = ErrnoOf(::GetLastError());
    return -1;
  }
  int fd = Descriptor(h, _O_RDONLY);
  if (fd < 0) error = errno;
  return fd;
}

bool RemoveDosFile(const std::string& path, int& error) {
  std::wstring wide = Wide(path);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = ErrnoOf(::GetLastError());
    return false;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
    error = EACCES;
    return false;
  }
  if (::DeleteFileW(wide.c_str())) return true;
  error = ErrnoOf(::GetLastError());
  return false;
}

// The hold: a handle that writes and lets no other handle write. TakeHold's handle asks the
// same, which a live holder refuses; both let the file be removed and renamed.
int CreateHeld(const std::string& path, int& error) {
  HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = ErrnoOf(::GetLastError());
    return -1;
  }
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    error = EEXIST;
    return -1;
  }
  int fd = Descriptor(h, _O_RDWR);
  if (fd < 0) error = errno;
  return fd;
}

int TakeHold(const std::string& path, int& error) {
  HANDLE h =
      ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = ::GetLastError() == ERROR_SHARING_VIOLATION ? EBUSY : ErrnoOf(::GetLastError());
    return -1;
  }
  return PlainToRead(h, error);
}

// NTFS's 255 UTF-16 units, at least as many bytes of UTF-8.
size_t LongestName(const std::string&) { return 255; }

void RemoveAtOnce(const char* path) {
  // Nothing allocated: the console's handler may run while another thread holds the heap.
  wchar_t wide[kMaxPath];
  if (::MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, int(kMaxPath)) > 0) ::DeleteFileW(wide);
}

long long ReadSome(int fd, void* data, size_t bytes) {
  return ::_read(fd, data, bytes > (1u << 30) ? 1u << 30 : unsigned(bytes));
}

long long WriteSome(int fd, const void* data, size_t bytes) {
  return ::_write(fd, data, bytes > (1u << 30) ? 1u << 30 : unsigned(bytes));
}

// Windows says a full quota as a full disk.
bool DiskFull(int error) { return error == ENOSPC; }

bool WriteAt(int fd, uint64_t offset, const void* data, size_t bytes) {
  int64_t at = ::_lseeki64(fd, 0, SEEK_CUR);
  if (at < 0 || ::_lseeki64(fd, int64_t(offset), SEEK_SET) < 0) return false;
  bool written = WriteAll(fd, data, bytes);
  int saved = errno;
  if (::_lseeki64(fd, at, SEEK_SET) < 0 && written) return false;
  errno = saved;
  return written;
}

long long ReadAt(int fd, uint64_t offset, void* data, size_t bytes) {
  int64_t at = ::_lseeki64(fd, 0, SEEK_CUR);
  if (at < 0 || ::_lseeki64(fd, int64_t(offset), SEEK_SET) < 0) return -1;
  long long n = ReadSome(fd, data, bytes);
  int saved = errno;
  if (::_lseeki64(fd, at, SEEK_SET) < 0 && n >= 0) return -1;
  errno = saved;
  return n;
}

int64_t Seek(int fd, int64_t offset, int whence) { return ::_lseeki64(fd, offset, whence); }

int64_t SizeOf(int fd) { return ::_filelengthi64(fd); }

bool Sync(int fd) { return ::_commit(fd) == 0; }

bool Close(int fd) { return ::_close(fd) == 0; }

bool Replace(const std::string& from, const std::string& to) {
  if (::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  errno = ErrnoOf(::GetLastError());
  return false;
}

bool RemoveFile(const std::string& path) {
  if (::DeleteFileW(Wide(path).c_str())) return true;
  errno = ErrnoOf(::GetLastError());
  return false;
}

bool IsTerminal(int fd) {
  DWORD mode;
  return ::GetConsoleMode(AsHandle(::_get_osfhandle(fd)), &mode) != 0;
}

}  // namespace platform
