// The kind table of the terrain module: terrain and lines along the ground.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/world/kinds.h"

#include "engine/core/hash.h"
#include "engine/world/line_kind.h"
#include "engine/world/terrain.h"

namespace vk {

using namespace literals;

constexpr Kind kTerrainKinds[] = {
    {.id = "terrain"_h,
     .stateBytes = sizeof(terrain::TerrainState),
     .make = terrain::terrainMake,
     .step = terrain::terrainStep,
     .draw = terrain::terrainDraw},
    {.id = "line"_h,
     .stateBytes = sizeof(line::LineState),
     .make = line::lineMake,
     .step = line::lineStep,
     .draw = line::lineDraw,
     .bounds = line::lineBounds},
    {},
};

}  // namespace vk
