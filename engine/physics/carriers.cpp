// The carriers table: recorded after a mover moves, applied before it moves in the next tick.
#include "engine/physics/carriers.h"

#include "engine/core/space.h"

namespace vk::player {

void standsOn(Space& scene, u32 mover, u32 carrier) {
  Carriers& c = scene.carriers;
  int found = -1;
  for (int i = 0; i < c.count; ++i) {
    // A mover has at most one record, since a new slot is taken only when none matched.
    if (c.records[i].mover == mover) found = i;
  }
  const Entity* under = carrier != 0 ? scene.find(carrier) : nullptr;
  Mat34 now;
  if (under != nullptr && scene.placed(*under, now)) {
    if (found < 0) {
      if (c.count == Carriers::kMaxCarriers) return;
      found = c.count++;
    }
    c.records[found] = Carrier{mover, carrier, scene.tick, now};
    return;
  }
  // Forgetting moves the last record into the freed slot, so the table's order is not kept.
  if (found >= 0) c.records[found] = c.records[--c.count];
}

Mat34 carried(Space& scene, u32 mover) {
  Carriers& c = scene.carriers;
  for (int i = 0; i < c.count; ++i) {
    const Carrier& r = c.records[i];
    if (r.mover != mover) continue;
    const Entity* under = scene.find(r.carrier);
    Mat34 now;
    // Only a record from the tick just before counts: one made at tick 7 applies at tick 8 and
    // gives the identity at tick 9.
    if (r.tick + 1 != scene.tick || under == nullptr || !scene.placed(*under, now)) return {};
    return now * inverse(r.placement);
  }
  return {};
}

}  // namespace vk::player
