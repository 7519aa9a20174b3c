// Music start-up and stop on headless machines: the console lines, the temporary file,
// the key wait, the fade and the end, with each kind of card and without one.
#include "music/music.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "host/core/core.h"
#include "music/driver.h"
#include "music/drivers.h"
#include "music/module.h"
#include "music_fixture.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "testkit/testkit.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector,
// which then fails the caller's comparison.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Requests as they reach the real driver, with the virtual time of each.
struct Request {
  uint16_t code, ax;
  int64_t timeNs;
  uint16_t result = 0;
};
// Shared by Spy and the tests, in order of arrival. Some tests clear it halfway to look at one
// phase alone.
std::vector<Request> requests;
music::DriverEntryPoint realDriver = nullptr;
// The initialiser registers the reset before any test runs. Since the log and the driver pointer
// are cleared at power-on, SpyOn has to come after the machine is built.
const bool registered = pc::AtPowerOn([] {
  requests.clear();
  realDriver = nullptr;
});

// Stands in the driver table, notes the request before passing it on, and adds the answer
// afterwards. The time is therefore that of the call, even if the driver lets the clock run.
uint16_t Spy(const music::DriverRegs& regs) {
  requests.push_back({regs.bx, regs.ax, pc::Now()});
  // An index stays valid if the vector grows while the driver runs; a reference to the entry might
  // not.
  size_t at = requests.size() - 1;
  uint16_t result = realDriver(regs);
  requests[at].result = result;
  return result;
}

// Has to run before StartMusic, or DrvInit would miss the log. A second call while Spy is already
// in the entry would make Spy call itself without end.
void SpyOn(uint16_t kind) {
  realDriver = music::DriverTable[kind];
  music::DriverTable[kind] = Spy;
}

TEST(StartMusic, WithoutACardOneLineNoFileZeroLevels) {
  testkit::TempDir dir;
  testkit::TestMachine tm(Config(pc::CardType::None, dir));
  music::StartMusic();
  EXPECT_EQ(tm.Console(), "No sound card detected.\n");
  EXPECT_FALSE(music::MusicReady);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  pc::Delay(500);
  music::ChannelLevels levels;
  // Filled with a value other than zero, so the comparison shows that ReadChannelLevels really
  // writes zeros.
  levels.fill(7);
  music::ReadChannelLevels(levels);
  EXPECT_EQ(levels, music::ChannelLevels{});
  // With no music there is nothing to fade, so StopMusic must return without using any virtual
  // time.
  int64_t before = pc::Now();
  music::StopMusic();
  EXPECT_EQ(pc::Now(), before);
}

TEST(StartMusic, WithACardTheFileHoldsTheModuleDuringTheRun) {
  for (auto type : {pc::CardType::SoundBlaster, pc::CardType::SoundBlasterPro, pc::CardType::Gus}) {
    testkit::TempDir dir;
    testkit::TestMachine tm(Config(type, dir));
    music::StartMusic();
    EXPECT_EQ(tm.Console(), kFound) << int(type);
    EXPECT_TRUE(music::MusicReady);
    std::vector<uint8_t> file = ReadAll(ModulePath(dir));
    // Asserted before the comparison, because std::equal with three iterators would read past the
    // embedded module if the file were longer.
    ASSERT_EQ(file.size(), 19894u);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), music::EmbeddedModule.begin()));
    // The music plays: some of the four channels' meters move, the other four never.
    bool moved = false;
    // 300 steps of 14 ms cover 4.2 seconds of the song, enough for a note to sound on at least one
    // channel.
    for (int frame = 0; frame < 300; ++frame) {
      pc::Delay(14);
      music::ChannelLevels levels;
      music::ReadChannelLevels(levels);
      for (int c = 0; c < 4; ++c) moved = moved || levels[size_t(c)] != 0;
      for (int c = 4; c < 8; ++c) ASSERT_EQ(levels[size_t(c)], 0);
    }
    EXPECT_TRUE(moved) << int(type);
    music::StopMusic();
    EXPECT_FALSE(Exists(ModulePath(dir)));
    EXPECT_EQ(tm.Console(), kFound);
  }
}

// The ways the file cannot be made; each leaves what was there untouched. A file of the
// name that was there before is the user's, or another copy's that plays in the same
// folder: it is never written or deleted. (A read-only folder is POSIX's alone:
// music_posix_test.cpp.)
enum class Obstacle { SymbolicLink, DanglingLink, Directory, ReadOnlyFile, ExistingFile };

