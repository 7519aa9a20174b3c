// The ProTracker "M.K." layout: a 20-byte title, 31 slot headers of 30 bytes, the song
// length, the restart byte, 128 song positions, the signature, 64-row patterns of four
// 4-byte cells, then the sample data in slot order. Numbers are big-endian words.
#include <algorithm>
#include <cstring>
#include <set>

#include "composer.h"

namespace composer {

namespace {

constexpr size_t kTitleSize = 20;
constexpr size_t kSlotHeaders = kTitleSize;
constexpr size_t kSlotHeaderSize = 30;
constexpr size_t kSongLengthOffset = kSlotHeaders + kSlots * kSlotHeaderSize;  // 950
constexpr size_t kRestartOffset = kSongLengthOffset + 1;
constexpr size_t kOrderOffset = kRestartOffset + 1;
constexpr size_t kSignatureOffset = kOrderOffset + 128;
constexpr size_t kPatternOffset = kSignatureOffset + 4;
constexpr size_t kPatternSize = kRows * kChannels * 4;
static_assert(kSignatureOffset == 1080 && kPatternSize == 1024);

// An empty slot keeps a repeat of one word as trackers save it, but a repeat of two words
// (with no sample to repeat, nothing plays): libxmp takes a module with a restart byte
// and a one-word empty repeat for a NoiseTracker's and drops ProTracker's effects.
constexpr int kEmptyRepeatWords = 2;

// The facts the intro's copy of the module must keep.
constexpr size_t kModuleSize = 19894;
constexpr int kSongLength = 44;
constexpr int kRestart = 4;
constexpr int kPatterns = 16;
constexpr int kSampleSlots = 8;
// The module's size follows from the others: 1084 header bytes + 16 patterns * 1024 + 2426 =
// 19894, so these numbers have to change together.
constexpr size_t kSampleBytes = 2426;

void Put16(std::vector<uint8_t>& out, size_t at, int value) {
  out[at] = uint8_t(value >> 8);
  out[at + 1] = uint8_t(value);
}

int Get16(const std::vector<uint8_t>& in, size_t at) { return in[at] << 8 | in[at + 1]; }

// Text past size is cut, and shorter text leaves the zeros already in out; a text of full size has
// no terminator.
void PutText(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t size) {
  std::copy_n(text.begin(), std::min(text.size(), size), out.begin() + long(at));
}

}  // namespace

// Header and patterns are allocated up front, zero-filled, so bytes not set below stay 0; the
// sample data is appended last. Synthesise must have run first: the headers take their lengths
// from slot.length, but the bytes come from slot.data.
std::vector<uint8_t> WriteModule(const Song& song) {
  std::vector<uint8_t> out(kPatternOffset + song.patterns.size() * kPatternSize);
  PutText(out, 0, song.title, kTitleSize);
  for (int s = 0; s < kSlots; ++s) {
    const Slot& slot = song.slots[s];
    size_t at = kSlotHeaders + s * kSlotHeaderSize;
    PutText(out, at, slot.name, 22);
    Put16(out, at + 22, slot.length / 2);
    out[at + 24] = uint8_t(slot.finetune);
    out[at + 25] = uint8_t(slot.length ? slot.volume : 0);
    Put16(out, at + 26, slot.loopLength ? slot.loopStart / 2 : 0);
    // Three cases, in words: a 64-byte loop gives 32, a sample that plays once gives 1, and an
    // empty slot gives 2.
    Put16(out, at + 28,
          slot.loopLength ? slot.loopLength / 2
          : slot.length   ? 1
                          : kEmptyRepeatWords);
  }
  out[kSongLengthOffset] = uint8_t(song.order.size());
  out[kRestartOffset] = uint8_t(song.restart);
  for (size_t i = 0; i < song.order.size() && i < 128; ++i)
    out[kOrderOffset + i] = uint8_t(song.order[i]);
  std::memcpy(&out[kSignatureOffset], "M.K.", 4);
  for (size_t p = 0; p < song.patterns.size(); ++p) {
    for (int row = 0; row < kRows; ++row) {
      for (int c = 0; c < kChannels; ++c) {
        const Cell& cell = song.patterns[p][row][c];
        // Cells run channel by channel within a row: row 2, channel index 1 lies (2 * 4 + 1) * 4 =
        // 36 bytes into its pattern.
        size_t at = kPatternOffset + p * kPatternSize + (row * kChannels + c) * 4;
        // The sample number is split over two bytes, its high nibble beside the period's top four
        // bits and its low nibble beside the command. Sample 0x1F, period 428 (0x1AC), command 0xC
        // and parameter 0x28 become 11 AC FC 28.
        out[at] = uint8_t((cell.sample & 0xF0) | (cell.period >> 8));
        out[at + 1] = uint8_t(cell.period);
        out[at + 2] = uint8_t((cell.sample & 0x0F) << 4 | cell.command);
        out[at + 3] = uint8_t(cell.param);
      }
    }
  }
  for (const Slot& slot : song.slots) {
    for (int8_t v : slot.data) out.push_back(uint8_t(v));
  }
  return out;
}

// Works on the bytes alone and gathers faults instead of stopping at the first. The one early
// return covers input shorter than 1084 bytes, where the fixed offsets below would read past the
// end.
std::vector<std::string> CheckModule(const std::vector<uint8_t>& in) {
  std::vector<std::string> faults;
  auto fault = [&](const std::string& text) { faults.push_back(text); };
  if (in.size() != kModuleSize) {
    fault("the module is " + std::to_string(in.size()) + " bytes, not " +
          std::to_string(kModuleSize));
  }
  if (in.size() < kPatternOffset) return faults;
  if (std::memcmp(&in[kSignatureOffset], "M.K.", 4) != 0) fault("no \"M.K.\" at offset 1080");
  if (in[kSongLengthOffset] != kSongLength) fault("the song is not 44 positions long");
  if (in[kRestartOffset] != kRestart) fault("the restart byte is not 4");
  int patterns = 0;
  std::set<int> played;
  for (int i = 0; i < 128; ++i) {
    int p = in[kOrderOffset + i];
    if (i < in[kSongLengthOffset]) {
      played.insert(p);
      // The format stores no pattern count, so it is derived as the highest pattern played plus
      // one.
      patterns = std::max(patterns, p + 1);
    } else if (p != 0) {
      fault("song position " + std::to_string(i) + " past the song's end is not 0");
    }
  }
  // Both counts are needed: playing only 0, 1 and 3 gives patterns 4 but 3 distinct ones, which
  // shows the gap.
  if (patterns != kPatterns || int(played.size()) != kPatterns) {
    fault("the song does not play exactly the patterns 0..15");
  }
  int withSamples = 0, empty = 0;
  size_t sampleBytes = 0;
  std::array<bool, kSlots + 1> hasSample{};
  for (int s = 0; s < kSlots; ++s) {
    size_t at = kSlotHeaders + s * kSlotHeaderSize;
    std::string slot = "slot " + std::to_string(s + 1);
    int length = Get16(in, at + 22) * 2;
    int loopStart = Get16(in, at + 26) * 2, loopLength = Get16(in, at + 28) * 2;
    if (in[at + 24] > 15) fault(slot + ": finetune above 15");
    if (in[at + 25] > 64) fault(slot + ": volume above 64");
    if (length) {
      ++withSamples;
      hasSample[s + 1] = true;
      sampleBytes += size_t(length);
      // A repeat of 2 bytes marks a sample that plays once, so only longer ones are held to the
      // sample's length.
      if (loopLength > 2 && loopStart + loopLength > length)
        fault(slot + ": loop past the sample's end");
    } else {
      ++empty;
      if (in[at + 25] || loopStart || loopLength != kEmptyRepeatWords * 2) {
        fault(slot + ": an empty slot has volume 0 and an empty repeat of two words");
      }
    }
  }
  if (withSamples != kSampleSlots || empty != kSlots - kSampleSlots) {
    fault("not 8 slots with samples and 23 empty ones");
  }
  if (sampleBytes != kSampleBytes)
    fault("the samples hold " + std::to_string(sampleBytes) + " bytes, not 2426");
  // Uses the counts found in the file rather than the expected constants, so stray or missing
  // bytes show even when other facts differ.
  if (in.size() != kPatternOffset + size_t(patterns) * kPatternSize + sampleBytes) {
    fault("the file is not the header, its patterns and its samples exactly");
  }
  std::set<int> periods(PeriodTable.begin(), PeriodTable.end());
  // Stops at the last pattern that lies whole in the file, so a truncated module is not read past
  // its end.
  for (int p = 0; p < patterns && kPatternOffset + (p + 1) * kPatternSize <= in.size(); ++p) {
    for (int cell = 0; cell < kRows * kChannels; ++cell) {
      size_t at = kPatternOffset + p * kPatternSize + cell * 4;
      int period = (in[at] & 0x0F) << 8 | in[at + 1];
      int sample = (in[at] & 0xF0) | in[at + 2] >> 4;
      std::string where = "pattern " + std::to_string(p) + " row " +
                          std::to_string(cell / kChannels) + " channel " +
                          std::to_string(cell % kChannels + 1);
      if (period && !periods.count(period))
        fault(where + ": period " + std::to_string(period) + " is off the table");
      // The two nibbles can form numbers up to 255, so the range is tested before hasSample, which
      // has 32 elements, is indexed.
      if (sample > kSlots || (sample && !hasSample[sample])) fault(where + ": plays an empty slot");
    }
  }
  return faults;
}

}  // namespace composer
