// What the scene asks of hard-surface shapes: whether one names a baked model asset.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Entity;

namespace parts {

bool hullNames(const Entity& e, u32 name);

}  // namespace parts
}  // namespace vk
