/*
 * Raises real signals and checks how they are counted, how they set the wake and which handlers
 * are left afterwards. Catching changes state of the whole process, so the tests that raise
 * signals here pair CatchEndSignals with ReleaseEndSignals before the next case. Signals that end
 * the process are raised in forked children instead, and the parent reads the outcome from the
 * wait status.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/system/system.h"
#include "pc/files.h"

namespace {

// The zero timeout makes this a look at the present state: it doesn't block and reads nothing, so
// a wake that is set stays set.
bool Readable(host::Wake wake) {
  pollfd p{int(wake), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

TEST(Signals, EndSignalsAreCountedNotObeyed) {
  host::CatchEndSignals();
  ASSERT_GE(host::EndSignalWake(), 0);
  EXPECT_EQ(host::EndSignalCount(), 0);
  EXPECT_FALSE(Readable(host::EndSignalWake()));
  std::raise(SIGINT);
  std::raise(SIGTERM);
  std::raise(SIGHUP);
  std::raise(SIGPIPE);  // ignored: a closed output is a write error instead
  EXPECT_EQ(host::EndSignalCount(), 3);
  EXPECT_TRUE(Readable(host::EndSignalWake()));
  host::DrainEndSignalWake();
  EXPECT_FALSE(Readable(host::EndSignalWake()));
  EXPECT_EQ(host::EndSignalCount(), 3);
  host::ReleaseEndSignals();
  EXPECT_EQ(host::EndSignalWake(), -1);
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  // Caught again: counted from zero.
  host::CatchEndSignals();
  EXPECT_EQ(host::EndSignalCount(), 0);
  host::ReleaseEndSignals();
}

TEST(Signals, CtrlBackslashEndsAtOnceAsASecondRequestDoes) {
  // signals raised, the end requests counted then (two or more: at once)
  struct Case {
    std::vector<int> signals;
    int count;
  };
  // SIGQUIT lifts the count to at least two, where SIGINT adds one: SIGINT then SIGQUIT goes 1, 2,
  // while SIGQUIT then SIGINT goes 2, 3.
  for (const Case& c : {Case{{SIGQUIT}, 2}, Case{{SIGINT, SIGQUIT}, 2}, Case{{SIGQUIT, SIGINT}, 3},
                        Case{{SIGHUP}, 1}}) {
    host::CatchEndSignals();
    for (int signal : c.signals) std::raise(signal);
    EXPECT_EQ(host::EndSignalCount(), c.count) << c.signals.front();
    EXPECT_TRUE(Readable(host::EndSignalWake()));
    host::ReleaseEndSignals();
  }
}

TEST(Signals, WhatWasIgnoredStaysIgnored) {
  // As nohup and trap '' leave them; the end requests of a person at the keyboard are ours.
  for (int signal : {SIGHUP, SIGXFSZ, SIGUSR1, SIGALRM}) {
    std::signal(signal, SIG_IGN);
    host::CatchEndSignals();
    std::raise(signal);
    EXPECT_EQ(host::EndSignalCount(), 0) << signal;
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << signal;
    host::ReleaseEndSignals();
    // Looked at again after the release, which must put back the SIG_IGN found at the start, not
    // SIG_DFL.
    sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << signal;
    std::signal(signal, SIG_DFL);
  }
  std::signal(SIGINT, SIG_IGN);
  host::CatchEndSignals();
  std::raise(SIGINT);
  EXPECT_EQ(host::EndSignalCount(), 1);
  host::ReleaseEndSignals();
  std::signal(SIGINT, SIG_DFL);
}

TEST(Signals, OneThatEndsTheProcessRemovesTheFilesMadeFirst) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("talux-signals-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (int signal : {SIGUSR1, SIGALRM, SIGXCPU, SIGRTMIN + 1}) {
    // One child for each signal, as the signal has to end the process that gets it; the parent
    // lives on to look for the file.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      host::CatchEndSignals();
      auto disk = pc::DiskFiles(dir.string());
      int file = -1;
      // _exit skips the exit handlers and unflushed output inherited from the parent. Status 90
      // tells a failed set-up from 91, a signal that was survived.
      if (disk->Create("made.tmp", true, file) != 0) ::_exit(90);
      std::raise(signal);
      ::_exit(91);  // not reached: ended by the signal
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " " << status;
    EXPECT_FALSE(fs::exists(dir / "made.tmp")) << signal;
  }
  fs::remove_all(dir);
}

}  // namespace
