// The "terrain" kind: a rectangle of ground on a regular grid of points, its heights made by
// rule, from a list or from a "VKH1" heightmap, cut at a plateau, faded at the edges and eased
// level along paths. Every height is integer arithmetic on the properties alone, so every
// screen makes the same ground.
//
// Inside a terrain, heights and horizontal lengths are sixty-fourths of a metre: a Num becomes
// sixty-fourths by a shift right by 6 and goes back by a shift left by 6.
#pragma once

#include <array>
#include "engine/core/fixed.h"
#include "engine/core/hash.h"
#include "engine/core/mesh.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Props;
struct Frame;
struct Arena;

// The kind's id: its name hashed.
constexpr u32 kTerrainKind = fnv1a("terrain");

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

// One drawn square of the terrain, made with the terrain's mesh: its place, its heights, and
// for each of its two levels (fine, coarse) where its ranges lie in the terrain's arrays.
struct TerrainSquare {
  i32 centreX = 0, centreY = 0, centreZ = 0;  // sixty-fourths, in the terrain's frame
  i32 lowest = 0, highest = 0;
  i32 skirtBottom = 0;
  u32 sideVertexStart = 0, sideTriangleStart = 0;
  u8 sidePieces = 0;  // extra side pieces on each edge it lies on
  u8 sideBits = 0;    // kWest | kEast | kNorth | kSouth
  i32 firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0;
  u8 onWest = 0, onEast = 0, onNorth = 0, onSouth = 0;
  u32 vertexStart[2] = {}, triangleStart[2] = {};
  u32 vertexCount[2] = {}, triangleCount[2] = {};
  u32 skirtTriangleCount[2] = {};
  u32 gridVertexCount[2] = {};
  u32 waterVertexStart[2] = {}, waterTriangleStart[2] = {};
  u32 waterVertexCount[2] = {}, waterTriangleCount[2] = {};
};

// A square's side bits: the edges of the region it lies on.
constexpr u8 kWest = 1;
constexpr u8 kEast = 2;
constexpr u8 kNorth = 4;
constexpr u8 kSouth = 8;

// The levels of a square.
constexpr int kFine = 0;
constexpr int kCoarse = 1;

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

// A draped picture ("VKI1"), read where it lies: its colour grid (RGB, rows from the north,
// each from the west) and, when it has one, its texture (RGBA, the same way round).
struct Drape {
  const u8* grid = nullptr;
  u16 gridWidth = 0, gridHeight = 0;
  const u8* texture = nullptr;  // null when none
  u16 textureWidth = 0, textureHeight = 0;
};

// How a terrain's points are coloured.
struct Colours {
  u8 palette[12] = {196, 180, 132, 88, 128, 70, 122, 114, 106, 238, 241, 245};  // sand..snow
  u8 path[3] = {152, 124, 90};
  u8 one[3] = {0, 0, 0};
  u8 sides[3] = {0, 0, 0};
  u8 oneColour = 0;   // `one` colours all the ground but paths
  u8 sidesSet = 0;    // `sides` colours skirts and side pieces
  i32 snow = -1;      // sixty-fourths; -1 none
  i32 rockLimit = 0;  // the rise over two cells at the rock slope, sixty-fourths
  i32 sand = -1;      // sixty-fourths; -1 none
  i32 vary = 246;     // Num
  const Drape* drape = nullptr;
};

void terrainMake(Space& space, Entity& e);
void terrainStep(Space& space, Entity& e, u16 pressed);
void terrainDraw(Space& space, Entity& e, Frame& frame, Arena& frameArena, int detail);

// The drape asset's bytes as a picture the terrain can use; false when it cannot.
bool drapeOf(const u8* bytes, u64 length, Drape& out);
Colours coloursOf(const Props& props, const Grid& grid, i32 water);
void colourAt(const Colours& colours, const Says& says, const TerrainState& st, i32 column, i32 row,
              u8 rgb[3]);
// Builds the squares, whole meshes, vertices, triangles and texture coordinates of a terrain
// whose heights and water level are stored; the square count is 0 when it cannot.
void mesh(Space& space, Entity& e, TerrainState& st, const Says& says);
// The cells a square's side has: 2048 / cell down to a multiple of 4, within 4..16.
i32 squareCells(i32 cell);
// Where extra side piece k of a square's side lies: the side's two end points and the piece's
// top and bottom, sixty-fourths.
void pieceShape(const Grid& g, const TerrainSquare& sq, u8 side, int k, i32& ax, i32& az, i32& bx,
                i32& bz, i32& top, i32& bottom);
// The key a line watches: makes x 0x9E3779B1 ^ shape hash; 0 without a made state.
u32 watchKey(const Entity& e);

Grid gridOf(const Props& props);
// FNV-1a 32 over the property records that shape the ground: all but placement and hiding,
// and the one key a caller also skips (0: none).
u32 shapeHash(const Props& props, u32 alsoSkipped = 0);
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
extern const std::array<PropRow, kTerrainRows> kTerrain;

}  // namespace vk::schema
