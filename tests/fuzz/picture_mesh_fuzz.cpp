// libFuzzer target for the library picture reader and its meshes: reads the bytes as a
// picture, touches every grid and texture byte it hands back, and builds the picture's mesh in
// each view mode, with and without a clip, from a library that holds exactly these bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/look/pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes in a buffer of their own size, so that a read past them is seen.
  std::vector<vk::u8> bytes(data, data + size);
  vk::parts::PictureBytes p;
  if (!vk::parts::readPicture(bytes.data(), bytes.size(), p)) return 0;
  unsigned sum = 0;
  const size_t grid = static_cast<size_t>(p.gridWidth) * p.gridHeight * 3;
  for (size_t i = 0; i < grid; ++i) sum += p.grid[i];
  if (p.texture != nullptr) {
    const size_t texels = static_cast<size_t>(p.textureWidth) * p.textureHeight * 4;
    sum += p.texture[0] + p.texture[texels - 1];
  }
  (void)vk::parts::pictureAspect(p);

  static vk::Library library;
  static auto space = std::make_unique<vk::Space>();
  static std::vector<vk::u8> memory(4 << 20);
  library.builtinCount = 0;
  library.add(1, bytes.data(), bytes.size());
  space->library = &library;
  const vk::Num clip[4] = {-2048, -1024, 2048, 1024};
  for (int mode = 0; mode < 3; ++mode) {
    for (const vk::Num* c : {static_cast<const vk::Num*>(nullptr), clip}) {
      vk::Arena arena(memory.data(), memory.size());
      vk::Instance in;
      if (!vk::parts::picture(*space, 1, 8192, 4096, mode, arena, in, c)) continue;
      for (int i = 0; i < in.triangleCount; ++i) {
        const vk::Tri& t = in.triangles[i];
        if (t.a >= in.vertexCount || t.b >= in.vertexCount || t.c >= in.vertexCount)
          __builtin_trap();
      }
    }
  }
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
