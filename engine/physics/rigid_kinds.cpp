// The kind table of the rigid bodies module.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/physics/kinds.h"

#include "engine/core/hash.h"
#include "engine/physics/rigid_kind.h"

namespace vk {

using namespace literals;

constexpr Kind kRigidKinds[] = {
    {.id = "rigid"_h,
     .stateBytes = sizeof(rigid::State),
     .make = rigid::rigidMake,
     .step = rigid::rigidStep,
     .draw = rigid::rigidDraw,
     .bounds = rigid::rigidBounds,
     .spare = 192},
    {},
};

}  // namespace vk
