#pragma once
// Builds small four-channel ProTracker "M.K." modules for the music tests.
#include <cstdint>
#include <string_view>
#include <vector>

namespace musictest {

struct Cell {
  int sample = 0;  // 1..31, 0: none
  int period = 0;  // Amiga period, 0: no note
  int command = 0;
  int param = 0;
};

// Periods of octave 2 (C-2 428 ... ) and a few others used in the tests.
inline constexpr int kC2 = 428, kC3 = 214;

class ModuleBuilder {
 public:
  // A module of `patterns` empty patterns, a song of `length` positions and a restart byte.
  ModuleBuilder(int patterns, int length, uint8_t restart);
  ModuleBuilder& Order(int position, int pattern);
  ModuleBuilder& Put(int pattern, int row, int channel, Cell cell);
  // Sample slot 1..31: a square wave of `words` words, looped whole or played once.
  ModuleBuilder& Square(int slot, int words, int volume, bool looped, int amplitude = 100);
  std::vector<uint8_t> Bytes() const;

 private:
  std::vector<uint8_t> header_;  // title, slots, song, signature, patterns
  std::vector<std::vector<uint8_t>> samples_ = std::vector<std::vector<uint8_t>>(31);
};

// A song of one pattern: a looped square (slot 1, volume 48) on channel 0 at row 0.
std::vector<uint8_t> OneNoteModule();

}  // namespace musictest
