// The Sound Blaster DSP and the GUS as a driver sees them through their ports, and the
// playback path both offer the music drivers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "pc/clock.h"
#include "pc/dma.h"
#include "pc/gus.h"
#include "pc/interrupts.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/soundblaster.h"

namespace {

using pc::CardConfig;
using pc::CardType;

// One delivery to the host. The samples are copied because the span in the callback only borrows
// them.
struct Heard {
  std::vector<int16_t> samples;
  int channels, rate;
  int64_t atNs;
};

class AudioHost : public pc::Host {
 public:
  void OnAudio(pc::Machine& machine, std::span<const int16_t> samples, int channels,
               int rate) override {
    heard.push_back({{samples.begin(), samples.end()}, channels, rate, machine.Now()});
  }
  std::vector<Heard> heard;
};

// What the card's interrupt handler saw, and how it acknowledges the card.
std::vector<int64_t> interrupts;
// Runs in step with interrupts: entry i of each belongs to the same interrupt, so clear the two
// together.
std::vector<uint8_t> lines;
uint16_t cardPort = 0;
// None leaves the card's request standing, which lets a test show that a line still up gives no
// second edge.
enum class Ack { None, SbReadStatus, GusIrqSource } ack = Ack::None;
// The initialiser registers the reset during static initialisation, ahead of the tests. Tests that
// build a machine per case compare whole logs, so nothing may carry over from the machine before.
const bool registered = pc::AtPowerOn([] {
  interrupts.clear();
  lines.clear();
  cardPort = 0;
  ack = Ack::None;
});

// A handler gets no argument saying which line called it, so the line is part of its type and each
// line has its own instance.
template <uint8_t Line>
void CardHandler() {
  // The time is taken before any port access, since those advance the clock and would blur the
  // exact times some tests compare.
  interrupts.push_back(pc::Now());
  lines.push_back(Line);
  if (ack == Ack::SbReadStatus) pc::In8(uint16_t(cardPort + 0xE));
  // Reads register 0x8F until bits 6 and 7 are both set, meaning nothing is pending. A value of
  // 0x60 has bit 7 clear, so it is a wave interrupt and the loop reads again.
  if (ack == Ack::GusIrqSource) {
    pc::Out8(uint16_t(cardPort + 0x103), 0x8F);
    while ((pc::In8(uint16_t(cardPort + 0x105)) & 0xC0) != 0xC0) {
    }
  }
  if (Line >= 8) pc::Out8(0xA0, 0x20);
  pc::Out8(0x20, 0x20);
}
// Expands to one handler per number in the sequence, so entry n logs line n and the table can be
// indexed by line.
template <uint8_t... L>
constexpr std::array<pc::Isr, 16> MakeHandlers(std::integer_sequence<uint8_t, L...>) {
  return {&CardHandler<L>...};
}
constexpr std::array<pc::Isr, 16> kHandlers =
    MakeHandlers(std::make_integer_sequence<uint8_t, 16>{});

// A powered-on machine with one card, its lines hooked and open.
class CardMachine {
 public:
  explicit CardMachine(const CardConfig& card, Ack how = Ack::None)
      : machine_(std::make_unique<pc::Machine>(Config(card), host_)) {
    // Set in the body, after the machine is built, because the power-on reset clears both
    // variables.
    cardPort = card.port;
    ack = how;
    // The vectors go in before the masks below are opened, so no card interrupt can arrive at an
    // unhooked line.
    for (uint8_t line : std::initializer_list<uint8_t>{2, 3, 5, 7, 10, 11, 12, 15})
      pc::SetVector(pc::VectorOfLine(line), kHandlers[line]);
    pc::Out8(0x21, 0x01);  // all but the timer
    pc::Out8(0xA1, 0x00);
  }
  static pc::MachineConfig Config(const CardConfig& card) {
    pc::MachineConfig m;
    m.card = card;
    return m;
  }
  pc::Machine& machine() { return *machine_; }
  AudioHost& host() { return host_; }

