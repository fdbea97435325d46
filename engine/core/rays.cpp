// Questions answered along a line: the nearest solid thing along a ray (scripts, cameras,
// walkers), the line from the eye through a screen point, and what a tap picks. Shapes are
// met here as boxes, spheres and planes; other solid kinds answer through their providers
// and last tick's bodies as upright cylinders.
#include <cstring>
#include <utility>

#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/pick.h"
#include "engine/core/space.h"
#include "engine/physics/rigid.h"
#include "engine/sculpt/solid.h"
#include "engine/shapes/build.h"
#include "engine/shapes/hull.h"
#include "engine/words/ui.h"
#include "engine/world/solid.h"

namespace vk {

using namespace literals;

namespace {

constexpr Num kMiss = -4096;
// The skip rule's walk looks at the entity and this many ancestors, so that a cycle of
// parents ends it.
constexpr int kSkipAncestors = 64;
// A direction component this small runs along the slab or plane.
constexpr Num kAlong = 3;
constexpr Num kPickReach = 16384000;      // 4000 m
constexpr Num kScreenReach = 1638400000;  // 400000 m
constexpr Num kLeastAspect = 205;
constexpr Num kWideAspect = 7282;  // 16:9

Num mag(Num v) {
  return v < 0 ? wrapNeg(v) : v;
}

Vec3 along(Vec3 from, Vec3 d, Num t) {
  return {wrapAdd(from.x, mulNum(d.x, t)), wrapAdd(from.y, mulNum(d.y, t)),
          wrapAdd(from.z, mulNum(d.z, t))};
}

Num dot(Vec3 a, Vec3 b) {
  return wrapAdd(wrapAdd(mulNum(a.x, b.x), mulNum(a.y, b.y)), mulNum(a.z, b.z));
}

Num raysHalf(const Entity& e, int index) {
  const Prop* r = e.props.find("size"_h);
  if (r == nullptr || r->type != kPropNumbers || r->count <= index) return 2048;
  return r->nums()[index] >> 1;
}

// The slab test of a box from low to high; the distance, or kMiss.
Num boxHit(Vec3 o, Vec3 e, Vec3 low, Vec3 high, Num most, bool inside) {
  Num enter = 0, leave = most;
  const Num os[3] = {o.x, o.y, o.z}, es[3] = {e.x, e.y, e.z};
  const Num lows[3] = {low.x, low.y, low.z}, highs[3] = {high.x, high.y, high.z};
  for (int a = 0; a < 3; ++a) {
    if (mag(es[a]) <= kAlong) {
      if (os[a] < lows[a] || os[a] > highs[a]) return kMiss;
      continue;
    }
    const Num t1 = divNum(wrapSub(lows[a], os[a]), es[a]);
    const Num t2 = divNum(wrapSub(highs[a], os[a]), es[a]);
    const Num nearer = t1 < t2 ? t1 : t2, further = t1 < t2 ? t2 : t1;
    if (nearer > enter) enter = nearer;
    if (further < leave) leave = further;
    if (leave < enter) return kMiss;
  }
  if (enter != 0) return enter;
  return inside ? leave : 0;
}

// The distance along d to a box of those halves whose placement's inverse is inv, or kMiss.
Num placedBoxHit(const Mat34& inv, Num hx, Num hy, Num hz, Vec3 from, Vec3 d, Num most,
                 bool inside) {
  return boxHit(vk::apply(inv, from), rotate(inv, d), {wrapNeg(hx), wrapNeg(hy), wrapNeg(hz)},
                {hx, hy, hz}, most, inside);
}

// The distance along d to the shape placed at m, or kMiss.
Num shapeHit(const Entity& e, const Mat34& m, Vec3 from, Vec3 d, Num most, bool inside) {
  const u32 shape = e.props.name("shape"_h, "box"_h);
  const Num hx = raysHalf(e, 0), hy = raysHalf(e, 1), hz = raysHalf(e, 2);
  const Mat34 inv = inverse(m);
  if (shape != "plane"_h && shape != "sphere"_h) {
    return placedBoxHit(inv, hx, hy, hz, from, d, most, inside);
  }
  const Vec3 o = vk::apply(inv, from);
  const Vec3 dir = rotate(inv, d);
  if (shape == "plane"_h) {
    if (mag(dir.z) <= kAlong) return kMiss;
    const Num t = divNum(wrapNeg(o.z), dir.z);
    const Num x = wrapAdd(o.x, mulNum(dir.x, t)), y = wrapAdd(o.y, mulNum(dir.y, t));
    if (mag(x) > hx || mag(y) > hy) return kMiss;
    return t;
  }
  if (shape == "sphere"_h) {
    const Num f = dot(dir, dir);
    if (f == 0) return kMiss;
    const Num t0 = divNum(wrapNeg(dot(o, dir)), f);
    const Vec3 c = along(o, dir, t0);
    const Num h = wrapSub(mulNum(hx, hx), dot(c, c));
    if (h < 0) return kMiss;
    const Num s = sqrt(divNum(h, f));
    const Num t = wrapSub(t0, s);
    return t < 0 ? wrapAdd(t0, s) : t;
  }
  return kMiss;
}

// True when rays pass the entity: it or an ancestor is excluded or pinned to the screen, or
// its own `solid` is off.
bool skipped(const Space& s, const Entity& e, u32 exclude) {
  if (const Prop* r = e.props.find("solid"_h); r != nullptr && r->type == kPropNumbers &&
                                               r->count >= 1 &&
                                               static_cast<u32>(r->nums()[0]) <= 4095u) {
    return true;
  }
  const Entity* at = &e;
  for (int k = 0; k <= kSkipAncestors; ++k) {
    if (exclude != 0 && at->id == exclude) return true;
    if (at->props.find("pin"_h) != nullptr) return true;
    if (at->parent == 0) return false;
    at = s.find(at->parent);
    if (at == nullptr || at->live == 0) return false;
  }
  return false;
}

// The nearest shape hit so far: its distance, id and slot (-1 for none). A hit replaces it
// when nearer, or as near from an earlier slot, so that shapes met in any order give what a
// walk in slot order gives.
struct ShapeHit {
  Num best;
  u32 hit = 0;
  i32 slot = -1;

