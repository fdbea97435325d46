// The kind table of the toy blocks module.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/shapes/kinds.h"

#include "engine/core/hash.h"

namespace vk {

using namespace literals;

constexpr Kind kBuildKinds[] = {
    {.id = "build"_h, .spare = 4352},
    {},
};

}  // namespace vk
