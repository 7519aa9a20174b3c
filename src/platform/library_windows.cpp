// Libraries loaded on Windows: LoadLibraryExW, never from the current folder (a DLL left
// in a download folder must not be taken for the real one).
#include <windows.h>

#include "platform/library.h"
#include "platform/windows_text.h"

namespace platform {

std::string LibraryFile(const std::string& name, int major) {
  return name + "-" + std::to_string(major) + ".dll";
}

void* OpenLibrary(const std::string& file, std::string& error) {
  ::SetDllDirectoryW(L"");
  HMODULE library = ::LoadLibraryExW(Wide(file).c_str(), nullptr, 0);
  if (library) return reinterpret_cast<void*>(library);
  DWORD code = ::GetLastError();
  wchar_t* text = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n ? Narrow(std::wstring_view(text, n)) : "error " + std::to_string(code);
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' '))
    message.pop_back();
  error = file + ": " + message;
  return nullptr;
}

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace platform
