// The mesh records that meshers and model files write and the renderer uploads as they are:
// their byte layout is fixed, little-endian, the same on every screen.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

// One mesh vertex, 16 bytes.
struct Vertex {
  i16 x = 0, y = 0, z = 0;    // position in 1/1024 m
  u8 bone = 0;                // the bone that moves the vertex in a skinned instance
  u8 bone2 = 0;               // the second bone, blended in by `weight`
  i8 nx = 0, ny = 0, nz = 0;  // unit normal times 127
  u8 weight = 0;              // weight of the second bone, 0..255 (0 = none)
  u8 r = 0, g = 0, b = 0, a = 0;
};
static_assert(sizeof(Vertex) == 16);

// One triangle, 8 bytes: three vertex indices and flags (bit 0 two-sided; bits 8 to 15 a
// signed depth bias for the low-resolution path).
struct Tri {
  u16 a = 0, b = 0, c = 0;
  u16 flags = 0;
};
static_assert(sizeof(Tri) == 8);

// A triangle mesh by reference, as one maker hands it to another; it owns nothing.
struct Mesh {
  const Vertex* vertices = nullptr;
  const Tri* triangles = nullptr;
  u16 vertexCount = 0;
  u16 triangleCount = 0;
  const void* more = nullptr;  // null: nothing further goes with these meshes yet
};

}  // namespace vk
