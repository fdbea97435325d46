// The kind table of the hard-surface module.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/shapes/kinds.h"

#include "engine/core/hash.h"
#include "engine/shapes/hull.h"

namespace vk {

using namespace literals;

constexpr Kind kHullKinds[] = {
    {.id = "hard-surface"_h,
     .stateBytes = sizeof(HullState),
     .make = hullMake,
     .step = hullStep,
     .draw = hullDraw,
     .bounds = hullBounds,
     .spare = 160},
    {},
};

}  // namespace vk
