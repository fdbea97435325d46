// What the scene asks of cut-outs: whether one's animation machine names an asset; what a
// drawing keeps of its animation machine between ticks; and the tick machines pose at.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Entity;
struct Space;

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

// The scene's tick held to its pose rate (poses a second; 0 every tick), at which drawings and
// cut-outs pose their machines.
u32 heldTick(const Space& space);

// The drawing's step of its machine: reads the "animations" and "machine" texts again when
// they or the art changed (taking the machine from the scene's arena the first time), then
// steps it at the scene's pose rate.
void stepDrawing(Space& space, Entity& e, Kept& kept, u32 artStamp, bool artReady);
// Poses the machine onto the drawing: every part value it keys falls back to the drawing's
// own first, so a value it stops touching is the drawing's again.
void poseDrawing(Space& space, Entity& e, Kept& kept);

}  // namespace anim
}  // namespace vk
