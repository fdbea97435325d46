// The message that copies an entity's properties onto another entity, made or already
// standing: how a script's made things and a layout's copies come into the scene.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/props.h"

namespace vk {

// Writes into `out` a whole "VKO1" message of one operation: `code` (a make or a set) on
// entity `id` carrying every live record of `props`, with `kind` and `parent` for a make.
// Its length, or 0, with nothing written, when it would pass `room` bytes or the 65535 an
// operation holds.
u32 copyMessage(const Props& props, u8 code, u32 id, u32 kind, u32 parent, u8* out, u64 room);

}  // namespace vk
