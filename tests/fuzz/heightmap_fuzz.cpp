// Heightmaps "VKH1": any bytes are checked, and a heightmap taken is read at every corner and
// across its span the way a terrain reads it.
#include "engine/world/terrain.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vk::terrain::Says says;
  if (!vk::terrain::heightmapOf(data, size, says.heightmap, says.heightmapWidth,
                                says.heightmapDepth)) {
    return 0;
  }
  says.grid = {129, 129, 512, -32768, -32768};
  says.spanX = says.spanZ = 65536;
  says.height = 512;
  says.detail = 1;
  for (vk::i32 z = -32768; z <= 32768; z += 4099) {
    for (vk::i32 x = -32768; x <= 32768; x += 4099) {
      const vk::i32 h = vk::terrain::shaped(says, x, z);
      fuzzing::touch(&h, sizeof h);
    }
  }
  const vk::i32 corner = vk::terrain::shaped(says, 32768, 32768);
  fuzzing::touch(&corner, sizeof corner);
  return 0;
}
