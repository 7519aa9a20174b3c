#include "music/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "module_builder.h"

namespace {

using music::OutputFormat;
using music::Player;
using musictest::Cell;
using musictest::kC2;
using musictest::ModuleBuilder;

constexpr OutputFormat kMono{22222, 1, false, 0};

TEST(MeterStep, FollowsTheRule) {
  struct Case {
    uint8_t level;
    bool set;
    int volume, master;
    uint8_t expected;
  } cases[] = {
      {0, true, 48, 64, 48},                        // a note lifts the meter
      {47, true, 48, 64, 48},                       // also from just below
      {30, true, 48, 32, 29},                       // 24 is below 30: falls instead
      {24, true, 48, 32, 24},                       // equal is not below
      {10, false, 64, 64, 9},                       // nothing set: falls by one
      {0, false, 64, 64, 0},                        // and stays at 0
      {5, true, 0, 64, 4},                          // a cut to 0 is below the level
      {0, true, 64, 63, 63},  {0, true, 63, 1, 0},  // 63 / 64 truncates to 0
      {0, true, 64, 70, 64},                        // master above 64 acts as 64
      {0, true, 80, 64, 64},                        // so does a channel volume above 64
  };
  for (const Case& c : cases)
    EXPECT_EQ(music::MeterStep(c.level, c.set, c.volume, c.master), c.expected)
        << "level " << int(c.level) << " set " << c.set << " volume " << c.volume << " master "
        << c.master;
}

// Channel 0's level after each tick, for `ticks` ticks.
std::vector<int> LevelTrace(const std::vector<uint8_t>& module, int ticks, uint8_t volume = 64) {
  Player player;
  EXPECT_EQ(player.Load(module), 4);
  player.SetVolume(volume);
  EXPECT_TRUE(player.Start(kMono, true));
  std::vector<int> trace;
  for (int t = 0; t < ticks; ++t) {
    player.Tick();
    trace.push_back(player.Levels()[0]);
    for (int c = 1; c < music::kLevelChannels; ++c) EXPECT_EQ(player.Levels()[size_t(c)], 0);
  }
  return trace;
}

TEST(PlayerLevels, NoteJumpsThenFallsOnePerTick) {
  auto module =
      ModuleBuilder(1, 1, 0).Order(0, 0).Square(1, 32, 48, true).Put(0, 0, 0, {1, kC2}).Bytes();
  std::vector<int> expected;
  for (int t = 0; t < 12; ++t) expected.push_back(48 - t);
  EXPECT_EQ(LevelTrace(module, 12), expected);
}

TEST(PlayerLevels, VolumeCommandRaisesOnlyWhenNotBelow) {
  auto module = ModuleBuilder(1, 1, 0)
                    .Order(0, 0)
                    .Square(1, 32, 48, true)
                    .Put(0, 0, 0, {1, kC2})
                    .Put(0, 1, 0, {0, 0, 0xC, 5})   // below 42: the meter keeps falling
                    .Put(0, 2, 0, {0, 0, 0xC, 40})  // above 37: it jumps
                    .Bytes();
  auto trace = LevelTrace(module, 14);
  EXPECT_EQ(trace[6], 42);
  EXPECT_EQ(trace[11], 37);
  EXPECT_EQ(trace[12], 40);
  EXPECT_EQ(trace[13], 39);
}

TEST(PlayerLevels, SlideThatHoldsAtFullKeepsTheMeterUp) {
  // The slide command runs on ticks 1..5 even though the volume stays 64.
  auto module = ModuleBuilder(1, 1, 0)
                    .Order(0, 0)
                    .Square(1, 32, 64, true)
                    .Put(0, 0, 0, {1, kC2, 0xA, 0x40})
                    .Bytes();
  auto trace = LevelTrace(module, 7);
  EXPECT_EQ(trace, (std::vector<int>{64, 64, 64, 64, 64, 64, 63}));
}

TEST(PlayerLevels, DelayedNoteLiftsTheMeterOnItsTick) {
  // The restart byte is below 127 here: libxmp alone would take the module for an older
  // tracker's and drop the delay, starting the note on the row's first tick.
  auto module = ModuleBuilder(1, 1, 0)
                    .Order(0, 0)
                    .Square(1, 32, 30, true)
                    .Square(2, 32, 48, true)
                    .Put(0, 0, 0, {1, kC2})
                    .Put(0, 1, 0, {0, 0, 0xC, 0})
                    .Put(0, 2, 0, {2, kC2, 0xE, 0xD3})
                    .Bytes();
  auto trace = LevelTrace(module, 17);
  EXPECT_EQ(trace[5], 25);
  EXPECT_EQ(trace[6], 24);  // volume 0 is below the level
  EXPECT_EQ(trace[14], 16);
  EXPECT_EQ(trace[15], 48);
  EXPECT_EQ(trace[16], 47);
}

TEST(PlayerLevels, ANoteUnderToneSlideStartsNothingUnlessItNamesAnInstrument) {
  // Row 1 glides toward C-3 while the meter falls from row 0's note; only a named
  // instrument sets the volume again.
  struct Case {
    const char* name;
    Cell glide;
    int levelAtRow1;
  } cases[] = {
      {"tone slide, note alone", {0, musictest::kC3, 0x3, 0x10}, 42},
      {"tone slide with volume slide, note alone", {0, musictest::kC3, 0x5, 0x00}, 42},
      {"tone slide naming the instrument", {1, musictest::kC3, 0x3, 0x10}, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto module = ModuleBuilder(1, 1, 0)
                      .Order(0, 0)
                      .Square(1, 32, 48, true)
                      .Put(0, 0, 0, {1, kC2})
                      .Put(0, 1, 0, c.glide)
                      .Bytes();
    auto trace = LevelTrace(module, 8);
    EXPECT_EQ(trace[5], 43);
    EXPECT_EQ(trace[6], c.levelAtRow1);
    EXPECT_EQ(trace[7], c.levelAtRow1 - 1);
  }
}

TEST(PlayerLevels, MasterVolumeScalesTheMeter) {
  auto trace = LevelTrace(musictest::OneNoteModule(), 2, 32);
  EXPECT_EQ(trace, (std::vector<int>{24, 23}));
}

TEST(PlayerOutput, OneTickIsTheFormatsTickLength) {
  struct Case {
    OutputFormat format;
    size_t frames;
  } cases[] = {
      {{22222, 1, false, 0}, 444},
      {{21739, 2, false, 100}, 434},
      {{44100, 2, true, 100}, 882},
  };
  for (const Case& c : cases) {
    Player player;
    ASSERT_EQ(player.Load(musictest::OneNoteModule()), 4);
    ASSERT_TRUE(player.Start(c.format, true));
    EXPECT_EQ(player.Tick().size(), c.frames * size_t(c.format.channels)) << c.format.rate;
    EXPECT_EQ(player.Position().speed, 6);
    EXPECT_EQ(player.Position().tempo, 125);
  }
}

TEST(PlayerOutput, MasterVolumeScalesTheSamples) {
  struct Case {
    uint8_t volume;
    int numerator;  // of the full-volume sample, over 64
  } cases[] = {{70, 64}, {64, 64}, {63, 63}, {33, 33}, {32, 32}, {1, 1}, {0, 0}};
  // Levels of 99 x 47, no multiple of 64: the scaled samples must truncate toward zero,
  // the negative ones too.
  const std::vector<uint8_t> module =
      ModuleBuilder(1, 1, 0).Order(0, 0).Square(1, 32, 47, true, 99).Put(0, 0, 0, {1, kC2}).Bytes();
  Player full;
  ASSERT_EQ(full.Load(module), 4);
  ASSERT_TRUE(full.Start(kMono, true));
  std::vector<int16_t> reference;
  for (int t = 0; t < 3; ++t) {
    auto s = full.Tick();
    reference.insert(reference.end(), s.begin(), s.end());
  }
  ASSERT_GT(*std::max_element(reference.begin(), reference.end()), 0);
  ASSERT_LT(*std::min_element(reference.begin(), reference.end()), 0);
  ASSERT_TRUE(std::any_of(reference.begin(), reference.end(), [](int16_t v) { return v % 64; }));
  for (const Case& c : cases) {
    Player player;
    ASSERT_EQ(player.Load(module), 4);
    player.SetVolume(c.volume);
    EXPECT_EQ(player.Volume(), std::min<int>(c.volume, 64));
    ASSERT_TRUE(player.Start(kMono, true));
    std::vector<int16_t> got;
    for (int t = 0; t < 3; ++t) {
      auto s = player.Tick();
      got.insert(got.end(), s.begin(), s.end());
    }
    ASSERT_EQ(got.size(), reference.size());
    size_t wrong = 0;
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != reference[i] * c.numerator / 64) ++wrong;
    EXPECT_EQ(wrong, 0u) << "volume " << int(c.volume);
  }
}

// Three one-row positions; the last sets speed 4 and tempo 144. The restart byte is 1.
std::vector<uint8_t> ThreePositionModule() {
  return ModuleBuilder(3, 3, 1)
      .Order(0, 0)
      .Order(1, 1)
      .Order(2, 2)
      .Square(1, 32, 48, true)
      .Put(0, 0, 0, {1, kC2, 0xD, 0})
      .Put(1, 0, 0, {1, kC2, 0xD, 0})
      .Put(2, 0, 0, {1, kC2, 0xF, 4})
      .Put(2, 0, 1, {0, 0, 0xF, 0x90})
      .Put(2, 0, 2, {0, 0, 0xD, 0})
      .Bytes();
}

TEST(PlayerSong, LoopsAtTheRestartPositionWithSpeedAndTempoAsLeft) {
  Player player;
  ASSERT_EQ(player.Load(ThreePositionModule()), 4);
  EXPECT_STREQ(player.TypeName(), "Protracker M.K.");
  ASSERT_TRUE(player.Start(kMono, true));
  std::vector<int> positions;
  for (int t = 0; t < 6 + 6 + 4 + 4 + 4; ++t) {
    ASSERT_FALSE(player.Tick().empty()) << t;
    positions.push_back(player.Position().position);
  }
  EXPECT_EQ(positions, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1,
                                         2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2}));
  EXPECT_EQ(player.Position().speed, 4);
  EXPECT_EQ(player.Position().tempo, 144);
  EXPECT_EQ(player.Position().passes, 1);
  // A tick at tempo 144 is floor(22222 * 2.5 / 144) frames.
  EXPECT_EQ(player.Tick().size(), 385u);
}