// False when the system lets no test make that obstacle (wine makes no links).
bool Place(Obstacle obstacle, const testkit::TempDir& dir) {
  // Puts the obstacle at the very path StartMusic will try to create. The error code variable
  // keeps a refused link from throwing, so the caller can skip that case.
  std::string path = ModulePath(dir);
  std::error_code linked;
  switch (obstacle) {
    case Obstacle::SymbolicLink:
      std::ofstream(dir.path() + "/target", std::ios::binary) << "keep me";
      fs::create_symlink(dir.path() + "/target", path, linked);
      return !linked;
    case Obstacle::DanglingLink:
      // The target does not exist: a creation that followed the link would make the file
      // "nowhere", which the test looks for afterwards.
      fs::create_symlink(dir.path() + "/nowhere", path, linked);
      return !linked;
    case Obstacle::Directory: fs::create_directory(path); break;
    case Obstacle::ReadOnlyFile:
      std::ofstream(path, std::ios::binary) << "keep me";
      ::chmod(path.c_str(), 0444);
      break;
    case Obstacle::ExistingFile: std::ofstream(path, std::ios::binary) << "keep me"; break;
  }
  return true;
}

TEST(StartMusic, WhenTheFileCannotBeMadeTheBlockShowsAndOneKeyIsTaken) {
  for (auto obstacle : {Obstacle::SymbolicLink, Obstacle::DanglingLink, Obstacle::Directory,
                        Obstacle::ReadOnlyFile, Obstacle::ExistingFile}) {
    testkit::TempDir dir;
    if (!Place(obstacle, dir)) continue;
    // status() follows links, so a dangling link reads as not found both here and after the run.
    auto before = fs::status(ModulePath(dir));
    testkit::TestMachine tm(Config(pc::CardType::SoundBlasterPro, dir));
    // The high byte is the scan code and the low byte the character. With two keys waiting, the
    // test can tell one key taken from a flushed buffer.
    tm.machine().GetKeyboard().Push(0x1E61);  // 'a' and 'b' typed ahead
    tm.machine().GetKeyboard().Push(0x3062);
    SpyOn(2);
    music::StartMusic();
    EXPECT_EQ(tm.Console(), std::string(kFound) + std::string(kErrorBlock)) << int(obstacle);
    EXPECT_FALSE(music::MusicReady);
    EXPECT_EQ(tm.machine().GetKeyboard().Count(), 1);
    EXPECT_EQ(pc::ReadKey(), 'b');
    // Nothing was loaded or played; the driver stays initialised and idle.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, music::DrvInit);
    EXPECT_EQ(music::CardKind, 2);
    music::ChannelLevels levels;
    levels.fill(7);
    music::ReadChannelLevels(levels);
    EXPECT_EQ(levels, music::ChannelLevels{});
    music::StopMusic();
    // StopMusic adds no request: with MusicReady false there is neither a fade nor a DrvStop.
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(fs::status(ModulePath(dir)).type(), before.type()) << int(obstacle);
    if (obstacle == Obstacle::SymbolicLink) {
      EXPECT_TRUE(fs::is_symlink(ModulePath(dir)));
      EXPECT_EQ(ReadAll(dir.path() + "/target"),
                (std::vector<uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    }
    if (obstacle == Obstacle::DanglingLink) {
      EXPECT_FALSE(Exists(dir.path() + "/nowhere"));
    }
    if (obstacle == Obstacle::ReadOnlyFile || obstacle == Obstacle::ExistingFile) {
      EXPECT_EQ(ReadAll(ModulePath(dir)),
                (std::vector<uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    }
  }
}

// A host that keeps its files in memory: the module file is made, loaded and deleted
// there, and a name already taken there is left alone as on the disk.
class MemoryHost : public testkit::CapturingHost {
 public:
  // The machine then reads and writes through this store instead of the folder on the disk.
  pc::Files* HostFiles() override { return &memory; }
  host::MemoryFiles memory;
};

TEST(StartMusic, TheModuleFileLivesInTheHostsFiles) {
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "the name taken" : "the name free");
    testkit::TempDir dir;
    MemoryHost host;
    if (taken) host.memory.files["talux.mod"] = {'k', 'e', 'e', 'p'};
    pc::Machine machine(Config(pc::CardType::Gus, dir), host);
    SpyOn(3);
    music::StartMusic();
    EXPECT_EQ(host.Console(), taken ? std::string(kFound) + std::string(kErrorBlock) : kFound);
    EXPECT_EQ(music::MusicReady, !taken);
    // Asserted before the lookup below, since operator[] would quietly add an empty entry for a
    // missing name.
    ASSERT_EQ(host.memory.files.count("talux.mod"), 1u);
    const std::vector<uint8_t>& file = host.memory.files["talux.mod"];
    if (taken) {
      EXPECT_EQ(file, (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    } else {
      // With both ends given, std::equal compares the lengths as well as the bytes.
      EXPECT_TRUE(std::equal(file.begin(), file.end(), music::EmbeddedModule.begin(),
                             music::EmbeddedModule.end()));
      // The four are init, load, volume and play, so index 1 is the load.
      ASSERT_EQ(requests.size(), 4u);
      EXPECT_EQ(requests[1].code, music::DrvLoad);
      EXPECT_NE(requests[1].result, 0) << "the driver loaded the module from memory";
    }
    music::StopMusic();
    EXPECT_EQ(host.memory.files.count("talux.mod"), taken ? 1u : 0u);
    EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing on the disk";
  }
}

TEST(StartMusic, AnExtendedKeyAtThePromptLeavesItsSecondCode) {
  testkit::TempDir dir;
  std::ofstream(ModulePath(dir), std::ios::binary) << "someone else's";
  testkit::TestMachine tm(Config(pc::CardType::Gus, dir));
  // The low byte is zero, so the key is read in two parts: first 0, then the scan code 0x48. The
  // prompt takes a single read and leaves the second part for the next reader.
  tm.machine().GetKeyboard().Push(0x4800);  // cursor up
  music::StartMusic();
  EXPECT_TRUE(pc::KeyWaiting());
  EXPECT_EQ(pc::ReadKey(), 0x48);
  EXPECT_FALSE(pc::KeyWaiting());
}

TEST(StopMusic, FadesInSixtyFourStepsThenStopsAndDeletes) {
  testkit::TempDir dir;
  testkit::TestMachine tm(Config(pc::CardType::Gus, dir));
  SpyOn(3);
  music::StartMusic();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].code, music::DrvInit);
  EXPECT_EQ(requests[1].code, music::DrvLoad);
  EXPECT_EQ(requests[2].code, music::DrvSetVolume);
  EXPECT_EQ(requests[2].ax, 63);
  EXPECT_EQ(requests[3].code, music::DrvPlay);
  EXPECT_EQ(requests[3].ax, 1);
  pc::Delay(1000);
  // Drops the four start-up requests, so the log holds the fade and the stop alone.
  requests.clear();
  int64_t start = pc::Now();
  music::StopMusic();
  ASSERT_EQ(requests.size(), 65u);
  int64_t previous = start;
  // The volume goes from 63 down to 0, each step after a 20 ms wait. The first request therefore
  // comes 20 ms after the call, the last volume at 1.28 seconds, and DrvStop is the 65th entry.
  for (int step = 0; step < 64; ++step) {
    const Request& r = requests[size_t(step)];
    EXPECT_EQ(r.code, music::DrvSetVolume);
    EXPECT_EQ(r.ax, 63 - step);
    EXPECT_EQ(r.timeNs - previous, 20'000'000) << step;
    previous = r.timeNs;
  }
  EXPECT_EQ(requests[64].code, music::DrvStop);
  EXPECT_FALSE(Exists(ModulePath(dir)));
}

TEST(StopMusic, AFailedDeletionEndsTheProgramWithTheDosError) {
  struct Case {
    const char* what;
    // Runs between start and stop, on the file StartMusic made. A read-only file gives DOS error
    // 5, access denied; a missing one gives 2, file not found.
    void (*spoil)(const std::string& path);
    int status;
  } cases[] = {
      {"made read-only", [](const std::string& p) { ::chmod(p.c_str(), 0444); }, 5},
      {"removed", [](const std::string& p) { fs::remove(p); }, 2},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    testkit::TestMachine tm(Config(pc::CardType::SoundBlasterPro, dir));
    SpyOn(2);
    std::string path = ModulePath(dir);
    // Run turns the program's end into a status, so the test carries on although StopMusic does
    // not return and the line after it is not written.
    int status = tm.Run([&] {
      music::StartMusic();
      pc::Delay(200);
      c.spoil(path);
      music::StopMusic();
      pc::WriteLine("not reached");
    });
    EXPECT_EQ(status, c.status) << c.what;
    std::string console = tm.Console();
    EXPECT_EQ(console.find("not reached"), std::string::npos) << c.what;
    EXPECT_NE(console.find("Runtime error " + std::to_string(c.status)), std::string::npos)
        << c.what;
    // The exit procedures ran: the driver was shut down once.
    int shutdowns = 0;
    // A shutdown sent both by the failing stop and by the exit procedure would count as two.
    for (const Request& r : requests) shutdowns += r.code == music::DrvShutdown;
    EXPECT_EQ(shutdowns, 1) << c.what;
    ::chmod(path.c_str(), 0644);
  }
}

}  // namespace

namespace {

// The whole program around the music: start-up, an empty show, shutdown and exit. This
// host can spoil the temporary file when the display goes back to text mode, just before
// the music stops.
class ShowHost : public testkit::CapturingHost {
 public:
  void OnVideoMode(pc::Machine& machine, uint8_t mode) override {
    CapturingHost::OnVideoMode(machine, mode);
    // Mode 3 is the text mode. The test for an empty function is needed because calling an unset
    // std::function throws, and not every test sets one.
    if (mode == 3 && spoil) spoil();
  }
  std::function<void()> spoil;
};

// Builds the expected ending from the program's own table, each line closed by a newline, so the
// tests follow a change of the text.
std::string EndMessageText() {
  std::string text;
  for (auto line : frame::EndMessage) text += std::string(line) + "\n";
  return text;
}

TEST(MusicInTheProgram, PlaysFromStartUpToShutdownAndCleansUp) {
  testkit::TempDir dir;
  ShowHost host;
  pc::Machine machine(Config(pc::CardType::Gus, dir), host);
  SpyOn(3);
  bool fileDuringShow = false;
  // Used here only to look: the file must still exist when the display returns to text mode, which
  // places its deletion after the show.
  host.spoil = [&] { fileDuringShow = Exists(ModulePath(dir)); };
  EXPECT_EQ(machine.Run(frame::IntroMain), 0);
  EXPECT_EQ(host.Console(), std::string(kFound) + EndMessageText());
  EXPECT_TRUE(fileDuringShow);
  EXPECT_FALSE(Exists(ModulePath(dir)));
  // The fade and stop came before the end message, the driver's shutdown at exit.
  ASSERT_GE(requests.size(), 2u);
  // DrvStop directly before the last request means that nothing else reached the driver between
  // the end of the fade and the exit.
  EXPECT_EQ(requests[requests.size() - 2].code, music::DrvStop);
  EXPECT_EQ(requests.back().code, music::DrvShutdown);
}

TEST(MusicInTheProgram, WithoutTheFileTheShowRunsSilentAfterOneKey) {
  testkit::TempDir dir;
  std::ofstream(ModulePath(dir), std::ios::binary) << "someone else's";
  ShowHost host;
  pc::Machine machine(Config(pc::CardType::SoundBlaster, dir), host);
  SpyOn(1);
  EXPECT_EQ(machine.Run(frame::IntroMain), 0);
  EXPECT_EQ(host.Console(), std::string(kFound) + std::string(kErrorBlock) + EndMessageText());
  std::vector<uint16_t> codes;
  for (const Request& r : requests) codes.push_back(r.code);
  // The full list rules out load, play, fade and stop. The shutdown still comes, because the card
  // was initialised before the file failed.
  EXPECT_EQ(codes, (std::vector<uint16_t>{music::DrvInit, music::DrvShutdown}));
}

TEST(MusicInTheProgram, AFailedDeletionAtShutdownEndsWithTheDosErrorAndNoEndMessage) {
  testkit::TempDir dir;
  ShowHost host;
  pc::Machine machine(Config(pc::CardType::SoundBlasterPro, dir), host);
  SpyOn(2);
  // Takes away the write permission while the song is still playing, so the deletion inside
  // StopMusic is what fails.
  host.spoil = [&] { ::chmod(ModulePath(dir).c_str(), 0444); };
  EXPECT_EQ(machine.Run(frame::IntroMain), 5);
  // The whole console is compared, so an end message printed after the error would fail the test
  // too.
  EXPECT_EQ(host.Console(), std::string(kFound) + "Runtime error 5.\n");
  int shutdowns = 0;
  for (const Request& r : requests) shutdowns += r.code == music::DrvShutdown;
  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(requests.back().code, music::DrvShutdown);
  ::chmod(ModulePath(dir).c_str(), 0644);
}

}  // namespace
