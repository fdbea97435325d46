// Ways across the scene for walkers: the walk grid laid over whatever stands up from the
// ground, and whether one of a given climb gets from one point to another, and how far it
// walks. Scripts' pathTo and reachable ask it.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;
struct Entity;

// The walk grid: a square-celled height field over the part of the scene where something
// stands up from the ground, with a blocked flag per cell and the height of anything thin
// between neighbouring centres. One block from the scene's arena, taken once.
struct Nav {
  static constexpr int kCells = 4096;
  static constexpr int kMostSide = 127;  // cells along a side, less one
  static constexpr i16 kNothing = -32000;

  Num originX = 0, originZ = 0;  // the low corner of cell (0, 0)
  Num cell = 0;                  // side of a cell, metres
  i32 cols = 0, rows = 0;        // both 0 when the scene has no grid
  u32 stamp = 0;                 // the scene stamp it was built for
  u8 valid = 0;                  // 1 once a build has run
  i16 height[kCells];            // ground at each centre, cm
  u8 blocked[kCells];            // next to something more than 50 cm higher
  i16 edgeX[kCells];             // highest ground between c and c + 1, cm
  i16 edgeZ[kCells];             // highest ground between c and c + cols, cm
  // Search scratch.
  u32 cost[kCells];
  u8 from[kCells];  // index into kDir; 8 for the start, 255 unset
  u8 closed[kCells];
  u32 heapKey[kCells];
  u16 heapCell[kCells];  // also the found path
};

// One walker's path, kept by its owner. A way nobody planned has count 0, next 0 and
// goalCell -1.
struct Way {
  static constexpr int kMostPoints = 12;
  Vec3 points[kMostPoints];  // waypoints in walking order
  u8 count = 0;
  u8 next = 0;        // the waypoint being walked to
  i32 goalCell = -1;  // the goal's cell the path was planned for; -1 for no plan
  u32 planTick = 0;   // the scene tick of the last plan
  u8 reaches = 0;     // 1 when the last plan reached the goal's cell
};

namespace nav {

// The eight neighbour directions: four straight, then four diagonal.
inline constexpr i32 kDir[8][2] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                                   {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

// The scene's walk grid, rebuilt first when the scene changed; null when there is none (no
// arena room, or nothing raised or solid).
Nav* grid(Space& scene);
// The entity's change stamp as a solid; true when it is non-zero.
bool solidStamp(const Space& scene, const Entity& e, u32& stamp);
// The world box a solid occupies (its x and z matter); false for no solid or no box.
bool solidOf(const Space& scene, const Entity& e, Vec3& low, Vec3& high);

// Metres to the grid's centimetres, clamped to +-32000, and back.
i32 centimetres(Num y);
Num metres(i32 cm);
// The cell holding the world point; points outside fall on the edge cells.
i32 cellOf(const Nav& nav, Vec3 p);
// The centre of a cell at ground level 0.
Vec3 centreOf(const Nav& nav, i32 cell);
// The distance between two points across the ground, heights left out.
Num across(Vec3 a, Vec3 b);
// The highest ground (cm) crossed stepping from cell a to cell b; -32000 when nothing.
i32 crossing(const Nav& nav, i32 a, i32 b);

// True when a straight walk never climbs more than `climb` from one cell to the next and,
// with avoidBlocked, enters no blocked cell but `to`'s own.
bool clear(const Nav& nav, Vec3 from, Vec3 to, Num climb, bool avoidBlocked);
// Plans a path of at most 12 straight legs into the way (count, next, points, reaches), and
// writes its horizontal length when `length` is given. The goal's cell and plan tick are the
// caller's.
void find(Nav& nav, Way& way, Vec3 from, Vec3 to, Num climb, Num* length);
// The point a walker at `at` heads for this tick on its way to `goal`; plans at most once a
// tick in the whole scene.
Vec3 headFor(Space& scene, Way& way, Vec3 at, Vec3 goal, Num climb);
// True when a walker gets from `from` to `to`, with the length of its way in `length`; with
// no way there, false and the length of the way as near as it gets.
bool search(Space& scene, Vec3 from, Vec3 to, Num climb, Num& length);

}  // namespace nav
}  // namespace vk
