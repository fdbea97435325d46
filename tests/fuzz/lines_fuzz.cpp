// libFuzzer target for the conversation lines reader: counts, then fills arrays of exactly the
// counted room, with and without a given cast; the first input byte chooses which.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/hash.h"
#include "engine/words/lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool given = (data[0] & 1) != 0;
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);
  const vk::u32 cast[] = {vk::fnv1a("anna"), vk::fnv1a("ben")};
  const vk::u32* ids = given ? cast : nullptr;
  const int count = given ? 2 : 0;
  vk::face::LinesFacts counted;
  int words = 0, cues = 0;
  vk::face::readLinesInto(text.data(), ids, count, nullptr, counted, words, cues);
  std::vector<vk::face::Said> entries(static_cast<size_t>(counted.entries));
  std::vector<vk::face::Cue> cueRoom(static_cast<size_t>(cues));
  std::vector<char> wordRoom(static_cast<size_t>(words));
  vk::face::LinesRead read;
  read.entries = entries.data();
  read.cues = cueRoom.data();
  read.words = wordRoom.data();
  vk::face::LinesFacts filled;
  int filledWords = 0, filledCues = 0;
  vk::face::readLinesInto(text.data(), ids, count, &read, filled, filledWords, filledCues);
  if (filled.entries > counted.entries || filledWords > words || filledCues > cues) std::abort();
  return 0;
}
