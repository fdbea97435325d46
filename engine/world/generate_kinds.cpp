// The kind table of the made-by-rule module: generated scatterings of parts.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/world/kinds.h"

#include "engine/core/hash.h"

namespace vk {

using namespace literals;

constexpr Kind kGenerateKinds[] = {
    {.id = "generate"_h},
    {},
};

}  // namespace vk
