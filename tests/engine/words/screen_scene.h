// A scene of screen kinds for the words tests: a library the test fills, a frame and a draw
// arena of its own, and a draw that starts both afresh.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"

namespace screen_scene {

// Shown at once from the scene's first tick.
inline writers::Bytes shownNow() {
  return writers::nums("appear", {-10 * vk::kOne});
}

struct ScreenScene {
  fixtures::Scene scene{4 << 20};
  std::unique_ptr<vk::Frame> frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> drawMemory = std::vector<vk::u8>(4 << 20);
  vk::Arena drawArena{drawMemory.data(), drawMemory.size()};

  vk::Space& space() { return *scene.space; }
  vk::Entity& entity(std::string_view name) { return *scene.find(name); }
  // A fresh frame drawn by the scene in a view mode.
  vk::Frame& draw(int mode = 2) {
    vk::clearFrame(*frame);
    drawArena.reset(0);
    space().draw(*frame, drawArena, mode);
    return *frame;
  }
  void stepTo(vk::u32 tick) {
    while (space().tick < tick) scene.step();
  }
};

}  // namespace screen_scene
