// The played thing, moved from the pad once a tick after every entity has stepped, and its
// screen marks, drawn last in every scene draw.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;
struct Frame;
struct Arena;

namespace player {

void step(Space& scene, u16 pressed);
// The played preset's screen marks; nothing while no preset draws any.
void draw(Space& scene, Frame& frame, Arena& arena);

}  // namespace player
}  // namespace vk
