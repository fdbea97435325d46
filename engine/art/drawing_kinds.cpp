// The kind table of the drawings module: vector drawings with bones and poses.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/art/kinds.h"

#include "engine/art/drawing_kind.h"

#include "engine/core/hash.h"

namespace vk {

using namespace literals;

constexpr Kind kDrawingKinds[] = {
    {.id = "drawing"_h,
     .stateBytes = sizeof(DrawingState),
     .make = drawingMake,
     .step = drawingStep,
     .draw = drawingDraw,
     .bounds = drawingBounds,
     .spare = 192},
    {},
};

}  // namespace vk
