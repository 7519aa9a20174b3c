// The 8259 pair (priority, cascade, EOI, masks, initialisation) and channel 0 of the timer
// (rates, one-shot mode, reloads, count latch).
#include <gtest/gtest.h>

#include <vector>

#include "pc/clock.h"
#include "pc/interrupts.h"
#include "pc/ports.h"
#include "pc/timer.h"
#include "testkit/testkit.h"

namespace {

// Programs the interrupt controllers and the timer through their ports and checks which handlers
// run, in what order and when. Handlers write to two shared lists, one of line numbers and one of
// times, and a power-on callback empties both. Most controller tests hook vectors, open masks,
// pulse lines and then compare the list or the in-service registers. Timer tests hook vector 8 and
// program a divisor before they measure the ticks.
std::vector<int> taken;
std::vector<int64_t> times;
const bool registered = pc::AtPowerOn([] {
  taken.clear();
  times.clear();
});

// A handler that notes its line and acknowledges as a driver does.
template <uint8_t Line>
void Note() {
  // An Isr takes no argument, so the line number is built into each instance through the template.
  // Lines from 8 up need an end of interrupt on both controllers, the others on the primary alone.
  taken.push_back(Line);
  if (Line >= 8) pc::Out8(0xA0, 0x20);
  pc::Out8(0x20, 0x20);
}
template <uint8_t... L>
constexpr std::array<pc::Isr, 16> MakeNotes(std::integer_sequence<uint8_t, L...>) {
  return {&Note<L>...};
}
constexpr std::array<pc::Isr, 16> kNotes = MakeNotes(std::make_integer_sequence<uint8_t, 16>{});

void HookAll() {
  for (uint8_t line = 0; line < 16; ++line) pc::SetVector(pc::VectorOfLine(line), kNotes[line]);
}

void Pulse(uint8_t line) {
  // With interrupts on and the line open, the handler has already run when Pulse returns.
  // Otherwise the edge stays pending.
  pc::RaiseIrq(line);
  pc::LowerIrq(line);
}

uint8_t ReadIsr(uint16_t port) {
  // 0x0B makes the next reads return the lines in service. 0x0A afterwards switches back to the
  // pending requests, which other tests expect at the same port.
  pc::Out8(port, 0x0B);
  uint8_t v = pc::In8(port);
  pc::Out8(port, 0x0A);
  return v;
}

TEST(Pic, PendingLinesAreTakenInPriorityOrderWithTheSecondaryInPlaceOfLine2) {
  struct Case {
    std::vector<uint8_t> raised;
    std::vector<int> order;
  } cases[] = {
      {{5, 3}, {3, 5}},
      {{3, 10}, {10, 3}},
      {{12, 9}, {9, 12}},
      {{7, 15, 1, 8, 3, 0}, {0, 1, 8, 15, 3, 7}},
  };
  for (const Case& c : cases) {
    testkit::TestMachine tm;
    HookAll();
    pc::Out8(0x21, 0x00);
    pc::Out8(0xA1, 0x00);
    // With interrupts off, the whole set is pending before the first one is chosen, so the order
    // comes from priority and not from the order of raising.
    pc::DisableInterrupts();
    for (uint8_t line : c.raised) Pulse(line);
    pc::Delay(1);
    EXPECT_TRUE(taken.empty());
    pc::EnableInterrupts();
    EXPECT_EQ(taken, c.order);
  }
}

TEST(Pic, ASecondaryLineInServiceHoldsBackPrimaryLines3To7UntilThePrimaryEoi) {
  testkit::TestMachine tm;
  HookAll();
  pc::Out8(0x21, 0x00);
  pc::Out8(0xA1, 0x00);
  pc::SetVector(pc::VectorOfLine(10), [] {
    taken.push_back(10);
    pc::Out8(0xA0, 0x20);  // the secondary only, for now
    pc::EnableInterrupts();
    Pulse(5);  // waits: the primary still has line 2 in service
    Pulse(1);  // higher than the cascade: comes at once
    pc::Delay(1);
    taken.push_back(-10);
    pc::Out8(0x20, 0x20);
  });
  Pulse(10);
  pc::Delay(1);
  EXPECT_EQ(taken, (std::vector<int>{10, 1, -10, 5}));
  EXPECT_EQ(ReadIsr(0x20), 0);
  EXPECT_EQ(ReadIsr(0xA0), 0);
}

TEST(Pic, ARequestWaitsWhileMaskedAndIsTakenOnceWhenOpened) {
  testkit::TestMachine tm;
  HookAll();
  pc::Out8(0x21, 0xFF);
  Pulse(4);
  Pulse(4);  // a second edge on a line already requesting adds nothing
  pc::Delay(1);
  EXPECT_TRUE(taken.empty());
  EXPECT_EQ(pc::In8(0x20) & 0x10, 0x10);  // IRR shows it
  pc::Out8(0x21, 0xEF);
  EXPECT_EQ(taken, (std::vector<int>{4}));
  // Closing the cascade line closes every secondary line.
  pc::Out8(0xA1, 0x00);
  pc::Out8(0x21, 0xFF & ~0x10);
  Pulse(11);
  pc::Delay(1);
  EXPECT_EQ(taken.size(), 1u);
  pc::Out8(0x21, 0xEB);
  EXPECT_EQ(taken, (std::vector<int>{4, 11}));
}

TEST(Pic, SpecificEoiEndsTheNamedLineAndNonSpecificTheHighest) {
  testkit::TestMachine tm;
  pc::Out8(0x21, 0x00);
  pc::SetVector(pc::VectorOfLine(3), [] {
    pc::EnableInterrupts();
    Pulse(1);  // nests and returns without its EOI
  });
  pc::SetVector(pc::VectorOfLine(1), [] {});
  Pulse(3);
  EXPECT_EQ(ReadIsr(0x20), 0x0A);
  pc::Out8(0x20, 0x63);  // specific EOI of line 3
  EXPECT_EQ(ReadIsr(0x20), 0x02);
  pc::Out8(0x20, 0x20);
  EXPECT_EQ(ReadIsr(0x20), 0x00);
}

TEST(Pic, ReinitialisationMovesTheVectorsAndCanEndInterruptsByItself) {
  testkit::TestMachine tm;
  static int calls = 0;
  // A static keeps its value if the test is repeated in the same process, so it starts from zero
  // here.
  calls = 0;
  pc::SetVector(0x51, [] { ++calls; });  // no EOI: automatic
  for (uint8_t icw : std::initializer_list<uint8_t>{0x11, 0x50, 0x04, 0x03})
    pc::Out8(icw == 0x11 ? 0x20 : 0x21, icw);
  EXPECT_EQ(pc::In8(0x21), 0x00);  // ICW1 cleared the mask
  Pulse(1);
  Pulse(1);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ReadIsr(0x20), 0);
}

