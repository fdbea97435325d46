// The kind table of the clay module: signed-distance shapes from text.
// It ends with a row of id 0.
#include "engine/core/hash.h"
#include "engine/sculpt/clay.h"
#include "engine/sculpt/kinds.h"

namespace vk {

using namespace literals;

constexpr Kind kClayKinds[] = {
    {.id = "clay"_h,
     .stateBytes = clay::kStateBytes,
     .make = clay::clayMake,
     .step = clay::clayStep,
     .draw = clay::clayDraw,
     .bounds = clay::clayBounds,
     .spare = 1152},
    {},
};

}  // namespace vk
