#include "host/capture/capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// In a directory of its own: screenshots go to the current one.
struct InTempDir {
  // Declared first, so it is destroyed last: the destructor's body has already left the directory
  // by the time TempDir's own cleanup runs.
  testkit::TempDir dir;
  std::filesystem::path before = std::filesystem::current_path();
  InTempDir() { std::filesystem::current_path(dir.path()); }
  ~InTempDir() { std::filesystem::current_path(before); }
};

TEST(Screenshot, ANameInUseIsNeverOverwrittenNorALinkFollowed) {
  InTempDir here;
  std::vector<uint8_t> pixels(pc::kFrameBytes, 7), dac(768, 63);
  EXPECT_EQ(host::SaveScreenshot(42, pixels.data(), dac.data()),
            "talux: screenshot talux-000042.png and talux-000042-4x3.png");
  std::string first = Read("talux-000042.png"), wide = Read("talux-000042-4x3.png");
  EXPECT_EQ(first.substr(1, 3), "PNG");
  EXPECT_EQ(wide.substr(1, 3), "PNG");
  // Again at the same frame, and with a link planted on the next names where the system
  // lets a test make one (wine does not).
  EXPECT_EQ(host::SaveScreenshot(42, pixels.data(), dac.data()),
            "talux: screenshot talux-000042-2.png and talux-000042-2-4x3.png");
  std::error_code linked;
  std::filesystem::create_symlink("elsewhere", "talux-000042-3-4x3.png", linked);
  bool link = !linked && std::filesystem::is_symlink("talux-000042-3-4x3.png");
  EXPECT_EQ(host::SaveScreenshot(42, pixels.data(), dac.data()),
            link ? "talux: screenshot talux-000042-4.png and talux-000042-4-4x3.png"
                 : "talux: screenshot talux-000042-3.png and talux-000042-3-4x3.png");
  EXPECT_EQ(Read("talux-000042.png"), first);
  EXPECT_EQ(Read("talux-000042-4x3.png"), wide);
  EXPECT_FALSE(std::filesystem::exists("elsewhere"));
  if (link) {
    EXPECT_FALSE(std::filesystem::exists("talux-000042-3.png"));
  }
}

TEST(Screenshot, ANameTakenByADirectoryIsPassedAndAGoneDirectoryIsSaid) {
  InTempDir here;
  std::vector<uint8_t> pixels(pc::kFrameBytes, 1), dac(768, 0);
  std::filesystem::create_directory("talux-000005.png");
  EXPECT_EQ(host::SaveScreenshot(5, pixels.data(), dac.data()),
            "talux: screenshot talux-000005-2.png and talux-000005-2-4x3.png");
  // The current directory removed under the window: one line saying why, nothing made.
  // Windows keeps a current directory from being removed.
  std::string gone = here.dir.path() + "/gone";
  std::filesystem::create_directory(gone);
  std::filesystem::current_path(gone);
  std::error_code removed;
  std::filesystem::remove(gone, removed);
  std::string line = host::SaveScreenshot(6, pixels.data(), dac.data());
  if (!removed) {
    EXPECT_EQ(line.rfind("talux: screenshot: cannot create talux-000006.png: ", 0), 0u) << line;
  } else {
    EXPECT_EQ(line, "talux: screenshot talux-000006.png and talux-000006-4x3.png");
  }
}

}  // namespace
