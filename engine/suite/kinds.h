// The kind tables of the screen suite, which the kind registry (engine/core/kinds.h) lists.
// Each kind's row gains its state size and hooks as the kind itself is built.
#pragma once

#include "engine/core/kinds.h"
#include "engine/core/schema.h"

namespace vk {

extern const Kind kWallKinds[];

namespace schema {
constexpr int kTileRows = 12;
extern const char kTileHelp[];
extern const PropRow kTile[kTileRows];
}  // namespace schema

}  // namespace vk
