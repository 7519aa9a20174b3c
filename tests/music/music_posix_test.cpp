// The music's temporary file where only POSIX can stop it: a folder without its write bit,
// and a file size limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>

#include "music/music.h"
#include "music_fixture.h"
#include "pc/keyboard.h"
#include "testkit/testkit.h"

namespace {

// A folder without its write bit is a read-only drive, also to root.
TEST(StartMusic, AReadOnlyFolderShowsTheBlockAndOneKeyIsTaken) {
  testkit::TempDir dir;
  ::chmod(dir.path().c_str(), 0555);
  testkit::TestMachine tm(Config(pc::CardType::SoundBlasterPro, dir));
  tm.machine().GetKeyboard().Push(0x1E61);  // 'a' and 'b' typed ahead
  tm.machine().GetKeyboard().Push(0x3062);
  music::StartMusic();
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(tm.Console(), std::string(kFound) + std::string(kErrorBlock));
  EXPECT_FALSE(music::MusicReady);
  EXPECT_EQ(tm.machine().GetKeyboard().Count(), 1);
  EXPECT_FALSE(Exists(ModulePath(dir)));
  music::StopMusic();
}

TEST(StartMusic, AWriteCutShortCountsAsAFailedCreation) {
  testkit::TempDir dir;
  testkit::TestMachine tm(Config(pc::CardType::SoundBlaster, dir));
  // Files may grow to 10,000 bytes only: the write stops short with an error.
  struct rlimit saved;
  ::getrlimit(RLIMIT_FSIZE, &saved);
  auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 10000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  music::StartMusic();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(tm.Console(), std::string(kFound) + std::string(kErrorBlock));
  EXPECT_FALSE(music::MusicReady);
  EXPECT_FALSE(Exists(ModulePath(dir)));
}

}  // namespace
