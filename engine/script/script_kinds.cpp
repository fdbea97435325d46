// The kind table of the scripts module: the scene script.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/script/kinds.h"

#include "engine/core/hash.h"
#include "engine/script/script.h"

namespace vk {

using namespace literals;

constexpr Kind kScriptKinds[] = {
    {.id = "script"_h,
     .stateBytes = script::kScriptStateBytes,
     .make = script::scriptMake,
     .step = script::scriptStep},
    {},
};

}  // namespace vk
