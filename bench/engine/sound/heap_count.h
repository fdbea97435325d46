// Counting the calling thread's heap calls while a benchmark runs code that must make none.
#pragma once

#include <cstdint>

namespace vk::bench {

void startHeapCount();
// The heap calls this thread made since `startHeapCount`.
std::uint64_t stopHeapCount();

}  // namespace vk::bench
