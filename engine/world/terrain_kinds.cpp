// The kind table of the terrain module: terrain and lines along the ground.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/world/kinds.h"

#include "engine/core/hash.h"
#include "engine/world/terrain.h"

namespace vk {

using namespace literals;

constexpr Kind kTerrainKinds[] = {
    {.id = "terrain"_h,
     .stateBytes = sizeof(terrain::TerrainState),
     .make = terrain::terrainMake,
     .step = terrain::terrainStep},
    {.id = "line"_h},
    {},
};

}  // namespace vk
