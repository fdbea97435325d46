// No terrain carries water yet, so nothing floats.
#include "engine/world/sea.h"

namespace vk::parts {

bool seaUnder(const Space&, Vec3, Sea&, Vec3&, Num&) {
  return false;
}

}  // namespace vk::parts
