// The kind table of the worlds module: images, groups, shapes and materials.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/look/kinds.h"

#include "engine/core/hash.h"
#include "engine/look/images.h"
#include "engine/look/shapes.h"

namespace vk {

using namespace literals;

constexpr Kind kWorldKinds[] = {
    {.id = "image"_h, .draw = imageDraw, .bounds = imageBounds},
    {.id = "group"_h},
    {.id = "shape"_h, .draw = shapeDraw},
    {.id = "material"_h},
    {},
};

}  // namespace vk
