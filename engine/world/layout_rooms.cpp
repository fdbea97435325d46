#include "engine/world/layout_rooms.h"

#include "engine/world/layout_text.h"

namespace vk::layout {

// Room lists are read but not laid out yet: a level written as one builds nothing.
bool drawPlan(Making&, Plan&, i32& offsetX, i32& offsetZ) {
  offsetX = 0;
  offsetZ = 0;
  return false;
}

}  // namespace vk::layout
