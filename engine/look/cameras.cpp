// Looking through the scene's cameras: nothing to look through until the camera kind is
// built.
#include "engine/look/cameras.h"

namespace vk::parts {

void lookThroughCameras(Space&) {}

}  // namespace vk::parts
