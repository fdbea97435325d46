// libFuzzer target for a cut-out card's picture: the bytes are the picture a cut-out's body
// and its bent arm show, drawn at every detail level from a library that holds exactly these
// bytes, so that a read past them is seen; every triangle must name vertices of its card and
// every texture coordinate must lie on the card.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/art/cutout_draw.h"
#include "engine/core/frame.h"
#include "tests/fuzz/fuzzing.h"
#include "tools/writers/props_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using writers::operator+;
  std::vector<vk::u8> bytes(data, data + size);
  fixtures::Scene& scene = fuzzing::scene();
  scene.library.builtinCount = 0;
  scene.library.add(vk::fnv1a("p"), bytes.data(), bytes.size());
  if (!scene.load({{"c", "cutout", "",
                    writers::text("rig",
                                  "part body\nbox -0.3 0 0.3 1.8\ndraw p\n"
                                  "part arm parent body bend\nbox 0.3 1 0.4 1.7\npivot 0.35 "
                                  "1.7\ndraw p") +
                        writers::text("poses", "pose bent: arm 30 bend 60") +
                        writers::names("pose", {"bent"})}}))
    return 0;
  scene.step();
  static auto frame = std::make_unique<vk::Frame>();
  static std::vector<vk::u8> memory(8 << 20);
  for (int detail = 0; detail < 3; ++detail) {
    vk::clearFrame(*frame);
    vk::Arena arena(memory.data(), memory.size());
    vk::cutoutDraw(*scene.space, *scene.find("c"), *frame, arena, detail);
    for (int k = 0; k < frame->instanceCount; ++k) {
      const vk::Instance& in = frame->instances[k];
      for (int i = 0; i < in.triangleCount; ++i) {
        const vk::Tri& t = in.triangles[i];
        if (t.a >= in.vertexCount || t.b >= in.vertexCount || t.c >= in.vertexCount)
          __builtin_trap();
      }
      for (int i = 0; i < 2 * in.vertexCount; ++i)
        if (in.uv[i] > vk::kOne) __builtin_trap();
    }
  }
  return 0;
}
