// Placed triangle meshes turned into a sculpted volume and added to a grid's (a union): signed
// distances near the surface with the meshes' colours, and bricks wholly inside made full.
// Inside is decided by counting surface crossings along rays in three directions and taking
// the majority, so small holes and overlapping pieces still give a sound solid. Everything
// lives in one block of scratch the caller gives; nothing is allocated.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/mesh.h"
#include "engine/sculpt/volume_grid.h"
#include "engine/sculpt/volume_make.h"

namespace vk::volume {

// True when every mesh was written into the grid. False, with the grid untouched, for no
// meshes, no triangles, no scratch or too little of it; false part way through the writing
// when a brick cannot be stored (the bricks written so far stay written).
bool voxelise(Grid& grid, const Mesh* meshes, const Mat34* places, int count, u8* scratch,
              u64 scratchLength, Before before, void* user);
// An allowance of scratch for voxelise: n adds 3840 bytes a unit. Not a bound: voxelise checks
// every region itself.
u64 voxelRoom(const Grid& grid, u32 n);

// The module's pieces its tests check on their own.
namespace voxel {

constexpr int kStack = 48;        // triangles held while splitting
constexpr i64 kLongEdge = 49153;  // past 12 cells an edge is split
constexpr Num kNearBand = 12288;  // 3 cells: how near a sample takes a distance
constexpr u64 kNearBytes = 1536;  // a near record: 512 distances, 512 colours
constexpr u8 kNoTriangle = 255;

// A triangle in grid positions (20.12 cells) with its RGB565 colour.
struct Tri3 {
  i32 p[3][3];  // corner, then axis
  u16 colour;
};

// Whether the ray through (pu, pv) meets the triangle whose corners project to (U, V): the
// three edge values agree in sign and are not all 0, so a triangle seen edge-on is never met.
bool meets(const i64 U[3], const i64 V[3], i64 pu, i64 pv);

// The longest edge's measure: the largest of |dx|, |dy|, |dz| over its corners.
i64 longestEdge(const Tri3& t, int* edge = nullptr);

// Splits the triangle on a 48-deep stack until every edge is at most 12 cells, or the stack is
// full, handing each small triangle to `take` in order. A piece for which `reaches` is false is
// dropped with all it would split into: `reaches` must be false only where every smaller piece
// inside it would be passed over too. The stack's depth at a piece depends only on the splits
// that led to it, so dropping pieces changes nothing for the rest.
// (Within the Num range a triangle needs about 34 splits at most, so 48 is never reached there;
// the stack's depth is a parameter so that a shallower one shows the rule.)
template <int Depth = kStack, typename Reaches, typename Take>
void eachSmall(const Tri3& triangle, Reaches&& reaches, Take&& take) {
  Tri3 stack[Depth];
  int depth = 0;
  stack[depth++] = triangle;
  while (depth > 0) {
    const bool room = depth < Depth;
    Tri3 t = stack[--depth];
    if (!reaches(t)) continue;
    int edge = 0;
    if (!room || longestEdge(t, &edge) < kLongEdge) {
      take(t);
      continue;
    }
    const int a = edge, b = (edge + 1) % 3;
    i32 mid[3];
    for (int axis = 0; axis < 3; ++axis) {
      mid[axis] = static_cast<i32>((i64{t.p[a][axis]} + t.p[b][axis]) >> 1);
    }
    Tri3 second = t;  // the edge's second corner replaced: takes the popped place
    Tri3 first = t;   // its first corner replaced: handled next
    for (int axis = 0; axis < 3; ++axis) {
      second.p[b][axis] = mid[axis];
      first.p[a][axis] = mid[axis];
    }
    stack[depth++] = second;
    stack[depth++] = first;
  }
}

}  // namespace voxel

}  // namespace vk::volume
