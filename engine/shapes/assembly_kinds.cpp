// The kind table of the assemblies module: parts joined by their sockets.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/shapes/kinds.h"

#include "engine/core/hash.h"
#include "engine/shapes/assembly.h"

namespace vk {

using namespace literals;

constexpr Kind kAssemblyKinds[] = {
    {.id = "assembly"_h,
     .stateBytes = sizeof(AssemblyState),
     .make = assemblyMake,
     .step = assemblyStep,
     .spare = 160},
    {},
};

}  // namespace vk
