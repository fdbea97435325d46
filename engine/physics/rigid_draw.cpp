// What the "rigid" kind shows and how it is met: boxes and balls drawn with the shape kind's
// look, capsules as a mesh of their own, the entity's box in its own terms, and the rays of
// the scene's queries against its body.
#include <algorithm>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/look/helpers.h"
#include "engine/look/shapes.h"
#include "engine/physics/rigid.h"
#include "engine/physics/rigid_kind.h"
#include "engine/physics/rigid_world.h"

namespace vk::rigid {

using namespace literals;

namespace {

constexpr Num kFar = 4096000;  // 1000 m, the slab test's first bounds

// Full sizes from "size" with the defaults and the one- and two-number rules, as written.
Vec3 fullSize(const Props& p, u8 shape) {
  Num size[3] = {2048, 2048, 2048};
  if (shape == kCapsule) size[0] = size[2] = 1638, size[1] = 4096;
  const Prop* r = p.find("size"_h);
  const int n = r != nullptr && r->type == kPropNumbers ? r->count : 0;
  // Same rules as makeBody: one number sets all three axes, a second replaces y, a third replaces
  // z.
  if (n >= 1) size[0] = size[1] = size[2] = r->nums()[0];
  if (n >= 2) size[1] = r->nums()[1];
  if (n >= 3) size[2] = r->nums()[2];
  return {size[0], size[1], size[2]};
}

u8 rigidDrawShapeOf(const Props& p) {
  const u32 word = p.name("shape"_h, "box"_h);
  return word == "sphere"_h ? kBall : word == "capsule"_h ? kCapsule : kBox;
}

Num magnitude(Num v) {
  return v < 0 ? wrapNeg(v) : v;
}

u32 meshKey(Num r, Num s, int detail, const u8* colour) {
  // FNV-1a over r, s and detail, four bytes each, low first, then three colour bytes; 0 becomes 1.
  u32 h = 0x811c9dc5u;
  const auto mix = [&h](u8 byte) {
    h ^= byte;
    h *= 16777619u;
  };
  for (const u32 v : {static_cast<u32>(r), static_cast<u32>(s), static_cast<u32>(detail)}) {
    for (int i = 0; i < 4; ++i) mix(static_cast<u8>(v >> (8 * i)));
  }
  for (int c = 0; c < 3; ++c) mix(colour[c]);
  return h == 0 ? 1 : h;
}

void drawCapsule(Space& space, Entity& e, Frame& frame, Arena& arena, int detail) {
  const Vec3 size = fullSize(e.props, kCapsule);
  // Example: the default 1638 by 4096 gives r = 819, h = 2048 and a straight middle of half length
  // s = 1229; a capsule no taller than it is wide gets s = 0, two hemispheres meeting.
  const Num r = magnitude(size.x) / 2, h = magnitude(size.y) / 2;
  const Num s = h > r ? h - r : 0;
  parts::Look look;
  look.colour[0] = look.colour[1] = 200;
  look.colour[2] = 205;
  parts::look(space, e, "colour"_h,
              parts::kLookUnlit | parts::kLookAdditive | parts::kLookTexture | parts::kLookMaterial,
              look);

  const int n = detail == 0 ? 8 : detail == 1 ? 12 : 24;
  // rows = n/2 + 2 holds both hemispheres with the equator ring twice, once lowered by s and once
  // raised, and across = n + 1 repeats the seam column.
  const int rows = n / 2 + 2, across = n + 1;
  Dyn dyn;
  // Room for rows·across points and (rows − 1)·n·2 faces, the counts added below; when that can't
  // be had nothing is drawn.
  if (!dyn.begin(arena, rows * across, n * (n / 2 + 1) * 2)) return;
  const u8* c = look.colour;
  for (int i = 0; i < rows; ++i) {
    const int k = i > n / 4 ? 1 : 0;
    // Example n = 8: rows 0 to 2 take theta 0, 8192 and 16384 with lift −s, rows 3 to 5 take
    // 16384, 24576 and 32768 with lift +s, so the equator ring repeats between rows 2 and 3.
    const Angle theta = static_cast<Angle>(((i - k) * 16384) / (n / 4));
    const Num lift = k == 1 ? s : wrapNeg(s);
    const Num ring = sin(theta);
    for (int j = 0; j <= n; ++j) {
      const Angle phi = static_cast<Angle>((j * 65536) / n);
      // normal.y = sin(theta minus a quarter turn) runs from −1 at theta 0 to +1 at a half turn,
      // while ring scales each circle's radius.
      const Vec3 normal{mulNum(sin(phi), ring), sin(static_cast<Angle>(theta - 16384)),
                        mulNum(sin(static_cast<Angle>(phi + 16384)), ring)};
      const Vec3 at{mulNum(r, normal.x), wrapAdd(mulNum(r, normal.y), lift), mulNum(r, normal.z)};
      dyn.point(at, normal, c[0], c[1], c[2]);
    }
  }
  for (int i = 0; i + 1 < rows; ++i) {
    for (int j = 0; j < n; ++j) {
      const auto v = [across](int row, int col) { return static_cast<u16>(row * across + col); };
      // Two triangles per quad of the grid.
      dyn.face(v(i, j), v(i + 1, j + 1), v(i, j + 1));
      dyn.face(v(i, j), v(i + 1, j), v(i + 1, j + 1));
    }
  }
  const int wanted = e.props.integer("bias"_h, 0);
  // "bias" is clamped into the i16 range.
  const i16 bias = static_cast<i16>(wanted < -32768 ? -32768 : wanted > 32767 ? 32767 : wanted);
  const u8 flags = static_cast<u8>(kKeyedMesh | (look.additive != 0 ? kAdditive : 0) |
                                   (look.unlit != 0 ? kUnlit : 0));
  Instance* in = parts::addDyn(frame, dyn, flags, bias);
  if (in == nullptr) return;
  in->key = meshKey(r, s, detail, c);
  // The surface is added only above the lowest detail.
  if (detail != 0) parts::surface(space, look, *in);
  parts::material(look, *in);
}

// The ray's distance to a ball; false on a miss.
bool hitBall(Vec3 from, Vec3 direction, Vec3 centre, Num radius, Num& t) {
  // Solves |o + t·d|² = r² for a unit direction: t = −f ± g, where g² = r² + f² − |o|².
  const Vec3 o = wrapSub(from, centre);
  const i64 f = (static_cast<i64>(direction.x) * o.x + static_cast<i64>(direction.y) * o.y +
                 static_cast<i64>(direction.z) * o.z) >>
                12;
  // The squares and their sum unsigned: from some 740 km away they pass the signed 64-bit
  // range, never the unsigned one (f is at most |from - centre| along a unit direction).
  const auto square = [](i64 v) {
    const u64 m = static_cast<u64>(v < 0 ? -v : v);
    return m * m;
  };
  const i64 oo = static_cast<i64>((square(o.x) + square(o.y) + square(o.z)) >> 12);
  const i64 q = static_cast<i64>((square(radius) >> 12) + (square(f) >> 12)) - oo;
  if (q < 0) return false;
  const i64 g = sqrt(static_cast<Num>(q > kNumMax ? kNumMax : q));
  // The nearer root is taken; when it lies behind the start, as from inside the ball, the farther
  // one is used; both behind is a miss.
  i64 along = -(f + g);
  if (along < 0) along = g - f;
  if (along < 0 || along > kNumMax) return false;
  t = static_cast<Num>(along);
  return true;
}

// The ray's distance to an oriented box by slabs; false on a miss.
bool hitBox(Vec3 from, Vec3 direction, const Mat34& placed, const Num* half, Num& t) {
  const Mat34 back = inverse(placed);
  // The ray is moved into the box's own frame, where its faces are the slabs at ±half.
  const Vec3 o3 = apply(back, from), d3 = rotate(back, direction);
  const Num o[3] = {o3.x, o3.y, o3.z}, d[3] = {d3.x, d3.y, d3.z};
  i64 entry = -kFar, exit = kFar;
  for (int k = 0; k < 3; ++k) {
    // A direction part within ±1 counts as parallel to that slab: the ray misses unless its start
    // already lies between the two faces.
    if (d[k] >= -1 && d[k] <= 1) {
      if (magnitude(o[k]) > half[k]) return false;
      continue;
    }
    const i64 t1 = divNum64(low32(static_cast<i64>(-half[k]) - o[k]), d[k]);
    const i64 t2 = divNum64(low32(static_cast<i64>(half[k]) - o[k]), d[k]);
    // entry is the latest slab entry and exit the earliest exit, both first bounded at ∓kFar.
    entry = std::max(entry, std::min(t1, t2));
    exit = std::min(exit, std::max(t1, t2));
    if (exit < entry) return false;
  }
  if (exit < 0) return false;
  // A start inside the box makes entry negative, and the exit distance is returned.
  t = static_cast<Num>(entry < 0 ? exit : entry);
  return true;
}

}  // namespace

void rigidDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int detail) {
  // A "draws" of 0 hides the entity.
  if (e.props.integer("draws"_h, 1) == 0) return;
  const u8 shape = rigidDrawShapeOf(e.props);
  if (shape == kCapsule) {
    drawCapsule(space, e, frame, arena, detail);
    return;
  }
  // The shape kind's own size rules differ; the body's sizes are drawn.
  Vec3 size = fullSize(e.props, shape);
  // A ball is drawn at its x size on all three axes.
  if (shape == kBall) size.y = size.z = size.x;
  parts::drawShape(space, e, frame, arena, detail, &size);
}

