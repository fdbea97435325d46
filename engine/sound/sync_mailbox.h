// A value handed from one writer thread to any number of readers without locks: a sequence
// lock whose value lives in atomic words, so a copy taken while a put is under way is never a
// data race; the reader just tries again. The MIDI ports carry the timeline and the leader's
// settings to the leader thread in two of these.
#pragma once

#include <atomic>
#include <cstring>
#include <type_traits>

#include "engine/core/fixed.h"

namespace vk::sound {

template <class T>
class Mailbox {
  static_assert(std::is_trivially_copyable_v<T>);
  static constexpr int kWords = static_cast<int>((sizeof(T) + 7) / 8);

 public:
  Mailbox() { store(T{}); }

  // The one writer's publication: the sequence is odd while the words change.
  void put(const T& value) {
    const u32 s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    store(value);
    sequence_.store(s + 2, std::memory_order_release);
  }

  // A consistent copy: taken again while a put overlapped it.
  T get() const {
    u64 copy[kWords];
    for (;;) {
      const u32 before = sequence_.load(std::memory_order_acquire);
      if (before & 1) continue;
      for (int i = 0; i < kWords; ++i) copy[i] = words_[i].load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (sequence_.load(std::memory_order_relaxed) == before) break;
    }
    T out;
    std::memcpy(static_cast<void*>(&out), copy, sizeof(T));
    return out;
  }

  u32 sequence() const { return sequence_.load(std::memory_order_acquire); }

 private:
  void store(const T& value) {
    u64 copy[kWords] = {};
    std::memcpy(copy, static_cast<const void*>(&value), sizeof(T));
    for (int i = 0; i < kWords; ++i) words_[i].store(copy[i], std::memory_order_relaxed);
  }

  std::atomic<u32> sequence_{0};
  std::atomic<u64> words_[kWords];
};

}  // namespace vk::sound
