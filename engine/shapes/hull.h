// The "hard-surface" kind ("hull" in older scenes): a shape made from its "plan" text, kept
// with its coarse mesh in the scene's arena and remade whenever the plan changes. It draws the
// fine model the backend baked for that exact plan when the library holds it, else its coarse
// mesh; its solid boxes answer ground, ray and walk-grid queries, and its sockets are where
// assemblies and scripts attach things.
#pragma once

#include <array>
#include "engine/core/fixed.h"
#include "engine/core/mesh.h"
#include "engine/core/schema.h"

namespace vk {

struct Entity;
struct Space;
struct Frame;
struct Arena;

namespace hulltext {
struct Hull;
}

// The kind's state block.
struct HullState {
  hulltext::Hull* hull;  // in the scene's arena; null until a make found room for it
  Vertex* vertices;      // the coarse mesh, in the scene's arena
  Tri* tris;
  u32 vertexRoom, triRoom;
  u32 vertexCount, triCount;  // written by the last make, 0 when none
  u32 planStamp;              // FNV-1a 32 of the plan at the last make, never 0
  u32 makes;
  u32 assetHash;  // FNV-1a 32 of `asset`
  char asset[22];
  u8 made;  // 1 once a make had its record, also with a mistake or no mesh
};
static_assert(sizeof(HullState) == 80);

// A socket in world terms.
struct HullSocket {
  u32 name = 0;
  Vec3 position;
  Vec3 forward;
  Vec3 up;
  u32 role = 0;
};

// Kind hooks.
void hullMake(Space& scene, Entity& e);
void hullStep(Space& scene, Entity& e, u16 pressed);
void hullDraw(Space& scene, Entity& e, Frame& frame, Arena& frameArena, int textured);
bool hullBounds(const Space& scene, const Entity& e, Vec3& lo, Vec3& hi);

// By entity id; id 0 or no live entity gives the failure value.
int hullSockets(const Space& scene, u32 id);  // -1 when not a made hard-surface shape
bool hullSocket(const Space& scene, u32 id, int index, HullSocket& out);
bool hullSocketNamed(const Space& scene, u32 id, u32 name, HullSocket& out);
// The baked model's name, made or not.
bool hullAsset(const Space& scene, u32 id, char out[22]);
// Whether the entity would be drawn as its baked fine model now.
bool hullFine(const Space& scene, u32 id);

namespace parts {

struct LocalSocket;

// Whether `name` is the entity's baked-model asset name hash, so the asset counts as used.
bool hullNames(const Entity& e, u32 name);

// Ground provider, with the contract of `vk::Space::groundAt`'s providers: raises `height` to
// the highest solid box top under p not above `top`; sets `blocked` for a box above `top`
// reaching below p's height plus `clearance`. The normal is straight up.
void hullGround(const Space& scene, const Entity& e, Vec3 p, Num top, Num clearance, Num& height,
                bool* blocked, Vec3* normal);
// Lowers best to the nearest distance, in Q12 lengths of `direction`, at which the ray enters
// a solid box; true when it lowered it.
bool hullRay(const Space& scene, const Entity& e, Vec3 from, Vec3 direction, Num& best);

// Change stamp of a made shape, new at every remake and never 0; 0 when not made.
u32 hullStamp(const Entity& e);
// The world box its bounds reach where it stands; false when not made or not placeable.
bool hullReach(const Space& scene, const Entity& e, Vec3& low, Vec3& high);
// The sockets in the shape's own space: copies at most `room`, returns how many it has; -1
// when not a made hard-surface shape.
int hullLocalSockets(const Entity& e, LocalSocket* out, int room);

// Writes "problem": "line N: " and the message (the message alone for line 0), cut to 110
// characters; a single blank once there is no longer a mistake.
void hullTell(Space& scene, Entity& e, int line, const char* message);

}  // namespace parts

namespace schema {
constexpr int kHullRows = 16;
extern const char kHullHelp[];
extern const std::array<PropRow, kHullRows> kHull;
}  // namespace schema

}  // namespace vk
