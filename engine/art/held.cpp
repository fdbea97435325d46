// What placement asks of cut-outs while a scene draws: whether a cut-out's part holds an
// entity or one of its ancestors. No cut-out holds anything until cut-outs are built.
#include "engine/core/space.h"

namespace vk {

bool Space::heldBy(const Entity&, Mat34&) const {
  return false;
}

}  // namespace vk
