// A zeroed block of memory for a test's arena, pool or scratch, from calloc: a block of
// megabytes comes as fresh pages that are already zero, so only the pages the code under test
// touches are ever written. A vector writes every byte, and for the tens of megabytes some
// tests give each case that was nearly all of their time under the sanitizers.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "engine/core/fixed.h"

namespace fixtures {

struct Block {
  struct Free {
    void operator()(vk::u8* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<vk::u8, Free> bytes;
  vk::u64 length = 0;

  explicit Block(vk::u64 size)
      : bytes(static_cast<vk::u8*>(std::calloc(std::max<vk::u64>(size, 1), 1))), length(size) {
    if (bytes == nullptr) std::abort();
  }
  vk::u8* data() const { return bytes.get(); }
  vk::u64 size() const { return length; }
};

}  // namespace fixtures
