// The kind table of the levels module: levels from a text map or a list of rooms.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/world/kinds.h"

#include "engine/core/hash.h"

namespace vk {

using namespace literals;

constexpr Kind kLayoutKinds[] = {
    {.id = "layout"_h},
    {},
};

}  // namespace vk
