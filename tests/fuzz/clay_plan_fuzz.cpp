// The clay plan reader on any bytes: the plan is the bytes up to the first zero. Counting and
// filling must agree and stay within their limits, and the coarsest mesh of what was read
// must index only its own vertices and stay within 30 m.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/space.h"
#include "engine/sculpt/clay.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vk;
  static std::vector<u8> memory(4 << 20);
  static Arena arena(memory.data(), memory.size());
  static auto space = [] {
    auto s = std::make_unique<Space>();
    s->arena = &arena;
    return s;
  }();
  static std::vector<ClayOp> room(clay::kMaxList);

  const std::string plan(reinterpret_cast<const char*>(data), size);
  const clay::Checked checked = readClay(plan.c_str());
  if (checked.shapes > 512 || (checked.message == nullptr) != (checked.line == 0)) std::abort();

  clay::State s;
  s.shapes = room.data();
  s.capacity = clay::kMaxList;
  clay::Reader reader;
  reader.state = &s;
  reader.run(plan.c_str(), clay::Place{}, 0);
  if (static_cast<u32>(reader.shapes) != checked.shapes) std::abort();
  s.count = static_cast<u16>(reader.shapes);
  for (int i = 0; i < s.count; ++i) {
    if (s.shapes[i].colour >= kClayColours || s.shapes[i].type > 5) std::abort();
  }

  arena.reset(0);
  const char* message = nullptr;
  if (!clay::meshAt(*space, s, 6, s.fine, message)) std::abort();
  for (u32 i = 0; i < s.fine.triangleCount; ++i) {
    const Tri& t = s.fine.triangles[i];
    if (t.a >= s.fine.vertexCount || t.b >= s.fine.vertexCount || t.c >= s.fine.vertexCount) {
      std::abort();
    }
  }
  for (u32 i = 0; i < s.fine.vertexCount; ++i) {
    const Vertex& v = s.fine.vertices[i];
    if (v.x > 30720 || v.x < -30720 || v.y > 30720 || v.y < -30720 || v.z > 30720 || v.z < -30720) {
      std::abort();
    }
  }
  fuzzing::touch(s.fine.vertices, s.fine.vertexCount * sizeof(Vertex));
  // Each input meshes afresh.
  s.fine = clay::Made{};
  return 0;
}
