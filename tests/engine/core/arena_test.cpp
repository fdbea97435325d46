// The bump allocator: alignment, refusals that cannot wrap, marks.
#include "engine/core/arena.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vk {
namespace {

TEST(Arena, aligns_every_block) {
  alignas(16) std::uint8_t memory[256];
  Arena arena(memory + 1, 200);  // an odd base: alignment is of the address
  for (std::uint64_t align : {2, 4, 8, 16}) {
    // Taking one byte first leaves the position odd, so each aligned take must pad.
    arena.take(1, 1);
    void* p = arena.take(3, align);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u) << "align " << align;
  }
}

TEST(Arena, refuses_what_does_not_fit_and_counts_it) {
  alignas(16) std::uint8_t memory[64];
  Arena arena(memory, 64);
  ASSERT_NE(arena.take(60, 4), nullptr);
  struct Case {
    const char* what;
    std::uint64_t size, align;
  };
  // 60 of the 64 bytes are taken and 4 are left: 8 bytes are too many, 4 bytes at 16 alignment
  // would need padding to 64, and the last two sizes would wrap once padding is added.
  const Case cases[] = {
      {"too big", 8, 4},
      {"fits only unaligned", 4, 16},
      {"the largest size", ~std::uint64_t{0}, 1},
      {"a size that wraps with the padding", ~std::uint64_t{0} - 2, 16},
  };
  std::uint64_t bytes = 0;
  std::uint32_t count = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(arena.take(c.size, c.align), nullptr) << c.what;
    // bytesShort adds up the sizes asked for, without padding.
    bytes += c.size;
    EXPECT_EQ(arena.shortfalls, ++count) << c.what;
    EXPECT_EQ(arena.bytesShort, bytes) << c.what;
    EXPECT_EQ(arena.position, 60u) << c.what;
  }
  EXPECT_NE(arena.take(4, 4), nullptr);  // exactly what is left

  // A default arena has no memory, so even zero bytes is refused and counted.
  Arena none;
  EXPECT_EQ(none.take(0, 1), nullptr);
  EXPECT_EQ(none.shortfalls, 1u);
}

TEST(Arena, reset_gives_back_the_latest_blocks) {
  alignas(16) std::uint8_t memory[64];
  Arena arena(memory, 64);
  arena.take(8);
  const std::uint64_t mark = arena.mark();
  void* first = arena.take(16);
  arena.take(16);
  arena.reset(mark);
  EXPECT_EQ(arena.position, mark);
  // After a reset to the mark, the next block starts where the first one given back did.
  EXPECT_EQ(arena.take(16), first);
}

}  // namespace
}  // namespace vk
