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

  // Room for `count` records of T at T's own alignment: the one way to place a record that
  // holds pointers or 8-byte fields, which a 4-aligned block would leave misaligned. A count
  // whose size does not fit 64 bits is a shortfall like any other.
  template <typename T>
  T* make(std::uint64_t count = 1) {
    static_assert(alignof(T) <= 16, "the arena aligns to 16 at most");
    if (count > ~std::uint64_t{0} / sizeof(T)) {
      shortfalls += 1;
      bytesShort = ~std::uint64_t{0};
      return nullptr;
    }
    return static_cast<T*>(take(sizeof(T) * count, alignof(T)));
  }

  // Give back every block taken since the mark.
  std::uint64_t mark() const { return position; }
  void reset(std::uint64_t to) { position = to <= position ? to : position; }
  std::uint64_t room() const { return capacity - position; }
};

}  // namespace vk
