// Finding the panel item under a screen point: no item is found until panels are laid out.
#include "engine/words/ui.h"

namespace vk::ui {

bool hit(const Space&, Num, Num, Num, u32& entity, u32& action, bool) {
  entity = 0;
  action = 0;
  return false;
}

}  // namespace vk::ui
