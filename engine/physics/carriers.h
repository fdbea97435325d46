// What movers stand on: a lift, a ship, a turning platform carries whatever stood on it in
// the tick before. Walkers, the played thing's movers and scripts' moves apply `carried`
// before they move and record with `standsOn` after.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;

namespace player {

// One mover standing on one carrier, with the carrier's placement when it was recorded.
struct Carrier {
  u32 mover = 0;
  u32 carrier = 0;
  u32 tick = 0;
  Mat34 placement;
};

// The carried things of a scene's played-thing state; they travel with its snapshots.
struct Carriers {
  static constexpr int kMaxCarriers = 32;
  Carrier records[kMaxCarriers];
  i32 count = 0;
};

// Records what the mover now stands on with the carrier's placement now; carrier 0, or one
// that is gone or cannot be placed, forgets it. A full table records nothing new.
void standsOn(Space& scene, u32 mover, u32 carrier);

// How the mover's carrier moved since it was recorded in the previous tick: (placement now)
// times the inverse of the recorded one. The identity in every other case.
Mat34 carried(Space& scene, u32 mover);

}  // namespace player
}  // namespace vk
