// The kind tables of the game pieces, which the kind registry (engine/core/kinds.h) lists.
// Each kind's row gains its state size and hooks as the kind itself is built.
#pragma once

#include "engine/core/kinds.h"

namespace vk {

extern const Kind kPieceKinds[];

}  // namespace vk
