// The carriers table: recorded after a mover moves, applied before it moves in the next tick.
#include "engine/physics/carriers.h"

#include "engine/core/space.h"

namespace vk::player {

namespace {

// The scene's block does not hold the played thing's state yet, so each scene's table is
// kept here, found by the scene's address and forgotten when that address holds another
// load. Enough for the suite's three scenes and the wall's sixteen tiles.
constexpr int kMaxScenes = 32;

struct Held {
  const Space* scene = nullptr;
  const Arena* arena = nullptr;
  u64 loadMark = 0;
  u32 sceneId = 0;
  Carriers table;
};

Held held[kMaxScenes];
int nextHeld = 0;

}  // namespace

Carriers& carriersOf(Space& scene) {
  for (Held& h : held) {
    if (h.scene != &scene) continue;
    const bool same =
        h.arena == scene.arena && h.loadMark == scene.loadMark && h.sceneId == scene.sceneId;
    // A table recorded in a later tick than the scene has reached belongs to an earlier load.
    bool ahead = false;
    for (int i = 0; i < h.table.count; ++i) ahead = ahead || h.table.records[i].tick > scene.tick;
    if (!same || ahead) h = Held{&scene, scene.arena, scene.loadMark, scene.sceneId, {}};
    return h.table;
  }
  Held& h = held[nextHeld];
  nextHeld = (nextHeld + 1) % kMaxScenes;
  h = Held{&scene, scene.arena, scene.loadMark, scene.sceneId, {}};
  return h.table;
}

void standsOn(Space& scene, u32 mover, u32 carrier) {
  Carriers& c = carriersOf(scene);
  int found = -1;
  for (int i = 0; i < c.count; ++i) {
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
  if (found >= 0) c.records[found] = c.records[--c.count];
}

Mat34 carried(Space& scene, u32 mover) {
  Carriers& c = carriersOf(scene);
  for (int i = 0; i < c.count; ++i) {
    const Carrier& r = c.records[i];
    if (r.mover != mover) continue;
    const Entity* under = scene.find(r.carrier);
    Mat34 now;
    if (r.tick + 1 != scene.tick || under == nullptr || !scene.placed(*under, now)) return {};
    return now * inverse(r.placement);
  }
  return {};
}

}  // namespace vk::player
