// The kind table of the joints and rigs module: bones.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/physics/kinds.h"

#include "engine/core/hash.h"

namespace vk {

using namespace literals;

constexpr Kind kJointKinds[] = {
    {.id = "bone"_h},
    {},
};

}  // namespace vk
