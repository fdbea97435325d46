// The `build` kind: a shape of toy blocks on a grid of whole cells, read from its `plan`, that
// smash spheres knock apart. Its records, its hooks and what other code asks of a build.
#pragma once

#include <array>
#include "engine/core/fixed.h"
#include "engine/core/mesh.h"
#include "engine/core/schema.h"
#include "engine/shapes/sockets.h"

namespace vk {

struct Entity;
struct Space;
struct Frame;
struct Arena;

namespace build {

constexpr int kMaxBlocks = 8192;
constexpr int kMaxCells = 32768;  // the sum of the blocks' volumes
constexpr int kMaxColours = 64;
constexpr int kMaxSockets = 16;
constexpr int kMaxDebris = 256;
constexpr int kMaxSmashes = 256;     // groups of four in a build's `smash`
constexpr int kMaxClaySmashes = 64;  // and in a clay's
constexpr int kReach = 512;          // cells from the origin on each axis
constexpr int kTileSpan = 16384;     // 16 m in 1/1024 m
constexpr int kMaxTileSide = 16;     // tiles a side
constexpr int kMeshRoom = 65535;     // vertices or triangles of one tile
constexpr int kLowDetailTriangles = 2400;
constexpr int kRayCells = 2048;
constexpr int kProblemBytes = 94;
constexpr u16 kCutCell = 0xffff;

enum Shape : u8 { kBoxBlock = 0, kSlope = 1, kCylinder = 2, kBall = 3, kCone = 4 };

// One block, in plan order.
struct Piece {
  i16 x = 0, y = 0, z = 0;  // lowest corner, cells
  u8 w = 0, h = 0, d = 0;   // 1..255 cells
  u8 shape = kBoxBlock;
  u8 colour = 0;   // palette index
  u8 way = 0;      // slope: 0 n, 1 e, 2 s, 3 w (its high side); cylinder: axis 0 x, 1 y, 2 z
  u8 alive = 0;    // 0 knocked out or cut away
  u8 mark = 0;     // the smash rules' scratch: 1 grounded, 2 smashed, 2..255 a loose group
  u8 touched = 0;  // next to a block the current sphere smashed
  u8 spare = 0;
};
static_assert(sizeof(Piece) == 16);

struct Socket {
  u32 name = 0, role = 0;
  i32 x = 0, y = 0, z = 0;  // thousandths of a cell
  i8 forward[3] = {0, 0, -1};
  i8 up[3] = {0, 1, 0};
};

// One square of the mesh, 16 m across.
struct Tile {
  i32 centre[3] = {0, 0, 0};  // 1/1024 m in the build's space
  i32 minY = 0, maxY = 0;
  u32 firstVertex = 0, firstTriangle = 0;
  u32 vertexCount = 0, triangleCount = 0;
  u8 tooBig = 0;
};

// One piece of debris, flying or resting.
struct Flyer {
  i32 position[3] = {0, 0, 0};  // Num, the build's space
  i32 velocity[3] = {0, 0, 0};  // Num a second
  i32 spin = 0;                 // turn units a second
  i32 angle = 0;                // low 16 bits count
  i32 half[3] = {0, 0, 0};      // 1/1024 m
  u16 age = 0;
  u8 group = 0;  // 0 thrown by a sphere; else the loose group it fell with
  u8 axis = 0;
  u8 colour[3] = {0, 0, 0};
  u8 ball = 0;
  i16 body = -1;  // rigid body, -1 none
};

// The kind state of one build entity; the scene zeroes it before the make hook.
struct State {
  Socket sockets[kMaxSockets];
  u8 socketCount = 0;
  Piece* blocks = nullptr;
  u16* floodStack = nullptr;  // 4 x capacity + 8 entries
  u16 blockCount = 0, blockCapacity = 0;
  u32* cellKeys = nullptr;
  u16* cellOwners = nullptr;
  u32 cellSize = 0;  // a power of two, 0 until taken
  u8 palette[kMaxColours][3] = {};
  i32 unit = 256;                                                  // the cell size, 1/1024 m
  i32 minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;  // cells, max exclusive
  i32 ground = 0;
  u32 madeFrom = 0;
  u32 makes = 0;
  u32 smashesApplied = 0;
  Vertex* vertices = nullptr;
  Tri* triangles = nullptr;
  u32 vertexCapacity = 0, triangleCapacity = 0;
  Tile* tiles = nullptr;
  i16 tileCount = 0;
  u16 tileCapacity = 0;
  Flyer* debris = nullptr;
  u16 debrisCount = 0;
  u8 groupBase = 0;
  // FNV-1a of what the blocks were made from and the smash numbers applied: carried into the
  // tiles' stamps, so that another build made at the same address never shares them.
  u32 meshHash = 0;
};

// 64-bit lengths narrowed to i32 saturate: nothing that far out is in reach anyway.
constexpr i32 saturate(i64 v) {
  return v > 2147483647 ? 2147483647 : v < -2147483647 - 1 ? -2147483647 - 1 : static_cast<i32>(v);
}

// The key of a cell in the table, 0 outside the reach.
constexpr u32 cellKey(i32 x, i32 y, i32 z) {
  if (x < -kReach || x >= kReach || y < -kReach || y >= kReach || z < -kReach || z >= kReach) {
    return 0;
  }
  return ((static_cast<u32>(x + kReach) << 20) | (static_cast<u32>(y + kReach) << 10) |
          static_cast<u32>(z + kReach)) +
         1;
}
constexpr u32 cellSlot(u32 key, u32 size) {
  return ((key * 0x9e3779b1u) >> 7) & (size - 1);
}

// The index of the alive block that owns a cell, or -1.
int ownerAt(const State& s, i32 x, i32 y, i32 z);
// The owner entry of a cell as stored (a block index or kCutCell), or -1 when not stored.
int storedOwner(const State& s, i32 x, i32 y, i32 z);
// Stores a cell's owner, adding the key when missing; false when the table is full.
bool putCell(State& s, u32 key, u16 owner);

// A block's colour with its variation by where it stands.
void colourOf(const Entity& e, const State& s, const Piece& p, u8 out[3]);

// The build's state when the entity is a live build that has one.
const State* stateOf(const Entity& e);

// Rebuilds the tiles from the alive blocks.
void mesh(Space& space, Entity& e, State& s);

// The kind's hooks.
void buildMake(Space& space, Entity& e);
void buildStep(Space& space, Entity& e, u16 pressed);
void buildDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode);
bool buildBounds(const Space& space, const Entity& e, Vec3& low, Vec3& high);

// The hash of the properties whose change makes the build again.
u32 madeFrom(const Entity& e);
// The whole groups of four numbers in `smash`, at most 256, and the numbers.
int smashGroups(const Entity& e, const Num*& numbers);
// Applies the smash entries from `first` on; launching sends what goes off as debris.
void smashFrom(Entity& e, State& s, u32 first, bool launching);

// The debris lifetimes from `linger`: thrown pieces, and rigid pieces (0: they stay).
void lifetimes(const Entity& e, int& thrown, int& rigid);

}  // namespace build

namespace parts {

// Ground provider, with the contract of `vk::Space::groundAt`'s providers.
void builtGround(const Space& scene, const Entity& e, Vec3 p, Num top, Num clearance, Num& height,
                 bool* blocked, Vec3* normal);
// True when a live block lies strictly nearer than best, which is lowered; block gets its
// index.
bool builtRay(const Space& scene, const Entity& e, Vec3 from, Vec3 direction, Num& best,
              int& block);
// Change stamp of a build's blocks, for the walk grid; 0 when not a build.
u32 builtStamp(const Entity& e);
// The build's sockets in its own space, at most `room` written; -1 when not a build.
int builtLocalSockets(const Entity& e, LocalSocket* out, int room);

}  // namespace parts

// The blocks of a build by id, knocked-out ones included; -1 when it is not a build.
int builtCount(const Space& scene, u32 id);
// One block's world centre and size (0 when gone, then gone is -1).
bool builtPart(const Space& scene, u32 id, int index, Vec3& centre, Vec3& size, int& gone);

namespace schema {
constexpr int kBuildRows = 22;
extern const std::array<PropRow, kBuildRows> kBuild;
}  // namespace schema

}  // namespace vk
