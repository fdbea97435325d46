// The store of generated parts: the record, growth of its arrays in the scene's arena, and the
// 16 x 16 bucket index over the ground plane that every search goes through.
#include <new>

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/world/generate.h"

namespace vk::gen {

using namespace literals;

namespace {

i16 held16(i32 v) {
  // Clamps to ±32767, so -32768 never appears.
  return static_cast<i16>(v < -32767 ? -32767 : v > 32767 ? 32767 : v);
}

}  // namespace

Part part(i32 x, i32 y, i32 z, i32 halfX, i32 halfY, i32 halfZ, u8 shape, u8 colour, u8 kind,
          u8 turned) {
  Part p;
  p.x = held16(x);
  p.y = held16(y);
  p.z = held16(z);
  p.halfX = held16(halfX);
  p.halfY = held16(halfY);
  p.halfZ = held16(halfZ);
  p.shape = shape;
  p.colour = colour;
  p.turned = turned;
  p.kind = kind;
  return p;
}

// Ensures the arrays hold n (1 to kMostParts) and sets wanted. Growth at least doubles. It fails,
// leaving the old arrays, without an arena or when a take fails.
bool room(Space& space, GenState& s, i32 n) {
  if (n < 1) n = 1;
  if (n > kMostParts) n = kMostParts;
  if (n > s.room || s.parts == nullptr) {
    if (space.arena == nullptr) return false;
    i32 size = 2 * static_cast<i32>(s.room);
    if (size < n) size = n;
    if (size > kMostParts) size = kMostParts;
    Arena& arena = *space.arena;
    auto* parts = static_cast<Part*>(arena.take(sizeof(Part) * static_cast<u64>(size), 2));
    if (parts == nullptr) return false;
    auto* next = static_cast<u16*>(arena.take(sizeof(u16) * static_cast<u64>(size), 2));
    if (next == nullptr) return false;
    s.parts = parts;
    s.next = next;
    s.room = static_cast<u16>(size);
    // The old parts are not carried over: the new arrays hold none until they are made.
    s.count = 0;
    // Resets heads and bounds over the now empty store.
    index(s);
  }
  s.wanted = static_cast<u16>(n);
  return true;
}

i32 footprint(const Part& p) {
  const i32 r = p.halfX > p.halfZ ? p.halfX : p.halfZ;
  // 181 / 128 is about √2, so a turned part's square covers it at any yaw: half 100 gives 141.
  return p.turned != 0 ? r * 181 / 128 : r;
}

void index(GenState& s) {
  // Clears buckets and bounds before they are rebuilt from the parts.
  for (u16& h : s.heads) h = kEnd;
  for (int a = 0; a < 3; ++a) {
    s.bounds[a] = 0x7FFFFFFF;
    s.bounds[3 + a] = -0x7FFFFFFF;
  }
  s.radius = 0;
  if (s.count == 0 || s.parts == nullptr) {
    s.originX = s.originZ = 0;
    s.cell = 64;
    return;
  }
  for (int i = 0; i < s.count; ++i) {
    const Part& p = s.parts[i];
    const i32 r = footprint(p);
    const i32 lows[3] = {p.x - r, p.y - p.halfY, p.z - r};
    const i32 highs[3] = {p.x + r, p.y + p.halfY, p.z + r};
    for (int a = 0; a < 3; ++a) {
      if (lows[a] < s.bounds[a]) s.bounds[a] = lows[a];
      if (highs[a] > s.bounds[3 + a]) s.bounds[3 + a] = highs[a];
    }
    if (r > s.radius) s.radius = r;
  }
  const i32 spanX = s.bounds[3] - s.bounds[0], spanZ = s.bounds[5] - s.bounds[2];
  const i32 span = spanX > spanZ ? spanX : spanZ;
  // Spans under 1023 keep 64 u cells; wider spans split into 16: a span of 4095 gives 257.
  s.cell = span < 1023 ? 64 : ((span + 1) >> 4) + 1;
  s.originX = s.bounds[0];
  s.originZ = s.bounds[2];
  // Inserting from the last part keeps each list in ascending index order.
  for (int i = s.count - 1; i >= 0; --i) {
    const Part& p = s.parts[i];
    i32 bx = (p.x - s.originX) / s.cell, bz = (p.z - s.originZ) / s.cell;
    // Parts are bucketed by centre alone; searches widen by radius to reach their extent.
    bx = bx < 0 ? 0 : bx > kBuckets - 1 ? kBuckets - 1 : bx;
    bz = bz < 0 ? 0 : bz > kBuckets - 1 ? kBuckets - 1 : bz;
    u16& head = s.heads[bz * kBuckets + bx];
    s.next[i] = head;
    head = static_cast<u16>(i);
  }
}

bool bucketRange(const GenState& s, i64 a, i64 b, i32 origin, int& low, int& high) {
  // Widened by the largest footprint, since parts sit in buckets by centre only.
  i64 lo = (a - s.radius - origin) / s.cell;
  i64 hi = (b + s.radius - origin) / s.cell;
  if (lo < 0) lo = 0;
  if (lo > kBuckets - 1) lo = kBuckets - 1;
  // A range wholly below the origin clamps lo to 0 past hi and finds nothing.
  if (hi < lo) return false;
  if (hi > kBuckets - 1) hi = kBuckets - 1;
  low = static_cast<int>(lo);
  high = static_cast<int>(hi);
  return true;
}

void finish(Space& space, Entity& e, GenState& s) {
  // Indexes before meshing, then bumps finishes, which changes the walk grid's stamp.
  index(s);
  mesh(space, e, s);
  s.finishes += 1;
}

GenState* partsOf(const Entity& e) {
  if (e.state == nullptr || e.live == 0) return nullptr;
  // A level's state begins with its store.
  if (e.kind == "generate"_h || e.kind == "layout"_h) return static_cast<GenState*>(e.state);
  return nullptr;
}

}  // namespace vk::gen
