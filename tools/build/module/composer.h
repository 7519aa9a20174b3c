#pragma once
// The module composer's parts: the score's model, its reader, the sample synthesiser, and
// the ProTracker writer with the checks of the file the intro embeds.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace composer {

inline constexpr int kSlots = 31;
inline constexpr int kRows = 64;
inline constexpr int kChannels = 4;

// One cell of a pattern as the tracker stores it.
struct Cell {
  int period = 0;   // ProTracker period, 0: no note
  int sample = 0;   // 1..31, 0: none
  int command = 0;  // 0..15
  int param = 0;    // 0..255
};

using Pattern = std::array<std::array<Cell, kChannels>, kRows>;

// How a sample is made: a recipe name and its numeric parameters.
struct Recipe {
  std::string kind;
  std::map<std::string, std::vector<double>> params;
  double Get(const std::string& key, double fallback, size_t index = 0) const;
};

struct Slot {
  std::string name;                   // up to 22 characters
  int volume = 0;                     // 0..64
  int finetune = 0;                   // 0..15 (signed nibble)
  int length = 0;                     // bytes, even; 0: empty slot
  int loopStart = 0, loopLength = 0;  // bytes, even; loopLength 0: plays once
  Recipe recipe;
  std::vector<int8_t> data;  // filled by Synthesise
};

struct Song {
  std::string title;  // up to 20 characters
  int restart = 0;
  std::vector<int> order;
  std::array<Slot, kSlots> slots;
  std::vector<Pattern> patterns;
};

// Reads the score; throws std::runtime_error naming the line on a fault.
Song ReadScore(const std::string& text);

// Fills every non-empty slot's data from its recipe; throws on an unknown recipe.
void Synthesise(Song& song);
std::vector<int8_t> MakeSample(const Recipe& recipe, int length, int loopStart, int loopLength);

// The .mod bytes of a synthesised song.
std::vector<uint8_t> WriteModule(const Song& song);

// The format facts the intro relies on; returns the faults found (none: empty).
std::vector<std::string> CheckModule(const std::vector<uint8_t>& in);

// ProTracker's periods for finetune 0, C-1 (index 0) to B-3 (index 35).
extern const std::array<int, 36> PeriodTable;
// "C-1".."B-3" to a period; 0 when the text is no note of the table.
int NoteToPeriod(const std::string& note);

}  // namespace composer
