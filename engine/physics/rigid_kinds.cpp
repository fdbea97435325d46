// The kind table of the rigid bodies module.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/physics/kinds.h"

#include "engine/core/hash.h"

namespace vk {

using namespace literals;

constexpr Kind kRigidKinds[] = {
    {.id = "rigid"_h, .spare = 192},
    {},
};

}  // namespace vk
