// Drapes "VKI1": any bytes are an asset that a terrain names as its drape; the terrain is made
// from it (the colour grid or texture read at every point) and drawn.
#include "engine/core/frame.h"
#include "engine/world/terrain.h"
#include "tests/fuzz/fuzzing.h"
#include "tests/support/cards.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fixtures::Scene& scene = fuzzing::scene();
  if (!scene.pool.put(vk::fnv1a("drape"), data, size)) return 0;
  const writers::Bytes ground =
      writers::nums("size", {24 * vk::kOne}, writers::names("drape", {"drape"}));
  if (!scene.load({{"ground", "terrain", "", ground}})) return 0;
  vk::Entity& e = *scene.find("ground");
  const auto& st = *static_cast<const vk::terrain::TerrainState*>(e.state);
  if (st.vertices != nullptr) fuzzing::touch(st.vertices, sizeof(vk::Vertex) * st.vertexRoom);
  static fixtures::FrameFixture* f = new fixtures::FrameFixture(1 << 20);
  f->clear();
  scene.space->eye.point = {0, 10 * vk::kOne, 0};
  vk::terrain::terrainDraw(*scene.space, e, *f->frame, f->arena, 2);
  for (int i = 0; i < f->frame->instanceCount; ++i) {
    const vk::Instance& in = f->frame->instances[i];
    if (in.textures != nullptr) {
      const vk::TextureMap& map = in.textures->slots[vk::kColourMap];
      fuzzing::touch(map.texels, 4u * map.width * map.height);
    }
  }
  return 0;
}
