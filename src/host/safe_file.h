#pragma once
// Files written for the user: never through a symbolic link (on Windows a reparse point),
// never into a FIFO or a device, every write and the close checked. Failures throw FileError with
// one line that names the file and the reason ("cannot write out/audio.wav: No space left on
// device").
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace host {

struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What Create does when the name is taken.
enum class Existing {
  kRefuse,   // any existing entry is an error (the file is created exclusively)
  kReplace,  // a plain file is removed first; anything else is an error
};

// Why the entry name in folder is not a plain file, e.g. "a symbolic link", "a FIFO";
// empty for a plain file or no entry. Never follows a link.
std::string NotPlainFile(const platform::Folder& folder, const std::string& name);
// The same for a path from the current folder.
std::string NotPlainFile(const std::string& path);

// Opens path as a folder, making it and its parents when missing. A link may lead to it;
// anything else than a folder is an error.
platform::Folder OpenDirectory(const std::string& path);

// A new plain file, written through a buffer.
class OutputFile {
 public:
  OutputFile() = default;
  // Creates name in folder without following a link in its last component; path is what
  // messages call it.
  static OutputFile Create(const platform::Folder& folder, const std::string& name,
                           std::string path, Existing existing = Existing::kRefuse);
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
