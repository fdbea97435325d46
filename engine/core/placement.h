// Where an entity is in the world, as a placement in world terms, or not placed at all.
// Every kind that needs a world position calls `placed`; the ground and ray queries and the
// picture call `placedAsStepped` and hold and float by themselves; the suite keeps
// placements for blending. All are queries of the scene: only floating fills a small cache.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/space.h"

namespace vk {

// True and out set when the entity is placed. While the scene draws, a cut-out's hold or the
// water it floats on may move it too. On false, out holds a partial result.
bool placed(const Space& scene, const Entity& e, Mat34& out);
// As `placed`, without holding and floating: the placement the scene steps with.
bool placedAsStepped(const Space& scene, const Entity& e, Mat34& out);
// The entity's own placement in its parent's terms: `at`, the turn, its joint and `scale`,
// eased from the blend's kept placement while the scene draws after a jump.
Mat34 localOf(const Space& scene, const Entity& e);
// With a `pin` of two values, m becomes the pin frame times m: x right, y up and z toward
// the eye, in metres, at that point of the screen.
bool pinned(const Space& scene, const Entity& e, Mat34& m);
// The world placement turned toward the eye, `upright` about y or `square` on to the screen.
Mat34 facingCamera(const Space& scene, const Entity& e, const Mat34& placement);
// What lies `depth` in front of a facing thing pulled toward the eye in proportion to its
// distance, at most a quarter of the way, so close layers never flicker through each other.
Mat34 layeredToward(Vec3 eye, Num near, const Mat34& m, Num depth);
// True when the entity has a `faceCamera` property of any type or value.
bool facesCamera(const Space& scene, const Entity& e);
// m with the float of the entity, or its nearest afloat ancestor, on the water under it.
void floatOn(const Space& scene, const Entity& e, Mat34& m);
// The blend record the scene draws with now, or null when it does not apply.
const Space::Blend* blending(const Space& scene);
// Fills the record's kept placements (its records and capacity set by the caller).
void keepForBlend(const Space& scene, Space::Blend& b);

// The float cache: one entry for each afloat entity floated in a draw, serving every float
// of it until the draw ends. A draw forgets every entry when it starts.
constexpr int kFloatEntries = 8;
struct FloatEntry {
  const Space* scene = nullptr;
  u32 id = 0;
  u32 tick = 0;
  Mat34 transform;
};
struct FloatCache {
  FloatEntry entries[kFloatEntries];
  u32 next = 0;  // the entry to overwrite next, modulo 8
};
extern FloatCache floatCache;
void forgetFloats();

}  // namespace vk
