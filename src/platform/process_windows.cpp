// The process on Windows. talux.exe is a windowed program, so that a double click shows
// no console; started from one, it writes to it all the same.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/process.h"
#include "platform/windows_text.h"

namespace platform {

namespace {

bool Valid(int fd) {
  intptr_t h = ::_get_osfhandle(fd);
  return h != -1 && h != -2;
}

// Puts the device on fd (and its standard handle).
void Open(int fd, const wchar_t* device) {
  const DWORD access = fd == 0 ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
  HANDLE h = ::CreateFileW(device, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) std::_Exit(1);
  int opened = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), fd == 0 ? _O_RDONLY : _O_WRONLY);
  if (opened < 0 || (opened != fd && ::_dup2(opened, fd) != 0)) std::_Exit(1);
  if (opened != fd) ::_close(opened);
  const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  ::SetStdHandle(which[fd], reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
}

}  // namespace

void SetUpStandardStreams() {
  // The console it was started from, if any: its Ctrl-C and closing reach the program, and
  // the streams not redirected elsewhere go there.
  bool console = ::GetConsoleWindow() || ::AttachConsole(ATTACH_PARENT_PROCESS);
  for (int fd = 0; fd <= 2; ++fd) {
    if (!Valid(fd)) Open(fd, console ? (fd == 0 ? L"CONIN$" : L"CONOUT$") : L"NUL");
    ::_setmode(fd, _O_BINARY);
  }
}

std::vector<std::string> Arguments(int, char**) {
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  std::vector<std::string> arguments;
  for (int i = 1; wide && i < n; ++i) arguments.push_back(Narrow(wide[i]));
  if (wide) ::LocalFree(wide);
  return arguments;
}

void NameThread(const char* name) {
  // Windows 10 and later; looked up, so that older ones still start.
  using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto describe = reinterpret_cast<Describe>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (describe) describe(::GetCurrentThread(), Wide(name).c_str());
}

unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

uint64_t PhysicalMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

}  // namespace platform
