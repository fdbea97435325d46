// The still sea, until terrains carry water and waves.
#include "engine/world/sea.h"

namespace vk {

namespace sea {

Surface at(const Sea&, Num x, Num z, Num) {
  return {{x, 0, z}, {0, kOne, 0}};
}

}  // namespace sea

namespace parts {

bool seaUnder(const Space&, Vec3, Sea&, Vec3&, Num&) {
  return false;
}

}  // namespace parts
}  // namespace vk
