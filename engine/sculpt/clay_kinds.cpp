// The kind table of the clay module: signed-distance shapes from text.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/sculpt/kinds.h"

#include "engine/core/hash.h"

namespace vk {

using namespace literals;

constexpr Kind kClayKinds[] = {
    {.id = "clay"_h, .spare = 1152},
    {},
};

}  // namespace vk
