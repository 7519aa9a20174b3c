// The stand-in PC's core: ports, clock, retrace, timer, interrupts, keyboard, DOS, exit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/interrupts.h"
#include "pc/keyboard.h"
#include "pc/ports.h"
#include "pc/random.h"
#include "pc/timer.h"
#include "pc/vga.h"
#include "testkit/testkit.h"

namespace {

std::vector<int> calls;
const bool registered = pc::AtPowerOn([] { calls.clear(); });

// A device's edge on a line: up and down again before the CPU can take it.
void Pulse(uint8_t line) {
  // The old state is put back rather than interrupts simply being switched on, so a handler that
  // is still running with interrupts off can call this without being opened to nesting.
  bool was = pc::Machine::Current().InterruptsEnabled();
  pc::DisableInterrupts();
  pc::RaiseIrq(line);
  pc::LowerIrq(line);
  if (was) pc::EnableInterrupts();
}

}  // namespace

TEST(Ports, UnclaimedPortsReadFFAndEachAccessCostsABusCycle) {
  testkit::TestMachine tm;
  int64_t start = pc::Now();
  EXPECT_EQ(pc::In8(0x300), 0xFF);
  EXPECT_EQ(pc::In16(0x300), 0xFFFF);
  pc::Out8(0x300, 1);
  // The 16-bit read counts as one access, so three calls cost three units and not four.
  EXPECT_EQ(pc::Now() - start, 3 * pc::kProfile.portAccessNs);
}

