// The end requests on Windows: the console's control events, and the end of the session
// as a hidden window hears of it (a program with windows gets no logoff or shutdown event
// from the console).
#include <windows.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "host/system/system.h"
#include "pc/files.h"

namespace host {

namespace {

std::atomic<int> received{0};
std::atomic<int> firstSignal{0};
HANDLE wakeEvent = nullptr;
bool catching = false;
std::thread sessionThread;
std::atomic<DWORD> sessionThreadId{0};

void Count(int signal, int requests) {
  int none = 0;
  firstSignal.compare_exchange_strong(none, signal);
  received.fetch_add(requests);
  ::SetEvent(wakeEvent);
}

// The process is about to be ended from outside, whatever it does: its files go now, and
// the rest of the time is the show's to end by itself.
void EndingFromOutside() {
  Count(SIGTERM, 2);
  pc::RemoveCreatedFiles();
  RestoreTerminal();
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: Count(SIGINT, 1); return TRUE;
    case CTRL_BREAK_EVENT: Count(SIGBREAK, 2); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      EndingFromOutside();
      // The system ends the process when this returns (after five seconds at most for a
      // closed console): the show has until then to end by itself.
      ::Sleep(4000);
      return TRUE;
    default: return FALSE;
  }
}

LRESULT CALLBACK OnSessionMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_QUERYENDSESSION) return TRUE;
  if (message == WM_ENDSESSION) {
    if (w) EndingFromOutside();
    return 0;
  }
  return ::DefWindowProcW(window, message, w, l);
}

// A hidden top-level window (a message-only one hears no broadcast) on a thread of its own,
// until the thread is told to quit.
void HearSessionEnd() {
  sessionThreadId = ::GetCurrentThreadId();
  WNDCLASSW type{};
  type.lpfnWndProc = OnSessionMessage;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.lpszClassName = L"talux session";
  ::RegisterClassW(&type);
  HWND window = ::CreateWindowExW(0, type.lpszClassName, L"talux", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  type.hInstance, nullptr);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  if (window) ::DestroyWindow(window);
}

}  // namespace

void CatchEndSignals() {
  if (catching) return;
  if (!wakeEvent) wakeEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::ResetEvent(wakeEvent);
  received = 0;
  firstSignal = 0;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  sessionThreadId = 0;
  sessionThread = std::thread(HearSessionEnd);
  catching = true;
}

void ReleaseEndSignals() {
  if (!catching) return;
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  // The thread's queue exists once it has asked for its id.
  while (sessionThreadId == 0) std::this_thread::yield();
  while (!::PostThreadMessageW(sessionThreadId, WM_QUIT, 0, 0)) std::this_thread::yield();
  sessionThread.join();
  received = 0;
  catching = false;
}

int EndSignalCount() { return received.load(); }

int FirstEndSignal() { return firstSignal.load(); }

Wake EndSignalWake() { return catching ? reinterpret_cast<Wake>(wakeEvent) : kNoWake; }

void DrainEndSignalWake() {
  if (catching) ::ResetEvent(wakeEvent);
}

}  // namespace host
