// The bump allocator behind every scene and frame. Its shortfalls stay in the arena; the
// suite moves a scene's into `vk::stats` once a tick.
#include "engine/core/arena.h"

namespace vk {

void* Arena::take(std::uint64_t size, std::uint64_t align) {
  if (align == 0) align = 1;
  // The aligned start, as an address, so the block lands aligned whatever the base is.
  const std::uint64_t at = reinterpret_cast<std::uintptr_t>(base) + position;
  const std::uint64_t padding = (align - (at & (align - 1))) & (align - 1);
  const std::uint64_t left = capacity - position;
  // Compare against what is left, never by adding, so no size can wrap the test.
  if (base == nullptr || padding > left || size > left - padding) {
    shortfalls += 1;
    bytesShort += size;
    return nullptr;
  }
  std::uint8_t* block = base + position + padding;
  position += padding + size;
  return block;
}

}  // namespace vk
