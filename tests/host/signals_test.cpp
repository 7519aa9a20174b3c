/*
 * Raises signals at the test process itself and follows them through the count and the descriptor
 * a poller waits on. Handlers belong to the whole process, so each catch is matched by a release.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>

#include "host/signals.h"

namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

TEST(Signals, EndSignalsAreCountedNotObeyed) {
  host::CatchEndSignals();
  ASSERT_GE(host::EndSignalFd(), 0);
  EXPECT_EQ(host::EndSignalCount(), 0);
  EXPECT_FALSE(Readable(host::EndSignalFd()));
  std::raise(SIGINT);
  std::raise(SIGTERM);
  std::raise(SIGHUP);
  std::raise(SIGPIPE);  // ignored: a closed output is a write error instead
  EXPECT_EQ(host::EndSignalCount(), 3);
  EXPECT_TRUE(Readable(host::EndSignalFd()));
  // Draining clears only the descriptor's readiness; the three requests stay counted until the
  // signals are released and caught again.
  host::DrainEndSignalFd();
  EXPECT_FALSE(Readable(host::EndSignalFd()));
  EXPECT_EQ(host::EndSignalCount(), 3);
  host::ReleaseEndSignals();
  EXPECT_EQ(host::EndSignalFd(), -1);
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  // Caught again: counted from zero.
  host::CatchEndSignals();
  EXPECT_EQ(host::EndSignalCount(), 0);
  host::ReleaseEndSignals();
}

}  // namespace
