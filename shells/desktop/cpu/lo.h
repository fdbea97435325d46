// The low-resolution integer path: a frame drawn the way a 1990s console would, every vertex
// transformed, lit and clipped in integers into screen triangles on a depth-ordered table.
// The renderer calls `lo::build` once per view in the 320x240 view mode; no GL is involved.
#pragma once

#include "engine/core/arena.h"
#include "engine/core/fixed.h"
#include "engine/core/frame.h"

namespace vk::lo {

constexpr int kMaxTriangles = 4096;
constexpr int kBuckets = 1024;         // depth buckets, nearest first
constexpr int kBackdropBucket = 1024;  // drawn before every depth bucket
constexpr u16 kEnd = 0xFFFF;           // an empty bucket or the end of a bucket's list

struct Target {
  i16 width = 0;
  i16 height = 0;
  i16 aspectHeight = 0;  // 0 or less: square pixels
};

struct Triangle {
  i16 x[3] = {};
  i16 y[3] = {};  // pixels of the view, origin top left, y down
  u8 rgb[9] = {};
  u8 additive = 0;
  i32 depth[3] = {};  // 1/1024 m, at least 1
  u16 next = kEnd;
};

struct PrimList {
  u8 clear[3] = {};
  u16 count = 0;
  u16 heads[kBuckets + 1] = {};
  Triangle triangles[kMaxTriangles];
  u16 bucket[kMaxTriangles] = {};
};

// The counters `build` returns, four u16 packed lowest first; each wraps at 65536.
constexpr u64 transformed(u64 counters) {
  return counters & 0xFFFF;
}
constexpr u64 emitted(u64 counters) {
  return (counters >> 16) & 0xFFFF;
}
constexpr u64 rejected(u64 counters) {
  return (counters >> 32) & 0xFFFF;
}
constexpr u64 clipped(u64 counters) {
  return (counters >> 48) & 0xFFFF;
}

// One corner of a triangle handed to `emitTriangle`: screen position, colour and depth.
struct Corner {
  i32 x = 0, y = 0;
  u8 r = 0, g = 0, b = 0;
  i32 depth = 0;
};

// What `emitTriangle` needs of the list's set-up and the instance.
struct Emit {
  PrimList* list = nullptr;
  Target target;
  int depthBits = 10;  // D: the nearest 2^D depth units share the 128 linear buckets
  i32 opacity = 256;   // colour multiplier, 256 for opaque
  u8 additive = 0;
  i32 bias = 0;  // the instance's depth offset
  u64* counters = nullptr;
};

// Appends one triangle (flags: bit 0 two-sided, high byte a signed depth bias) or counts a
// rejection; a full list drops it silently.
void emitTriangle(const Emit& emit, const Corner (&corners)[3], u16 flags);

// The bucket of a triangle whose mean depth plus 16 times its bias is g.
int bucketOf(i64 g, int depthBits);

// Draws the frame's instances into the list; scratch comes from the arena and is given back.
u64 build(const Frame& frame, const Target& target, PrimList& list, Arena& arena);

}  // namespace vk::lo
