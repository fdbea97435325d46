// Navigating and picking panels: nothing to move among or meet until the panel kind is built.
#include "engine/words/ui.h"

namespace vk::ui {

void navigate(Space&, u16) {}

u32 pick(const Space&, Vec3, Vec3, Num&) {
  return 0;
}

}  // namespace vk::ui
