// libFuzzer target for the word-times reader: the first input byte gives the line's word count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/words/lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int words = data[0] + (data[0] >= 128 ? 200 : 0);
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);
  std::vector<vk::u16> times(vk::face::kMaxWordTimes);
  const int n = vk::face::readWordTimes(text.data(), words, times.data());
  if (n < 0 || n > words + 1 || n > vk::face::kMaxWordTimes) std::abort();
  for (int k = 1; k < n; ++k) {
    if (times[static_cast<size_t>(k)] < times[static_cast<size_t>(k - 1)]) std::abort();
  }
  return 0;
}
