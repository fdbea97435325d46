// The kind table of the made-by-rule module: generated scatterings of parts.
// It ends with a row of id 0.
#include "engine/core/hash.h"
#include "engine/world/generate.h"
#include "engine/world/kinds.h"

namespace vk {

using namespace literals;

constexpr Kind kGenerateKinds[] = {
    {.id = "generate"_h,
     .stateBytes = sizeof(gen::GenState),
     .make = gen::generateMake,
     .step = gen::generateStep,
     .draw = gen::generateDraw},
    {},
};

}  // namespace vk
