// The player-driver interface with recording drivers in the table: which requests reach a
// driver, with which registers, and the exit hook.
#include "music/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "testkit/testkit.h"

namespace {

using music::DriverRegs;

// One recorded request. The name is copied into a string, so the record does not depend on the
// pointer the driver was handed.
struct Call {
  int driver;  // card kind of the driver called
  uint16_t code, ax, cx, dx;
  std::string name;
  // Taken while the driver runs, so the exit test can tell whether the earlier proc was already
  // back when DrvShutdown arrived.
  pc::ExitProc exitProcAtCall;
};
std::vector<Call> calls;
// What the recorders answer to DrvInit; a test sets it to 0 to make initialisation fail.
uint16_t initAnswer = music::kDriverVersion;
std::vector<std::string> exitOrder;
// Tests that build a machine per case count calls from zero each time, which rests on this reset.
const bool registered = pc::AtPowerOn([] {
  calls.clear();
  exitOrder.clear();
  initAnswer = music::kDriverVersion;
});

// A separate instance per kind gives each table slot its own function address, and Kind records
// which slot was called.
template <int Kind>
uint16_t Recorder(const DriverRegs& r) {
  calls.push_back(
      {Kind, r.bx, r.ax, r.cx, r.dx, r.name ? std::string(r.name) : "", pc::GetExitProc()});
  // Levels 10 to 17 differ per channel, so a swapped or missing channel shows in LevelBuffer.
  if (r.bx == music::DrvReadLevels)
    for (int c = 0; c < 8; ++c) r.levels[c] = uint8_t(10 + c);
  return r.bx == music::DrvInit ? initAnswer : 1;
}

// The table is indexed by card kind; slot 0 stays null because kind 0 means no card.
void UseRecorders() { music::DriverTable = {nullptr, Recorder<1>, Recorder<2>, Recorder<3>}; }

void EarlierExitProc() { exitOrder.push_back("earlier"); }

pc::MachineConfig WithCard(pc::CardType type) {
  pc::MachineConfig config;
  config.card = pc::DefaultCard(type);
  return config;
}

// RequestsCarryTheirArguments indexes the recorded calls by this order, so a request added or
// moved here shifts its expectations.
void RequestEverything() {
  music::MusicDriverLoad(music::MakeShortString("talux.mod"));
  music::MusicDriverSetVolume(63);
  music::MusicDriverPlay(1);
  music::MusicDriverReadLevels();
  music::MusicDriverStop();
}

TEST(DriverInterface, WithoutACardNothingReachesADriver) {
  testkit::TestMachine tm;
  UseRecorders();
  // A non-zero fill proves that the zeros expected below were written during this test.
  music::LevelBuffer.fill(99);
  music::MusicDriverInit(0, 0, 0, 0);
  EXPECT_EQ(music::CardKind, 0);
  EXPECT_EQ(pc::GetExitProc(), nullptr);
  RequestEverything();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(music::LevelBuffer, music::ChannelLevels{});
}

TEST(DriverInterface, KindAboveThreeFailsWithoutDetection) {
  // 4 is the first kind past the table, and 0xFFFF would pass a signed comparison as -1.
  for (uint16_t kind : std::initializer_list<uint16_t>{4, 5, 0xFFFF}) {
    testkit::TestMachine tm(WithCard(pc::CardType::Gus));
    UseRecorders();
    int portAccesses = 0;
    // A GUS is fitted, so treating a bad kind like 0 would find it; a zero count shows that no
    // port was probed.
    tm.machine().portTrace = [&](bool, uint16_t, uint16_t, bool) { ++portAccesses; };
    music::MusicDriverInit(kind, 0x240, 11, 11);
    EXPECT_EQ(music::CardKind, 0) << kind;
    EXPECT_EQ(portAccesses, 0) << kind;
    RequestEverything();
    EXPECT_TRUE(calls.empty()) << kind;
  }
}

TEST(DriverInterface, GivenResourcesReachDrvInitUnchanged) {
  struct Case {
    uint16_t kind, port;
    uint8_t irq, dma;
  } cases[] = {{1, 0x220, 7, 1}, {2, 0x280, 10, 3}, {3, 0x210, 15, 2}, {3, 0xFFFF, 0, 0xFF}};
  for (const Case& c : cases) {
    testkit::TestMachine tm;  // no card: nothing is detected with a kind given
    UseRecorders();
    pc::SetExitProc(EarlierExitProc);
    music::MusicDriverInit(c.kind, c.port, c.irq, c.dma);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].driver, c.kind);
    EXPECT_EQ(calls[0].code, music::DrvInit);
    EXPECT_EQ(calls[0].dx, c.port);
    EXPECT_EQ(calls[0].cx & 0xFF, c.irq);
    EXPECT_EQ(calls[0].cx >> 8, c.dma);
    EXPECT_EQ(music::CardKind, c.kind);
    EXPECT_EQ(music::DriverEntry, music::DriverTable[c.kind]);
    EXPECT_EQ(music::SavedExitProc, &EarlierExitProc);
    EXPECT_EQ(pc::GetExitProc(), &music::ShutdownHook);
  }
}

