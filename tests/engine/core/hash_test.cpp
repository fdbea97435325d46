// Names as FNV-1a hashes, usable in constant tables.
#include "engine/core/hash.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

using namespace vk::literals;

static_assert(fnv1a("hull") == 0x6ea478b6u);
static_assert(fnv1a("hard-surface") == 0xf167f70eu);
static_assert("hull"_h == 0x6ea478b6u);
static_assert(fnv1a64("") == 0xcbf29ce484222325ull);
static_assert(fnv1a64("a") == 0xaf63dc4c8601ec8cull);

TEST(Hash, bytes_and_text_agree) {
  EXPECT_EQ(fnv1a("banana-man", 10), 0x679bc5b9u);
  EXPECT_EQ(fnv1a("pip"), 0x5540dda6u);
}

}  // namespace
}  // namespace vk
