// A fixed ring with one writer thread and one reader thread and no lock: the MIDI input
// callback writes what a port played, the main thread reads it once a frame. The counts run
// free; an item's index is its count modulo the capacity.
#pragma once

#include <atomic>
#include <cstdint>

namespace zoket::midi {

template <class T, std::uint32_t N>
class SpscRing {
  static_assert(N > 0 && (N & (N - 1)) == 0, "free-running counts need a power of two");

 public:
  // The writer's side: false, and nothing stored, when the ring is full.
  bool push(const T& item) {
    const std::uint32_t w = written_.load(std::memory_order_relaxed);
    if (w - read_.load(std::memory_order_acquire) >= N) return false;
    items_[w % N] = item;
    written_.store(w + 1, std::memory_order_release);
    return true;
  }

  // The reader's side: false when the ring is empty.
  bool pop(T& out) {
    const std::uint32_t r = read_.load(std::memory_order_relaxed);
    if (r == written_.load(std::memory_order_acquire)) return false;
    out = items_[r % N];
    read_.store(r + 1, std::memory_order_release);
    return true;
  }

  std::uint32_t size() const {
    return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
  }

 private:
  T items_[N];
  std::atomic<std::uint32_t> written_{0};
  std::atomic<std::uint32_t> read_{0};
};

}  // namespace zoket::midi
