#pragma once
// Libraries loaded while the program runs, found as the system finds them.
#include <string>

namespace platform {

// The file a library of that name and major version has here: "libavutil.so.57" on
// POSIX, "avutil-57.dll" on Windows.
std::string LibraryFile(const std::string& name, int major);
// The library file loaded (its own symbols kept to itself); nullptr with error said.
void* OpenLibrary(const std::string& file, std::string& error);
// A function or variable of a loaded library; nullptr when it has none of that name.
void* FindSymbol(void* library, const char* name);

}  // namespace platform
