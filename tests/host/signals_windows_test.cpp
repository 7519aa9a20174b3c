// The end requests on Windows: the session's end. (The console's Ctrl-C is the window
// tests' under wine, through a console of wine's: GenerateConsoleCtrlEvent fails there.)
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "host/system/system.h"
#include "pc/files.h"
#include "testkit/testkit.h"

namespace {

// Whether until() comes true within a few seconds (the handlers run on threads of their
// own).
bool Soon(const std::function<bool()>& until) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!until()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool IsSet(host::Wake wake) {
  return ::WaitForSingleObject(reinterpret_cast<HANDLE>(wake), 0) == WAIT_OBJECT_0;
}

// Caught for the scope, released however the test leaves it.
struct Catching {
  Catching() { host::CatchEndSignals(); }
  ~Catching() { host::ReleaseEndSignals(); }
};

TEST(Signals, TheSessionsEndRemovesTheFilesMadeAndEndsAtOnce) {
  testkit::TempDir dir;
  Catching catching;
  auto disk = pc::DiskFiles(dir.path());
  int file = -1;
  ASSERT_EQ(disk->Create("made.tmp", true, file), 0);
  ASSERT_EQ(disk->Close(file), 0);
  // The hidden window that hears of it, as the system tells every top-level window.
  HWND window = nullptr;
  ASSERT_TRUE(Soon([&] { return (window = ::FindWindowW(L"talux session", nullptr)) != nullptr; }));
  EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  EXPECT_EQ(host::EndSignalCount(), 0);  // asked only, not yet ending
  EXPECT_FALSE(IsSet(host::EndSignalWake()));
  ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(host::EndSignalCount(), 2);
  EXPECT_EQ(host::FirstEndSignal(), SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/made.tmp"));
  EXPECT_TRUE(IsSet(host::EndSignalWake()));
  host::DrainEndSignalWake();
  EXPECT_FALSE(IsSet(host::EndSignalWake()));
  host::ReleaseEndSignals();
  EXPECT_EQ(host::EndSignalWake(), host::kNoWake);
  EXPECT_EQ(host::EndSignalCount(), 0);
  EXPECT_EQ(::FindWindowW(L"talux session", nullptr), nullptr);
  // Caught again: counted from zero, with a window again.
  Catching again;
  EXPECT_EQ(host::EndSignalCount(), 0);
  EXPECT_TRUE(Soon([] { return ::FindWindowW(L"talux session", nullptr) != nullptr; }));
}

}  // namespace
