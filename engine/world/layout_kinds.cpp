// The kind table of the levels module: levels from a text map or a list of rooms.
// It ends with a row of id 0.
#include "engine/core/hash.h"
#include "engine/world/kinds.h"
#include "engine/world/layout_kind.h"

namespace vk {

using namespace literals;

constexpr Kind kLayoutKinds[] = {
    {.id = "layout"_h,
     .stateBytes = sizeof(layout::LayoutState),
     .make = layout::layoutMake,
     .step = layout::layoutStep,
     .draw = layout::layoutDraw},
    {},
};

}  // namespace vk
