// Files written for the user on POSIX: links, FIFOs and a file size limit.
#include "host/system/system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "safe_file_cases.h"
#include "testkit/testkit.h"

namespace {

using host::Existing;
using host::FileError;
using host::OutputFile;

// What may already stand under the name, and what each way of creating does with it.
TEST(OutputFile, WhatStandsUnderTheNameIsNeverWrittenThrough) {
  testkit::TempDir dir;
  const std::string target = dir.path() + "/target";
  const std::vector<StandingCase> cases = {
      {"plain file", [](const std::string& p) { Spit(p, "old"); }, nullptr, "", true},
      {"link to a file",
       [&](const std::string& p) { ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0); }, nullptr,
       "a symbolic link", false},
      {"dangling link",
       [&](const std::string& p) { ASSERT_EQ(::symlink((target + "x").c_str(), p.c_str()), 0); },
       nullptr, "a symbolic link", false},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }, nullptr,
       "a FIFO", false},
      {"directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0777), 0); }, nullptr,
       "a directory", false},
  };
  ExpectNeverWrittenThrough(dir.path(), target, cases);
}

// Writes past a file size limit of 100,000 bytes (its signal ignored); exits 3 having
// printed the error, 0 when nothing failed.
[[noreturn]] void WritePastTheLimit(const std::string& path) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{100'000, 100'000};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::string block(70'000, 'x');
  try {
    OutputFile file = OutputFile::Create(path);
    file.Write(block.data(), block.size());
    file.Write(block.data(), block.size());
    file.Close();
  } catch (const FileError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::_Exit(3);
  }
  std::_Exit(0);
}

TEST(OutputFile, AFailedWriteNamesTheFileAndTheReason) {
  testkit::TempDir dir;
  // In a child: the limit is the whole process's.
  EXPECT_EXIT(WritePastTheLimit(dir.path() + "/limited.bin"), ::testing::ExitedWithCode(3),
              "cannot write .*limited.bin: File too large");
}

}  // namespace
