// Counts C heap calls (malloc, calloc, realloc, free and the aligned forms) of the thread
// that asks, by standing in for glibc's allocator in the benchmark program. C++ allocations
// reach malloc too, so both kinds are counted.
#include "bench/engine/sound/heap_count.h"

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {
thread_local bool counting = false;
thread_local std::uint64_t calls = 0;

inline void note() {
  if (counting) ++calls;
}
}  // namespace

namespace vk::bench {

void startHeapCount() {
  calls = 0;
  counting = true;
}

std::uint64_t stopHeapCount() {
  counting = false;
  return calls;
}

}  // namespace vk::bench

extern "C" {

void* malloc(std::size_t size) {
  note();
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  note();
  return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) {
  note();
  return __libc_realloc(p, size);
}

void free(void* p) {
  if (p != nullptr) note();
  __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) {
  note();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  note();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  note();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}

}  // extern "C"
