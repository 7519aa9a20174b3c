// The terminal's key read on POSIX: pipes and a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "host/core/core.h"
#include "host/system/system.h"

namespace {

using host::ReadTerminalKey;

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fd), 0); }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void CloseWrite() {
    ::close(fd[1]);
    fd[1] = -1;
  }
  int fd[2] = {-1, -1};
};

TEST(Terminal, NotATerminalReadsOneByteAndEndOfInputIsAKey) {
  Pipe in;
  ASSERT_EQ(::write(in.fd[1], "xy", 2), 2);
  EXPECT_EQ(ReadTerminalKey(in.fd[0], -1), uint16_t(0x2D78));
  EXPECT_EQ(ReadTerminalKey(in.fd[0], -1), uint16_t(0x1579));  // one byte at a time
  in.CloseWrite();
  EXPECT_EQ(ReadTerminalKey(in.fd[0], -1), host::kPlainKey);
  EXPECT_EQ(ReadTerminalKey(-1, -1), host::kPlainKey);  // no standard input at all
}

TEST(Terminal, WakeStopsTheReadWithoutTakingInput) {
  Pipe in, wake;
  ASSERT_EQ(::write(wake.fd[1], "!", 1), 1);
  EXPECT_EQ(ReadTerminalKey(in.fd[0], wake.fd[0]), std::nullopt);
  // The input that comes later is still there for the next read.
  ASSERT_EQ(::write(in.fd[1], "k", 1), 1);
  char drained;
  ASSERT_EQ(::read(wake.fd[0], &drained, 1), 1);
  EXPECT_EQ(ReadTerminalKey(in.fd[0], wake.fd[0]), uint16_t(0x256B));
  // The other wake, set from another thread, as the window sets it.
  host::TerminalWake other;
  std::thread setter([&] { other.Set(); });
  EXPECT_EQ(ReadTerminalKey(in.fd[0], host::kNoWake, other.Handle()), std::nullopt);
  setter.join();
  other.Clear();
  ASSERT_EQ(::write(in.fd[1], "k", 1), 1);
  EXPECT_EQ(ReadTerminalKey(in.fd[0], host::kNoWake, other.Handle()), uint16_t(0x256B));
}

// Types bytes on the terminal once the read has switched it to raw mode, as a person would.
std::optional<uint16_t> TypeWhileReading(int master, int slave, std::string_view bytes) {
  std::optional<uint16_t> key;
  std::thread reader([&] { key = ReadTerminalKey(slave, -1); });
  termios now{};
  // A read that never leaves echo on would wait here for good: type anyway after a while.
  for (int tries = 0; tries < 1000000; ++tries) {
    ::tcgetattr(slave, &now);
    if (!(now.c_lflag & ECHO)) break;
    std::this_thread::yield();
  }
  EXPECT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  reader.join();
  return key;
}

TEST(Terminal, ATerminalIsReadRawWithoutEchoAndPutBack) {
  int master, slave;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);
  // A whole escape sequence is one key, without waiting for a line's end.
  EXPECT_EQ(TypeWhileReading(master, slave, "\x1b[B"), uint16_t(0x5000));
  EXPECT_EQ(TypeWhileReading(master, slave, "z"), uint16_t(0x2C7A));
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
  // Nothing came back to the screen.
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  char echoed[16];
  EXPECT_LE(::read(master, echoed, sizeof echoed), 0);
  ::close(master);
  ::close(slave);
}

}  // namespace
