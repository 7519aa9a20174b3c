#pragma once
// What Windows' files of the platform share: UTF-8 to and from Windows' UTF-16, and its
// error codes as errno values.
#include <string>
#include <string_view>

namespace platform {

std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// The errno value nearest to a Windows error code (GetLastError); EIO for the rest.
int ErrnoOf(unsigned long error);

}  // namespace platform
