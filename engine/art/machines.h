// What the scene asks of cut-outs: whether one's animation machine names an asset; and what a
// drawing keeps of its animation machine between ticks.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Entity;

namespace parts {

bool machineNames(const Entity& e, u32 name);

}  // namespace parts

namespace anim {

struct Machine;

// A drawing's hold on its animation machine, inside the drawing's state block. The machine
// itself lives in the scene's arena, taken the first time the drawing needs one; the hashes
// and the art stamp tell when its texts or the art it was read against have changed.
struct Kept {
  Machine* machine = nullptr;
  u32 animationsHash = 0;  // FNV-1a of the "animations" text last read
  u32 machineHash = 0;     // FNV-1a of the "machine" text last read
  u32 artStamp = 0;        // hash of the art the machine was read against
  u8 ready = 0;            // 1 when the last read succeeded
};

}  // namespace anim
}  // namespace vk
