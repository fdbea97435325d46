// The coarse mesh of a read hard-surface shape: every loft and every part that adds material,
// as vertices and triangles, by integer arithmetic alone. It runs twice over the same record:
// once with no arrays to count, then into arrays of those counts, writing exactly what it
// counted.
#pragma once

#include "engine/core/mesh.h"
#include "engine/shapes/hull_text.h"

namespace vk::hulltext {

// The emitter. Counts advance for every vertex and triangle, written or not; a record is
// written only while its array is present and its count is below its room.
struct Out {
  Vertex* vertices = nullptr;
  Tri* tris = nullptr;
  u32 vertexCount = 0;
  u32 triCount = 0;
  u32 vertexRoom = 0;
  u32 triRoom = 0;
  const Xf* xf = nullptr;  // the frame of the loft or part being meshed
  u8 mirrored = 0;         // 1 when that frame turns the shape inside out
  const u8* colour = nullptr;

  // A vertex at a point in mm of the current frame, with a normal of any length in that
  // frame (all zero is straight up); its index. Points and normals are 64-bit so that
  // far-flung plans, which the reach check reports, still mesh without overflow.
  u32 point(const i64 position[3], const i64 normal[3]);
  // One triangle, its last two corners swapped under a mirroring frame.
  void tri(u32 a, u32 b, u32 c);
  // One flat polygon of n points (3 or more) as a fan, its points reversed when the first
  // three wind against the normal.
  void flat(const i64 (*points)[3], int n, const i64 normal[3]);
};

// Every loft in loft order, then every part in part order but the cuts.
void meshAll(Out& out, const Hull& hull);

}  // namespace vk::hulltext
