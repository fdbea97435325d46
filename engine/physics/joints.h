// The joints of a scene, advanced once a tick after the tweens (at most 256 a tick).
#pragma once

namespace vk {

struct Space;

namespace joints {

void step(Space& scene);

}  // namespace joints
}  // namespace vk
