// The kind table of the terrain module: terrain and lines along the ground.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/world/kinds.h"

#include "engine/core/hash.h"

namespace vk {

using namespace literals;

constexpr Kind kTerrainKinds[] = {
    {.id = "terrain"_h},
    {.id = "line"_h},
    {},
};

}  // namespace vk