  void offer(Num t, const Entity& e, i32 at) {
    if (t < 0 || t > best || (t == best && (slot < 0 || at >= slot))) return;
    best = t;
    hit = e.id;
    slot = at;
  }
};

// The ground grid's cells that a ray's flat track crosses, row by row along the axis it runs
// most along, nearest first. Each row is widened by a cell on every side, so that no rounding
// of the track or of the grid's own cell of a point leaves a crossed cell out.
struct GridWalk {
  static constexpr int kCells = Space::kGroundCells;
  i64 origin[2];  // x, z
  i64 cell[2];
  i64 start[2];   // the ray's start, x and z
  i64 step[2];    // its direction's x and z, 4096 a metre a metre
  int major = 0;  // the axis the rows run across: 0 x, 1 z

  GridWalk(const Space& s, Vec3 from, Vec3 d)
      : origin{s.groundOriginX, s.groundOriginZ},
        cell{s.groundCellX, s.groundCellZ},
        start{from.x, from.z},
        step{d.x, d.z},
        major((d.z < 0 ? -i64{d.z} : i64{d.z}) >= (d.x < 0 ? -i64{d.x} : i64{d.x}) ? 1 : 0) {}

  // The cell of a coordinate along an axis, clamped to the grid as the grid clamps.
  int cellAt(int axis, i64 v) const {
    const i64 q = v - origin[axis];
    if (q < cell[axis]) return 0;
    const i64 index = q / cell[axis];
    return index > kCells - 1 ? kCells - 1 : static_cast<int>(index);
  }

  i64 at(int axis, i64 t) const { return start[axis] + ((step[axis] * t) >> 12); }

  // The span of t (within 0..most) over which the track's coordinate on the major axis lies
  // within lo..hi; false when it never does.
  bool span(i64 lo, i64 hi, i64 most, i64& t0, i64& t1) const {
    const i64 m0 = start[major], dm = step[major];
    if (dm == 0) {
      t0 = 0;
      t1 = most;
      return m0 >= lo && m0 <= hi;
    }
    i64 a = ((lo - m0) * 4096) / dm, b = ((hi - m0) * 4096) / dm;
    if (a > b) std::swap(a, b);
    a -= 1;
    b += 1;
    t0 = a < 0 ? 0 : a;
    t1 = b > most ? most : b;
    return t0 <= t1;
  }

