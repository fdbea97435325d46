// The "shape" kind: a simple solid (box, sphere, cylinder, cone, gable, plane, quad or glow)
// lit like a model, with a material's look or its own. Its mesh is built into the frame's
// arena each frame, unless the renderer already keeps the mesh of its key.
#pragma once

#include <array>
#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

// The kind's draw hook (`mode` the view mode, 0 to 2); it has no state and no bounds.
void shapeDraw(Space& scene, Entity& shape, Frame& frame, Arena& arena, int mode);

namespace parts {
// Draws any entity as a shape from the same properties; only a "shape" gets its page laid
// over it. The rigid bodies draw their boxes and balls through it, with the full sizes their
// bodies have in place of the shape's own reading of "size".
void drawShape(Space& scene, Entity& e, Frame& frame, Arena& arena, int mode,
               const Vec3* size = nullptr);
}  // namespace parts

namespace schema {
constexpr int kShapeRows = 26;
extern const char kShapeHelp[];
extern const std::array<PropRow, kShapeRows> kShape;
}  // namespace schema

}  // namespace vk
