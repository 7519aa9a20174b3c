// The module composer: what the score reader refuses, how cells and slots are written,
// what the format check catches, and the samples of the intro's own score.
#include "composer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "music/module.h"

namespace {

using composer::CheckModule;
using composer::ReadScore;

// Stream buffer iterators skip no white space, so indents and line breaks reach the reader
// unchanged. A file that cannot be opened gives an empty string here, not an error.
std::string ScoreText() {
  std::ifstream in(TALUX_SCORE_FILE);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A short valid score; the cases below break one line of it.
const std::string kScore =
    "title \"SMALL by DEMO TEAM\"\n"
    "restart 0\n"
    "order 0 1\n"
    "slot 1 \"tone\" volume 40 length 64 loop 0 64\n"
    "  synth wave cycle 32 harmonics 1 0.5\n"
    "slot 17 \"drum\" volume 64 length 100\n"
    "  synth kick rate 8287\n"
    "slot 2 \"credit text\"\n"
    "pattern 0   # a comment\n"
    "00 C#2 01 037 | --- .. ... | --- .. ... | B-3 11 EC3\n"
    "pattern 1\n"
    "63 --- .. ... | C-1 01 C40 | --- .. F06 | --- .. ...\n";

TEST(ReadScore, ReadsNotesSamplesEffectsAndSlots) {
  composer::Song song = ReadScore(kScore);
  EXPECT_EQ(song.title, "SMALL by DEMO TEAM");
  EXPECT_EQ(song.order, (std::vector<int>{0, 1}));
  ASSERT_EQ(song.patterns.size(), 2u);
  // Cells are indexed by pattern, row and channel, all from 0, while slots[] holds slot n at index
  // n - 1.
  const composer::Cell& sharp = song.patterns[0][0][0];
  EXPECT_EQ(sharp.period, 404);  // the '#' of C#2 is no comment
  EXPECT_EQ(sharp.sample, 1);
  EXPECT_EQ(sharp.command, 0);
  EXPECT_EQ(sharp.param, 0x37);
  const composer::Cell& high = song.patterns[0][0][3];
  EXPECT_EQ(high.period, 113);
  // Sample numbers in a cell are hexadecimal: "11" is slot 17, which the slot line itself writes
  // in decimal.
  EXPECT_EQ(high.sample, 17);
  EXPECT_EQ(high.command, 0xE);
  EXPECT_EQ(high.param, 0xC3);
  EXPECT_EQ(song.patterns[1][63][1].period, 856);
  EXPECT_EQ(song.slots[1].name, "credit text");
  EXPECT_EQ(song.slots[1].length, 0);
  EXPECT_EQ(song.slots[0].loopLength, 64);
}

// Each case replaces one piece of kScore and expects a runtime_error naming the line, counted from
// 1. The limits are crossed narrowly where possible: C-4 lies just above B-3, sample 20 is
// hexadecimal for 32 with 31 slots, and "loop 2 64" ends at 66 in a slot of 64.
TEST(ReadScore, RefusesBrokenLinesNamingTheLine) {
  struct Case {
    const char* what;
    std::string from, to;
    int line;
  } cases[] = {
      {"note off the table", "C#2 01 037", "C-4 01 037", 10},
      {"no such note", "C#2 01 037", "H-2 01 037", 10},
      {"missing cell", " | B-3 11 EC3", "", 10},
      {"short effect", "EC3", "EC", 10},
      {"sample past the slots", "B-3 11", "B-3 20", 10},
      {"row past the pattern", "63 ---", "64 ---", 12},
      {"odd length", "length 100", "length 101", 6},
      {"loop past the end", "loop 0 64", "loop 2 64", 4},
      {"title too long", "SMALL by DEMO TEAM", "SMALL by DEMO TEAM and more", 1},
      {"unknown line", "restart 0", "restrat 0", 2},
      {"synth without a slot length", "slot 2 \"credit text\"\n",
       "slot 2 \"credit text\"\n  synth kick\n", 9},
      {"pattern twice", "pattern 1", "pattern 0", 11},
  };
  for (const Case& c : cases) {
    std::string text = kScore;
    size_t at = text.find(c.from);
    // A case whose text is no longer in kScore stops the test here; replace() at npos would throw
    // out_of_range, which the handler below does not catch.
    ASSERT_NE(at, std::string::npos) << c.what;
    text.replace(at, c.from.size(), c.to);
    try {
      ReadScore(text);
      ADD_FAILURE() << c.what << ": read without complaint";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line) + ":"),
                std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

TEST(ReadScore, RefusesASongThatPlaysAMissingPattern) {
  std::string text = kScore;
  // Every line stays well formed; only the order list and the patterns, 0 and 1, disagree. So just
  // the exception is checked, not a line number.
  text.replace(text.find("order 0 1"), 9, "order 0 2");
  EXPECT_THROW(ReadScore(text), std::runtime_error);
}

TEST(WriteModule, PacksCellsAndSlotHeadersAsProTrackerDoes) {
  composer::Song song = ReadScore(kScore);
  composer::Synthesise(song);
  std::vector<uint8_t> bytes = composer::WriteModule(song);
  // The header is 20 bytes of title, 31 slots of 30, the position count, the restart byte, 128
  // order entries and the 4-byte tag: 1084. Each pattern adds 64 rows * 4 channels * 4 bytes =
  // 1024, then come the samples of 64 and 100 bytes. The size must hold before the fixed offsets
  // below are read.
  ASSERT_EQ(bytes.size(), 1084u + 2 * 1024 + 64 + 100);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 18), "SMALL by DEMO TEAM");
  EXPECT_EQ(bytes[950], 2);
  EXPECT_EQ(bytes[951], 0);
  EXPECT_EQ(std::string(bytes.begin() + 1080, bytes.begin() + 1084), "M.K.");
  // Slot 17 as a sample number: its high nibble goes with the period.
  const uint8_t* cell = &bytes[1084 + 3 * 4];
  // B-3 11 EC3 has period 113 and sample 0x11. The sample's high nibble sits above the period's
  // top bits (0x10), its low nibble above the command (0x1E), and the parameter fills the last
  // byte.
  EXPECT_EQ(std::vector<uint8_t>(cell, cell + 4), (std::vector<uint8_t>{0x10, 113, 0x1E, 0xC3}));
  // Returns the last 8 bytes of a 30-byte slot header, after the 22 bytes of its name.
  auto slot = [&](int n) {
    return std::vector<uint8_t>(&bytes[20 + (n - 1) * 30 + 22], &bytes[20 + n * 30]);
  };
  // length words, finetune, volume, repeat start words, repeat length words
  EXPECT_EQ(slot(1), (std::vector<uint8_t>{0, 32, 0, 40, 0, 0, 0, 32}));
  // Lengths are stored in words, so 100 bytes become 50. Without a loop the repeat length is 1
  // word from the start of the sample.
  EXPECT_EQ(slot(17), (std::vector<uint8_t>{0, 50, 0, 64, 0, 0, 0, 1}));  // plays once
  EXPECT_EQ(slot(2), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 2}));     // empty
  // Sample data in slot order after the patterns: the tone, then the drum's silent word.
  EXPECT_EQ(int8_t(bytes[1084 + 2048 + 64]), 0);
  EXPECT_EQ(int8_t(bytes[1084 + 2048 + 65]), 0);
}

