// No cut-out machine is read until the kind is built, so none names an asset.
#include "engine/art/machines.h"

namespace vk::parts {

bool machineNames(const Entity&, u32) {
  return false;
}

}  // namespace vk::parts
