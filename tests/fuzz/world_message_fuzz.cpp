// World messages ("VKG1") as the gateway or the local port deliver them: each input is a run
// of records, each a u16 length and its bytes, handed to the suite one by one; after each the
// suite writes its world calls and its kept world record, so what a message left behind is
// read back too.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/suite/suite.h"

namespace {

constexpr std::size_t kPack = 65536;

vk::Suite* fresh() {
  static vk::Suite* suite = static_cast<vk::Suite*>(::operator new(sizeof(vk::Suite)));
  static std::vector<std::uint8_t> pack(kPack);
  static bool made = false;
  if (made) suite->~Suite();
  new (suite) vk::Suite();
  made = true;
  suite->packs = pack.data();
  suite->packsSize = pack.size();
  return suite;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vk::Suite& suite = *fresh();
  std::vector<std::uint32_t> record;  // 4-aligned, as the shell hands records over
  std::uint8_t frame[512];
  std::vector<std::uint8_t> kept(16640);
  for (std::size_t at = 0; size - at >= 2;) {
    std::size_t length = data[at] | data[at + 1] << 8;
    at += 2;
    if (length > size - at) length = size - at;
    record.assign((length + 3) / 4, 0);
    if (length > 0) std::memcpy(record.data(), data + at, length);
    suite.receive(record.data(), length);
    at += length;
    for (int i = 0; i < 64 && suite.worldCall(frame, sizeof frame) > 0; ++i) {
    }
    suite.worldKept(kept.data(), static_cast<int>(kept.size()));
    suite.ticks += 61;
    suite.leaveWorld();
  }
  return 0;
}
