// What the scene asks of cut-outs: whether one's animation machine names an asset.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Entity;

namespace parts {

bool machineNames(const Entity& e, u32 name);

}  // namespace parts
}  // namespace vk
