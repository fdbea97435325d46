// What the scene asks of the script language: whether a script mentions an asset, so that
// the assets it plays stay in the pool.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Entity;

namespace script {

bool says(const Entity& e, u32 name);

}  // namespace script
}  // namespace vk
