/*
 * Opens three FFmpeg libraries on first use and fills a table of function pointers through which
 * the program calls them. LoadLibav does this work once and keeps the outcome, table or failure
 * text, in static variables. AvError goes through the same table, so it too throws when the load
 * failed.
 */
#include "host/capture/libav.h"

extern "C" {
#include <libavutil/version.h>
}
#include <cstring>

#include "host/system/system.h"
#include "platform/library.h"

namespace host {

namespace {

// Why a library did not load, from the loader's own words: a file that is missing is not
// installed; one that is there but could not be mapped met the address space's limit.
std::string LoadFailure(const std::string& why) {
  // Tested first, so a message that also contains "map" or "memory" still counts as not installed.
  if (why.find("No such file") != std::string::npos || why.find("not found") != std::string::npos)
    return "FFmpeg's libraries are not installed: " + why;
  if (why.find("map") != std::string::npos || why.find("memory") != std::string::npos)
    return "out of memory loading FFmpeg's libraries (" + why + ")";
  return "cannot load FFmpeg's libraries: " + why;
}

}  // namespace

const Libav& LoadLibav() {
  static std::string failure;
  static Libav loaded;
  static bool tried = false, ready = false;
  if (!tried) {
    tried = true;
    struct Library {
      const char* name;
      int major;
      void* handle;
    } libraries[] = {{"avutil", LIBAVUTIL_VERSION_MAJOR, nullptr},
                     {"avcodec", LIBAVCODEC_VERSION_MAJOR, nullptr},
                     {"avformat", LIBAVFORMAT_VERSION_MAJOR, nullptr}};
    // Each library is tried even after another has failed, but only the first failure's text is
    // kept. The handles stay open, since the pointers in loaded need the libraries mapped.
    for (Library& l : libraries) {
      std::string error;
      l.handle = platform::OpenLibrary(platform::LibraryFile(l.name, l.major), error);
      if (!l.handle && failure.empty()) failure = LoadFailure(error);
    }
    auto find = [&](const char* lib, const char* name) -> void* {
      for (Library& l : libraries)
        if (l.handle && std::strcmp(l.name, lib) == 0) {
          void* f = platform::FindSymbol(l.handle, name);
          if (!f && failure.empty())
            failure =
                "cannot load FFmpeg's libraries: " + std::string(name) + " missing from lib" + lib;
          return f;
        }
      return nullptr;
    };
// decltype takes the pointer's type from FFmpeg's header without making the program link against
// the function.
#define TALUX_LIBAV_LOAD(lib, name) \
  loaded.name = reinterpret_cast<decltype(&::name)>(find(#lib, #name));
    TALUX_LIBAV_FUNCTIONS(TALUX_LIBAV_LOAD)
#undef TALUX_LIBAV_LOAD
    ready = failure.empty();
  }
  // A failed load is not tried again: later calls throw the same text.
  if (!ready) throw FileError(failure);
  return loaded;
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  LoadLibav().av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace host
