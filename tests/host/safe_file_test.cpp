#include "host/safe_file.h"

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

#include "testkit/testkit.h"

namespace {

using host::Existing;
using host::FileError;
using host::OutputFile;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// What may already stand under the name, and what each way of creating does with it.
TEST(OutputFile, WhatStandsUnderTheNameIsNeverWrittenThrough) {
  testkit::TempDir dir;
  const std::string target = dir.path() + "/target";
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
    const char* kind;  // what NotPlainFile says, "" for a plain file
    bool replaceable;  // Existing::kReplace takes its place
  };
  const Case cases[] = {
      {"plain file", [](const std::string& p) { Spit(p, "old"); }, "", true},
      {"link to a file",
       [&](const std::string& p) { ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0); },
       "a symbolic link", false},
      {"dangling link",
       [&](const std::string& p) { ASSERT_EQ(::symlink((target + "x").c_str(), p.c_str()), 0); },
       "a symbolic link", false},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }, "a FIFO",
       false},
      {"directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0777), 0); },
       "a directory", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (Existing existing : {Existing::kRefuse, Existing::kReplace}) {
      Spit(target, "the user's");
      std::string path = dir.path() + "/f" + std::to_string(n++);
      c.plant(path);
      EXPECT_EQ(host::NotPlainFile(path), c.kind) << c.what;
      bool made = false;
      try {
        OutputFile file = OutputFile::Create(path, existing);
        file.Write("new");
        file.Close();
        made = true;
      } catch (const FileError& e) {
        std::string message = e.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(c.kind), std::string::npos) << message;
      }
      EXPECT_EQ(made, existing == Existing::kReplace && c.replaceable) << c.what;
      if (made) {
        EXPECT_EQ(Slurp(path), "new");
      }
      EXPECT_EQ(Slurp(target), "the user's") << c.what;
    }
  }
}

TEST(OutputFile, WritesAcrossItsBufferAndAtAnOffset) {
  testkit::TempDir dir;
  std::string path = dir.path() + "/out.bin";
  std::string big(200'000, 'x'), expected;
  {
    OutputFile file = OutputFile::Create(path);
    for (int i = 0; i < 1000; ++i) file.Write("0123456789");  // many small writes
    file.Write(big.data(), big.size());                       // one larger than the buffer
    file.Write("end");
    file.WriteAt(2, "AB", 2);  // a header filled in last
    file.Close();
  }
  for (int i = 0; i < 1000; ++i) expected += "0123456789";
  expected += big + "end";
  expected.replace(2, 2, "AB");
  EXPECT_EQ(Slurp(path), expected);
  // A file that exists is never created again by default.
  EXPECT_THROW(OutputFile::Create(path), FileError);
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
