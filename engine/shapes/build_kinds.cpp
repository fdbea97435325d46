// The kind table of the toy blocks module.
// It ends with a row of id 0.
#include "engine/core/hash.h"
#include "engine/shapes/build.h"
#include "engine/shapes/kinds.h"

namespace vk {

using namespace literals;

constexpr Kind kBuildKinds[] = {
    {.id = "build"_h,
     .stateBytes = sizeof(build::State),
     .make = build::buildMake,
     .step = build::buildStep,
     .draw = build::buildDraw,
     .bounds = build::buildBounds,
     .spare = 4352},
    {},
};

}  // namespace vk
