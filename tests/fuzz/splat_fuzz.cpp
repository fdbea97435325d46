// Splat captures: any bytes are read as a PLY or a .splat file; a PLY's vertices are converted,
// and the records of either are boxed, meshed and sorted as the splat kind and the renderer do.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/look/splats.h"
#include "tests/fuzz/fuzzing.h"
#include "tests/support/cards.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vk::splat::Facts facts = vk::splat::read(data, size);
  std::vector<vk::Splat> records;
  if (facts.problem != nullptr || facts.count == 0) return 0;
  if (facts.kind == vk::splat::kPly) {
    records.resize(std::min<vk::u32>(facts.count, 4096));
    records.resize(vk::splat::convert(data, size, facts, records.data(),
                                      static_cast<vk::u32>(records.size())));
  } else {
    // The bytes as the kind uses them in place, copied to a 4-aligned home.
    records.resize(std::min<vk::u32>(facts.count, 4096));
    std::memcpy(records.data(), data, records.size() * sizeof(vk::Splat));
  }
  for (const vk::Splat& s : records) {
    float out[16];
    vk::splat::texels(s, out);
    fuzzing::touch(out, sizeof out);
  }
  const float row[4] = {0.3f, -0.2f, 0.9f, 1.5f};
  std::vector<vk::u32> order(records.size());
  std::vector<vk::u16> keys(records.size());
  std::vector<vk::u32> counters(vk::splat::kSortBuckets);
  const vk::u32 front = vk::splat::sort(records.data(), static_cast<vk::u32>(records.size()), row,
                                        0.1f, order.data(), keys.data(), counters.data());
  for (vk::u32 i = 0; i < front; ++i) {
    if (order[i] >= records.size()) __builtin_trap();
  }

  // The kind: opened from the library and drawn with its fallback mesh.
  fixtures::Scene scene(1 << 20, 1 << 20);
  if (!scene.pool.put(vk::fnv1a("capture"), data, size)) return 0;
  if (!scene.load({{"cloud", "splat", "", writers::names("splat", {"capture"})}})) return 0;
  static fixtures::FrameFixture frame;
  frame.clear();
  vk::Entity& e = *scene.find("cloud");
  vk::splatDraw(*scene.space, e, *frame.frame, frame.arena, 2);
  for (int i = 0; i < frame.frame->instanceCount; ++i) {
    const vk::Instance& in = frame.frame->instances[i];
    fuzzing::touch(in.vertices, sizeof(vk::Vertex) * in.vertexCount);
  }
  return 0;
}
