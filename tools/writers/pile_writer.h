// Piles of rigid boxes in fixed layouts, for the rigid world's tests and benchmarks: the same
// bodies on every run and in every tree.
#pragma once

#include <vector>

#include "engine/physics/rigid_world.h"

namespace writers {

// Boxes of 0.5 m in columns of a 5 x 5 grid, a layer of 25 every 0.65 m from 1 m up, each
// turned a little about y and every other layer shifted, falling under gravity (0, -9.8, 0).
std::vector<vk::rigid::BodyDef> droppedBoxes(int count = 200);

// Boxes of 0.5 m resting in columns of four on the ground, face on face, the columns of a
// 10 x 5 grid 0.53 m apart: close enough that their bounds overlap, too far to touch.
std::vector<vk::rigid::BodyDef> stackedBoxes(int count = 200);

// The fixed box the dropped pile lands on: 16 x 1 x 16 m, its top at y = 0.
vk::rigid::BodyDef groundBox();

}  // namespace writers