bool rigidBounds(const Space&, const Entity& e, Vec3& low, Vec3& high) {
  const u8 shape = rigidDrawShapeOf(e.props);
  const Vec3 size = fullSize(e.props, shape);
  // Half sizes come from the full ones by a one-bit shift; the box is centred on the entity, in
  // its own terms.
  Vec3 half{size.x >> 1, size.y >> 1, size.z >> 1};
  if (shape == kBall) half.y = half.z = half.x;
  if (shape == kCapsule) half.z = half.x;
  high = half;
  low = {wrapNeg(half.x), wrapNeg(half.y), wrapNeg(half.z)};
  return true;
}

bool ray(const Space& space, u32 id, Vec3 from, Vec3 direction, Num& best) {
  const World* w = space.rigid;
  if (w == nullptr || w->bodyCount == 0) return false;
  bool hit = false;
  for (int i = 0; i < w->bodyCount; ++i) {
    const Body& b = w->bodies[i];
    // Only used, in-play bodies owned by this id with part 0 are tried.
    if ((b.flags & (kUsed | kOutOfPlay)) != kUsed || b.owner != id || b.part != 0) continue;
    const Vec3 centre = toNum(b.pos);
    Num t = 0;
    if (b.shape == kBall) {
      if (!hitBall(from, direction, centre, toNum(b.inner), t)) continue;
    } else {
      const Quat turn{toNum(b.rot.x), toNum(b.rot.y), toNum(b.rot.z), toNum(b.rot.w)};
      Num half[3] = {toNum(b.half[0]), toNum(b.half[1]), toNum(b.half[2])};
      // A capsule is tested against the box around it: its radius across, and half its segment
      // plus the radius along its length.
      if (b.shape == kCapsule) {
        const Num r = toNum(b.inner);
        half[0] = half[2] = r;
        half[1] = wrapAdd(toNum(b.half[1]), r);
      }
      if (!hitBox(from, direction, compose(turn, centre), half, t)) continue;
    }
    // best is only ever lowered, so calls over several entities with the same best keep the
    // nearest hit.
    if (t < best) {
      best = t;
      hit = true;
    }
  }
  return hit;
}

}  // namespace vk::rigid
