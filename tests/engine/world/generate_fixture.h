// Generators for tests: a scene of written rows, the store of a named generator, a store
// filled by hand and meshed as a make would, and one frame drawn from the generators.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/space.h"
#include "engine/world/generate.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/scene_writer.h"

namespace zoket::generate_fixture {

struct Gens {
  fixtures::Scene scene;
  std::unique_ptr<vk::Frame> frame;
  std::vector<vk::u8> frameMemory;
  vk::Arena frameArena;

  explicit Gens(const std::vector<writers::EntityRow>& rows, vk::u64 arena = 8 << 20)
      : scene(arena, 1 << 20) {
    loaded = scene.load(rows);
  }
  bool loaded = false;

  vk::Entity& entity(std::string_view name = "g") const { return *scene.find(name); }
  vk::gen::GenState& store(std::string_view name = "g") const {
    return *static_cast<vk::gen::GenState*>(entity(name).state);
  }
  bool set(std::string_view name, const writers::Bytes& props) {
    return scene.apply(writers::writeOperations({{writers::kSet, name, props}}));
  }
  // The store's parts replaced by these, indexed and meshed as a make leaves them.
  void fill(const std::vector<vk::gen::Part>& parts, std::string_view name = "g") {
    vk::gen::GenState& s = store(name);
    ASSERT_TRUE(vk::gen::room(*scene.space, s, static_cast<vk::i32>(parts.size())));
    s.count = 0;
    for (const vk::gen::Part& p : parts) s.parts[s.count++] = p;
    vk::gen::index(s);
    vk::gen::mesh(*scene.space, entity(name), s);
    s.finishes += 1;
  }
  // One frame of every generator's instances, seen from eye in mode; far 0 keeps the frame's
  // own drawing distance.
  vk::Frame& draw(int mode = 2, vk::Vec3 eye = {}, vk::Num daylight = vk::kOne, vk::Num far = 0) {
    if (frame == nullptr) {
      frame = std::make_unique<vk::Frame>();
      frameMemory.resize(4 << 20);
      frameArena = vk::Arena(frameMemory.data(), frameMemory.size());
    }
    vk::clearFrame(*frame);
    if (far != 0) frame->far = far;
    frameArena.reset(0);
    scene.space->eye.point = eye;
    scene.space->drawnDaylight = daylight;
    for (vk::i32 i = 0; i < scene.space->count; ++i) {
      vk::Entity& e = scene.space->slots[i];
      if (e.live == 0 || e.kind != vk::fnv1a("generate") || e.state == nullptr) continue;
      vk::gen::generateDraw(*scene.space, e, *frame, frameArena, mode);
    }
    return *frame;
  }
};

// The parts of a store, as a vector.
inline std::vector<vk::gen::Part> partsOf(const vk::gen::GenState& s) {
  return std::vector<vk::gen::Part>(s.parts, s.parts + s.count);
}

}  // namespace zoket::generate_fixture
