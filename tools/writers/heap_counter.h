// Counts the heap calls of each thread, so a test or a benchmark can tell that the audio path
// leaves the heap alone. It replaces the global operator new and delete: include it in one
// source file of a program only. ThreadSanitizer's runtime brings its own operator new, so
// under it nothing is replaced or counted.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZOKET_HEAP_UNCOUNTED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ZOKET_HEAP_UNCOUNTED 1
#endif

namespace writers {

#ifndef ZOKET_HEAP_UNCOUNTED
constexpr bool kHeapCounted = true;
#else
constexpr bool kHeapCounted = false;
#endif

// Allocations and frees made by the calling thread so far.
inline thread_local std::uint64_t heapCalls = 0;

}  // namespace writers

#ifndef ZOKET_HEAP_UNCOUNTED
namespace writers::heap {

inline void* allocate(std::size_t size) {
  ++heapCalls;
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

inline void* allocateAligned(std::size_t size, std::align_val_t align) {
  ++heapCalls;
  const auto a = static_cast<std::size_t>(align);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a + (size == 0 ? a : 0))) return p;
  throw std::bad_alloc();
}

inline void release(void* p) {
  if (p == nullptr) return;
  ++heapCalls;
  std::free(p);
}

}  // namespace writers::heap

void* operator new(std::size_t size) {
  return writers::heap::allocate(size);
}
void* operator new[](std::size_t size) {
  return writers::heap::allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return writers::heap::allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return writers::heap::allocateAligned(size, a);
}
void operator delete(void* p) noexcept {
  writers::heap::release(p);
}
void operator delete[](void* p) noexcept {
  writers::heap::release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  writers::heap::release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  writers::heap::release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  writers::heap::release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  writers::heap::release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  writers::heap::release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  writers::heap::release(p);
}
#endif
