// The three drivers on their card models: the answers to each code, the line they hook,
// the output each card plays, the volume and the levels.
#include "music/drivers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/core/core.h"
#include "module_builder.h"
#include "music/driver.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/interrupts.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "testkit/testkit.h"

namespace {

using music::DriverRegs;

// A headless host that keeps what the card played.
class ListeningHost : public host::ScriptedHost {
 public:
  // Samples arrive interleaved, so a block's frame count is its size divided by its channels: 868
  // stereo samples are 434 frames.
  void OnAudio(pc::Machine&, std::span<const int16_t> block, int blockChannels,
               int blockRate) override {
    channels = blockChannels;
    rate = blockRate;
    // The card hands its blocks on in pieces; a new block starts at a later time.
    int64_t now = pc::Now();
    // Pieces handed on at the same virtual time add up in one entry. The emptiness test has to
    // come first, because back() on an empty vector is undefined.
    if (starts.empty() || now != starts.back().first) starts.push_back({now, 0});
    starts.back().second += block.size() / size_t(blockChannels);
    samples.insert(samples.end(), block.begin(), block.end());
  }
  std::vector<int16_t> samples;
  std::vector<std::pair<int64_t, size_t>> starts;  // virtual time and frames of each block
  int channels = 0, rate = 0;
};

struct Card {
  const char* name;
  pc::CardType type;
  uint16_t kind;
  music::DriverEntryPoint driver;
  int rate, channels;
};
const Card kCards[] = {
    {"Sound Blaster", pc::CardType::SoundBlaster, 1, music::SoundBlasterDriver, 22222, 1},
    {"Sound Blaster Pro", pc::CardType::SoundBlasterPro, 2, music::SoundBlasterProDriver, 21739, 2},
    {"GUS", pc::CardType::Gus, 3, music::GusDriver, 44100, 2},
};

// A machine with the card fitted at its defaults, in a directory of its own.
struct Bench {
  // With answers false the card is configured but does not respond, which lets a test see a
  // driver's detection fail.
  explicit Bench(const Card& card, bool answers = true) {
    pc::MachineConfig config;
    config.card = pc::DefaultCard(card.type);
    config.card.answers = answers;
    config.currentDirectory = dir.path();
    machine = std::make_unique<pc::Machine>(config, host);
  }
  // Builds the register block for one request. Port and line are filled in for DrvInit only, from
  // the machine's own card configuration, so other requests carry just the code, ax and the two
  // pointers.
  uint16_t Call(const Card& card, uint16_t code, uint16_t ax = 0, const char* name = nullptr,
                uint8_t* levels = nullptr) {
    DriverRegs regs;
    regs.bx = code;
    regs.ax = ax;
    regs.name = name;
    regs.levels = levels;
    if (code == music::DrvInit) {
      const pc::CardConfig& c = machine->Config().card;
      regs.dx = c.port;
      regs.cx = uint16_t(c.irq | (c.type == pc::CardType::Gus ? c.irq : c.dma) << 8);
    }
    return card.driver(regs);
  }
  void WriteModule(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a driver opens it.
    std::ofstream(dir.path() + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Members are destroyed in reverse order, so the machine goes first, while the host it was given
  // and the folder it works in still exist.
  testkit::TempDir dir;
  ListeningHost host;
  std::unique_ptr<pc::Machine> machine;
};

uint8_t MaskBit(uint8_t line) {
  return uint8_t(pc::In8(line >= 8 ? 0xA1 : 0x21) >> (line & 7) & 1);
}

TEST(Drivers, InitAnswersOnlyWhenTheCardAnswersAndOnce) {
  for (const Card& card : kCards) {
    {
      Bench silent(card, false);
      EXPECT_EQ(silent.Call(card, music::DrvInit), 0) << card.name;
      EXPECT_EQ(silent.Call(card, music::DrvSetVolume, 10), 0) << card.name;  // not initialised
    }
    Bench bench(card);
    uint8_t line = bench.machine->Config().card.irq;
    uint8_t vector = pc::VectorOfLine(line);
    // Vector and masks are taken before DrvInit, since shutdown is expected to put back exactly
    // these values.
    pc::Isr before = pc::GetVector(vector);
    uint8_t masterMask = pc::In8(0x21), slaveMask = pc::In8(0xA1);
    EXPECT_EQ(bench.Call(card, music::DrvInit), music::kDriverVersion) << card.name;
    EXPECT_NE(pc::GetVector(vector), before) << card.name;
    EXPECT_EQ(MaskBit(line), 0) << card.name;
    if (line >= 8) {
      EXPECT_EQ(MaskBit(2), 0) << card.name;
    }
    // The refused second init must also leave the saved state alone: had it stored the driver's
    // own handler as the previous one, the vector check after shutdown would fail.
    EXPECT_EQ(bench.Call(card, music::DrvInit), 0) << card.name;  // already initialised
    EXPECT_EQ(bench.Call(card, music::DrvShutdown), 1) << card.name;
    EXPECT_EQ(pc::GetVector(vector), before) << card.name;
    EXPECT_EQ(pc::In8(0x21), masterMask) << card.name;
    EXPECT_EQ(pc::In8(0xA1), slaveMask) << card.name;
    EXPECT_EQ(bench.Call(card, music::DrvPlay, 1), 0) << card.name;  // shut down
  }
}

TEST(Drivers, InitNeedsTheCardAtThePortAndACardLine) {
  struct Case {
    int port;  // -1: the card's
    int line;  // -1: the card's
    uint16_t answer;
  } cases[] = {{-1, -1, music::kDriverVersion}, {0x260, -1, 0}, {-1, 0, 0}, {-1, 16, 0}};
  for (const Card& card : kCards)
    for (const Case& c : cases) {
      // Each case gets a fresh machine, because after a successful init the next one would answer
      // 0 whatever its port and line.
      Bench bench(card);
      const pc::CardConfig& config = bench.machine->Config().card;
      DriverRegs regs;
      regs.bx = music::DrvInit;
      regs.dx = c.port < 0 ? config.port : uint16_t(c.port);
      // The high byte of cx stays zero here, unlike in Bench::Call, and the first case still
      // expects the version as its answer.
      regs.cx = c.line < 0 ? config.irq : uint16_t(c.line);
      pc::Isr timer = pc::GetVector(8);
      EXPECT_EQ(card.driver(regs), c.answer)
          << card.name << " port " << c.port << " line " << c.line;
      EXPECT_EQ(pc::GetVector(8), timer);
    }
}

TEST(Drivers, LoadReadsTheFileWholeAndClosesIt) {
  const Card& card = kCards[2];
  Bench bench(card);
  EXPECT_EQ(bench.Call(card, music::DrvLoad, 0, "talux.mod"), 0);  // not initialised
  ASSERT_EQ(bench.Call(card, music::DrvInit), music::kDriverVersion);
  bench.WriteModule("song.mod", musictest::OneNoteModule());
  bench.WriteModule("junk.mod", std::vector<uint8_t>(3000, 0x55));
  // One byte more than the module memory holds, the smallest size that has to be refused.
  bench.WriteModule("huge.mod", std::vector<uint8_t>(music::kModuleMemoryBytes + 1, 0));
  struct Case {
    const char* name;
    uint16_t answer;
  } cases[] = {{"missing.mod", 0}, {"junk.mod", 0}, {"huge.mod", 0}, {"song.mod", 4}};
  // The good file comes last, so a module is in place when the failed load after the loop has to
  // discard it.
  for (const Case& c : cases) {
    EXPECT_EQ(bench.Call(card, music::DrvLoad, 0, c.name), c.answer) << c.name;
    // An entry of -1 is a free handle. Checking after each load covers the refused files too,
    // where an early return could leave one open.
    for (int fd : bench.machine->GetDos().files) EXPECT_EQ(fd, -1) << c.name;
  }
  // A failed load leaves nothing to play.
  EXPECT_EQ(bench.Call(card, music::DrvLoad, 0, "missing.mod"), 0);
  EXPECT_EQ(bench.Call(card, music::DrvPlay, 1), 0);
}

TEST(Drivers, EachCardPlaysItsFormatOnTheVirtualClock) {
  for (const Card& card : kCards) {
    Bench bench(card);
    bench.WriteModule("song.mod", musictest::OneNoteModule());
    ASSERT_EQ(bench.Call(card, music::DrvInit), music::kDriverVersion);
    EXPECT_EQ(bench.Call(card, music::DrvPlay, 1), 0) << card.name;  // nothing loaded
    ASSERT_EQ(bench.Call(card, music::DrvLoad, 0, "song.mod"), 4);
    int64_t start = pc::Now();
    EXPECT_EQ(bench.Call(card, music::DrvPlay, 1), 1) << card.name;
    pc::Delay(10'000);
    EXPECT_EQ(bench.host.rate, card.rate) << card.name;
    EXPECT_EQ(bench.host.channels, card.channels) << card.name;
    // Each tick starts the moment the one before has played out, and the card has played
    // what the clock allowed, the block that is playing included.
    const auto& starts = bench.host.starts;
    // A tick lasts about 20 ms, so ten seconds hold about 500 blocks; 400 leaves room while still
    // proving steady playback.
    ASSERT_GT(starts.size(), 400u) << card.name;
    EXPECT_EQ(starts[0].first, start) << card.name;
    // The expected start comes from the previous block's frame count: 444 frames at 22222 Hz last
    // 19,980,199 ns, rounded down.
    for (size_t k = 1; k < starts.size(); ++k)
      ASSERT_EQ(starts[k].first,
                starts[k - 1].first + int64_t(starts[k - 1].second) * 1'000'000'000 / card.rate)
          << card.name << " block " << k;
    // Frames per tick are rate * 2.5 / tempo, at the default tempo of 125: 444 for 22222 Hz, 434
    // for 21739 Hz and 882 for 44100 Hz.
    size_t tick = size_t(card.rate * 5 / 2 / 125);
    size_t frames = bench.host.samples.size() / size_t(card.channels);
    size_t due = size_t(pc::Int128(pc::Now() - start) * card.rate / 1'000'000'000);
    EXPECT_GE(frames, due) << card.name;
    // A block is counted in full when it starts, so the total may run ahead of the clock by up to
    // one tick.
    EXPECT_LE(frames, due + tick) << card.name;
    // The timing checks would pass on pure silence as well; this one proves that the note is
    // heard.
    EXPECT_NE(*std::max_element(bench.host.samples.begin(), bench.host.samples.end()), 0);
    if (card.type == pc::CardType::Gus) {
      // The handler has read away the board's interrupt: the IRQ source shows none.
      uint16_t port = bench.machine->Config().card.port;
      // Bits 5 and 6 of the status port report wavetable and volume ramp interrupts.
      EXPECT_EQ(pc::In8(uint16_t(port + 6)) & 0x60, 0);
      // Selects register 0x8F, whose value is then read through the high data port. Its top two
      // bits are active low, so both set means no voice is waiting.
      pc::Out8(uint16_t(port + 0x103), 0x8F);
      EXPECT_EQ(pc::In8(uint16_t(port + 0x105)) & 0xC0, 0xC0);
    }
    // Stopped, the card falls silent after the block it is playing.
    EXPECT_EQ(bench.Call(card, music::DrvStop), 1);
    size_t atStop = bench.host.samples.size();
    pc::Delay(200);
    EXPECT_EQ(bench.host.samples.size(), atStop) << card.name;
    EXPECT_EQ(bench.Call(card, music::DrvShutdown), 1);
  }
}

TEST(Drivers, VolumeAboveSixtyFourActsAsSixtyFour) {
  struct Case {
    uint16_t volume;
    // The level is 48 * volume / 64 rounded down, with volume held at 64: 63 gives 47.25 and so
    // 47, 32 gives 24, and 70 counts as 64 and gives 48.
    uint8_t level;  // of a note of volume 48 in its first tick
  } cases[] = {{70, 48}, {0xFF, 48}, {64, 48}, {63, 47}, {32, 24}, {0, 0}};
  for (const Card& card : kCards)
    for (const Case& c : cases) {
      Bench bench(card);
      bench.WriteModule("song.mod", musictest::OneNoteModule());
      ASSERT_EQ(bench.Call(card, music::DrvInit), music::kDriverVersion);
      ASSERT_EQ(bench.Call(card, music::DrvLoad, 0, "song.mod"), 4);
      EXPECT_EQ(bench.Call(card, music::DrvSetVolume, c.volume), 1);
      ASSERT_EQ(bench.Call(card, music::DrvPlay, 1), 1);
      // No virtual time passes between DrvPlay and this read, so the meter still shows the first
      // tick.
      music::ChannelLevels levels{};
      EXPECT_EQ(bench.Call(card, music::DrvReadLevels, 0, nullptr, levels.data()), 1);
      EXPECT_EQ(levels, (music::ChannelLevels{c.level, 0, 0, 0, 0, 0, 0, 0}))
          << card.name << " volume " << c.volume;
    }
}

TEST(Drivers, MeterFallsOnePerTickWhileTheNoteHolds) {
  const Card& card = kCards[0];
  Bench bench(card);
  bench.WriteModule("song.mod", musictest::OneNoteModule());
  ASSERT_EQ(bench.Call(card, music::DrvInit), music::kDriverVersion);
  ASSERT_EQ(bench.Call(card, music::DrvLoad, 0, "song.mod"), 4);
  ASSERT_EQ(bench.Call(card, music::DrvPlay, 1), 1);
  const int64_t tickNs = 444LL * 1'000'000'000 / 22222;
  std::vector<int> seen;
  int64_t start = pc::Now();
  for (int t = 0; t < 5; ++t) {
    // Reads in the middle of each tick, clear of the boundaries. The step is worked out from the
    // common start, so rounding does not add up over the ticks.
    bench.machine->Advance(start + t * tickNs + tickNs / 2 - pc::Now());
    music::ChannelLevels levels{};
    bench.Call(card, music::DrvReadLevels, 0, nullptr, levels.data());
    seen.push_back(levels[0]);
  }
  EXPECT_EQ(seen, (std::vector<int>{48, 47, 46, 45, 44}));
}

TEST(Drivers, SongWithoutLoopEndsAndFallsSilent) {
  const Card& card = kCards[1];
  Bench bench(card);
  // One row, then the song ends: 6 ticks.
  auto module = musictest::ModuleBuilder(1, 1, 0)
                    .Order(0, 0)
                    .Square(1, 32, 48, true)
                    .Put(0, 0, 0, {1, musictest::kC2, 0xD, 0})
                    .Bytes();
  bench.WriteModule("short.mod", module);
  ASSERT_EQ(bench.Call(card, music::DrvInit), music::kDriverVersion);
  ASSERT_EQ(bench.Call(card, music::DrvLoad, 0, "short.mod"), 4);
  ASSERT_EQ(bench.Call(card, music::DrvPlay, 0), 1);
  pc::Delay(1000);
  // Six ticks of 434 frames in two channels make 5208 samples. The exact count shows that nothing
  // follows the last tick, although a second has passed.
  EXPECT_EQ(bench.host.samples.size(), 6u * 434 * 2);
  music::ChannelLevels levels{};
  bench.Call(card, music::DrvReadLevels, 0, nullptr, levels.data());
  EXPECT_EQ(levels, music::ChannelLevels{});
  // Played again with the loop flag, it goes round.
  ASSERT_EQ(bench.Call(card, music::DrvPlay, 1), 1);
  bench.host.samples.clear();
  pc::Delay(1000);
  // A second holds about 50 ticks, so more than 40 can only come from a song that repeats its six.
  EXPECT_GT(bench.host.samples.size(), 40u * 434 * 2);
}

}  // namespace
