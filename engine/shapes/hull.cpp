// No hard-surface shape is made until the kind is built, so none names an asset.
#include "engine/shapes/hull.h"

namespace vk::parts {

bool hullNames(const Entity&, u32) {
  return false;
}

}  // namespace vk::parts
