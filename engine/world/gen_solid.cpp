// Generated parts as solids: the ground under a point and the nearest part along a ray, both
// in the owning entity's own frame through the store's buckets, and the stamp the walk grid
// watches.
#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/world/generate.h"
#include "engine/world/solid.h"

namespace vk {

using namespace literals;

namespace {

// The store of a live generate or layout with parts, and its placement; null otherwise.
const gen::GenState* solidStore(const Space& scene, const Entity& e, Mat34& m) {
  // Empty or unallocated stores count as no solid.
  const gen::GenState* s = gen::partsOf(e);
  if (s == nullptr || s->parts == nullptr || s->count == 0) return nullptr;
  if (!scene.placed(e, m)) return nullptr;
  return s;
}

// (x, z) turned back by a part's yaw.
void unturn(const gen::Part& p, i64& x, i64& z) {
  if (p.turned == 0) return;
  // Rotates by the negated yaw in 1/4096 fixed point, undoing the part's turn.
  const Angle a = wrapNeg(p.turned * 256);
  const i64 c = vk::cos(a), s = vk::sin(a);
  const i64 tx = (c * x + s * z) >> 12, tz = (c * z - s * x) >> 12;
  x = tx;
  z = tz;
}

Num toNum(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax, kNumMax));
}

}  // namespace

namespace parts {

// Raises height to the highest part top at or below top under p, with the normal set straight up;
// parts whose top is above top only block, when their bottom is under p.y plus clearance. Height
// is only ever raised, so callers can pass the best from other solids.
void generatedGround(const Space& scene, const Entity& e, Vec3 p, Num top, Num clearance,
                     Num& height, bool* blocked, Vec3* normal) {
  Mat34 m;
  const gen::GenState* s = solidStore(scene, e, m);
  if (s == nullptr) return;
  {
    const TraceKind trace(e.kind);
    // "solid" 0 makes the generated parts no ground at all.
    if (e.props.integer("solid"_h, 1) == 0) return;
  }
  const Vec3 local = apply(inverse(m), p);
  const i64 lx = local.x >> 6, lz = local.z >> 6;
  if (lx < s->bounds[0] || lx > s->bounds[3] || lz < s->bounds[2] || lz > s->bounds[5]) return;
  int x0, x1, z0, z1;
  // A single point; bucketRange's radius widening still finds parts centred in neighbouring
  // buckets.
  if (!gen::bucketRange(*s, lx, lx, s->originX, x0, x1) ||
      !gen::bucketRange(*s, lz, lz, s->originZ, z0, z1)) {
    return;
  }
  for (int bz = z0; bz <= z1; ++bz) {
    for (int bx = x0; bx <= x1; ++bx) {
      for (u16 i = s->heads[bz * gen::kBuckets + bx]; i != gen::kEnd; i = s->next[i]) {
        const gen::Part& q = s->parts[i];
        i64 dx = lx - q.x, dz = lz - q.z;
        unturn(q, dx, dz);
        if (dx < -q.halfX || dx > q.halfX || dz < -q.halfZ || dz > q.halfZ) continue;
        // Part heights go to world height with the y translation alone.
        const i64 partTop = (i64{q.y} + q.halfY) * 64 + m.t.y;
        const i64 partBottom = (i64{q.y} - q.halfY) * 64 + m.t.y;
        if (partTop > top) {
          if (blocked != nullptr && partBottom < i64{p.y} + clearance) *blocked = true;
        } else if (partTop >= height) {
          height = static_cast<Num>(partTop);
          if (normal != nullptr) *normal = {0, kOne, 0};
        }
      }
    }
  }
}

// Slab test per part in the entity's frame; best enters as the farthest distance allowed and
// shrinks to each nearer hit, with part set to that part's index.
bool generatedRay(const Space& scene, const Entity& e, Vec3 from, Vec3 direction, Num& best,
                  int& part) {
  Mat34 m;
  const gen::GenState* s = solidStore(scene, e, m);
  if (s == nullptr) return false;
  const Mat34 back = inverse(m);
  const Vec3 o = apply(back, from);
  const Vec3 d = rotate(back, direction);
  const i64 t0 = best;
  // The segment ends at the current best, which bounds the buckets searched.
  const i64 ax = i64{o.x} >> 6, bx = (i64{o.x} + ((i64{d.x} * t0) >> 12)) >> 6;
  const i64 az = i64{o.z} >> 6, bz = (i64{o.z} + ((i64{d.z} * t0) >> 12)) >> 6;
  const i64 loX = ax < bx ? ax : bx, hiX = ax < bx ? bx : ax;
  const i64 loZ = az < bz ? az : bz, hiZ = az < bz ? bz : az;
  if (hiX < s->bounds[0] || loX > s->bounds[3] || hiZ < s->bounds[2] || loZ > s->bounds[5]) {
    return false;
  }
  int x0, x1, z0, z1;
  if (!gen::bucketRange(*s, loX, hiX, s->originX, x0, x1) ||
      !gen::bucketRange(*s, loZ, hiZ, s->originZ, z0, z1)) {
    return false;
  }
  bool hit = false;
  for (int row = z0; row <= z1; ++row) {
    for (int column = x0; column <= x1; ++column) {
      for (u16 i = s->heads[row * gen::kBuckets + column]; i != gen::kEnd; i = s->next[i]) {
        const gen::Part& q = s->parts[i];
        i64 rx = i64{o.x} - i64{q.x} * 64, rz = i64{o.z} - i64{q.z} * 64;
        const i64 ry = i64{o.y} - i64{q.y} * 64;
        i64 dx = d.x, dz = d.z;
        unturn(q, rx, rz);
        unturn(q, dx, dz);
        const i64 r[3] = {rx, ry, rz};
        const i64 dir[3] = {dx, d.y, dz};
        const i64 h[3] = {i64{q.halfX} * 64, i64{q.halfY} * 64, i64{q.halfZ} * 64};
        i64 lo = 0, hi = best;
        bool miss = false;
        for (int a = 0; a < 3 && !miss; ++a) {
          // A direction component within ±3 counts as parallel: the ray misses unless already
          // inside that slab.
          if (dir[a] <= 3 && dir[a] >= -3) {
            if (r[a] > h[a] || r[a] < -h[a]) miss = true;
            continue;
          }
          const Num dn = static_cast<Num>(dir[a]);
          const i64 p1 = divNum64(toNum(-h[a] - r[a]), dn);
          const i64 p2 = divNum64(toNum(h[a] - r[a]), dn);
          const i64 entry = p1 < p2 ? p1 : p2, exit = p1 < p2 ? p2 : p1;
          // Entry starts at 0, so a ray starting inside a part hits at distance 0.
          if (entry > lo) lo = entry;
          if (exit < hi) hi = exit;
          if (lo > hi) miss = true;
        }
        // Equal distances keep the earlier find.
        if (miss || lo >= best) continue;
        best = static_cast<Num>(lo);
        part = i;
        hit = true;
      }
    }
  }
  return hit;
}

// Zero for anything but a live generate or layout; finish bumps finishes, so the value changes
// whenever the parts are remade.
u32 generatedStamp(const Entity& e) {
  if (e.live == 0 || e.state == nullptr) return 0;
  if (e.kind != "generate"_h && e.kind != "layout"_h) return 0;
  const gen::GenState* s = gen::partsOf(e);
  if (s == nullptr) return 0;
  return (s->finishes * 0x9e3779b1u) ^ s->madeFrom ^ s->count;
}

}  // namespace parts
}  // namespace vk
