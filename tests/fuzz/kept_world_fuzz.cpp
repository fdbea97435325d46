// The kept world file as the start-up replay gives it back, and the world-state blob that
// replays carry: whole inputs to each reader, then what they took is written out again.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/suite/suite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vk::Suite* suite = static_cast<vk::Suite*>(::operator new(sizeof(vk::Suite)));
  static bool made = false;
  if (made) suite->~Suite();
  new (suite) vk::Suite();
  made = true;

  std::vector<std::uint32_t> file((size + 3) / 4, 0);
  if (size > 0) std::memcpy(file.data(), data, size);
  suite->receiveKept(file.data(), size);
  std::uint8_t frame[512];
  for (int i = 0; i < 64 && suite->worldCall(frame, sizeof frame) > 0; ++i) {
  }
  suite->keptDue = 1;
  std::vector<std::uint8_t> kept(16640);
  suite->worldKept(kept.data(), static_cast<int>(kept.size()));

  vk::WorldState state;
  if (state.read(data, size)) {
    std::vector<std::uint8_t> again(size);
    state.write(again.data(), again.size());
  }
  return 0;
}
