// Sound card detection against hardware scenarios: each builds a machine with one card (or
// none), runs the detection and checks its result, the port traffic and the machine after it.
#include "music/detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/dma.h"
#include "pc/gus.h"
#include "pc/interrupts.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/soundblaster.h"
#include "pc/timer.h"
#include "testkit/testkit.h"

namespace {

using pc::CardConfig;
using pc::CardType;

struct Access {
  bool out;
  uint16_t port;
  uint16_t value;
};

CardConfig Card(CardType type, uint16_t port, uint8_t irq, uint8_t dma = 0, uint8_t midiIrq = 0) {
  CardConfig c = pc::DefaultCard(type);
  c.port = port;
  c.irq = irq;
  c.dma = dma;
  c.midiIrq = midiIrq;
  return c;
}
CardConfig Silent(CardConfig c) {
  c.interrupts = false;
  return c;
}
CardConfig Mute(CardConfig c) {
  c.answers = false;
  return c;
}
CardConfig Version(CardConfig c, uint16_t version) {
  c.dspVersion = version;
  return c;
}

// What one detection did, seen from outside.
struct Outcome {
  music::DetectResult result;
  std::vector<Access> trace;
  int64_t elapsedNs = 0;
  uint32_t biosTicks = 0;
  uint64_t timerTicks = 0;
};

class Detection {
 public:
  explicit Detection(const CardConfig& card, uint8_t primaryMask = 0xB8,
                     uint8_t secondaryMask = 0x9D)
      : tm_(Config(card)) {
    pc::Out8(0x21, primaryMask);
    pc::Out8(0xA1, secondaryMask);
    primaryMask_ = primaryMask;
    secondaryMask_ = secondaryMask;
  }
  static pc::MachineConfig Config(const CardConfig& card) {
    pc::MachineConfig m;
    m.card = card;
    return m;
  }
  pc::Machine& machine() { return tm_.machine(); }

  Outcome Detect() {
    Outcome r;
    vectorsBefore_ = machine().vectors;
    machine().portTrace = [&r](bool out, uint16_t port, uint16_t value, bool) {
      r.trace.push_back({out, port, value});
    };
    int64_t start = pc::Now();
    uint32_t bios = pc::BiosTickCount();
    uint64_t timer = machine().GetTimer().Ticks();
    r.result = music::DetectSoundCard();
    r.elapsedNs = pc::Now() - start;
    r.biosTicks = pc::BiosTickCount() - bios;
    r.timerTicks = machine().GetTimer().Ticks() - timer;
    machine().portTrace = nullptr;
    return r;
  }

  // What every call must leave behind, whatever it found.
  void ExpectRestored(const Outcome& r) {
    EXPECT_TRUE(machine().vectors == vectorsBefore_) << "a vector stayed hooked";
    EXPECT_EQ(pc::In8(0x21), primaryMask_);
    EXPECT_EQ(pc::In8(0xA1), secondaryMask_);
    EXPECT_TRUE(machine().InterruptsEnabled());
    EXPECT_EQ(machine().GetTimer().Divisor(), 65536u);
    EXPECT_EQ(machine().GetTimer().Mode(), 3);
    EXPECT_EQ(machine().GetPic().Primary().isr, 0) << "an interrupt was not acknowledged";
    EXPECT_EQ(machine().GetPic().Secondary().isr, 0);
    // The BIOS tick went on at 18.2 Hz through the 100 Hz probe timer.
    double expected = double(r.elapsedNs) * 1e-9 * double(pc::kTimerHz) / 65536.0;
    EXPECT_LE(std::abs(double(r.biosTicks) - expected), 1.0)
        << r.biosTicks << " BIOS ticks in " << r.elapsedNs << " ns";
  }

