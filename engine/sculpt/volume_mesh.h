// Sculpted volumes drawn as surface-nets meshes, one a cubic chunk of 32 or 64 cells plus one
// coarse mesh of the whole volume. Chunks are remade one by one when the bricks under them
// change, so a change redraws only what it touched.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/mesh.h"
#include "engine/sculpt/volume_grid.h"
#include "engine/sculpt/volume_view.h"

namespace vk {
struct Arena;
}

namespace vk::volume {

// The mesher's work area for chunks of up to 64 cells: (64 + 4)^3 samples, then 65^3 vertex
// numbers of four bytes.
constexpr u64 kScratchBytes = 68ull * 68 * 68 + 4ull * 65 * 65 * 65;
static_assert(kScratchBytes == 1412932);
constexpr u32 kMostMeshVertices = 65535;

struct Chunk {
  const Vertex* vertices = nullptr;
  const Tri* triangles = nullptr;
  u32 vertexCount = 0;
  u32 triangleCount = 0;
  u32 stamp = 0;  // changes whenever the mesh is made again, never 0 once made
  Num min[3] = {0, 0, 0};
  Num max[3] = {0, 0, 0};
};
static_assert(sizeof(Chunk) == 56);

struct Meshes {
  Chunk* chunks = nullptr;  // x fastest, then y, then z
  VolumePart* parts = nullptr;
  i32 countX = 0, countY = 0, countZ = 0;
  i32 chunkSize = 32;
  Chunk coarse;
  VolumePart coarsePart;
  Arena* meshArena = nullptr;  // null: the two halves
  u8* halves[2] = {nullptr, nullptr};
  u64 halfSize = 0;
  u64 used = 0;
  i32 current = 0;
  i32 made = 0;
  u8* scratch = nullptr;

  bool begin(const Grid& grid, Arena& tables, Arena* meshes, u8* buffer, u64 bufferSize, u8* work);
  // Remakes every chunk the changed bricks (inclusive) can reach, then the coarse mesh when
  // asked or when there is no chunk table.
  bool remake(const Grid& grid, const i32 low[3], const i32 high[3], bool coarseToo);
  bool remakeAll(const Grid& grid, bool coarseToo);
  bool makeCoarse(const Grid& grid);
  // Bytes rounded up to 16 from the mesh arena or the current half; null when they do not fit.
  void* take(u64 bytes);
  // Packs every chunk but `keep` into the other half, which becomes current.
  bool compact(i32 keep);
  i64 chunkCount() const { return i64{countX} * countY * countZ; }
};

// Meshes the n^3 cells whose lowest is `origin`, sampling every `step` cells; with null arrays
// it only counts. False when the vertices or triangles did not fit.
bool meshChunk(const Grid& grid, const i32 origin[3], i32 n, i32 step, u8* scratch,
               Vertex* vertices, u32 vertexRoom, Tri* triangles, u32 triangleRoom, u32& vertexCount,
               u32& triangleCount);
bool makeOne(Meshes& meshes, const Grid& grid, Chunk& chunk, const i32 origin[3], i32 n, i32 step,
             i32 index);

}  // namespace vk::volume
