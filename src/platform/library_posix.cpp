// Libraries loaded on POSIX: the dynamic linker's dlopen.
#include <dlfcn.h>

#include "platform/library.h"

namespace platform {

std::string LibraryFile(const std::string& name, int major) {
  return "lib" + name + ".so." + std::to_string(major);
}

void* OpenLibrary(const std::string& file, std::string& error) {
  void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) error = ::dlerror();
  return library;
}

void* FindSymbol(void* library, const char* name) { return ::dlsym(library, name); }

}  // namespace platform