  // Calls visit(cell index) for the cells of every row the track crosses up to `most`, which
  // `reach()` may shorten as hits come in; rows wholly beyond it end the walk.
  template <typename Visit, typename Reach>
  void walk(i64 most, Visit visit, Reach reach) const {
    const int minor = 1 - major;
    const i64 far = at(major, most);
    const int first = cellAt(major, start[major]), last = cellAt(major, far);
    const int dir = last >= first ? 1 : -1;
    constexpr i64 kOpen = i64{1} << 48;
    for (int row = first - dir;; row += dir) {
      if (row >= 0 && row < kCells) {
        // The row's coordinates, widened by a cell each way; the edge rows run on for ever.
        const i64 lo = row <= 1 ? -kOpen : origin[major] + (row - 1) * cell[major];
        const i64 hi = row >= kCells - 2 ? kOpen : origin[major] + (row + 2) * cell[major];
        i64 t0, t1;
        const i64 limit = reach();
        if (span(lo, hi, limit < most ? limit : most, t0, t1)) {
          const i64 n0 = at(minor, t0), n1 = at(minor, t1);
          int c0 = cellAt(minor, n0 < n1 ? n0 : n1) - 1, c1 = cellAt(minor, n0 < n1 ? n1 : n0) + 1;
          if (c0 < 0) c0 = 0;
          if (c1 > kCells - 1) c1 = kCells - 1;
          for (int c = c0; c <= c1; ++c) visit(major == 1 ? row * kCells + c : c * kCells + row);
        } else if (t0 > limit) {
          return;
        }
      }
      if (row == last + dir) return;
    }
  }
};

}  // namespace

u32 Space::ray(Vec3 from, Vec3 direction, Num most, u32 exclude, Num* distance, Vec3* at,
               int* part) const {
  // 1-2.
  if (part != nullptr) *part = -1;
  const Num l = length(direction);
  if (l == 0 || most < 1) return 0;
  const Num k = divNum(kOne, l);
  const Vec3 d = {mulNum(direction.x, k), mulNum(direction.y, k), mulNum(direction.z, k)};

  // 3.
  Num best = most;
  u32 hit = 0;
  int hitPart = -1;

  // 5. Shapes. While the scene steps with its ground cache built this tick, the ground
  // boxes the grid holds are met by walking the grid's cells along the ray, with the
  // placements the cache keeps; every other shape is met in slot order.
  const bool cached = stepping != 0 && drawing == 0 && groundValid != 0 &&
                      groundBuiltTick == tick && groundMarks != nullptr;
  const bool grid = cached && groundGridOk != 0;
  ShapeHit shapes{best};
  for (i32 i = 0; i < count; ++i) {
    // The grid marks the shapes it holds 3; a scene mostly of ground passes them eight at
    // a time.
    if (grid) {
      constexpr u64 kEightHeld = 0x0303030303030303u;
      u64 eight = 0;
      if (count - i >= 8) std::memcpy(&eight, groundMarks + i, 8);
      if (eight == kEightHeld) {
        i += 7;
        continue;
      }
      if (groundMarks[i] == 3) continue;
    }
    const Entity& e = slots[i];
    if (e.live == 0 || e.kind != "shape"_h || skipped(*this, e, exclude)) continue;
    Mat34 m;
    if (!placed(e, m)) continue;
    shapes.offer(shapeHit(e, m, from, d, shapes.best, false), e, i);
  }
  if (grid) {
    // Pieces span several cells: each is tried once a ray, where the room allows marking.
    constexpr int kSeenWords = 64;
    u64 seen[kSeenWords];
    const bool marking = groundPieceCount <= kSeenWords * 64;
    if (marking) {
      for (int w = 0; w < (groundPieceCount + 63) / 64; ++w) seen[w] = 0;
    }
    const GridWalk walk(*this, from, d);
    walk.walk(
        most,
        [&](int cell) {
          for (int k = groundStarts[cell]; k < groundStarts[cell + 1]; ++k) {
            const int index = groundEntries[k];
            if (marking) {
              u64& word = seen[index >> 6];
              const u64 bit = u64{1} << (index & 63);
              if ((word & bit) != 0) continue;
              word |= bit;
            }
            const GroundPiece& g = groundPieces[index];
            const Entity& e = slots[g.entity];
            if (e.live == 0 || skipped(*this, e, exclude)) continue;
            shapes.offer(
                placedBoxHit(g.inverse, g.halfX, g.halfY, g.halfZ, from, d, shapes.best, false), e,
                g.entity);
          }
        },
        [&] { return i64{shapes.best}; });
  }
  best = shapes.best;
  hit = shapes.hit;

  // 6. The solid kinds, kind by kind. The ground cache keeps the slots of each kind's run
  // in slot order: while it holds, a kind's entities are met from there.
  auto each = [&](int run, auto matches, auto provider) {
    auto meet = [&](const Entity& e) {
      if (e.live == 0 || !matches(e.kind) || skipped(*this, e, exclude)) return;
      int index = -1;
      if (provider(e, index)) {
        hit = e.id;
        hitPart = index;
      }
    };
    if (cached && run >= 0) {
      int at = 0;
      for (int r = 0; r < run; ++r) at += groundKindCounts[r];
      for (int k = 0; k < groundKindCounts[run]; ++k) meet(slots[groundKinds[at + k]]);
      return;
    }
    for (i32 i = 0; i < count; ++i) meet(slots[i]);
  };
  each(
      0, [](u32 kind) { return kind == "generate"_h || kind == "layout"_h; },
      [&](const Entity& e, int& index) {
        return parts::generatedRay(*this, e, from, d, best, index);
      });
  each(
      1, [](u32 kind) { return kind == "build"_h; },
      [&](const Entity& e, int& index) { return parts::builtRay(*this, e, from, d, best, index); });
  each(
      1, [](u32 kind) { return kind == "clay"_h; },
      [&](const Entity& e, int&) { return parts::clayRay(*this, e, from, d, best); });
  each(
      1, [](u32 kind) { return kind == "sculpt"_h; },
      [&](const Entity& e, int&) { return parts::sculptRay(*this, e, from, d, best); });
  each(
      2, [](u32 kind) { return kind == "terrain"_h; },
      [&](const Entity& e, int&) { return parts::terrainRay(*this, e, from, d, best); });
  each(
      3, [](u32 kind) { return kind == "hard-surface"_h || kind == "hull"_h; },
      [&](const Entity& e, int&) { return parts::hullRay(*this, e, from, d, best); });
  if (rigid != nullptr) {
    each(
        -1, [](u32 kind) { return kind == "rigid"_h; },
        [&](const Entity& e, int&) { return rigid::ray(*this, e.id, from, d, best); });
  }

  // 7. Last tick's bodies, unless the ray is nearly vertical.
  const Num kk = wrapAdd(mulNum(d.x, d.x), mulNum(d.z, d.z));
  if (bodyBeforeCount > 0 && kk > 4) {
    for (int i = 0; i < bodyBeforeCount; ++i) {
      const Body& b = bodiesBefore[i];
      const Entity* e = find(b.id);
      if (e == nullptr || e->live == 0 || b.height <= 0 || skipped(*this, *e, exclude)) continue;
      const Num dx = wrapSub(from.x, b.x), dz = wrapSub(from.z, b.z);
      const Num o = wrapSub(wrapNeg(mulNum(dz, d.z)), mulNum(dx, d.x));
      const Num t0 = divNum(o, kk);
      const Num dx2 = wrapAdd(dx, mulNum(d.x, t0)), dz2 = wrapAdd(dz, mulNum(d.z, t0));
      const Num room =
          wrapSub(wrapSub(mulNum(b.radius, b.radius), mulNum(dz2, dz2)), mulNum(dx2, dx2));
      if (room < 0) continue;
      const Num f = sqrt(divNum(room, kk));
      Num w = wrapSub(t0, f);
      if (w < 0) w = wrapAdd(t0, f);
      if (w < 0 || w >= best) continue;
      const Num y = wrapAdd(from.y, mulNum(d.y, w));
      if (y < b.y || y > wrapAdd(b.y, b.height)) continue;
      best = w;
      hit = b.id;
      hitPart = -1;
    }
  }

  // 8.
  if (part != nullptr) *part = hitPart;
  if (hit != 0) {
    if (distance != nullptr) *distance = best;
    if (at != nullptr) *at = along(from, d, best);
  }
  return hit;
}

void Space::screenRay(Num x, Num y, Num aspect, Vec3& origin, Vec3& direction) const {
  const Num a = aspect >= kLeastAspect ? aspect : kWideAspect;
  // The focal spans a 4:3 picture's width; other screens keep that picture's height.
  const Num fy = divNum(wrapMul(eye.focal, 4), 12288);
  const Num fx = divNum(fy, a);
  origin = eye.point;
  const Num u = divNum(x, fx), v = divNum(y, fy);
  const Vec3 r = eye.right, up = eye.up, back = eye.back;
  direction = normalize({wrapSub(wrapAdd(mulNum(r.x, u), mulNum(up.x, v)), back.x),
                         wrapSub(wrapAdd(mulNum(r.y, u), mulNum(up.y, v)), back.y),
                         wrapSub(wrapAdd(mulNum(r.z, u), mulNum(up.z, v)), back.z)});
}

bool Space::groundAt(Num x, Num y, Num aspect, Vec3& at) const {
  Vec3 origin, direction;
  screenRay(x, y, aspect, origin, direction);
  Num best = kScreenReach;
  bool hit = false;
  for (i32 i = 0; i < count; ++i) {
    const Entity& e = slots[i];
    if (e.live != 0 && e.kind == "terrain"_h &&
        parts::terrainRay(*this, e, origin, direction, best)) {
      hit = true;
    }
  }
  if (hit) at = along(origin, direction, best);
  return hit;
}

bool Space::pick(Num x, Num y, Num aspect, Pick& p) const {
  // 1.
  p = Pick();
  Vec3 origin, d;
  screenRay(x, y, aspect, origin, d);
  Num best = kPickReach;
  int part = -1;
  u32 hit = 0;

  // 2. Every pickable kind, in entity order.
  for (i32 i = 0; i < count; ++i) {
    const Entity& e = slots[i];
    if (e.live == 0) continue;
    const Kind* kind = findKind(e.kind);
    if (kind == nullptr || (kind->flags & kKindUnplaced) != 0) continue;
    const bool own = e.kind == "terrain"_h || e.kind == "shape"_h || e.kind == "layout"_h ||
                     e.kind == "generate"_h;
    if (!own && kind->bounds == nullptr) continue;
    Mat34 m;
    if (!placed(e, m)) continue;
    if (e.kind == "generate"_h || e.kind == "layout"_h) {
      int index = -1;
      if (parts::generatedRay(*this, e, origin, d, best, index)) {
        hit = e.id;
        part = index;
      }
    } else if (e.kind == "terrain"_h) {
      if (parts::terrainRay(*this, e, origin, d, best)) {
        hit = e.id;
        part = -1;
      }
    } else {
      Num t = kMiss;
      if (e.kind == "shape"_h) {
        t = shapeHit(e, m, origin, d, best, true);
      } else {
        Vec3 low, high;
        if (!kind->bounds(*this, e, low, high)) continue;
        const Mat34 inv = inverse(m);
        t = boxHit(vk::apply(inv, origin), rotate(inv, d), low, high, best, true);
      }
      if (t >= 0 && t < best) {
        best = t;
        hit = e.id;
        part = -1;
      }
    }
  }

  // 3. Panels last.
  if (const u32 panel = ui::pick(*this, origin, d, best); panel != 0) {
    hit = panel;
    part = -1;
  }

  // 4-5.
  if (hit == 0) return false;
  const Entity* e = find(hit);
  if (e == nullptr || e->live == 0) return false;
  p.id = hit;
  p.kind = e->kind;
  p.at = along(origin, d, best);
  p.distance = best;
  p.part = part;

  // 6. The nearest ancestors.
  for (const Entity* at = e; at->parent != 0 && p.count < Pick::kMaxAncestors;) {
    at = find(at->parent);
    if (at == nullptr || at->live == 0) break;
    p.ancestors[p.count++] = at->id;
  }
  return true;
}

bool Space::takesMouse() const {
  return playMode == kPlayTactical;
}

}  // namespace vk
