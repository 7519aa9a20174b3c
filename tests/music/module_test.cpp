// The embedded module as libxmp reads it, cell by cell, and as the three cards play it.
#include "music/module.h"

#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "music/player.h"

namespace {

using music::EmbeddedModule;

constexpr size_t kPatterns = 16, kSongLength = 44;
constexpr size_t kPatternData = 1084;

// The module loaded into a libxmp context straight from its bytes, as any player would.
class LoadedModule {
 public:
  LoadedModule() : context_(xmp_create_context()) {
    std::vector<uint8_t> copy(EmbeddedModule.begin(), EmbeddedModule.end());
    status_ = xmp_load_module_from_memory(context_, copy.data(), long(copy.size()));
    if (status_ == 0) xmp_get_module_info(context_, &info_);
  }
  ~LoadedModule() {
    if (status_ == 0) xmp_release_module(context_);
    xmp_free_context(context_);
  }
  int status() const { return status_; }
  const xmp_module& mod() const { return *info_.mod; }
  const xmp_event& Event(int pattern, int row, int channel) const {
    return mod().xxt[mod().xxp[pattern]->index[channel]]->event[row];
  }

 private:
  xmp_context context_;
  int status_ = -1;
  xmp_module_info info_{};
};

TEST(EmbeddedModule, LibxmpReadsItAsAFourChannelProTrackerSong) {
  LoadedModule loaded;
  ASSERT_EQ(loaded.status(), 0);
  const xmp_module& mod = loaded.mod();
  // How the empty slots are saved decides this: a NoiseTracker reading drops effects.
  EXPECT_STREQ(mod.type, "Protracker M.K.");
  EXPECT_EQ(mod.chn, 4);
  EXPECT_EQ(mod.len, int(kSongLength));
  EXPECT_EQ(mod.rst, 4);
  EXPECT_EQ(mod.pat, int(kPatterns));
  EXPECT_EQ(mod.ins, 31);
  int withSamples = 0;
  for (int i = 0; i < mod.ins; ++i) withSamples += mod.xxi[i].nsm > 0;
  EXPECT_EQ(withSamples, 8);
  EXPECT_NE(std::string(mod.name).find("DEMO TEAM"), std::string::npos) << mod.name;
}

// The ProTracker commands a cell of the file holds, command and parameter.
struct RawCell {
  int period, sample, command, param;
};

RawCell Raw(size_t pattern, int row, int channel) {
  const uint8_t* c = &EmbeddedModule[kPatternData + pattern * 1024 + size_t(row * 4 + channel) * 4];
  return {(c[0] & 0x0F) << 8 | c[1], (c[0] & 0xF0) | c[2] >> 4, c[2] & 0x0F, c[3]};
}

TEST(EmbeddedModule, EveryCellKeepsItsNoteSampleAndEffectInLibxmp) {
  LoadedModule loaded;
  ASSERT_EQ(loaded.status(), 0);
  static constexpr int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                       428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                       214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  std::set<int> rawEffects, loadedEffects;  // command, or 0xE0 + sub-command for Exy
  std::set<int> noteOffsets;                // libxmp's note minus the table index
  for (size_t p = 0; p < kPatterns; ++p) {
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < 4; ++ch) {
        RawCell raw = Raw(p, row, ch);
        const xmp_event& e = loaded.Event(int(p), row, ch);
        SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(row) + " channel " +
                     std::to_string(ch));
        EXPECT_EQ(e.ins, raw.sample);
        if (raw.period) {
          const int* at = std::find(std::begin(kPeriods), std::end(kPeriods), raw.period);
          ASSERT_NE(at, std::end(kPeriods)) << "period " << raw.period << " is off the table";
          noteOffsets.insert(e.note - int(at - kPeriods));
        } else {
          EXPECT_EQ(e.note, 0);
        }
        if (raw.command || raw.param) {
          EXPECT_EQ(e.fxt, raw.command);
          EXPECT_EQ(e.fxp, raw.param);
          rawEffects.insert(raw.command == 0xE ? 0xE0 + (raw.param >> 4) : raw.command);
          loadedEffects.insert(e.fxt == 0xE ? 0xE0 + (e.fxp >> 4) : e.fxt);
        }
      }
    }
  }
  // One offset: every note keeps its pitch relation to every other.
  EXPECT_EQ(noteOffsets.size(), 1u);
  EXPECT_EQ(loadedEffects, rawEffects);
  // Arpeggio, tone portamento, vibrato, volume slide, volume, note cut, note delay, speed.
  for (int used : {0x0, 0x3, 0x4, 0xA, 0xC, 0xEC, 0xED, 0xF})
    EXPECT_TRUE(rawEffects.count(used)) << "effect " << std::hex << used << " is not used";
}

struct CardCase {
  const char* card;
  music::OutputFormat format;
};

class EmbeddedModuleOnCard : public testing::TestWithParam<CardCase> {};

// The whole song, once, at full master volume: loud, but no frame reaches full scale.
TEST_P(EmbeddedModuleOnCard, WholeSongIsLoudButNeverClips) {
  music::Player player;
  std::vector<uint8_t> bytes(EmbeddedModule.begin(), EmbeddedModule.end());
  ASSERT_EQ(player.Load(bytes), 4);
  ASSERT_TRUE(player.Start(GetParam().format, false));
  player.SetVolume(music::kMaxVolume);
  int peak = 0;
  std::vector<int> positions;
  for (;;) {
    std::span<const int16_t> frames = player.Tick();
    if (frames.empty()) break;
    for (int16_t v : frames) peak = std::max(peak, std::abs(int(v)));
    if (positions.empty() || positions.back() != player.Position().position)
      positions.push_back(player.Position().position);
  }
  std::vector<int> song(kSongLength);
  for (size_t i = 0; i < song.size(); ++i) song[i] = int(i);
  EXPECT_EQ(positions, song);
  EXPECT_LT(peak, 32767);
  EXPECT_GT(peak, 32768 / 2) << "quieter than half of full scale";
}

INSTANTIATE_TEST_SUITE_P(Cards, EmbeddedModuleOnCard,
                         testing::Values(CardCase{"SoundBlaster", {22222, 1, false, 0}},
                                         CardCase{"SoundBlasterPro", {21739, 2, false, 100}},
                                         CardCase{"Gus", {44100, 2, true, 100}}),
                         [](const testing::TestParamInfo<CardCase>& param) {
                           return param.param.card;
                         });

}  // namespace
