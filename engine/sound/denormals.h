// Flush-to-zero and denormals-are-zero for the length of an audio render, so that decaying
// tails cost no more than sound. The caller's mode comes back when the guard goes; on
// processors without these modes the guard does nothing.
#pragma once

#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace vk::sound {

class FlushDenormals {
 public:
#if defined(__x86_64__) || defined(__SSE2__)
  FlushDenormals() : saved_(_mm_getcsr()) {
    _mm_setcsr(saved_ | kModes);
  }
  // Only the two mode bits go back; flags raised while rendering stay raised.
  ~FlushDenormals() {
    _mm_setcsr((_mm_getcsr() & ~kModes) | (saved_ & kModes));
  }

 private:
  static constexpr unsigned kModes = 0x8040;  // flush to zero (bit 15), denormals are zero (6)
  unsigned saved_;
#else
  FlushDenormals() {}
#endif
  FlushDenormals(const FlushDenormals&) = delete;
  FlushDenormals& operator=(const FlushDenormals&) = delete;
};

}  // namespace vk::sound
