/*
 * Runs a time limit inside death-test children, where the exit status and stderr show whether the
 * limit or the test's own exit came first.
 */
#include "host/window/shutdown_bound.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using std::chrono::milliseconds;

TEST(ShutdownBound, AShutDownThatDoesNotFinishInTimeEndsTheProcessWithItsStatus) {
  EXPECT_EXIT(
      {
        host::ShutdownBound bound("talux: stuck\n");
        bound.Begin(3, milliseconds(50));
        std::this_thread::sleep_for(std::chrono::seconds(30));  // a display that never answers
        std::exit(0);
      },
      testing::ExitedWithCode(3), "^talux: stuck\n$");
}

TEST(ShutdownBound, OneFinishedInTimeOrNeverBegunEndsNothing) {
  // The 200 ms sleep outlasts the 50 ms limit, so a bound that Finish had not stopped would show
  // as status 3 and a message.
  EXPECT_EXIT(
      {
        {
          host::ShutdownBound bound("talux: stuck\n");
          bound.Begin(3, milliseconds(50));
          bound.Finish();
          host::ShutdownBound never("talux: stuck\n");
          std::this_thread::sleep_for(milliseconds(200));  // past both bounds
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^$");
}

}  // namespace
