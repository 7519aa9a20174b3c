#pragma once
// The files DOS works on, as the host keeps them: a few verbs over bare names in the
// machine's current directory. The machine uses the host's files when it offers some,
// else the real disk's (DiskFiles).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pc {

// Each verb returns 0 or a DOS error number: 2 file not found, 3 path not found, 4 too
// many open files, 5 access denied, 6 invalid handle, 29 write fault, 30 read fault,
// 80 file exists. An open file is named by the number Create or Open gave.
class Files {
 public:
  virtual ~Files() = default;
  // An empty file open for writing. Refuses (5) a link, anything but a plain file, a
  // read-only file and a read-only directory, never following or changing them. An
  // existing plain file is truncated; with mustBeNew, a name already taken by anything is
  // refused (80) and what stands there is left as it was.
  virtual uint16_t Create(std::string_view name, bool mustBeNew, int& file) = 0;
  // An existing file open for reading.
  virtual uint16_t Open(std::string_view name, int& file) = 0;
  // A count short of bytes without an error is a full disk, as DOS reports it.
  virtual uint16_t Write(int file, const uint8_t* data, uint32_t bytes, uint32_t& written) = 0;
  virtual uint16_t Read(int file, uint8_t* data, uint32_t bytes, uint32_t& read) = 0;
  virtual uint16_t Close(int file) = 0;
  // Refuses (5) a directory and a read-only file.
  virtual uint16_t Delete(std::string_view name) = 0;
};

// The real disk's files in a host directory. The files it creates are noted process-wide
// until they are deleted, for RemoveCreatedFiles.
std::unique_ptr<Files> DiskFiles(const std::string& directory);

// Removes every file DiskFiles created and has not deleted since, for a process that is
// ended from outside (a signal, a lost display) before the program's own clean-up could
// run. Safe in a signal handler and on any thread.
void RemoveCreatedFiles();
// A file the host made, which RemoveCreatedFiles removes too until it is forgotten (the
// temporary file of a video being written).
void NoteHostFile(const std::string& path);
void ForgetHostFile(const std::string& path);

}  // namespace pc
