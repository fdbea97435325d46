// What placement asks of cut-outs while a scene draws: the holds collected before the draw,
// and whether a cut-out's part holds an entity or one of its ancestors. No cut-out holds
// anything until cut-outs are built, so the list stays empty.
#include "engine/core/space.h"

namespace vk {

void Space::holdAll(Arena&) {
  held = nullptr;
  heldCount = 0;
}

bool Space::heldBy(const Entity&, Mat34&) const {
  return false;
}

}  // namespace vk
