// The one builder of meshes made afresh every frame (text, panels, pictures, skies, lines,
// the wall's tiles): room for a fixed number of vertices and triangles is taken from the
// frame's arena once, then filled; additions past the room are ignored, never grown.
#pragma once

#include "engine/core/arena.h"
#include "engine/core/fixed.h"
#include "engine/core/mesh.h"

namespace vk {

// Most vertices or triangles one builder holds: indices are 16 bits.
constexpr int kMaxDynRoom = 65535;

// Bits of a `Tri`'s flags.
constexpr u16 kTwoSided = 1;

// Quantising for the mesh records: positions to 1/1024 m within +-32767 (about +-32 m around
// the mesh's origin), unit normals to +-127.
i16 meshCoordinate(Num v);
i8 meshNormal(Num n);

struct Dyn {
  Vertex* vertices = nullptr;  // null when the room was not given
  Tri* faces = nullptr;
  u16 vertexCount = 0;
  u16 faceCount = 0;
  u16 vertexRoom = 0;  // 0 when the vertex request failed
  u16 faceRoom = 0;

  // Takes room for `vertexRoom` vertices and then `faceRoom` triangles from the arena. False
  // when either did not fit (or lies outside 0..65535); a shortfall is counted in the arena
  // for each request and once in `vk::stats`.
  bool begin(Arena& arena, int vertexRoom, int faceRoom);

  // The new vertex's index, with the upward normal or the given one; 0 when the room is full.
  u16 point(Vec3 p, u8 r, u8 g, u8 b);
  u16 point(Vec3 p, Vec3 normal, u8 r, u8 g, u8 b);

  // A one-sided and a two-sided triangle of existing vertices; indices are not checked.
  void face(u16 a, u16 b, u16 c);
  void tri(u16 a, u16 b, u16 c);

  // Shapes of new vertices: all their vertices fit or nothing is added.
  void tri(Vec3 a, Vec3 b, Vec3 c, u8 r, u8 g, u8 blue);
  // a and b take colour1, c and d colour2: a gradient across the quad.
  void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, const u8* colour1, const u8* colour2);
  // A fan coloured at its centre and black at its rim of `rim` points (4 or 8) at the ends
  // of u, v and, for 8, their diagonals. The centre's index, or the vertex count when
  // nothing was added.
  u16 glow(Vec3 centre, Vec3 u, Vec3 v, u8 r, u8 g, u8 b, int rim);

  // Cuts the triangles from `first` on to x0 <= x <= x1, y0 <= y <= y1 in the mesh's own x
  // and y; what is kept or made replaces them from `first`. Needs spare face room for what
  // it keeps; false when some kept or cut triangle found no room.
  bool clip(u16 first, Num x0, Num y0, Num x1, Num y1);
};

}  // namespace vk
