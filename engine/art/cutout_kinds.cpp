// The kind table of the cut-outs module: cut-out card characters.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/art/kinds.h"

#include "engine/art/cutout_kind.h"
#include "engine/core/hash.h"

namespace vk {

using namespace literals;

constexpr Kind kCutoutKinds[] = {
    {.id = "cutout"_h,
     .stateBytes = sizeof(CutoutState),
     .make = cutoutMake,
     .step = cutoutStep,
     .bounds = cutoutBounds,
     .spare = 192},
    {},
};

}  // namespace vk