TEST(CheckModule, TheEmbeddedModuleKeepsEveryFact) {
  std::vector<uint8_t> bytes(music::EmbeddedModule.begin(), music::EmbeddedModule.end());
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // faults found.
  EXPECT_EQ(CheckModule(bytes), std::vector<std::string>{});
}

// Each case damages a fresh copy of the embedded module, so faults do not add up from one case to
// the next. The lambdas capture nothing, which lets them convert to the plain function pointer.
TEST(CheckModule, CatchesEachBrokenFact) {
  struct Case {
    const char* fault;  // a part of the fault's text
    void (*breakIt)(std::vector<uint8_t>&);
  } cases[] = {
      {"19895 bytes", [](std::vector<uint8_t>& b) { b.push_back(0); }},
      {"\"M.K.\"", [](std::vector<uint8_t>& b) { b[1083] = '!'; }},
      {"44 positions", [](std::vector<uint8_t>& b) { b[950] = 43; }},
      {"restart byte", [](std::vector<uint8_t>& b) { b[951] = 0x7F; }},
      {"patterns 0..15",
       [](std::vector<uint8_t>& b) { std::replace(b.begin() + 952, b.begin() + 996, 15, 14); }},
      {"past the song's end", [](std::vector<uint8_t>& b) { b[952 + 44] = 1; }},
      {"off the table",
       [](std::vector<uint8_t>& b) {
         // Steps through the 4-byte cells to the first one with a note, whose 12-bit period is not
         // zero. The search has no other end, so it relies on the module holding a note.
         for (size_t at = 1084;; at += 4) {
           if ((b[at] & 0x0F) << 8 | b[at + 1]) {
             // Neighbouring periods in the table differ by at least 7, so flipping the lowest bit
             // leaves no valid note: 404 would become 405.
             b[at + 1] ^= 1;
             break;
           }
         }
       }},
      {"plays an empty slot",
       [](std::vector<uint8_t>& b) {  // sample 17 in the first cell
         // Both halves of the sample number have to change to make 0x11; the masks keep the
         // period's top bits and the command. The case relies on slot 17 being empty in the
         // embedded module.
         b[1084] = uint8_t((b[1084] & 0x0F) | 0x10);
         b[1086] = uint8_t((b[1086] & 0x0F) | 0x10);
       }},
      {"slot 31: an empty slot", [](std::vector<uint8_t>& b) { b[20 + 30 * 30 + 29] = 1; }},
      {"slot 1: volume above 64", [](std::vector<uint8_t>& b) { b[20 + 25] = 65; }},
      {"2428 bytes", [](std::vector<uint8_t>& b) { b[20 + 23] += 1; }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(music::EmbeddedModule.begin(), music::EmbeddedModule.end());
    c.breakIt(bytes);
    std::vector<std::string> faults = CheckModule(bytes);
    // One damaged byte may break several facts, so it is enough that one of the faults has the
    // expected text.
    EXPECT_TRUE(
        std::any_of(faults.begin(), faults.end(),
                    [&](const std::string& f) { return f.find(c.fault) != std::string::npos; }))
        << "no fault names " << c.fault << "; found " << faults.size();
  }
}

TEST(TheScore, ComposesToTheEmbeddedModuleByteForByte) {
  composer::Song song = ReadScore(ScoreText());
  composer::Synthesise(song);
  std::vector<uint8_t> bytes = composer::WriteModule(song);
  // With both ends given, std::equal also fails on different lengths. The match needs the
  // synthesis to yield the same bytes on every run.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), music::EmbeddedModule.begin(),
                         music::EmbeddedModule.end()));
}

