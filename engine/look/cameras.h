// The cameras of a scene set its eye once at the start of every tick. No camera kind exists
// yet, so the eye stays as the scene was given it.
#pragma once

namespace vk {

struct Space;

namespace parts {

void lookThroughCameras(Space& scene);

}  // namespace parts
}  // namespace vk
