// Culling helpers of the renderer's view preparation: the bounding sphere of a placed (and
// perhaps skinned) instance, frustum planes of a view-projection matrix, the batch collector
// of instanced draws and the farthest-first order of see-through instances. No GL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/core/frame.h"

namespace vk::cull {

// Centre x, y, z and radius in metres, world space.
struct Sphere {
  float x = 0, y = 0, z = 0, radius = 0;
};

// A mesh's own-space centre and radius, and the extra reach a skinned instance adds.
struct MeshBounds {
  float x = 0, y = 0, z = 0, radius = 0;
  float reach = 0;
};

Sphere sphereOf(const Instance& instance, const MeshBounds& bounds);

// Six planes (left, right, bottom, top, far, near), each widened 2% past the exact frustum so
// that a sphere on the edge is never lost to rounding.
struct Planes {
  float plane[6][4] = {};
  float w[4] = {};      // the matrix's raw w column
  float threshold = 0;  // a sphere smaller than threshold * its w distance is culled; 0 off

  // m: a row-major matrix for row vectors; zeroToOne: clip depth from 0 to w, else -w to w.
  Planes(const float* m, bool zeroToOne);
  bool rejects(const Sphere& s) const;
};

struct BatchKey {
  const void* mesh = nullptr;
  const u8* surface = nullptr;
  const u16* uv = nullptr;
  i32 tiling = 0;
  u16 drawCount = 0;  // instances drawing different prefixes of a mesh never share a draw
  friend bool operator==(const BatchKey&, const BatchKey&) = default;
};

struct BatchKeyHash {
  std::size_t operator()(const BatchKey& key) const;
};

// Instances grouped into batches: callers append entries with the batch they chose, then
// `done` lays the instance indices out batch by batch in the order they were appended.
struct Batches {
  struct Of {
    u32 instance = 0;
    i32 batch = 0;
  };
  std::unordered_map<BatchKey, i32, BatchKeyHash> byKey;
  i32 opened = 0;  // batches opened so far
  i32 open = -1;   // the batch consecutive grouping may still extend
  BatchKey openKey;
  std::vector<Of> pending;

  i32 count = 0;             // after `done`
  std::vector<u32> offsets;  // count + 1 prefix sums
  std::vector<u32> indices;  // instance indices grouped by batch

  void done();
};

struct Seen {
  float distance = 0;  // squared, to the eye
  i32 index = 0;
};

// Farthest first; equal distances keep their order.
void furthestFirst(std::vector<Seen>& seen);

}  // namespace vk::cull
