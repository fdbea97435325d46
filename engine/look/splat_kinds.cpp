// The kind table of the Gaussian splats module.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/look/kinds.h"

#include "engine/core/hash.h"

namespace vk {

using namespace literals;

constexpr Kind kSplatKinds[] = {
    {.id = "splat"_h},
    {},
};

}  // namespace vk
