// The terminal's key read on Windows: a pipe and a file as input, the wakes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "host/core/core.h"
#include "host/system/system.h"
#include "testkit/testkit.h"

namespace {

using host::ReadTerminalKey;

// A pipe's two ends as C run-time descriptors.
struct Pipe {
  Pipe() {
    HANDLE read = nullptr, write = nullptr;
    EXPECT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
    in = ::_open_osfhandle(reinterpret_cast<intptr_t>(read), _O_RDONLY | _O_BINARY);
    out = ::_open_osfhandle(reinterpret_cast<intptr_t>(write), _O_WRONLY | _O_BINARY);
  }
  ~Pipe() {
    if (in >= 0) ::_close(in);
    CloseWrite();
  }
  void CloseWrite() {
    if (out >= 0) ::_close(out);
    out = -1;
  }
  int in = -1, out = -1;
};

TEST(Terminal, APipeReadsOneByteAndItsEndIsAKey) {
  Pipe pipe;
  ASSERT_EQ(::_write(pipe.out, "xy", 2), 2);
  EXPECT_EQ(ReadTerminalKey(pipe.in, host::kNoWake), uint16_t(0x2D78));
  EXPECT_EQ(ReadTerminalKey(pipe.in, host::kNoWake), uint16_t(0x1579));  // one byte at a time
  pipe.CloseWrite();
  EXPECT_EQ(ReadTerminalKey(pipe.in, host::kNoWake), host::kPlainKey);
  EXPECT_EQ(ReadTerminalKey(-1, host::kNoWake), host::kPlainKey);  // no standard input at all
}

TEST(Terminal, AFileReadsOneByteAndItsEndIsAKey) {
  testkit::TempDir dir;
  std::string path = dir.path() + "/keys.txt";
  std::ofstream(path, std::ios::binary) << "\r";
  int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadTerminalKey(fd, host::kNoWake), uint16_t(0x1C0D));
  EXPECT_EQ(ReadTerminalKey(fd, host::kNoWake), host::kPlainKey);
  ::_close(fd);
}

TEST(Terminal, EitherWakeStopsTheReadWithoutTakingInput) {
  Pipe pipe;
  host::TerminalWake first, second;
  first.Set();
  EXPECT_EQ(ReadTerminalKey(pipe.in, first.Handle(), second.Handle()), std::nullopt);
  first.Clear();
  // Set from another thread while the read waits.
  std::thread setter([&] {
    ::Sleep(50);
    second.Set();
  });
  EXPECT_EQ(ReadTerminalKey(pipe.in, first.Handle(), second.Handle()), std::nullopt);
  setter.join();
  second.Clear();
  // The input that comes later is still there for the next read.
  ASSERT_EQ(::_write(pipe.out, "k", 1), 1);
  EXPECT_EQ(ReadTerminalKey(pipe.in, first.Handle(), second.Handle()), uint16_t(0x256B));
}

}  // namespace
