// Preloaded into talux by the out-of-memory test: from the moment the music's temporary
// file exists in the current directory, every allocation through operator new fails, as
// when memory runs out in the middle of the show.
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> exhausted{false};

bool Exhausted() {
  struct stat st;
  if (!exhausted.load() && ::stat("talux.mod", &st) == 0) exhausted = true;
  return exhausted.load();
}

}  // namespace

void* operator new(std::size_t bytes) {
  if (Exhausted()) throw std::bad_alloc();
  if (void* p = std::malloc(bytes ? bytes : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
