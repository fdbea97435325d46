// Looking through the scene's cameras: no camera kind sets the eye yet, but an outside view
// that is on overrides the eye for the rest of the tick.
#include "engine/look/cameras.h"

#include "engine/core/space.h"

namespace vk::parts {

void lookThroughCameras(Space& scene) {
  scene.seeFromOutside(nullptr);
}

}  // namespace vk::parts
