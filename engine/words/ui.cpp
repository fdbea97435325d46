// Navigating panels: nothing to move among until the panel kind is built.
#include "engine/words/ui.h"

namespace vk::ui {

void navigate(Space&, u16) {}

}  // namespace vk::ui
