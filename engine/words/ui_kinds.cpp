// The kind table of the interface module: the panel and the kinds only a panel reads.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/words/kinds.h"

#include "engine/core/hash.h"

namespace vk {

using namespace literals;

constexpr Kind kUiKinds[] = {
    {.id = "panel"_h},
    {.id = "label"_h},
    {.id = "field"_h},
    {.id = "picture"_h},
    {.id = "path"_h},
    {.id = "chart"_h},
    {},
};

}  // namespace vk