// Every sample of the score: scaled to its peak; a loop joins no more steeply than the
// wave moves next to the seam (no click); a one-shot starts on a silent word and fades out.
TEST(TheScore, SamplesPeakWhereAskedAndLoopWithoutClicks) {
  composer::Song song = ReadScore(ScoreText());
  composer::Synthesise(song);
  int slots = 0;
  for (const composer::Slot& slot : song.slots) {
    // Slots of length 0 carry only text and have no samples to check.
    if (!slot.length) continue;
    ++slots;
    SCOPED_TRACE(slot.name);
    const std::vector<int8_t>& d = slot.data;
    ASSERT_EQ(int(d.size()), slot.length);
    int peak = 0;
    for (int8_t v : d) peak = std::max(peak, std::abs(int(v)));
    EXPECT_EQ(peak, int(slot.recipe.Get("peak", 120)));
    if (slot.loopLength) {
      int begin = slot.loopStart, end = slot.loopStart + slot.loopLength;
      int cycle = int(slot.recipe.Get("cycle", 32));
      // The largest step between neighbours, over pairs whose second sample lies in [from, to).
      // Starting at 1 or later keeps d[i - 1] inside the data.
      auto steepest = [&](int from, int to) {
        int s = 0;
        for (int i = std::max(from, 1); i < to; ++i) s = std::max(s, std::abs(d[i] - d[i - 1]));
        return s;
      };
      // The seam is the jump from the loop's last sample back to its first: for a loop of 0 64,
      // from d[63] to d[0].
      EXPECT_LE(std::abs(d[begin] - d[end - 1]), steepest(begin, end));
      // Entering the loop from the attack, no steeper than the cycles on either side.
      if (begin > 0) {
        EXPECT_LE(std::abs(d[begin] - d[begin - 1]),
                  std::max(steepest(begin - cycle, begin), steepest(begin, end)));
      }
    } else {
      // A one-shot's header repeats its first word, so the player goes on looping these two bytes
      // after the sound ends; any other value could be heard.
      EXPECT_EQ(d[0], 0);
      EXPECT_EQ(d[1], 0);
      // The end may be at most 2 steps from zero, so the change to the silent word makes no
      // audible jump.
      EXPECT_LE(std::abs(d.back()), 2);
    }
  }
  // Keeps the loop from passing with slots left out; only slots with sample data count.
  EXPECT_EQ(slots, 8);
}

}  // namespace
