#pragma once
// Laying out a level written as a room list: rooms sized and placed beside the rooms they are
// reached from, corridors and doorways between them, loop-backs and contents, drawn into the
// level's grid for the builder to find its rooms in.
#include "engine/core/fixed.h"

namespace vk::layout {

struct Making;
struct Plan;

// Sizes and places the plan's rooms from the build's random state, then draws them, their
// corridors, loop-backs and contents into the grid; false, with the rooms problem said, when a
// room finds no place, the plan is too large or the grid cannot be sized. The offsets turn grid
// cells into plan cells for `findRooms`.
bool drawPlan(Making& making, Plan& plan, i32& offsetX, i32& offsetZ);

}  // namespace vk::layout
