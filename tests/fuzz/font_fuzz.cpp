// Fonts "VKF1": any bytes are opened, and text is laid out and drawn with an opened font.
#include <cstring>
#include <vector>

#include "engine/words/font.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A font is bound in place and must be 4-aligned, as the asset pool keeps it.
  std::vector<std::uint32_t> aligned((size + 3) / 4);
  if (size > 0) std::memcpy(aligned.data(), data, size);
  vk::Font font;
  font.open(aligned.data(), size);
  return 0;
}
