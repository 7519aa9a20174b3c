#pragma once
// Files written for the user: never through a symbolic link, never into a FIFO or a
// device, every write and the close checked. Failures throw FileError with one line that
// names the file and the reason ("cannot write out/audio.wav: No space left on device").
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What Create does when the name is taken.
enum class Existing {
  kRefuse,   // any existing entry is an error (the file is created exclusively)
  kReplace,  // a plain file is removed first; anything else is an error
};

// Writes all bytes to fd across short counts and interruptions; false with errno set.
bool WriteFully(int fd, const void* data, size_t bytes);

// Why the entry name in dirFd (AT_FDCWD: the current directory) is not a plain file,
// e.g. "a symbolic link", "a FIFO"; empty for a plain file or no entry. Never follows
// a link.
std::string NotPlainFile(int dirFd, const std::string& name);

// Opens path as a directory, making it and its parents when missing; the descriptor
// closes on exec. A link may lead to it; anything else than a directory is an error.
int OpenDirectory(const std::string& path);

// Takes an exclusive lock on the open directory dirFd for as long as it stays open,
// without waiting: false when another process holds it. Where the file system has no
// locks, true with none taken.
bool LockDirectory(int dirFd);

// A new plain file, written through a buffer.
class OutputFile {
 public:
  OutputFile() = default;
  // Creates name in dirFd (AT_FDCWD: relative to the current directory) without
  // following a link in its last component; path is what messages call it.
  static OutputFile Create(int dirFd, const std::string& name, std::string path,
                           Existing existing = Existing::kRefuse);
  static OutputFile Create(const std::string& path, Existing existing = Existing::kRefuse);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closes without a check: an open file here is one abandoned after an error.
  ~OutputFile();

  void Write(const void* data, size_t bytes);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // Writes everything buffered.
  void Flush();
  // Writes bytes at offset from the start of the file, after what is buffered.
  void WriteAt(uint64_t offset, const void* data, size_t bytes);
  // Flushes and closes; a failure of either throws.
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  // The descriptor, for a library that writes by itself (Flush first).
  int Fd() const { return fd_; }

 private:
  [[noreturn]] void Fail(const char* verb, int err);
  int fd_ = -1;
  std::string path_;
  std::vector<char> buffer_;
};

}  // namespace host
