// The terminal's keys on Windows: the console's input records, or one byte of a pipe or a
// file; the wait also waits on the wake event.
#include <io.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "host/core/core.h"
#include "host/system/system.h"

namespace host {

namespace {

// The console while a key read has its line editing and echo off, for RestoreTerminal.
std::atomic<bool> rawNow{false};
HANDLE rawConsole = nullptr;
DWORD rawSaved = 0;

// How long a wait on a pipe sleeps between looks at it: a pipe cannot be waited on.
constexpr DWORD kPipePollMs = 10;

struct VirtualKey {
  WORD key;
  uint16_t code;
};
// The keys the PC gives extended codes, as the console names them.
constexpr VirtualKey kVirtualKeys[] = {
    {VK_UP, 0x4800},    {VK_DOWN, 0x5000}, {VK_RIGHT, 0x4D00},  {VK_LEFT, 0x4B00},
    {VK_HOME, 0x4700},  {VK_END, 0x4F00},  {VK_INSERT, 0x5200}, {VK_DELETE, 0x5300},
    {VK_PRIOR, 0x4900}, {VK_NEXT, 0x5100}, {VK_F1, 0x3B00},     {VK_F2, 0x3C00},
    {VK_F3, 0x3D00},    {VK_F4, 0x3E00},   {VK_F5, 0x3F00},     {VK_F6, 0x4000},
    {VK_F7, 0x4100},    {VK_F8, 0x4200},   {VK_F9, 0x4300},     {VK_F10, 0x4400},
    {VK_F11, 0x8500},   {VK_F12, 0x8600},
};

HANDLE EventOf(Wake wake) { return wake == kNoWake ? nullptr : reinterpret_cast<HANDLE>(wake); }

bool IsSet(HANDLE event) { return event && ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// The BIOS code of a key pressed in the console; 0 for a key alone that is none (Shift).
uint16_t ConsoleKeyCode(const KEY_EVENT_RECORD& key) {
  for (const VirtualKey& v : kVirtualKeys)
    if (key.wVirtualKeyCode == v.key) return v.code;
  wchar_t c = key.uChar.UnicodeChar;
  if (c == 0) return 0;
  if ((key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) && c >= 'a' && c <= 'z')
    return uint16_t(KeyCodeOfChar(uint8_t(c)) & 0xFF00);
  // As a terminal sends it: the character in UTF-8.
  char bytes[4];
  int n = ::WideCharToMultiByte(CP_UTF8, 0, &c, 1, bytes, sizeof bytes, nullptr, nullptr);
  return n > 0 ? DecodeTerminalKey(std::string_view(bytes, size_t(n))) : 0;
}

std::optional<uint16_t> ReadConsoleKey(HANDLE console, DWORD mode, HANDLE wake, HANDLE other) {
  rawConsole = console;
  rawSaved = mode;
  rawNow.store(true);
  // One key as it is typed, unseen; Ctrl-C stays the end request.
  ::SetConsoleMode(console,
                   (mode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT);
  std::optional<uint16_t> key;
  for (;;) {
    HANDLE waits[3] = {console};
    DWORD count = 1;
    for (HANDLE w : {wake, other})
      if (w) waits[count++] = w;
    DWORD n = ::WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    if (n > WAIT_OBJECT_0 && n < WAIT_OBJECT_0 + count) break;
    INPUT_RECORD record;
    DWORD read = 0;
    if (n != WAIT_OBJECT_0 || !::ReadConsoleInputW(console, &record, 1, &read) || read == 0) {
      key = kPlainKey;  // an error
      break;
    }
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    if (uint16_t code = ConsoleKeyCode(record.Event.KeyEvent)) {
      key = code;
      break;
    }
  }
  if (rawNow.exchange(false)) ::SetConsoleMode(console, mode);
  return key;
}

std::optional<uint16_t> ReadByteKey(int fd, HANDLE input, HANDLE wake, HANDLE other) {
  if (::GetFileType(input) == FILE_TYPE_PIPE) {
    for (;;) {
      if (IsSet(wake) || IsSet(other)) return std::nullopt;
      DWORD available = 0;
      // A pipe whose writer has gone is at its end.
      if (!::PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) return kPlainKey;
      if (available > 0) break;
      ::Sleep(kPipePollMs);
    }
  } else if (IsSet(wake) || IsSet(other)) {
    return std::nullopt;
  }
  unsigned char byte = 0;
  if (::_read(fd, &byte, 1) != 1) return kPlainKey;  // end of input or an error
  uint16_t code = DecodeTerminalKey(std::string_view(reinterpret_cast<char*>(&byte), 1));
  return code != 0 ? code : kPlainKey;
}

}  // namespace

std::optional<uint16_t> ReadTerminalKey(int fd, Wake wake, Wake otherWake) {
  if (fd < 0) return kPlainKey;
  auto input = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (input == INVALID_HANDLE_VALUE) return kPlainKey;
  HANDLE event = EventOf(wake), other = EventOf(otherWake);
  DWORD mode = 0;
  if (::GetConsoleMode(input, &mode)) return ReadConsoleKey(input, mode, event, other);
  return ReadByteKey(fd, input, event, other);
}

TerminalWake::TerminalWake() {
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event) read_ = write_ = reinterpret_cast<Wake>(event);
}

TerminalWake::~TerminalWake() {
  if (HANDLE event = EventOf(read_)) ::CloseHandle(event);
}

void TerminalWake::Set() {
  if (HANDLE event = EventOf(write_)) ::SetEvent(event);
}

void TerminalWake::Clear() {
  if (HANDLE event = EventOf(read_)) ::ResetEvent(event);
}

void RestoreTerminal() {
  if (rawNow.exchange(false)) ::SetConsoleMode(rawConsole, rawSaved);
}

}  // namespace host
