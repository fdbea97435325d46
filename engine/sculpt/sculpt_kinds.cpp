// The kind table of the sculpting module: sculpted volumes.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/sculpt/kinds.h"

#include "engine/core/hash.h"
#include "engine/sculpt/sculpt.h"

namespace vk {

using namespace literals;

constexpr Kind kSculptKinds[] = {
    {.id = "sculpt"_h,
     .stateBytes = sculpt::kStateBytes,
     .make = sculpt::sculptMake,
     .step = sculpt::sculptStep,
     .draw = sculpt::sculptDraw,
     .bounds = sculpt::sculptBounds,
     .spare = 160},
    {},
};

}  // namespace vk
