/*
 * Makes new plain files and writes them through a memory buffer, turning failures into FileError.
 * Create settles what holds the name, makes the file exclusively and hands back an OutputFile that
 * owns the descriptor. Write gathers bytes, Flush and WriteAt pass them on, and Close must be
 * called at the end, since the destructor neither flushes nor reports an error.
 */
#include "host/system/system.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace host {

namespace {

constexpr size_t kBufferBytes = 64 * 1024;

}  // namespace

std::string NotPlainFile(const platform::Folder& folder, const std::string& name) {
  platform::Entry entry = folder.Kind(name);
  if (entry == platform::Entry::kNone || entry == platform::Entry::kFile) return "";
  return platform::EntryName(entry);
}

std::string NotPlainFile(const std::string& path) { return NotPlainFile(platform::Folder(), path); }

platform::Folder OpenDirectory(const std::string& path) {
  int error = 0;
  platform::Folder folder = platform::Folder::Open(path, true, error);
  if (!folder.IsOpen()) throw FileError("cannot open " + path + ": " + std::strerror(error));
  return folder;
}

OutputFile OutputFile::Create(const platform::Folder& folder, const std::string& name,
                              std::string path, Existing existing) {
  int error = 0;
  if (existing == Existing::kReplace) {
    std::string kind = NotPlainFile(folder, name);
    if (!kind.empty()) throw FileError("cannot create " + path + ": it is " + kind);
    // ENOENT is no failure here: the name is already free, which is all the exclusive creation
    // below needs.
    if (!folder.Remove(name, error) && error != ENOENT)
      throw FileError("cannot replace " + path + ": " + std::strerror(error));
  }
  // Exclusive: whatever was planted under the name since (a link, a FIFO) is refused at
  // once instead of being opened.
  int fd = folder.CreateNew(name, error);
  if (fd < 0) {
    // Looks again, because the entry may have appeared after the check above, and under kRefuse
    // nothing has looked yet.
    std::string kind = error == EEXIST ? NotPlainFile(folder, name) : "";
    if (!kind.empty()) throw FileError("cannot create " + path + ": it is " + kind);
    throw FileError("cannot create " + path + ": " + std::strerror(error));
  }
  OutputFile file;
  file.fd_ = fd;
  file.path_ = std::move(path);
  file.buffer_.reserve(kBufferBytes);
  return file;
}

OutputFile OutputFile::Create(const std::string& path, Existing existing) {
  return Create(platform::Folder(), path, path, existing);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // The file held until now is closed unchecked, and what it had buffered is lost.
    if (fd_ >= 0) platform::Close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) platform::Close(fd_);
}

void OutputFile::Fail(const char* verb, int err) {
  // Once failed, the file takes nothing more: the destructor closes it unchecked.
  buffer_.clear();
  throw FileError(std::string("cannot ") + verb + " " + path_ + ": " + std::strerror(err));
}

void OutputFile::Write(const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  // With 60000 bytes held, 10000 more exceed 65536: the 60000 are flushed and the 10000 buffered.
  // A block of 70000 is written directly after the flush, so the order holds and the buffer never
  // outgrows its reserve.
  if (buffer_.size() + bytes > kBufferBytes) {
    Flush();
    if (bytes >= kBufferBytes) {
      if (!platform::WriteAll(fd_, p, bytes)) Fail("write", errno);
      return;
    }
  }
  buffer_.insert(buffer_.end(), p, p + bytes);
}

void OutputFile::Flush() {
  if (buffer_.empty()) return;
  if (!platform::WriteAll(fd_, buffer_.data(), buffer_.size())) Fail("write", errno);
  buffer_.clear();
}

void OutputFile::WriteAt(uint64_t offset, const void* data, size_t bytes) {
  // Otherwise older buffered bytes could land later, over the ones written here.
  Flush();
  if (!platform::WriteAt(fd_, offset, data, bytes)) Fail("write", errno);
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  Flush();
  // Given up before closing, so that the destructor doesn't close the same descriptor again when
  // Fail throws.
  int fd = std::exchange(fd_, -1);
  // A delayed write error (a full disk on a network file system) shows at close.
  if (!platform::Close(fd)) Fail("write", errno);
}

}  // namespace host
