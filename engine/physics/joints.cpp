// Stepping joints: nothing moves until the joints are built. Whether a model is rigged is
// already answered, by a scan of the live bones.
#include "engine/physics/joints.h"

#include "engine/core/hash.h"
#include "engine/core/space.h"

namespace vk::joints {

using namespace literals;

void step(Space&) {}

bool rigged(const Space& scene, u32 id) {
  if (id == 0) return false;
  for (int i = 0; i < scene.count; ++i) {
    const Entity& e = scene.slots[i];
    if (e.live != 0 && e.kind == "bone"_h && e.parent == id) return true;
  }
  return false;
}

void pose(Space&, const Entity&, const Model&, Pose&) {}

}  // namespace vk::joints
