// libFuzzer target for the built-in font reader ("VKF1"): the input, in a buffer of exactly
// its length, is bound, then measured, costed and drawn with a fixed text and with its own
// bytes read as UTF-8; every triangle must name a vertex of the mesh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/mesh_builder.h"
#include "engine/words/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A buffer of exactly its length (the heap gives it the 4-byte alignment the pool keeps).
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(exact.get(), data, size);
  vk::Font font;
  if (!font.open(exact.get(), size)) return 0;
  std::vector<char> own(data, data + size);
  own.push_back(0);
  const char* texts[] = {"Zoket \xE2\x80\xA6 \xE2\x99\xAA caf\xC3\xA9 \xC3", own.data()};
  static std::vector<uint8_t> memory(4u << 20);
  const uint8_t white[3] = {255, 255, 255};
  for (const char* text : texts) {
    (void)font.width(text);
    vk::i32 points = 0, triangles = 0;
    font.cost(text, points, triangles);
    vk::Arena arena(memory.data(), memory.size());
    vk::Dyn dyn;
    if (!dyn.begin(arena, points, triangles)) continue;
    font.draw(dyn, text, {0, 0, 0}, {4096, 0, 0}, {0, 4096, 0}, 409, white);
    for (int i = 0; i < dyn.faceCount; ++i) {
      const vk::Tri& t = dyn.faces[i];
      if (t.a >= dyn.vertexCount || t.b >= dyn.vertexCount || t.c >= dyn.vertexCount) std::abort();
    }
  }
  return 0;
}