 private:
  // Declared before the machine, which is given a reference to it: members are built in this order
  // and destroyed in reverse, so the host outlives the machine.
  AudioHost host_;
  std::unique_ptr<pc::Machine> machine_;
};

// ---- Sound Blaster DSP ----

constexpr uint16_t kB = 0x220;

// This read also acknowledges the card's interrupt, as CardHandler does. A test that needs the
// line to stay up must not poll with it.
bool DataWaiting() { return pc::In8(kB + 0xE) & 0x80; }

// Waits without limit for bit 7 to clear, so use it only with a card that answers: on a port that
// reads 0xFF it would not return.
void DspWrite(uint8_t v) {
  while (pc::In8(kB + 0xC) & 0x80) {
  }
  pc::Out8(kB + 0xC, v);
}
// Gives up after 1,024 polls and reads anyway, so a missing answer shows as a wrong value instead
// of a hang.
uint8_t DspRead() {
  for (int i = 0; i < 1024 && !DataWaiting(); ++i) {
  }
  return pc::In8(kB + 0xA);
}
// Reset with the reset line held for `reads` port reads; polls until an answer or 1,024 polls.
int ResetPolls(int reads) {
  pc::Out8(kB + 0x6, 1);
  for (int i = 0; i < reads; ++i) pc::In8(kB + 0x6);
  pc::Out8(kB + 0x6, 0);
  // Each poll is one port read of 1 us, so the count is also roughly the wait in microseconds. A
  // result of 1,024 means no answer came.
  int polls = 0;
  while (polls < 1024 && !DataWaiting()) ++polls;
  return polls;
}
// Taking the 0xAA off the port leaves the next DspRead its own answer. A failed ASSERT here leaves
// only this helper; the test goes on.
void DspReset() {
  ASSERT_LT(ResetPolls(4), 1024);
  ASSERT_EQ(pc::In8(kB + 0xA), 0xAA);
}
// Programs the first DMA controller, so ch is 0 to 3. The channel is masked while it changes, and
// the write to 0x0C makes the next count byte the low one. The controller moves one byte more than
// the count: 99 stands for 100 bytes. Mode 0x48 is single transfer from memory to the card,
// without automatic restart.
void SetUpChannel(uint8_t ch, uint16_t count) {
  static constexpr std::array<uint16_t, 4> kCount{0x01, 0x03, 0x05, 0x07};
  pc::Out8(0x0A, uint8_t(4 + ch));
  pc::Out8(0x0B, uint8_t(0x48 + ch));
  pc::Out8(0x0C, 0);
  pc::Out8(kCount[ch], uint8_t(count));
  pc::Out8(kCount[ch], uint8_t(count >> 8));
  pc::Out8(0x0A, ch);
}

CardConfig Pro() { return pc::DefaultCard(CardType::SoundBlasterPro); }
CardConfig Sb(uint8_t irq = 7, uint8_t dma = 1) {
  CardConfig c = pc::DefaultCard(CardType::SoundBlaster);
  c.irq = irq;
  c.dma = dma;
  return c;
}

// Two reads are enough because the write that ends the pulse takes port time as well: 2 + 1 = 3
// us. One read gives 2 us, too short.
TEST(SoundBlaster, ResetAnswers0xAAAbout100UsAfterAPulseOfAtLeast3Us) {
  struct Case {
    int readsHeld;  // each 1 us
    bool answers;
  } cases[] = {{4, true}, {2, true}, {1, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readsHeld);
    CardMachine m(Sb());
    int polls = ResetPolls(c.readsHeld);
    if (!c.answers) {
      EXPECT_EQ(polls, 1024);
      continue;
    }
    EXPECT_NEAR(polls, 100, 3);
    EXPECT_EQ(pc::In8(kB + 0xA), 0xAA);
    EXPECT_FALSE(DataWaiting());
  }
}

TEST(SoundBlaster, ReportsItsVersionAndAnswersIdentifyAndSpeakerStatus) {
  // A configured version of 0 keeps the type's own. Otherwise the high byte is the major number
  // and the low byte the minor: 0x40D is 4 and 13.
  struct Case {
    CardType type;
    uint16_t configured;
    uint8_t major, minor;
  } cases[] = {
      {CardType::SoundBlaster, 0, 2, 2},
      {CardType::SoundBlasterPro, 0, 3, 2},
      {CardType::SoundBlaster, 0x40D, 4, 13},
      {CardType::SoundBlasterPro, 0x301, 3, 1},
  };
  for (const Case& c : cases) {
    CardConfig card = pc::DefaultCard(c.type);
    card.dspVersion = c.configured;
    CardMachine m(card);
    DspReset();
    DspWrite(0xE1);
    EXPECT_EQ(DspRead(), c.major);
    EXPECT_EQ(DspRead(), c.minor);
    // Identify answers with the complement of the byte sent: 0x5A comes back as 0xA5.
    DspWrite(0xE0);
    DspWrite(0x5A);
    EXPECT_EQ(DspRead(), 0xA5);
    DspWrite(0xD8);
    EXPECT_EQ(DspRead(), 0x00);
    DspWrite(0xD1);
    DspWrite(0xD8);
    EXPECT_EQ(DspRead(), 0xFF);
  }
}

TEST(SoundBlaster, SilenceInterruptsAfterItsSamplesAndTheLineWaitsForTheAcknowledge) {
  CardMachine m(Sb(5));
  DspReset();
  DspWrite(0x40);
  DspWrite(0x83);  // 8,000 a second: 125 us a sample
  int64_t start = pc::Now();
  // The length goes low byte first and is one less than the samples: 0x000F is 16, and 16 x 125 us
  // = 2 ms. The tolerance below covers the time spent writing the command.
  for (uint8_t v : std::initializer_list<uint8_t>{0x80, 0x0F, 0x00}) DspWrite(v);  // 16 samples
  pc::Delay(5);
  ASSERT_EQ(interrupts.size(), 1u);
  EXPECT_NEAR(double(interrupts[0] - start), 2'000'000.0, 10'000.0);
  // Not acknowledged: the line is still up, so the next end brings no new edge.
  for (uint8_t v : std::initializer_list<uint8_t>{0x80, 0x00, 0x00}) DspWrite(v);
  pc::Delay(5);
  EXPECT_EQ(interrupts.size(), 1u);
  // Reading this port lets the line fall, so the third silence can raise it again. Three ends
  // therefore bring two interrupts.
  pc::In8(kB + 0xE);
  for (uint8_t v : std::initializer_list<uint8_t>{0x80, 0x00, 0x00}) DspWrite(v);
  pc::Delay(5);
  EXPECT_EQ(interrupts.size(), 2u);
}

TEST(SoundBlaster, DmaOutputWaitsForItsChannelAndEndsInAnInterrupt) {
  CardMachine m(Sb(7, 3), Ack::SbReadStatus);
  DspReset();
  DspWrite(0x40);
  DspWrite(0x83);
  SetUpChannel(1, 99);  // the wrong channel
  for (uint8_t v : std::initializer_list<uint8_t>{0x14, 0x03, 0x00}) DspWrite(v);  // four bytes
  // 50 ms is 400 sample times, far more than four bytes need, so only the missing channel can be
  // holding the transfer.
  pc::Delay(50);
  EXPECT_TRUE(interrupts.empty());
  EXPECT_EQ(m.machine().Find<pc::SoundBlaster>()->DmaBytesLeft(), 4u);
  int64_t ready = pc::Now();
  SetUpChannel(3, 99);
  pc::Delay(5);
  ASSERT_EQ(interrupts.size(), 1u);
  // The four bytes took four sample times once the channel answered.
  EXPECT_GE(interrupts[0] - ready, 4 * 125'000);
  EXPECT_LT(interrupts[0] - ready, 6 * 125'000);
  // Four bytes taken from channel 3 bring 99 down to 95, while channel 1 keeps its 99.
  EXPECT_EQ(pc::DmaController().GetChannel(3).count, 95);
  EXPECT_EQ(pc::DmaController().GetChannel(1).count, 99);
}

TEST(SoundBlaster, HaltHoldsTheDmaOutputAndContinueResumesIt) {
  CardMachine m(Sb(), Ack::SbReadStatus);
  DspReset();
  DspWrite(0x40);
  DspWrite(0x83);
  SetUpChannel(1, 999);
  // 16 bytes last 2 ms, so the 20 ms waits below are long enough to tell a halted transfer from a
  // slow one.
  for (uint8_t v : std::initializer_list<uint8_t>{0x14, 0x0F, 0x00}) DspWrite(v);
  DspWrite(0xD0);
  pc::Delay(20);
  EXPECT_TRUE(interrupts.empty());
  DspWrite(0xD4);
  pc::Delay(20);
  EXPECT_EQ(interrupts.size(), 1u);
  // A reset ends a running transfer without its interrupt.
  for (uint8_t v : std::initializer_list<uint8_t>{0x14, 0x0F, 0x00}) DspWrite(v);
  DspReset();
  pc::Delay(20);
  EXPECT_EQ(interrupts.size(), 1u);
}

TEST(SoundBlaster, OneThatDoesNotAnswerReadsFFAndOneThatNeverInterruptsStillTalks) {
  {
    CardConfig card = Sb();
    card.answers = false;
    CardMachine m(card);
    // The poll ends at once on a bus reading 0xFF, so the poll count alone cannot show that a card
    // is there. DspReset therefore checks the byte too.
    EXPECT_EQ(ResetPolls(4), 0);         // bit 7 of an empty bus is set...
    EXPECT_EQ(pc::In8(kB + 0xA), 0xFF);  // ...and the byte is no answer
  }
  {
    CardConfig card = Sb();
    card.interrupts = false;
    CardMachine m(card);
    DspReset();
    DspWrite(0xE1);
    EXPECT_EQ(DspRead(), 2);
    // Both the one-sample silence and command 0xF2, which requests an interrupt outright, would
    // normally raise the line.
    for (uint8_t v : std::initializer_list<uint8_t>{0x80, 0x00, 0x00, 0xF2}) DspWrite(v);
    pc::Delay(10);
    EXPECT_TRUE(interrupts.empty());
  }
}

// ---- GUS ----

constexpr uint16_t kG = 0x240;

// The selection stays until the next one, so several data accesses can follow a single select.
void GusSelect(uint8_t reg) { pc::Out8(kG + 0x103, reg); }
void GusWrite8(uint8_t reg, uint8_t v) {
  GusSelect(reg);
  pc::Out8(kG + 0x105, v);
}
uint8_t GusRead8(uint8_t reg) {
  GusSelect(reg);
  return pc::In8(kG + 0x105);
}
// The 20-bit address is split: bits 16 and up go to register 0x44, the low 16 to register 0x43.
// For 0x12345 that is 1 and 0x2345.
void GusPoke(uint32_t address, uint8_t v) {
  GusWrite8(0x44, uint8_t(address >> 16));
  GusSelect(0x43);
  pc::Out16(kG + 0x104, uint16_t(address));
  pc::Out8(kG + 0x107, v);
}
uint8_t GusPeek(uint32_t address) {
  GusWrite8(0x44, uint8_t(address >> 16));
  GusSelect(0x43);
  pc::Out16(kG + 0x104, uint16_t(address));
  return pc::In8(kG + 0x107);
}
CardConfig Gus(uint8_t irq, uint8_t midiIrq) {
  CardConfig c = pc::DefaultCard(CardType::Gus);
  c.irq = irq;
  c.midiIrq = midiIrq;
  return c;
}

TEST(Gus, OnBoardMemoryIsReachedThroughTheAddressRegisters) {
  CardMachine m(Gus(11, 11));
  GusWrite8(0x4C, 7);
  struct Case {
    uint32_t address;
    uint8_t value;
  } cases[] = {{0x00000, 0xAA}, {0x00001, 0x55}, {0x12345, 0x77}, {0xFFFFF, 0x99}, {0x02345, 0x11}};
  // All the writes come before the first read. 0x12345 and 0x02345 differ only in the upper bits,
  // so a card that ignored those would return 0x11 for both.
  for (const Case& c : cases) GusPoke(c.address, c.value);
  for (const Case& c : cases) EXPECT_EQ(GusPeek(c.address), c.value) << std::hex << c.address;
  // The low address can also be written a byte at a time.
  GusWrite8(0x44, 1);
  GusSelect(0x43);
  pc::Out8(kG + 0x104, 0x45);
  pc::Out8(kG + 0x105, 0x23);
  EXPECT_EQ(pc::In8(kG + 0x107), 0x77);
  // Data does not follow from one base to another.
  EXPECT_EQ(pc::In8(0x250 + 0x107), 0xFF);
}

TEST(Gus, MidiTransmitInterruptsComeFirstOnIrqThenOnMidiIrqUntilSwitchedOff) {
  CardMachine m(Gus(5, 11));
  pc::Out8(kG + 0x100, 3);
  pc::Delay(2);
  EXPECT_TRUE(lines.empty()) << "held in reset";
  pc::Out8(kG + 0x100, 0x20);
  EXPECT_EQ(pc::In8(kG + 0x6) & 1, 1);
  pc::Delay(1);  // 1 ms: at once, then every 320 us
  // Interrupts at 0, 320, 640 and 960 us make four within the millisecond; the next would come at
  // 1,280.
  EXPECT_EQ(lines, (std::vector<uint8_t>{5, 11, 11, 11}));
  pc::Out8(kG + 0x100, 0);
  pc::Delay(2);
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_EQ(pc::In8(kG + 0x6) & 1, 0);
}

TEST(Gus, ProgrammedLatchesRouteTheBoardAndMidiInterrupts) {
  struct Case {
    uint8_t latch;
    uint8_t board, midi;
  } cases[] = {{0x42, 5, 5}, {0x2A, 5, 11}, {0x0D, 11, 2}, {0x3E, 12, 15}, {0x00, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.latch));
    CardMachine m(Gus(7, 7));
    pc::Gus& gus = *m.machine().Find<pc::Gus>();
    // Bit 6 here points port 0xB at the interrupt latch. The new lines take effect only once bit 3
    // is set, by the 0x0B below.
    pc::Out8(kG + 0x0, 0x43);
    pc::Out8(kG + 0xB, c.latch);
    EXPECT_EQ(gus.BoardLine(), 7) << "not yet enabled";
    pc::Out8(kG + 0x0, 0x0B);
    EXPECT_EQ(gus.BoardLine(), c.board);
    // Where the MIDI interrupt now arrives.
    pc::Out8(kG + 0x100, 0x20);
    pc::Delay(1);
    // Parentheses, not braces: this means four entries of the MIDI line, or none when it is 0.
    // With the latch programmed, the first interrupt comes on the MIDI line too.
    std::vector<uint8_t> expected(c.midi ? 4 : 0, c.midi);
    EXPECT_EQ(lines, expected);
  }
}

TEST(Gus, ABlockEndsInAWaveInterruptHeldUntilTheIrqSourceIsRead) {
  CardMachine m(Gus(11, 11));
  pc::Gus& gus = *m.machine().Find<pc::Gus>();
  gus.BeginPlayback(44100, 2);
  std::vector<int16_t> block(441 * 2, 1000);  // 10 ms
  GusWrite8(0x4C, 3);                         // running, converters on, interrupts off
  int64_t start = pc::Now();
  ASSERT_TRUE(gus.Play(block));
  pc::Delay(15);
  EXPECT_TRUE(interrupts.empty());
  EXPECT_EQ(pc::In8(kG + 0x6) & 0x20, 0x20) << "pending all the same";
  GusWrite8(0x4C, 7);  // interrupts on: the pending wave interrupt comes now
  ASSERT_EQ(interrupts.size(), 1u);
  // Not acknowledged at the card: no second edge for the next block.
  ASSERT_TRUE(gus.Play(block));
  pc::Delay(15);
  EXPECT_EQ(interrupts.size(), 1u);
  // Register 0x8F: voice 0 with its wave bit (7) low, then nothing pending.
  EXPECT_EQ(GusRead8(0x8F), 0x60);
  // One read of the register was enough, although two blocks have ended since the last
  // acknowledgement.
  EXPECT_EQ(GusRead8(0x8F) & 0xC0, 0xC0);
  EXPECT_EQ(pc::In8(kG + 0x6) & 0x60, 0);
  // Acknowledged as a driver does, each block brings its interrupt at its end.
  ack = Ack::GusIrqSource;
  interrupts.clear();
  lines.clear();
  start = pc::Now();
  ASSERT_TRUE(gus.Play(block));
  ASSERT_TRUE(gus.Play(block));
  pc::Delay(25);
  ASSERT_EQ(interrupts.size(), 2u);
  EXPECT_EQ(interrupts[0] - start, 10'000'000);
  // The second block starts where the first ended, not when the handler finished, so its end falls
  // at exactly 20 ms.
  EXPECT_EQ(interrupts[1] - start, 20'000'000);
  EXPECT_EQ(lines, (std::vector<uint8_t>{11, 11}));
}

TEST(Gus, RegisterControls5ClearsPendingInterruptsAndAResetDropsTheBlocks) {
  CardMachine m(Gus(11, 11));
  pc::Gus& gus = *m.machine().Find<pc::Gus>();
  gus.BeginPlayback(44100, 2);
  std::vector<int16_t> block(441 * 2, 0);
  GusWrite8(0x4C, 3);
  ASSERT_TRUE(gus.Play(block));
  pc::Delay(15);
  ASSERT_EQ(pc::In8(kG + 0x6) & 0x20, 0x20);
  // Value 5 turns port 0xB into the one that clears pending interrupts. Writing 0 afterwards gives
  // that port its usual meaning back.
  pc::Out8(kG + 0xF, 5);
  pc::Out8(kG + 0xB, 0);
  pc::Out8(kG + 0xF, 0);
  EXPECT_EQ(pc::In8(kG + 0x6) & 0x20, 0);
  // Turning interrupts on would deliver a wave interrupt still pending, so the empty log at the
  // end also proves the clear worked.
  GusWrite8(0x4C, 7);
  ASSERT_TRUE(gus.Play(block));
  // Clearing bit 0 resets the card while the block is queued. Running again does not bring the
  // block back, so its interrupt does not come.
  GusWrite8(0x4C, 0);
  GusWrite8(0x4C, 7);
  pc::Delay(15);
  EXPECT_TRUE(interrupts.empty());
  EXPECT_EQ(gus.Queued(), 0);
}

// ---- The playback path ----

TEST(Playback, TheHostHearsWhatTheCardsConvertersAndSwitchesLetThrough) {
  std::vector<int16_t> block{0x1234, -0x1234, 0x00FF, -1, 0x7FFF, -0x8000};
  // Only the high byte of each sample survives, which rounds down: -0x1234 is 0xEDCC, becomes
  // 0xED00 and so -0x1300. In the same way -1 becomes -0x100.
  std::vector<int16_t> eightBit{0x1200, -0x1300, 0x0000, -0x100, 0x7F00, -0x8000};
  std::vector<int16_t> silence(block.size(), 0);
  struct Case {
    const char* what;
    CardConfig card;
    // A function, because its port writes must reach the machine built for the case, which does
    // not exist when the table is filled.
    std::function<void()> prepare;
    const std::vector<int16_t>* expected;
  } cases[] = {
      {"SB Pro, speaker on: 8 bits", Pro(),
       [] {
         DspReset();
         DspWrite(0xD1);
       },
       &eightBit},
      {"SB Pro, speaker off after reset", Pro(), [] { DspReset(); }, &silence},
      {"GUS running with line out", Gus(11, 11),
       [] {
         GusWrite8(0x4C, 7);
         pc::Out8(kG, 0x08);
       },
       &block},
      {"GUS, line out off", Gus(11, 11),
       [] {
         GusWrite8(0x4C, 7);
         pc::Out8(kG, 0x0B);
       },
       &silence},
      {"GUS, converters off", Gus(11, 11),
       [] {
         // 5 leaves bit 1, the converters, clear while the card runs with its interrupts on.
         GusWrite8(0x4C, 5);
         pc::Out8(kG, 0x08);
       },
       &silence},
      {"GUS held in reset", Gus(11, 11),
       [] {
         GusWrite8(0x4C, 0);
         pc::Out8(kG, 0x08);
       },
       &silence},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardMachine m(c.card);
    c.prepare();
    pc::SoundCard& card = *pc::InstalledCard();
    card.BeginPlayback(22222, 2);
    ASSERT_TRUE(card.Play(block));
    // No time has passed since Play, so the host gets the block when it is queued. Silenced output
    // still arrives at full length, as zeros.
    ASSERT_EQ(m.host().heard.size(), 1u);
    EXPECT_EQ(m.host().heard[0].samples, *c.expected);
    EXPECT_EQ(m.host().heard[0].channels, 2);
    EXPECT_EQ(m.host().heard[0].rate, 22222);
  }
}

TEST(Playback, BlocksFollowEachOtherWithoutAGapAndEachEndsInAnInterrupt) {
  CardMachine m(Sb(5), Ack::SbReadStatus);
  DspReset();
  DspWrite(0xD1);
  pc::SoundCard& card = *pc::InstalledCard();
  card.BeginPlayback(22222, 1);
  std::vector<int16_t> a(2222, 0x100), b(1111, 0x200);  // 99.99 ms and 49.995 ms
  int64_t start = pc::Now();
  ASSERT_TRUE(card.Play(a));
  ASSERT_TRUE(card.Play(b));
  // The block now playing counts as queued until it ends.
  EXPECT_EQ(card.Queued(), 2);
  pc::Delay(200);
  ASSERT_EQ(interrupts.size(), 2u);
  EXPECT_NEAR(double(interrupts[0] - start), 2222 / 22222.0 * 1e9, 2.0);
  // Measured from the common start: 2222 + 1111 = 3333 samples, about 150 ms. A gap between the
  // blocks would show here, as only 2 ns are allowed for rounding.
  EXPECT_NEAR(double(interrupts[1] - start), 3333 / 22222.0 * 1e9, 2.0);
  EXPECT_EQ(card.Queued(), 0);
  // The host got every sample, in order, however the card cut them up.
  size_t total = 0;
  for (const Heard& h : m.host().heard) total += h.samples.size();
  EXPECT_EQ(total, a.size() + b.size());
  EXPECT_EQ(m.host().heard.back().samples.back(), 0x200);
}

TEST(Playback, RefusesWhatNoCardCouldPlay) {
  // 21 samples cannot be split into whole stereo frames.
  std::vector<int16_t> stereo(20, 0), ragged(21, 0);
  {
    CardMachine sb(Sb());
    pc::InstalledCard()->BeginPlayback(22222, 2);
    EXPECT_FALSE(pc::InstalledCard()->Play(stereo)) << "a Sound Blaster before the Pro is mono";
  }
  {
    CardMachine m(Pro());
    pc::SoundCard& card = *pc::InstalledCard();
    EXPECT_FALSE(card.Play(stereo)) << "before BeginPlayback";
    card.BeginPlayback(100, 2);
    EXPECT_FALSE(card.Play(stereo)) << "a rate out of range";
    card.BeginPlayback(22222, 3);
    EXPECT_FALSE(card.Play(stereo)) << "three channels";
    card.BeginPlayback(22222, 2);
    EXPECT_FALSE(card.Play(ragged));
    EXPECT_FALSE(card.Play({}));
    // The full number still fits, so the refused calls above took no place in the queue.
    for (int i = 0; i < pc::SoundCard::kMaxQueued; ++i) EXPECT_TRUE(card.Play(stereo));
    EXPECT_FALSE(card.Play(stereo)) << "the queue is full";
    // Each block is 10 frames, about 0.45 ms at this rate, so places are free again by then.
    pc::Delay(10);
    EXPECT_TRUE(card.Play(stereo));
    // Counts the accepted blocks only: nothing that was refused reached the host.
    EXPECT_EQ(m.host().heard.size(), size_t(pc::SoundCard::kMaxQueued) + 1);
  }
  {
    CardConfig mute = Sb();
    mute.answers = false;
    CardMachine m(mute);
    pc::SoundCard& card = *pc::InstalledCard();
    card.BeginPlayback(22222, 2);
    EXPECT_FALSE(card.Play(stereo));
    EXPECT_TRUE(m.host().heard.empty());
  }
  {
    CardMachine m(CardConfig{});
    EXPECT_EQ(pc::InstalledCard(), nullptr);
  }
}

}  // namespace
