// The kind table of the wall: its tiles.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/suite/kinds.h"

#include "engine/core/hash.h"

namespace vk {

using namespace literals;

constexpr Kind kWallKinds[] = {
    {.id = "tile"_h},
    {},
};

}  // namespace vk