TEST(PlayerSong, AfterPosition43ComesTheRestartBytesPosition4) {
  ModuleBuilder builder(1, 44, 4);
  for (int p = 0; p < 44; ++p) builder.Order(p, 0);
  auto module = builder.Square(1, 32, 48, true).Put(0, 0, 0, {1, kC2, 0xD, 0}).Bytes();
  Player player;
  ASSERT_EQ(player.Load(module), 4);
  ASSERT_TRUE(player.Start(kMono, true));
  for (int t = 0; t < 44 * 6; ++t) player.Tick();
  EXPECT_EQ(player.Position().position, 43);
  EXPECT_EQ(player.Position().passes, 0);
  player.Tick();
  EXPECT_EQ(player.Position().position, 4);
  EXPECT_EQ(player.Position().passes, 1);
}

TEST(PlayerSong, WithoutLoopStopsAtTheEnd) {
  Player player;
  ASSERT_EQ(player.Load(ThreePositionModule()), 4);
  ASSERT_TRUE(player.Start(kMono, false));
  int ticks = 0;
  while (!player.Tick().empty()) ++ticks;
  EXPECT_EQ(ticks, 6 + 6 + 4);
  EXPECT_FALSE(player.Playing());
  EXPECT_TRUE(player.Tick().empty());
  EXPECT_EQ(player.Levels(), music::ChannelLevels{});
  // Started again, it plays from the first position.
  ASSERT_TRUE(player.Start(kMono, false));
  ASSERT_FALSE(player.Tick().empty());
  EXPECT_EQ(player.Position().position, 0);
  EXPECT_EQ(player.Position().speed, 6);
}

TEST(PlayerSong, NothingPlaysWithoutAModule) {
  Player player;
  std::vector<uint8_t> garbage(2000, 0x55);
  EXPECT_EQ(player.Load(garbage), 0);
  EXPECT_FALSE(player.Loaded());
  EXPECT_FALSE(player.Start(kMono, true));
  EXPECT_TRUE(player.Tick().empty());
  // A module cut short is refused too.
  auto module = musictest::OneNoteModule();
  module.resize(600);
  EXPECT_EQ(player.Load(module), 0);
}

}  // namespace
