// Sculpted volume files: any bytes are read and opened as a ".vkv", in place from a 4-aligned
// copy and from one that is not; what opens is meshed and asked for distances as the sculpt
// kind does; the first bytes also choose an output length for unpacking the rest alone.
// Fuzz runs in CI: 1000
#include <cstring>
#include <vector>

#include "engine/core/arena.h"
#include "engine/sculpt/sculpt.h"
#include "engine/sculpt/solid.h"
#include "engine/sculpt/volume_file.h"
#include "engine/sculpt/volume_mesh.h"
#include "tests/fuzz/fuzzing.h"

namespace {

void meshAndAsk(const vk::volume::Grid& g, vk::Arena& arena) {
  static std::vector<vk::u8> work(vk::volume::kScratchBytes);
  const vk::i64 largest = g.bricksX > g.bricksY ? (g.bricksX > g.bricksZ ? g.bricksX : g.bricksZ)
                                                : (g.bricksY > g.bricksZ ? g.bricksY : g.bricksZ);
  vk::volume::Meshes m;
  // Whole meshing of a large grid costs too much a input: its coarse mesh stands in.
  if (m.begin(g, arena, &arena, nullptr, 0, work.data())) {
    if (largest <= 8) {
      m.remakeAll(g, true);
    } else {
      m.makeCoarse(g);
    }
  }
  vk::Vec3 low, high;
  if (g.box(low, high)) fuzzing::touch(&low, sizeof low);
  const vk::Num d = g.distance({2048, 5000, 1 << 14}) + g.slope({-3, 1 << 16, 40000}).x;
  fuzzing::touch(&d, sizeof d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vk::volume::Header h = vk::volume::read(data, size);
  fuzzing::touch(&h.kept, sizeof h.kept);

  static std::vector<vk::u8> memory(4 << 20);
  for (const std::size_t shift : {std::size_t{0}, std::size_t{2}}) {
    std::vector<vk::u32> home((size + shift + 3) / 4 + 1);
    vk::u8* bytes = reinterpret_cast<vk::u8*>(home.data()) + shift;
    if (size > 0) std::memcpy(bytes, data, size);
    vk::Arena arena(memory.data(), memory.size());
    vk::volume::Grid g;
    const char* problem = nullptr;
    if (vk::volume::open(bytes, size, g, arena, &problem)) {
      meshAndAsk(g, arena);
    } else if (problem == nullptr) {
      __builtin_trap();  // a refusal always says why
    }
  }

  // The kind, opening the volume from its library.
  fixtures::Scene& scene = fuzzing::scene();
  if (scene.pool.put(vk::fnv1a("ball"), data, size) &&
      scene.load({{"ball", "sculpt", "", writers::names("volume", {"ball"})}})) {
    vk::Num best = 100 << 12;
    vk::parts::sculptRay(*scene.space, *scene.find("ball"), {0, 1 << 14, 0}, {0, -4096, 0}, best);
    fuzzing::touch(&best, sizeof best);
  }

  // Unpacking alone, to a length the first four bytes choose (at most 1 MiB).
  if (size >= 4) {
    const std::size_t length = (data[0] | data[1] << 8 | (data[2] & 15) << 16);
    std::vector<vk::u8> out(length);
    if (vk::volume::unpack(data + 4, size - 4, out.data(), length))
      fuzzing::touch(out.data(), length);
  }
  return 0;
}
