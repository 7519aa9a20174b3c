// The real disk behind DOS on Windows: the names Windows keeps for its devices.
#include <gtest/gtest.h>

#include <filesystem>

#include "pc/dos.h"
#include "testkit/testkit.h"

namespace {

TEST(Dos, ADevicesNameIsInUseAndNeverOpened) {
  testkit::TempDir dir;
  pc::MachineConfig config;
  config.currentDirectory = dir.path();
  testkit::TestMachine tm(config);
  uint16_t handle = 0;
  for (const char* name : {"NUL", "CON", "AUX", "COM1", "nul"}) {
    EXPECT_EQ(pc::CreateNewFile(name, handle), 80) << name;
    EXPECT_EQ(pc::CreateFile(name, handle), 5) << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
