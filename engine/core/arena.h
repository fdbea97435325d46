// A bump allocator over memory its owner gives it. A scene takes all its memory from one
// arena and is dropped with it, so nothing in a scene is freed one by one. A request that
// does not fit is counted, never fatal.
#pragma once

#include <cstdint>

namespace vk {

struct Arena {
  std::uint8_t* base = nullptr;
  std::uint64_t capacity = 0;
  std::uint64_t position = 0;
  std::uint32_t shortfalls = 0;  // requests that did not fit
  std::uint64_t bytesShort = 0;  // their sizes, summed

  Arena() = default;
  Arena(void* memory, std::uint64_t size)
      : base(static_cast<std::uint8_t*>(memory)), capacity(size) {}

  // `size` bytes aligned to `align` (a power of two up to 16), or null: a request that
  // does not fit leaves the position, adds 1 to the shortfalls and `size` to the bytes
  // short. No size wraps the fit test.
  void* take(std::uint64_t size, std::uint64_t align = 8);

  template <typename T>
  T* make(std::uint64_t count = 1) {
    return static_cast<T*>(take(sizeof(T) * count, alignof(T) < 16 ? alignof(T) : 16));
  }

  // Give back every block taken since the mark.
  std::uint64_t mark() const { return position; }
  void reset(std::uint64_t to) { position = to <= position ? to : position; }
  std::uint64_t room() const { return capacity - position; }
};

}  // namespace vk