TEST(Clock, RetracesComeAt70HzAndTheTimerAt18Hz) {
  testkit::TestMachine tm;
  tm.Run([] {
    pc::SetVideoMode(0x13);
    pc::Delay(10'000);
  });
  // 10 s at 25.175 MHz / (800 x 449) and at 1,193,182 / 65,536 Hz.
  EXPECT_EQ(tm.host().framesShown, 700u);
  // The rates are about 70.086 and 18.2065 Hz, so ten seconds hold 700.86 retraces and 182.07
  // ticks; the unfinished ones are not counted.
  EXPECT_EQ(pc::BiosTickCount(), 182u);
  // Frame k is handed over at the start of retrace k.
  ASSERT_GE(tm.host().frames.size(), 2u);
  // 359,200 pixels at 25.175 MHz last 14,368,000,000 / 1007 ns, about 14.268 ms. Multiplying by
  // the frame number before dividing keeps the truncation from adding up.
  EXPECT_EQ(tm.host().frames[0].timeNs, 14'368'000'000 / 1007);
  EXPECT_EQ(tm.host().frames[1].timeNs, 2 * 14'368'000'000 / 1007);
}

TEST(Clock, RetraceBitIsSetOnlyDuringTheRetrace) {
  testkit::TestMachine tm;
  while (!(pc::In8(0x3DA) & 8)) pc::Idle();
  // The loop above ends on the first poll that sees the bit, so both ends of the measured span may
  // lag the real edge by about a poll. The 2 us tolerance allows for that.
  int64_t start = pc::Now();
  while (pc::In8(0x3DA) & 8) pc::Idle();
  EXPECT_NEAR(double(pc::Now() - start), double(pc::kRetraceLengthNs), 2000.0);
}

TEST(Vga, DacIndexAutoIncrementsAfterThreeComponents) {
  testkit::TestMachine tm;
  pc::Out8(0x3C8, 250);
  // Nine bytes fill three entries: 250 gets 1 to 3, 251 gets 4 to 6 and 252 gets 7 to 9. Reading
  // from 251 therefore starts at 4, and the index ends on 253.
  for (int i = 0; i < 9; ++i) pc::Out8(0x3C9, uint8_t(i + 1));
  pc::Out8(0x3C7, 251);
  std::vector<int> read;
  for (int i = 0; i < 6; ++i) read.push_back(pc::In8(0x3C9));
  EXPECT_EQ(read, (std::vector<int>{4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(pc::In8(0x3C8), 253);
}

TEST(Vga, ModeSetClearsTheScreenAndLoadsTheDefaultColours) {
  testkit::TestMachine tm;
  pc::SetVideoMode(0x13);
  pc::DisplayMemory()[100] = 7;
  pc::Out8(0x3C8, 1);
  for (int i = 0; i < 3; ++i) pc::Out8(0x3C9, 0);
  pc::SetVideoMode(0x13);
  EXPECT_EQ(pc::DisplayMemory()[100], 0);
  pc::Out8(0x3C7, 1);
  // The palette holds three bytes a colour, so index 3 is the first component of colour 1 and 3 *
  // 15 that of colour 15. Components have six bits, with 63 as full brightness.
  EXPECT_EQ(pc::In8(0x3C9), pc::DefaultVgaPalette()[3]);
  EXPECT_EQ(pc::DefaultVgaPalette()[3 * 15], 63);  // white
}

TEST(Interrupts, DeliveredOnlyWhenEnabledAndUnmasked) {
  testkit::TestMachine tm;
  pc::SetVector(pc::VectorOfLine(5), [] {
    calls.push_back(5);
    pc::Out8(0x20, 0x20);
  });
  pc::SetVector(pc::VectorOfLine(10), [] {
    calls.push_back(10);
    // A secondary line is in service on both controllers, so each needs its own end of interrupt.
    pc::Out8(0xA0, 0x20);
    pc::Out8(0x20, 0x20);
  });
  pc::Out8(0x21, uint8_t(pc::In8(0x21) & ~0x20));  // open line 5
  // The edge comes and goes while interrupts are off. The controller has to remember it, because
  // the line is already low when EnableInterrupts delivers it.
  pc::DisableInterrupts();
  pc::RaiseIrq(5);
  pc::LowerIrq(5);
  pc::Delay(1);
  EXPECT_TRUE(calls.empty());
  pc::EnableInterrupts();
  EXPECT_EQ(calls, (std::vector<int>{5}));
  // Line 10 is masked on the secondary controller until opened.
  pc::RaiseIrq(10);
  pc::LowerIrq(10);
  EXPECT_EQ(calls.size(), 1u);
  pc::Out8(0xA1, uint8_t(pc::In8(0xA1) & ~0x04));
  pc::Delay(1);
  EXPECT_EQ(calls, (std::vector<int>{5, 10}));
}

TEST(Interrupts, AHigherLineInterruptsALowerOneButNotTheReverse) {
  testkit::TestMachine tm;
  pc::Out8(0x21, 0xB8 & ~0x28);  // open lines 3 and 5 too
  pc::SetVector(pc::VectorOfLine(5), [] {
    bool first = calls.empty();
    calls.push_back(5);
    pc::EnableInterrupts();
    if (first) Pulse(3);  // higher priority: nests at once
    calls.push_back(-5);
    pc::Out8(0x20, 0x20);
  });
  pc::SetVector(pc::VectorOfLine(3), [] {
    calls.push_back(3);
    Pulse(5);  // lower priority: waits until 3 and the running 5 have ended
    pc::EnableInterrupts();
    pc::Delay(1);
    calls.push_back(-3);
    pc::Out8(0x20, 0x20);
  });
  Pulse(5);
  pc::Delay(1);
  // The first 5 is interrupted by 3, which requests 5 again and still finishes first. The outer 5
  // then records -5, and its end of interrupt lets the second 5 through.
  EXPECT_EQ(calls, (std::vector<int>{5, 3, -3, -5, 5, -5}));
}

TEST(Keyboard, ExtendedKeysAreReadAsTwoCodesAndTheSecondCountsAsWaiting) {
  testkit::TestMachine tm;
  auto& kb = tm.machine().GetKeyboard();
  // The high byte is the scan code and the low byte the character. A zero character makes ReadKey
  // return 0 first and the scan code on the next call.
  kb.Push(0x3B00);  // F1
  kb.Push(0x1E61);  // a
  EXPECT_TRUE(pc::KeyWaiting());
  EXPECT_EQ(pc::ReadKey(), 0);
  EXPECT_TRUE(pc::KeyWaiting());
  EXPECT_EQ(pc::ReadKey(), 0x3B);
  EXPECT_EQ(pc::ReadKey(), 'a');
  EXPECT_FALSE(pc::KeyWaiting());
  // An empty buffer asks the host, which answers with a plain key when headless.
  EXPECT_EQ(pc::ReadKey(), 'a');
  // Keys pushed into a full buffer are dropped, so the count stops at the capacity.
  for (int i = 0; i < 20; ++i) kb.Push(0x1E61);
  EXPECT_EQ(kb.Count(), pc::Keyboard::kCapacity);
}

TEST(Dos, ClockPacksIntoTheGeneratorSeed) {
  pc::MachineConfig config;
  // Hundredths of a second since midnight for 13:14:15.16. The one-second delay below turns the 15
  // into 16.
  config.powerOnHundredths = ((13 * 60 + 14) * 60 + 15) * 100 + 16;
  testkit::TestMachine tm(config);
  pc::Delay(1000);
  pc::DosTime t = pc::GetTime();
  EXPECT_EQ(t.hour, 13);
  EXPECT_EQ(t.minute, 14);
  EXPECT_EQ(t.second, 16);
  EXPECT_EQ(t.hundredths, 16);
  pc::Randomize();
  // One byte each for hour, minute, second and hundredths: 13, 14, 16, 16 are 0D, 0E, 10, 10 in
  // hex.
  EXPECT_EQ(pc::RandSeed, 0x0D0E1010u);
  // R(n) stays below n and follows the linear congruence.
  uint32_t seed = pc::RandSeed;
  for (int i = 0; i < 100; ++i) {
    uint16_t r = pc::Random(10);
    seed = seed * 134775813u + 1;
    // The result is the high half of a 64-bit product. As the seed is below 2^32, the high half of
    // seed * 10 is at most 9.
    EXPECT_EQ(r, uint16_t((uint64_t(seed) * 10) >> 32));
    EXPECT_LT(r, 10);
  }
}

TEST(Dos, FilesAreMadeWrittenAndDeletedWithDosErrors) {
  testkit::TempDir dir;
  pc::MachineConfig config;
  config.currentDirectory = dir.path();
  testkit::TestMachine tm(config);
  uint16_t handle = 0;
  ASSERT_EQ(pc::CreateFile("a.bin", handle), 0);
  uint32_t written = 0;
  EXPECT_EQ(pc::WriteFile(handle, "hello", 5, written), 0);
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(pc::CloseFile(handle), 0);
  // The first close gave the handle up, so a second one reports error 6, invalid handle.
  EXPECT_EQ(pc::CloseFile(handle), 6);
  EXPECT_EQ(std::filesystem::file_size(dir.path() + "/a.bin"), 5u);
  // Creating again truncates.
  ASSERT_EQ(pc::CreateFile("a.bin", handle), 0);
  pc::CloseFile(handle);
  EXPECT_EQ(std::filesystem::file_size(dir.path() + "/a.bin"), 0u);
  EXPECT_EQ(pc::CreateFile("nodir/a.bin", handle), 3);
  ::chmod((dir.path() + "/a.bin").c_str(), 0444);
  // POSIX lets a read-only file be unlinked if its directory is writable, so DeleteFile has to
  // make this refusal itself.
  EXPECT_EQ(pc::DeleteFile("a.bin"), 5);  // read-only
  ::chmod((dir.path() + "/a.bin").c_str(), 0644);
  EXPECT_EQ(pc::DeleteFile("a.bin"), 0);
  EXPECT_EQ(pc::DeleteFile("a.bin"), 2);
}

TEST(Dos, ANewFileNeverTakesANameInUse) {
  testkit::TempDir dir;
  pc::MachineConfig config;
  config.currentDirectory = dir.path();
  testkit::TestMachine tm(config);
  const std::string path = dir.path() + "/a.bin";
  std::ofstream(path, std::ios::binary) << "mine";
  uint16_t handle = 0;
  EXPECT_EQ(pc::CreateNewFile("a.bin", handle), 80);
  EXPECT_EQ(std::filesystem::file_size(path), 4u);
  // A dangling link, where the system lets a test make one (wine does not).
  std::error_code linked;
  std::filesystem::create_symlink(dir.path() + "/nowhere", dir.path() + "/link", linked);
  if (!linked) {
    EXPECT_EQ(pc::CreateNewFile("link", handle), 80);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/nowhere"));
  }
  // A free name is made, and is then in use itself.
  ASSERT_EQ(pc::CreateNewFile("b.bin", handle), 0);
  uint32_t written = 0;
  EXPECT_EQ(pc::WriteFile(handle, "hello", 5, written), 0);
  EXPECT_EQ(pc::CloseFile(handle), 0);
  EXPECT_EQ(pc::CreateNewFile("b.bin", handle), 80);
  EXPECT_EQ(std::filesystem::file_size(dir.path() + "/b.bin"), 5u);
}

TEST(ExitSequence, RunsTheProceduresLastInstalledFirstAndEachMayRestoreItsPredecessor) {
  testkit::TestMachine tm;
  static pc::ExitProc saved = nullptr;
  int status = tm.Run([] {
    pc::SetExitProc([] { calls.push_back(1); });
    saved = pc::GetExitProc();
    pc::SetExitProc([] {
      calls.push_back(2);
      pc::SetExitProc(saved);  // hand on to the one before
    });
    pc::Halt(0);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(calls, (std::vector<int>{2, 1}));
  EXPECT_EQ(tm.Console(), "");
}

TEST(ExitSequence, ARuntimeErrorStillRunsTheProceduresAndEndsWithItsNumber) {
  testkit::TestMachine tm;
  int status = tm.Run([] {
    pc::SetExitProc([] {
      // The list ends up with one entry, so a procedure is uninstalled before it is called;
      // otherwise this Halt would run it again.
      calls.push_back(pc::InOutRes());
      pc::Halt(7);  // a procedure may change the status; the sequence goes on
    });
    pc::InOutRes() = 101;
    pc::RunError(2);
  });
  EXPECT_EQ(calls, (std::vector<int>{0}));  // pending I/O error cleared before the call
  EXPECT_EQ(status, 7);
  // The message is written after the procedures have run, so it carries the final 7 and not the
  // original 2.
  EXPECT_EQ(tm.Console(), "Runtime error 7.\n");
}

TEST(ExitSequence, TheEndOfTheMainProgramIsStatusZeroAndVectorsGoBack) {
  testkit::TestMachine tm;
  pc::Isr before = pc::GetVector(0x24);
  int status = tm.Run([] {
    pc::SetVector(0x24, [] {});
    pc::SetVector(0x0B, [] {});  // not the runtime's: stays
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pc::GetVector(0x24), before);
  EXPECT_NE(pc::GetVector(0x0B), nullptr);
}