TEST(Pic, TheBusLine2ArrivesOnLine9AndTheBiosPassesItToTheLine2Vector) {
  testkit::TestMachine tm;
  pc::SetVector(pc::VectorOfLine(2), kNotes[2]);
  pc::Out8(0xA1, 0xFD);  // line 9 open, as the BIOS leaves it
  Pulse(2);
  EXPECT_EQ(taken, (std::vector<int>{2}));
  EXPECT_EQ(ReadIsr(0x20), 0);
  EXPECT_EQ(ReadIsr(0xA0), 0);
}

void CountTick() {
  times.push_back(pc::Now());
  pc::Out8(0x20, 0x20);
}

// The access is low byte then high byte. A divisor of 65,536 is written as two zero bytes.
void ProgramTimer(uint8_t control, uint32_t divisor) {
  pc::Out8(0x43, control);
  pc::Out8(0x40, uint8_t(divisor));
  pc::Out8(0x40, uint8_t(divisor >> 8));
}

TEST(Timer, InterruptsAtItsInputClockOverTheDivisor) {
  struct Case {
    uint32_t written;
    int64_t spanNs;
    double expectedRate;  // interrupts a second
  } cases[] = {
      {0, 10'000'000'000, 18.2065},  // 0 counts 65,536
      {65535, 10'000'000'000, 18.2068}, {11931, 1'000'000'000, 100.007},
      {1193, 1'000'000'000, 1000.15},   {2, 10'000'000, 596591.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    testkit::TestMachine tm;
    pc::SetVector(8, &CountTick);
    ProgramTimer(0x36, c.written);
    EXPECT_EQ(tm.machine().GetTimer().Divisor(), c.written == 0 ? 65536u : c.written);
    // Drops ticks from before the measured span.
    times.clear();
    pc::Delay(uint16_t(c.spanNs / 1'000'000));
    double expected = c.expectedRate * double(c.spanNs) * 1e-9;
    // One tick of slack covers where the span falls within a period; the small relative part
    // covers the rounded rates in the table.
    EXPECT_NEAR(double(times.size()), expected, 1.0 + expected * 1e-5);
  }
}

TEST(Timer, AControlByteStopsTheCountUntilTheDivisorIsWritten) {
  testkit::TestMachine tm;
  pc::SetVector(8, &CountTick);
  pc::Out8(0x43, 0x36);
  pc::Delay(200);
  EXPECT_TRUE(times.empty());
  // 0x9B and then 0x2E make 0x2E9B = 11,931, about 10 ms. Counting starts with the second byte, so
  // 25 ms hold two ticks.
  pc::Out8(0x40, 0x9B);
  pc::Delay(50);
  EXPECT_TRUE(times.empty()) << "half a divisor starts nothing";
  int64_t loaded = pc::Now();
  pc::Out8(0x40, 0x2E);
  pc::Delay(25);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_NEAR(double(times[0] - loaded), 10'000'000.0, 2000.0);
}

TEST(Timer, ModeZeroInterruptsOnceAtTheEndOfTheCount) {
  testkit::TestMachine tm;
  pc::SetVector(8, &CountTick);
  int64_t start = pc::Now();
  ProgramTimer(0x30, 1193);
  pc::Delay(100);
  ASSERT_EQ(times.size(), 1u);
  // 1,193 counts last 0.99985 ms. The tolerance leaves room for the three port writes made after
  // the start was noted.
  EXPECT_NEAR(double(times[0] - start), 1'000'000.0, 4000.0);
}

TEST(Timer, ANewCountWhileRunningTakesOverAtTheEndOfThePeriod) {
  testkit::TestMachine tm;
  pc::SetVector(8, &CountTick);
  ProgramTimer(0x36, 11931);  // 10 ms
  int64_t start = pc::Now();
  pc::Delay(5);
  pc::Out8(0x40, uint8_t(1193 & 0xFF));  // 1 ms, without a control byte
  pc::Out8(0x40, uint8_t(1193 >> 8));
  // Ticks fall at about 10, 11, 12 and 13 ms. The total of 13 ms is just enough for the fourth,
  // which the last check needs.
  pc::Delay(8);
  ASSERT_GE(times.size(), 4u);
  EXPECT_NEAR(double(times[0] - start), 10'000'000.0, 4000.0);
  EXPECT_NEAR(double(times[1] - times[0]), 1'000'000.0, 2000.0);
  EXPECT_NEAR(double(times[3] - times[2]), 1'000'000.0, 2000.0);
}

TEST(Timer, TheCountIsReadLowThenHighAndALatchHoldsItsMoment) {
  testkit::TestMachine tm;
  ProgramTimer(0x36, 11931);
  pc::Delay(5);
  pc::Out8(0x43, 0x00);  // latch
  pc::Delay(2);
  uint16_t latched = uint16_t(pc::In8(0x40) | pc::In8(0x40) << 8);
  // The counter runs down, so 5 ms into a 10 ms period about 5,966 remain, although 2 ms more have
  // passed since the latch.
  EXPECT_NEAR(latched, 11931 / 2.0, 8);  // 5 ms into 10
  uint16_t live = uint16_t(pc::In8(0x40) | pc::In8(0x40) << 8);
  EXPECT_NEAR(live, 11931 * 3 / 10.0, 8);  // the latch is spent: 7 ms in
}

}  // namespace
