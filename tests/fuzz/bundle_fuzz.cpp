// Asset bundles "VKL1": any bytes are taken into an asset pool, whose assets are then read.
#include <vector>

#include "engine/core/library.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::vector<vk::u8> memory(256 << 10);
  vk::AssetPool pool(memory.data(), memory.size());
  if (pool.take(data, size) < 0) return 0;
  for (vk::u32 i = 0; i < pool.count; ++i) {
    const vk::Asset& a = pool.records[i];
    if (a.name != 0 && pool.find(a.name) != nullptr) fuzzing::touch(a.bytes, a.size);
  }
  return 0;
}
