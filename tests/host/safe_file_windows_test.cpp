// Files written for the user on Windows: reparse points and devices under the name.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "host/system/system.h"
#include "safe_file_cases.h"
#include "testkit/testkit.h"

namespace {

using host::Existing;
using host::FileError;
using host::OutputFile;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A symbolic link, the reparse point a user may make (wine makes none: false then).
bool MakeLink(const std::string& path, const std::string& target) {
  const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!::CreateSymbolicLinkW(Wide(path).c_str(), Wide(target).c_str(), unprivileged)) return false;
  DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// What may already stand under the name, and what each way of creating does with it.
TEST(OutputFile, WhatStandsUnderTheNameIsNeverWrittenThrough) {
  testkit::TempDir dir;
  const std::string target = dir.path() + "\\target";
  const std::vector<StandingCase> cases = {
      {"plain file", [](const std::string& p) { Spit(p, "old"); }, nullptr, "", true},
      {"directory",
       [](const std::string& p) { ASSERT_TRUE(::CreateDirectoryW(Wide(p).c_str(), nullptr)); },
       nullptr, "a directory", false},
      // Windows' device names stand in every folder, with any extension.
      {"the NUL device", nullptr, "NUL", "a device", false},
      {"the console", nullptr, "CON", "a device", false},
      {"NUL with an extension", nullptr, "nul.txt", "a device", false},
  };
  ExpectNeverWrittenThrough(dir.path(), target, cases);
}

TEST(OutputFile, AReparsePointIsNeverWrittenThrough) {
  testkit::TempDir dir;
  const std::string target = dir.path() + "\\target", path = dir.path() + "\\link";
  Spit(target, "the user's");
  if (!MakeLink(path, target)) GTEST_SKIP() << "this system makes no symbolic links";
  EXPECT_EQ(host::NotPlainFile(path), "a symbolic link");
  for (Existing existing : {Existing::kRefuse, Existing::kReplace}) {
    EXPECT_THROW(OutputFile::Create(path, existing), FileError);
    EXPECT_EQ(Slurp(target), "the user's");
  }
}

}  // namespace
