// Holds: no cut-out holds anything until cut-outs are built.
#include "engine/art/held.h"

namespace vk {

bool heldBy(const Space&, const Entity&, Mat34&) {
  return false;
}

}  // namespace vk