 private:
  testkit::TestMachine tm_;
  std::array<pc::Isr, 256> vectorsBefore_{};
  uint8_t primaryMask_ = 0, secondaryMask_ = 0;
};

std::vector<Access> Writes(const std::vector<Access>& trace,
                           std::initializer_list<uint16_t> ports) {
  std::vector<Access> w;
  for (const Access& a : trace)
    if (a.out && std::find(ports.begin(), ports.end(), a.port) != ports.end()) w.push_back(a);
  return w;
}
bool Touched(const std::vector<Access>& trace, uint16_t port) {
  return std::any_of(trace.begin(), trace.end(), [&](const Access& a) { return a.port == port; });
}

struct Scenario {
  std::string name;
  CardConfig card;
  music::DetectResult expected;
  int timeoutTicks;  // 10 ms ticks the result must have waited at least (and at most + 2)
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class DetectScenario : public testing::TestWithParam<Scenario> {};

TEST_P(DetectScenario, FindsWhatTheMachineHoldsAndRestoresIt) {
  const Scenario& s = GetParam();
  Detection d(s.card);
  Outcome r = d.Detect();
  RecordProperty("virtual_us", std::to_string(r.elapsedNs / 1000));
  EXPECT_EQ(r.result.kind, s.expected.kind);
  EXPECT_EQ(r.result.port, s.expected.port);
  EXPECT_EQ(r.result.irq, s.expected.irq);
  EXPECT_EQ(r.result.dma, s.expected.dma);
  d.ExpectRestored(r);
  bool hooked = r.result.port != 0;
  if (!hooked) {
    // Nothing answered: no hook, no timer change, only port accesses took time.
    EXPECT_TRUE(Writes(r.trace, {0x21, 0xA1, 0x43, 0x40}).empty());
    EXPECT_EQ(r.elapsedNs, int64_t(r.trace.size()) * pc::kProfile.portAccessNs);
    return;
  }
  // The probe timer ran at 100 Hz while hooked, and the waits lasted their ticks.
  EXPECT_GE(r.elapsedNs, s.timeoutTicks * 10'000'000LL);
  EXPECT_LT(r.elapsedNs, (s.timeoutTicks + 2) * 10'000'000LL);
  EXPECT_NEAR(double(r.timerTicks), double(r.elapsedNs) * 1e-7, 2.0);
  // Programmed as 0x36 and 11931 first, 0x36 and 0 (65,536) last.
  auto timer = Writes(r.trace, {0x43, 0x40});
  ASSERT_EQ(timer.size(), 6u);
  std::vector<uint16_t> values;
  for (const Access& a : timer) values.push_back(a.value);
  EXPECT_EQ(values, (std::vector<uint16_t>{0x36, 0x9B, 0x2E, 0x36, 0, 0}));
}

const CardConfig kGus240 = Card(CardType::Gus, 0x240, 5, 0, 5);
const CardConfig kSb220 = Card(CardType::SoundBlaster, 0x220, 7, 1);
const CardConfig kPro220 = Card(CardType::SoundBlasterPro, 0x220, 5, 1);

INSTANTIATE_TEST_SUITE_P(
    Cards, DetectScenario,
    testing::Values(
        Scenario{"NoCard", CardConfig{}, {0, 0, 0, 0}, 0},
        Scenario{"GusOnLine5Only", kGus240, {3, 0x240, 5, 5}, 4},
        Scenario{"GusOn5Then11", Card(CardType::Gus, 0x240, 5, 0, 11), {3, 0x240, 5, 11}, 4},
        Scenario{"GusDefault", pc::DefaultCard(CardType::Gus), {3, 0x240, 11, 11}, 4},
        Scenario{"GusAt210", Card(CardType::Gus, 0x210, 7, 0, 7), {3, 0x210, 7, 7}, 4},
        Scenario{"GusAt260OnLine2", Card(CardType::Gus, 0x260, 2, 0, 2), {3, 0x260, 2, 2}, 4},
        Scenario{"GusAt270", Card(CardType::Gus, 0x270, 5, 0, 5), {0, 0, 0, 0}, 0},
        Scenario{
            "GusOnALineNotWatched", Card(CardType::Gus, 0x240, 10, 0, 10), {0, 0x240, 0, 0}, 8},
        Scenario{"GusThatNeverInterrupts", Silent(kGus240), {0, 0x240, 0, 0}, 8},
        Scenario{"GusThatDoesNotAnswer", Mute(kGus240), {0, 0, 0, 0}, 0},
        Scenario{"SbDefault", pc::DefaultCard(CardType::SoundBlaster), {1, 0x220, 7, 1}, 0},
        Scenario{"SbAt280", Card(CardType::SoundBlaster, 0x280, 7, 1), {1, 0x280, 7, 1}, 0},
        Scenario{"SbAt290", Card(CardType::SoundBlaster, 0x290, 7, 1), {0, 0, 0, 0}, 0},
        Scenario{"SbDsp4OnChannel3",
                 Version(Card(CardType::SoundBlaster, 0x220, 5, 3), 0x40D),
                 {1, 0x220, 5, 1},
                 0},
        Scenario{"SbOnLine2", Card(CardType::SoundBlaster, 0x220, 2, 1), {1, 0x220, 2, 1}, 0},
        Scenario{"SbOnLine10", Card(CardType::SoundBlaster, 0x220, 10, 1), {1, 0x220, 10, 1}, 0},
        Scenario{"SbOnLine11", Card(CardType::SoundBlaster, 0x220, 11, 1), {0, 0x220, 0, 0}, 10},
        Scenario{"SbThatNeverInterrupts", Silent(kSb220), {0, 0x220, 0, 0}, 10},
        Scenario{"SbThatDoesNotAnswer", Mute(kSb220), {0, 0, 0, 0}, 0},
        Scenario{"ProDefault", pc::DefaultCard(CardType::SoundBlasterPro), {2, 0x220, 5, 1}, 0},
        Scenario{
            "ProOnChannel0", Card(CardType::SoundBlasterPro, 0x230, 7, 0), {2, 0x230, 7, 0}, 10},
        Scenario{
            "ProOnChannel3", Card(CardType::SoundBlasterPro, 0x220, 5, 3), {2, 0x220, 5, 3}, 20},
        Scenario{
            "ProOnChannel2", Card(CardType::SoundBlasterPro, 0x220, 5, 2), {0, 0x220, 0, 0}, 30},
        Scenario{"ProThatNeverInterrupts", Silent(kPro220), {0, 0x220, 0, 0}, 30},
        Scenario{"DspVersion3IsAPro",
                 Version(Card(CardType::SoundBlaster, 0x240, 3, 1), 0x301),
                 {2, 0x240, 3, 1},
                 0}),
    [](const testing::TestParamInfo<Scenario>& p) { return p.param.name; });

TEST(DetectGus, FoundAt240OnlyAfterTheMemoryTestFailedBelow) {
  Detection d(kGus240);
  Outcome r = d.Detect();
  ASSERT_EQ(r.result.port, 0x240);
  // Up to the hooking, the memory test's last read at each base: 0xFF where nothing
  // answers, then the 0xAA written at address 0.
  auto hook =
      std::find_if(r.trace.begin(), r.trace.end(), [](const Access& a) { return a.port == 0xA1; });
  std::vector<std::pair<uint16_t, uint16_t>> lastReads;
  for (uint16_t port : std::initializer_list<uint16_t>{0x317, 0x327, 0x337, 0x347}) {
    auto it = std::find_if(std::make_reverse_iterator(hook), r.trace.rend(),
                           [&](const Access& a) { return !a.out && a.port == port; });
    ASSERT_NE(it, r.trace.rend()) << std::hex << port;
    lastReads.push_back({port, it->value});
  }
  std::vector<std::pair<uint16_t, uint16_t>> expected{
      {0x317, 0xFF}, {0x327, 0xFF}, {0x337, 0xFF}, {0x347, 0xAA}};
  EXPECT_EQ(lastReads, expected);
  for (uint16_t port : std::initializer_list<uint16_t>{0x357, 0x367, 0x226, 0x286})
    EXPECT_FALSE(Touched(r.trace, port)) << std::hex << port;
  // The byte written at board address 0 is there, 0x55 at address 1.
  const pc::Gus& gus = *d.machine().Find<pc::Gus>();
  EXPECT_EQ(gus.Memory(0), 0xAA);
  EXPECT_EQ(gus.Memory(1), 0x55);
}

TEST(DetectGus, ProgramsTheLatchesForTheLinesSeen) {
  struct Case {
    uint8_t first, later, latch;
  } cases[] = {
      {5, 5, 0x42},   // both of the board's interrupts on one line
      {5, 11, 0x2A},  // code 2 for the board, code 5 for MIDI
      {11, 11, 0x45}, {2, 15, 0x39}, {12, 3, 0x1E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lines " << int(c.first) << ", " << int(c.later));
    Detection d(Card(CardType::Gus, 0x250, c.first, 0, c.later));
    Outcome r = d.Detect();
    ASSERT_EQ(r.result.kind, 3);
    EXPECT_EQ(r.result.irq, c.first);
    EXPECT_EQ(r.result.dma, c.later);
    auto latch = Writes(r.trace, {0x25F, 0x250, 0x25B, 0x352});
    ASSERT_GE(latch.size(), 15u);
    std::vector<std::pair<uint16_t, uint16_t>> got;
    for (size_t i = latch.size() - 15; i < latch.size(); ++i)
      got.push_back({latch[i].port, latch[i].value});
    std::vector<std::pair<uint16_t, uint16_t>> expected{
        {0x25F, 5},    {0x250, 3},       {0x25B, 0},       {0x25F, 0},    {0x250, 3},
        {0x25B, 0x80}, {0x250, 0x43},    {0x25B, c.latch}, {0x250, 3},    {0x25B, 0},
        {0x250, 0x43}, {0x25B, c.latch}, {0x352, 0},       {0x250, 0x0B}, {0x352, 0}};
    EXPECT_EQ(got, expected);
    // The board is left running with its interrupts on, routed as the latch says.
    const pc::Gus& gus = *d.machine().Find<pc::Gus>();
    EXPECT_EQ(gus.ResetRegister(), 7);
    EXPECT_EQ(gus.IrqLatch(), c.latch);
    EXPECT_EQ(gus.BoardLine(), c.first);
    EXPECT_EQ(gus.MidiControl(), 0);
  }
}

TEST(DetectGus, OneThatNeverInterruptsIsNotFollowedByASoundBlasterProbe) {
  Detection d(Silent(kGus240));
  Outcome r = d.Detect();
  EXPECT_EQ(r.result.port, 0x240);
  EXPECT_EQ(r.result.kind, 0);
  for (uint16_t b = 0x210; b <= 0x280; b = uint16_t(b + 0x10))
    EXPECT_TRUE(Writes(r.trace, {uint16_t(b + 6)}).empty()) << "DSP reset at " << std::hex << b;
  // The MIDI transmit interrupt was switched off again.
  EXPECT_EQ(d.machine().Find<pc::Gus>()->MidiControl(), 0);
}

// Another device's interrupt on a watched line, during the wait, passes for the card's.
class StrayInterrupt : public pc::Device {
 public:
  StrayInterrupt(pc::Machine& m, uint8_t line, int64_t at) : machine_(m), line_(line), at_(at) {}
  const char* Name() const override { return "stray"; }
  void Attach(pc::Machine&) override {}
  int64_t NextEvent() const override { return at_; }
  void OnEvent(int64_t) override {
    at_ = pc::kNever;
    machine_.GetPic().Raise(line_);
    machine_.GetPic().Lower(line_);
  }

 private:
  pc::Machine& machine_;
  uint8_t line_;
  int64_t at_;
};

TEST(DetectGus, AStrayInterruptOnAWatchedLineIsTakenForTheCard) {
  Detection d(Silent(kGus240));
  // Line 7 is masked until the probe opens it; the request waits for that.
  d.machine().AddDevice(std::make_unique<StrayInterrupt>(d.machine(), 7, pc::Now() + 1000));
  Outcome r = d.Detect();
  EXPECT_EQ(r.result.kind, 3);
  EXPECT_EQ(r.result.irq, 7);
  EXPECT_EQ(r.result.dma, 7);
  d.ExpectRestored(r);
}

TEST(DetectSb, ProTriesChannels1And0BeforeFinding3) {
  Detection d(Card(CardType::SoundBlasterPro, 0x220, 5, 3));
  Outcome r = d.Detect();
  ASSERT_EQ(r.result.kind, 2);
  EXPECT_EQ(r.result.dma, 3);
  std::vector<uint16_t> modes, masks, halts;
  for (const Access& a : Writes(r.trace, {0x0B})) modes.push_back(a.value);
  EXPECT_EQ(modes, (std::vector<uint16_t>{0x49, 0x48, 0x4B}));
  for (const Access& a : Writes(r.trace, {0x0A})) masks.push_back(a.value);
  EXPECT_EQ(masks, (std::vector<uint16_t>{5, 1, 4, 0, 7, 3}));
  // Each channel that timed out was halted and the DSP reset.
  for (const Access& a : Writes(r.trace, {0x22C}))
    if (a.value == 0xD0) halts.push_back(a.value);
  EXPECT_EQ(halts.size(), 2u);
  EXPECT_EQ(Writes(r.trace, {0x226}).size(), 2u * 3);  // the probe's reset and two more
  // The page and count of channel 3 were written as one byte from address 0.
  std::vector<uint16_t> ch3;
  for (const Access& a : Writes(r.trace, {0x06, 0x07, 0x82})) ch3.push_back(a.value);
  EXPECT_EQ(ch3, (std::vector<uint16_t>{0, 0, 0, 0, 0}));
  // The controller is master-cleared, every channel masked; the DSP's transfer ended.
  const pc::Dma& dma = *d.machine().Find<pc::Dma>();
  for (uint8_t ch = 0; ch < 4; ++ch) EXPECT_TRUE(dma.GetChannel(ch).masked);
  EXPECT_EQ(Writes(r.trace, {0x0D}).size(), 2u);
  EXPECT_EQ(d.machine().Find<pc::SoundBlaster>()->DmaBytesLeft(), 0u);
}

TEST(DetectSb, LeavesTheTimeConstantFor8000SamplesASecond) {
  for (CardConfig card : {kSb220, kPro220}) {
    Detection d(card);
    Outcome r = d.Detect();
    EXPECT_NE(r.result.kind, 0);
    EXPECT_EQ(d.machine().Find<pc::SoundBlaster>()->TimeConstant(), 0x83);
  }
}

TEST(DetectSb, MasksAsFoundAreRestoredWhateverTheyWere) {
  struct Case {
    uint8_t primary, secondary;
  } cases[] = {{0xB8, 0x9D}, {0xFF, 0xFF}, {0x00, 0x00}, {0xDC, 0xFB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.primary) << " " << int(c.secondary));
    Detection d(kSb220, c.primary, c.secondary);
    Outcome r = d.Detect();
    EXPECT_EQ(r.result.kind, 1);
    // While hooked: the saved masks with the candidate lines, the cascade and the timer open.
    auto masks = Writes(r.trace, {0x21, 0xA1});
    ASSERT_EQ(masks.size(), 4u);
    EXPECT_EQ(masks[0].port, 0xA1);
    EXPECT_EQ(masks[0].value, c.secondary & 0xFB);
    EXPECT_EQ(masks[1].port, 0x21);
    EXPECT_EQ(masks[1].value, c.primary & 0x52);
    d.ExpectRestored(r);
  }
}

TEST(DetectSb, DspPollsGiveUpAfter1024ReadsAndTheByteMovesAnyway) {
  // A DSP held in reset is busy and has nothing to read.
  Detection d(kSb220);
  pc::Out8(0x226, 1);
  std::vector<Access> trace;
  d.machine().portTrace = [&trace](bool out, uint16_t port, uint16_t value, bool) {
    trace.push_back({out, port, value});
  };
  music::SbDspWrite(0x220, 0x42);
  ASSERT_EQ(trace.size(), 1025u);
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                          [](const Access& a) { return !a.out && a.port == 0x22C; }),
            1024);
  EXPECT_TRUE(trace.back().out && trace.back().port == 0x22C && trace.back().value == 0x42);
  trace.clear();
  music::SbDspRead(0x220);
  ASSERT_EQ(trace.size(), 1025u);
  EXPECT_EQ(trace.back().port, 0x22A);
  // A reset that sees bytes but never 0xAA gives up after eight of them.
  trace.clear();
  EXPECT_FALSE(music::SbDspReset(0x300));
  EXPECT_EQ(
      std::count_if(trace.begin(), trace.end(), [](const Access& a) { return a.port == 0x30A; }),
      8);
  d.machine().portTrace = nullptr;
}

}  // namespace
