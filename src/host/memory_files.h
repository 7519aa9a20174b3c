/*
 * Keeps each file as a byte vector under its name and hands out indexes into a handle table that
 * only grows. A handle holds a name and a read position, and Read and Write look the bytes up by
 * that name, so handles on one file share its contents but not their positions.
 */
#pragma once
// Files kept in memory, for a host that never touches the disk (the page, tests): the same
// verbs and DOS error numbers as the real disk's, without links, modes or directories.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pc/files.h"

namespace host {

class MemoryFiles : public pc::Files {
 public:
  std::map<std::string, std::vector<uint8_t>, std::less<>> files;

  uint16_t Create(std::string_view name, bool mustBeNew, int& file) override {
    if (mustBeNew && files.count(name)) return 80;
    // An existing file is emptied here, also for handles already open on it.
    files[std::string(name)].clear();
    return Opened(name, 0, file);
  }
  uint16_t Open(std::string_view name, int& file) override {
    if (!files.count(name)) return 2;
    return Opened(name, 0, file);
  }
  uint16_t Write(int file, const uint8_t* data, uint32_t bytes, uint32_t& written) override {
    if (!IsOpen(file)) return 6;
    std::vector<uint8_t>& bytesOf = files[open_[size_t(file)].name];
    // Data goes at the end of the file whatever the handle's position, which stays put.
    bytesOf.insert(bytesOf.end(), data, data + bytes);
    written = bytes;
    return 0;
  }
  uint16_t Read(int file, uint8_t* data, uint32_t bytes, uint32_t& read) override {
    if (!IsOpen(file)) return 6;
    Handle& h = open_[size_t(file)];
    const std::vector<uint8_t>& all = files[h.name];
    // With 10 bytes held, position 8 and 4 asked for, this gives 2; at the end it gives 0 and
    // still succeeds.
    read = uint32_t(std::min<size_t>(bytes, all.size() - std::min(all.size(), h.position)));
    std::copy_n(all.begin() + std::ptrdiff_t(h.position), read, data);
    h.position += read;
    return 0;
  }
  uint16_t Close(int file) override {
    if (!IsOpen(file)) return 6;
    // The slot stays, so other handles keep their indexes.
    open_[size_t(file)].name.clear();
    return 0;
  }
  uint16_t Delete(std::string_view name) override {
    auto it = files.find(name);
    if (it == files.end()) return 2;
    files.erase(it);
    return 0;
  }

 private:
  struct Handle {
    std::string name;  // empty: closed
    size_t position = 0;
  };
  bool IsOpen(int file) const {
    return file >= 0 && size_t(file) < open_.size() && !open_[size_t(file)].name.empty();
  }
  uint16_t Opened(std::string_view name, size_t position, int& file) {
    open_.push_back({std::string(name), position});
    file = int(open_.size() - 1);
    return 0;
  }
  std::vector<Handle> open_;
};

}  // namespace host