TEST(DriverInterface, DetectedResourcesReachDrvInit) {
  struct Case {
    pc::CardType type;
    uint16_t kind, port, irq, dma;
  } cases[] = {
      {pc::CardType::SoundBlaster, 1, 0x220, 7, 1},
      {pc::CardType::SoundBlasterPro, 2, 0x220, 5, 1},
      {pc::CardType::Gus, 3, 0x240, 11, 11},  // the GUS's "DMA" is the last line seen
  };
  for (const Case& c : cases) {
    testkit::TestMachine tm(WithCard(c.type));
    UseRecorders();
    // Kind 0 asks for detection, so the port, line and DMA given here must be ignored.
    music::MusicDriverInit(0, 0x999, 99, 99);
    ASSERT_EQ(calls.size(), 1u) << c.kind;
    EXPECT_EQ(calls[0].driver, c.kind);
    EXPECT_EQ(calls[0].dx, c.port);
    // The shift binds before the OR: 11 and 11 give 0x0B0B.
    EXPECT_EQ(calls[0].cx, c.irq | c.dma << 8);
    EXPECT_EQ(music::CardKind, c.kind);
  }
}

TEST(DriverInterface, FailedDrvInitLeavesNoCardAndNoHook) {
  testkit::TestMachine tm;
  UseRecorders();
  // Must follow the construction of the machine, since power-on puts the answer back to
  // kDriverVersion.
  initAnswer = 0;
  music::MusicDriverInit(2, 0x220, 5, 1);
  EXPECT_EQ(music::CardKind, 0);
  EXPECT_EQ(pc::GetExitProc(), nullptr);
  // Drops the DrvInit record, so anything left afterwards came from the requests.
  calls.clear();
  RequestEverything();
  EXPECT_TRUE(calls.empty());
}

TEST(DriverInterface, RequestsCarryTheirArguments) {
  testkit::TestMachine tm;
  UseRecorders();
  music::MusicDriverInit(1, 0x220, 7, 1);
  calls.clear();
  RequestEverything();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].code, music::DrvLoad);
  EXPECT_EQ(calls[0].name, "talux.mod");
  EXPECT_EQ(calls[1].code, music::DrvSetVolume);
  // Only the low byte is compared for the volume, while the play flag below is checked over the
  // whole of AX.
  EXPECT_EQ(calls[1].ax & 0xFF, 63);
  EXPECT_EQ(calls[2].code, music::DrvPlay);
  EXPECT_EQ(calls[2].ax, 1);
  EXPECT_EQ(calls[3].code, music::DrvReadLevels);
  EXPECT_EQ(music::LevelBuffer, (music::ChannelLevels{10, 11, 12, 13, 14, 15, 16, 17}));
  EXPECT_EQ(calls[4].code, music::DrvStop);
}

TEST(DriverInterface, NamePassesTheLowSevenBitsOfItsLength) {
  std::string long127(127, 'x');
  // A different last character exposes a name cut or shifted by one at the longest length.
  long127[126] = 'z';
  struct Case {
    uint8_t length;
    std::string chars, passed;
  } cases[] = {
      {130, "talux.mod", "ta"},  // 130 & 0x7F = 2
      {127, long127, long127},
      {128, "talux.mod", ""},
      {9, "talux.mod", "talux.mod"},
  };
  for (const Case& c : cases) {
    testkit::TestMachine tm;
    UseRecorders();
    music::MusicDriverInit(3, 0x240, 11, 11);
    music::ShortString name{};
    name[0] = c.length;
    std::copy(c.chars.begin(), c.chars.end(), name.begin() + 1);
    // Characters occupy indexes 1 to 127, so index 128 is the first one that no masked length can
    // reach.
    name[128] = 'Q';  // beyond any name: never passed
    music::MusicDriverLoad(name);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].name, c.passed) << int(c.length);
  }
}

TEST(DriverInterface, ShutdownRunsOnceAtExitAfterTheEarlierProcIsBack) {
  for (bool runtimeError : {false, true}) {
    testkit::TestMachine tm;
    UseRecorders();
    int status = tm.Run([runtimeError] {
      pc::SetExitProc(EarlierExitProc);
      music::MusicDriverInit(3, 0x240, 11, 11);
      if (runtimeError) pc::RunError(5);
    });
    EXPECT_EQ(status, runtimeError ? 5 : 0);
    int shutdowns = 0;
    for (const Call& c : calls)
      if (c.code == music::DrvShutdown) {
        ++shutdowns;
        // The hook has to restore the earlier proc before it calls the driver, not after.
        EXPECT_EQ(c.exitProcAtCall, &EarlierExitProc);
      }
    EXPECT_EQ(shutdowns, 1) << runtimeError;
    EXPECT_EQ(exitOrder, std::vector<std::string>{"earlier"});
    EXPECT_EQ(tm.Console().find("Runtime error 5") != std::string::npos, runtimeError);
  }
}

}  // namespace
