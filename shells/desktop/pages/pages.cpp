// The pages layer before any font engine is given a font: nothing is painted or kept.
#include "shells/desktop/pages/pages.h"

namespace zoket::pages {

bool hasFonts() {
  return false;
}

const Pixels* paint(const vk::Page&) {
  return nullptr;
}

void sweep() {}

}  // namespace zoket::pages
