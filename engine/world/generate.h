// Generated parts: the store that the "generate" kind and levels keep their solid boxes,
// roofs, trees and walls in, the rules that fill it from a few properties, the chunk meshes it
// is drawn with, and the queries that stand on it and hit it.
//
// Part geometry is in whole sixty-fourths of a metre (u), in the owning entity's own frame; a
// value in u becomes a Num by a shift left by 6.
#pragma once

#include <array>
#include <cstddef>

#include "engine/core/fixed.h"
#include "engine/core/mesh.h"
#include "engine/core/model.h"
#include "engine/core/pose.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Props;
struct Frame;
struct Arena;

namespace gen {

constexpr int kMostParts = 4096;
constexpr int kBuckets = 16;  // along each of x and z
constexpr int kMostBlocks = 256;
constexpr u16 kEnd = 0xFFFF;      // ends a bucket list
constexpr i32 kChunkSide = 1024;  // u: 16 m
constexpr int kMostChunks = 256;
constexpr int kTiers = 5;

// Shapes and kinds of a part.
enum Shape : u8 {
  kBox = 0,
  kSphere = 1,
  kCylinder = 2,
  kCone = 3,
  kModel = 4,
  kGable = 5,
  kTiersShape = 6
};
enum PartKind : u8 { kThing = 0, kKerb = 1, kFloor = 2, kWall = 3, kLintel = 4 };
// Colour bytes with a meaning of their own.
constexpr u8 kKerbColour = 254;
constexpr u8 kOtherColour = 255;

struct Part {
  i16 x = 0, y = 0, z = 0;
  i16 halfX = 0, halfY = 0, halfZ = 0;
  u8 shape = 0;
  u8 colour = 0;
  u8 turned = 0;  // yaw in 1/256 of a turn; 0 unturned
  u8 kind = 0;
};
static_assert(sizeof(Part) == 16);
static_assert(offsetof(Part, halfX) == 6 && offsetof(Part, shape) == 12);
static_assert(offsetof(Part, colour) == 13 && offsetof(Part, turned) == 14);
static_assert(offsetof(Part, kind) == 15);

// A block of a grid generator, u, in its own frame.
struct Block {
  i32 x0 = 0, z0 = 0, x1 = 0, z1 = 0;
};

// One 16 m square of the meshes: its place and its ranges in the store's shared buffers.
struct Chunk {
  i32 centreX = 0, centreY = 0, centreZ = 0;  // u
  i32 minY = 0, maxY = 0;
  u32 main[4] = {};    // first vertex, first triangle, vertex count, triangle count
  u32 window[4] = {};  // the same for the lit windows
  u32 mainTiers[4] = {};
  u32 windowTiers[4] = {};
  u8 tooLarge = 0;
};

struct GenState {
  Part* parts = nullptr;
  u16* next = nullptr;
  u16 count = 0;
  u16 wanted = 0;
  u16 room = 0;
  u16 heads[kBuckets * kBuckets] = {};
  i32 originX = 0, originZ = 0;
  i32 cell = 0;
  i32 radius = 0;
  i32 bounds[6] = {};  // min x, y, z, max x, y, z
  Block* blocks = nullptr;
  u16 blockCount = 0;
  i32 kerb = 0;
  u32 madeFrom = 0;
  u32 finishes = 0;
  u32 terrainKey = 0;
  Vertex* vertices = nullptr;
  Tri* triangles = nullptr;
  u32 vertexRoom = 0, triangleRoom = 0;
  Chunk* chunks = nullptr;
  u16 chunkCount = 0, chunkRoom = 0;
  u16 modelParts = 0;
  Model model;
  Pose* pose = nullptr;
  u8 modelReady = 0;
  // The asset pool's generation when the model was last looked for: a model received again
  // or dropped leaves the bound bytes stale, so it is found again when this differs.
  u32 modelGeneration = 0;
  const u8* paletteOverride = nullptr;
  u8 paletteOverrideCount = 0;
};
static_assert(sizeof(GenState) == 688);
static_assert(offsetof(GenState, modelGeneration) == 668);

// ---- The store ------------------------------------------------------------------------------

Part part(i32 x, i32 y, i32 z, i32 halfX, i32 halfY, i32 halfZ, u8 shape, u8 colour, u8 kind,
          u8 turned);
// Room for n parts (1..4096), wanted set to n; false, wanted unchanged, when the arena is short.
bool room(Space& space, GenState& s, i32 n);
// Bounds, radius and buckets from the first count parts.
void index(GenState& s);
// index, mesh, one more finish.
void finish(Space& space, Entity& e, GenState& s);
// A live generate's or layout's store, or null.
GenState* partsOf(const Entity& e);
// The footprint radius of a part: its larger half, widened for a turned part.
i32 footprint(const Part& p);
// The bucket range [low, high] that a span from a to b, widened by the store's radius,
// covers along one axis; false when it covers none.
bool bucketRange(const GenState& s, i64 a, i64 b, i32 origin, int& low, int& high);

// ---- The generate kind ------------------------------------------------------------------------

// One thing a rule places: its shape, its half sizes in u, and whether it is none at all.
struct Item {
  u8 shape = 0;
  i32 halfX = 32, halfY = 32, halfZ = 32;
  u8 none = 0;
};

void generateMake(Space& space, Entity& e);
void generateStep(Space& space, Entity& e, u16 pressed);
void generateDraw(Space& space, Entity& e, Frame& frame, Arena& frameArena, int detail);
// The placement of a generator as its own and its ancestors' at, turn and scale give it.
Mat34 whereIs(const Space& space, const Entity& e);
Item thingOf(const Props& props, u32 shapeKey, u32 sizeKey);
// The hash of the properties the parts are made from: all but placement and hiding.
u32 madeFromHash(const Props& props);
// make on the entity's store (zeroed first by the make hook).
void make(Space& space, Entity& e, GenState& s);
// Binds the store's model again when the asset pool has changed since it was bound; with
// `mayTake` a first pose may be taken from the scene's arena.
void rebind(Space& space, const Entity& e, GenState& s, bool mayTake);

// ---- Rules ------------------------------------------------------------------------------------

u32 mix(u32 s, u32 x);
u32 mixNZ(u32 s, u32 x);
u32 step(u32 h);
u32 shortStep(u32 h);
// Runs the entity's pattern rule into its store (count and block count already 0).
void runRules(Space& space, Entity& e, GenState& s);

// ---- Meshes and drawing -------------------------------------------------------------------------

// The size tier of a part, 0 (largest) to 4.
int tierOf(const Part& p);
void mesh(Space& space, Entity& e, GenState& s);
// `salt` goes into every mesh key, so that a store remade in another scene loaded into the
// same arena never meets the meshes of this one.
void drawParts(Space& space, Entity& e, GenState& s, Frame& frame, Arena& frameArena, int mode,
               u32 salt);
// For levels: the same as a generator draws.
void draw(Space& space, Entity& e, GenState& s, Frame& frame, Arena& frameArena, int mode,
          u32 salt);

}  // namespace gen
}  // namespace vk

namespace vk::schema {

constexpr int kGenerateRows = 59;
extern const char kGenerateHelp[];
extern const std::array<PropRow, kGenerateRows> kGenerate;

}  // namespace vk::schema
