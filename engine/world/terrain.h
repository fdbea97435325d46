// The "terrain" kind: a rectangle of ground on a regular grid of points, its heights made by
// rule, from a list or from a "VKH1" heightmap, cut at a plateau, faded at the edges and eased
// level along paths. Every height is integer arithmetic on the properties alone, so every
// screen makes the same ground.
//
// Inside a terrain, heights and horizontal lengths are sixty-fourths of a metre: a Num becomes
// sixty-fourths by a shift right by 6 and goes back by a shift left by 6.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/mesh.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Props;

namespace terrain {

constexpr i32 kMaxHeight = 16384;  // 256 m
constexpr i32 kMaxCells = 128;     // a side
constexpr int kMaxPathPoints = 64;
constexpr int kMaxListed = 255;  // values of `heights` read

// The "VKH1" heightmap header: magic, u16 width, u16 depth, then width x depth u16 heights.
constexpr u64 kHeightmapHeader = 8;
constexpr int kHeightmapMost = 4097;

// The grid of a terrain, in sixty-fourths and in its own frame: point (i, j) lies at
// x = west + i * cell, z = north + j * cell; north is -z, west is -x.
struct Grid {
  i32 across = 2;
  i32 down = 2;
  i32 cell = 128;
  i32 west = 0;
  i32 north = 0;
};

// One drawn square of the terrain, made with the terrain's mesh.
struct TerrainSquare;

// The terrain drawn whole at one level, made with the terrain's mesh.
struct WholeMesh {
  i32 vertexStart = 0, triangleStart = 0, vertexCount = 0, triangleCount = 0;
  i32 gridVertexCount = 0, skirtTriangleCount = 0;
  i32 waterVertexStart = 0, waterTriangleStart = 0, waterVertexCount = 0, waterTriangleCount = 0;
  i32 centreX = 0, centreY = 0, centreZ = 0;
  i32 step = 1, shrink = 1;
};

// A terrain's kind state.
struct TerrainState {
  Grid grid;
  i16* heights = nullptr;  // row by row from the north, each from the west
  i32 heightsRoom = 0;
  i32 lowest = 0, highest = 0;
  i32 water = -1;  // sixty-fourths; -1 none
  i32 waterRise = 0;
  Vertex* vertices = nullptr;
  Tri* triangles = nullptr;
  u32 vertexRoom = 0, triangleRoom = 0;
  TerrainSquare* squares = nullptr;
  i32 squareCount = 0;
  i32 squareRoom = 0;
  i32 squaresAcross = 0;
  i32 coarseStep = 4;
  u32 shapeHash = 0;
  u32 makes = 0;
  const u8* heightmapData = nullptr;
  u64 heightmapLength = 0;
  const u8* drapeData = nullptr;
  u64 drapeLength = 0;
  u16* textureCoordinates = nullptr;
  u32 textureCoordinateRoom = 0;
  const u8* drapeTexture = nullptr;
  u16 drapeTextureWidth = 0, drapeTextureHeight = 0;
  WholeMesh whole[2];
  // The asset pool's generation at the last make: a new version of an asset can land in the
  // freed room of the old one, at the same address and length.
  u32 generation = 0;
};

// What one reading of a terrain's properties gives, for one make or one query.
struct Says {
  Grid grid;
  u32 seedHash = 0;
  i32 height = 0, hills = 0;
  i32 ridges = 0;
  i32 plateau = -1;
  i32 edge = 0;
  i32 pathHalfWidth = 0, pathWidth = 0;
  i32 detail = 1;
  const Num* heights = nullptr;
  i32 heightsCount = 0;
  i32 across = 0;
  const u8* heightmap = nullptr;  // the first height
  i32 heightmapWidth = 0, heightmapDepth = 0;
  u8 heightmapPending = 0;
  i32 pathX[kMaxPathPoints] = {};
  i32 pathZ[kMaxPathPoints] = {};
  i32 pathCount = 0;
  i32 spanX = 0, spanZ = 0;
};

void terrainMake(Space& space, Entity& e);
void terrainStep(Space& space, Entity& e, u16 pressed);

Grid gridOf(const Props& props);
// FNV-1a 32 over the property records that shape the ground: all but placement and hiding.
u32 shapeHash(const Props& props);
// A live terrain whose state holds a height grid; with `current`, made from its properties now.
bool ready(const Entity& e, bool current);
// Whether the heightmap's or the drape's bytes differ from those the last make found.
bool mapMoved(const Space& space, const Entity& e);
// The terrain's placement for queries: its own and its ancestors' local transforms only.
Mat34 whereIs(const Space& space, const Entity& e);

// The heights of a "VKH1" asset when it is one the terrain can use: its first height, width
// and depth; false otherwise.
bool heightmapOf(const u8* bytes, u64 length, const u8*& first, i32& width, i32& depth);

u32 pointHash(u32 seed, i32 x, i32 z);
// A noise value n (0..4096) moved toward its fold into a crest by ridges (0..4096).
i32 folded(i32 n, i32 ridges);
// Reads the properties; `space` may be null (a named heightmap is then pending).
void read(const Props& props, Says& says, const Space* space);
// The ground before paths at (x, z) of the terrain's frame, 0..16384.
i32 shaped(const Says& says, i32 x, i32 z);
bool nearestPath(const Says& says, i32 x, i32 z, i32& distance, i32& nearestX, i32& nearestZ,
                 i32& directionX, i32& directionZ);
// The height of grid point (i, j), paths included.
i32 sampleAt(const Says& says, i32 i, i32 j);
// The ground (Num) under a point of the terrain's frame, and its slopes; false outside the grid.
// The stored grid answers when there is one (and, with `current`, when it is current).
bool heightLocal(const Space& space, const Entity& e, Vec3 point, i32& height, i32* slopeX,
                 i32* slopeZ, bool current);

}  // namespace terrain
}  // namespace vk

namespace vk::schema {

constexpr int kTerrainRows = 46;
extern const char kTerrainHelp[];
extern const PropRow kTerrain[kTerrainRows];

}  // namespace vk::schema
