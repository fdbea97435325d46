// No conversation shoots itself and no caption is shown yet.
#include "engine/words/coverage.h"

namespace vk::parts {

bool coverageFor(const Space&, u32, Coverage&) {
  return false;
}

void captionBands(const Space&, Num& bottom, Num& top) {
  bottom = 0;
  top = 0;
}

}  // namespace vk::parts
