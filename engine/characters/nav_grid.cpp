// The walk grid: heights at cell centres from the raised ground shapes, heights at centres
// and between them sampled from the solids' ground, and the cells next to a rise too steep
// to step. It is built over the area where something stands up, and rebuilt only when a
// hash of what shapes it changes, so walkers and scripts can ask every tick.
#include <new>

#include "engine/characters/nav.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/sculpt/solid.h"
#include "engine/shapes/build.h"
#include "engine/shapes/hull.h"
#include "engine/world/levels.h"
#include "engine/world/solid.h"

namespace vk::nav {

using namespace literals;

namespace {

constexpr Num kRaised = 82;         // 0.02 m: a corner above this raises the ground
constexpr Num kMargin = 4096;       // 1 m round the bounds on each side
constexpr Num kFirstCell = 2048;    // 0.5 m
constexpr int kCellSizes = 40;      // each 1.25 times the last
constexpr Num kWalkUnder = 8191;    // an underside above this is walked under
constexpr Num kSampleReach = 7782;  // 1.9 m
constexpr Num kWallReach = 409600;  // 100 m
constexpr Num kClearance = 8192;    // 2 m
constexpr i32 kWallLeast = 200;     // a wall counts as at least 2 m high
constexpr Num kSubSample = 819;     // 0.2 m between samples across an edge
constexpr i32 kStepTooHigh = 50;    // cm
constexpr Num kTerrainSide = 64 * kOne;

i64 magnitude(i64 v) {
  return v < 0 ? -v : v;
}

Num clampTo(Num v, Num half) {
  const i64 h = magnitude(half);
  return static_cast<Num>(clamp64(v, -h, h));
}

// The difference of two Nums, held within a Num.
Num gap(Num a, Num b) {
  return static_cast<Num>(clamp64(i64{a} - b, -kNumMax, kNumMax));
}

// floor(v / cell) as a whole number, from the Num quotient.
i64 cellsIn(Num v, Num cell) {
  return divNum64(v, cell) >> 12;
}

i32 clampIndex(i64 v, i32 count) {
  return static_cast<i32>(clamp64(v, 0, count - 1));
}

Num solidFlag(const Entity& e) {
  return e.props.num("solid"_h, kOne);
}

// A square box about a centre, both corners at its y.
void square(Vec3 centre, Num half, Vec3& low, Vec3& high) {
  low = {gap(centre.x, half), centre.y, gap(centre.z, half)};
  high = {static_cast<Num>(clamp64(i64{centre.x} + half, -kNumMax, kNumMax)), centre.y,
          static_cast<Num>(clamp64(i64{centre.z} + half, -kNumMax, kNumMax))};
}

Num squareHalf(Num a, Num b) {
  const i64 side = a > b ? a : b;
  return static_cast<Num>(clamp64((side * 727) >> 10, -kNumMax, kNumMax));
}

// The box over a thing's parts, as its part queries give them: a build's blocks, or what the
// procedural world generated.
using PartCount = int (*)(const Space&, u32);
using PartAt = bool (*)(const Space&, u32, int, Vec3&, Vec3&, int&);

bool partsBox(const Space& scene, const Entity& e, Vec3& low, Vec3& high, PartCount count,
              PartAt partAt) {
  const int parts = count(scene, e.id);
  bool any = false;
  Num y = 0;
  for (int i = 0; i < parts; ++i) {
    Vec3 centre, size;
    int kind = 0;
    if (!partAt(scene, e.id, i, centre, size, kind) || kind < 0) continue;
    Vec3 l, h;
    square(centre, squareHalf(size.x, size.z), l, h);
    if (!any) {
      any = true;
      y = centre.y;
      low = l;
      high = h;
      continue;
    }
    low.x = l.x < low.x ? l.x : low.x;
    low.z = l.z < low.z ? l.z : low.z;
    high.x = h.x > high.x ? h.x : high.x;
    high.z = h.z > high.z ? h.z : high.z;
  }
  low.y = high.y = y;
  return any;
}

// The scene stamp: FNV-1a over little-endian words.
struct Hash {
  u32 h = kFnv32Basis;
  void word(u32 v) {
    for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xffu)) * kFnv32Prime;
  }
  void num(Num v) { word(static_cast<u32>(v)); }
};

u32 sceneStamp(const Space& scene) {
  Hash hash;
  for (i32 i = 0; i < scene.count; ++i) {
    const Entity& e = scene.slots[i];
    Space::GroundPiece g;
    if (!scene.groundShape(e, g)) continue;
    Mat34 m;
    if (!scene.placed(e, m)) continue;
    hash.word(e.id);
    hash.word(g.box != 0 ? 1 : 2);
    for (Num v : m.m) hash.num(v);
    hash.num(m.t.x);
    hash.num(m.t.y);
    hash.num(m.t.z);
    hash.num(g.halfX);
    hash.num(g.halfY);
    hash.num(g.halfZ);
  }
  for (i32 i = 0; i < scene.count; ++i) {
    const Entity& e = scene.slots[i];
    u32 stamp = 0;
    if (e.live == 0 || e.kind == "shape"_h || !solidStamp(scene, e, stamp)) continue;
    hash.word(e.id);
    hash.word(stamp);
    Mat34 m;
    if (!scene.placed(e, m)) continue;
    hash.num(m.t.x);
    hash.num(m.t.y);
    hash.num(m.t.z);
    hash.num(m.m[0]);
    hash.num(m.m[2]);
  }
  return hash.h;
}

// The world corners of a ground shape: eight for a box, four for a plane.
int cornersOf(const Mat34& m, const Space::GroundPiece& g, Vec3* out) {
  int n = 0;
  for (int sx = -1; sx <= 1; sx += 2) {
    for (int sy = -1; sy <= 1; sy += 2) {
      if (g.box != 0) {
        for (int sz = -1; sz <= 1; sz += 2)
          out[n++] = apply(m, {sx * g.halfX, sy * g.halfY, sz * g.halfZ});
      } else {
        out[n++] = apply(m, {sx * g.halfX, sy * g.halfY, 0});
      }
    }
  }
  return n;
}

struct Bounds {
  bool any = false;
  Num minX = 0, minZ = 0, maxX = 0, maxZ = 0;
  void add(Vec3 p) {
    if (!any) {
      any = true;
      minX = maxX = p.x;
      minZ = maxZ = p.z;
      return;
    }
    minX = p.x < minX ? p.x : minX;
    maxX = p.x > maxX ? p.x : maxX;
    minZ = p.z < minZ ? p.z : minZ;
    maxZ = p.z > maxZ ? p.z : maxZ;
  }
};

Vec3 centreAt(const Nav& nav, i32 col, i32 row) {
  const i64 x = i64{nav.originX} + i64{col} * nav.cell + nav.cell / 2;
  const i64 z = i64{nav.originZ} + i64{row} * nav.cell + nav.cell / 2;
  return {static_cast<Num>(clamp64(x, -kNumMax, kNumMax)), 0,
          static_cast<Num>(clamp64(z, -kNumMax, kNumMax))};
}

// A placed ground shape with a corner above the floor, with its footprint in the world.
bool raisedShape(const Space& scene, const Entity& e, Space::GroundPiece& g, Mat34& m,
                 Bounds& foot) {
  if (!scene.groundShape(e, g) || !scene.placed(e, m)) return false;
  Vec3 corners[8];
  const int n = cornersOf(m, g, corners);
  bool raised = false;
  for (int k = 0; k < n; ++k) {
    raised = raised || corners[k].y > kRaised;
    foot.add(corners[k]);
  }
  return raised;
}

void raiseTo(i16& slot, i32 cm) {
  if (cm > slot) slot = static_cast<i16>(cm);
}

// The height (cm) a ground shape gives a cell centre, or false when it gives none there.
bool shapeTop(const Mat34& m, const Mat34& inv, const Space::GroundPiece& g, Num grow, Vec3 c,
              i32& cm) {
  const i64 hx = magnitude(g.halfX), hy = magnitude(g.halfY), hz = magnitude(g.halfZ);
  const Vec3 l = apply(inv, {c.x, 0, c.z});
  if (g.box != 0) {
    const Num t = apply(m, {clampTo(l.x, g.halfX), g.halfY, clampTo(l.z, g.halfZ)}).y;
    const Vec3 l2 = apply(inv, {c.x, t, c.z});
    if (magnitude(l2.x) > hx + grow || magnitude(l2.z) > hz + grow) return false;
    const Num x = clampTo(l2.x, g.halfX), z = clampTo(l2.z, g.halfZ);
    const Num top = apply(m, {x, g.halfY, z}).y;
    const Num bottom = apply(m, {x, wrapNeg(g.halfY), z}).y;
    if (bottom > kWalkUnder) return false;
    cm = centimetres(top);
    return true;
  }
  const Num w = apply(m, {clampTo(l.x, g.halfX), clampTo(l.y, g.halfY), 0}).y;
  const Vec3 l2 = apply(inv, {c.x, w, c.z});
  if (magnitude(l2.x) > hx + grow || magnitude(l2.y) > hy + grow) return false;
  const Num y = apply(m, {clampTo(l2.x, g.halfX), clampTo(l2.y, g.halfY), 0}).y;
  if (y > kWalkUnder) return false;
  cm = centimetres(y);
  return true;
}

// The ground a walker meets at (x, z): a solid rising past its reach under a low underside
// is a wall of its full height, and at least 2 m.
i32 sample(Space& scene, Num x, Num z) {
  bool wall = false;
  const Vec3 p = {x, 0, z};
  const i32 h =
      centimetres(scene.groundAt(p, kSampleReach, &wall, kClearance, nullptr, nullptr, 0));
  if (!wall) return h;
  const i32 full =
      centimetres(scene.groundAt(p, kWallReach, nullptr, kClearance, nullptr, nullptr, 0));
  return full > kWallLeast ? full : kWallLeast;
}

void rebuild(Space& scene, Nav& nav, u32 stamp) {
  nav.stamp = stamp;
  nav.valid = 1;
  nav.cols = nav.rows = 0;

  // Bounds over the raised ground shapes' corners and the solids' boxes.
  Bounds b;
  for (i32 i = 0; i < scene.count; ++i) {
    Space::GroundPiece g;
    Mat34 m;
    Bounds foot;
    if (!raisedShape(scene, scene.slots[i], g, m, foot)) continue;
    b.add({foot.minX, 0, foot.minZ});
    b.add({foot.maxX, 0, foot.maxZ});
  }
  for (i32 i = 0; i < scene.count; ++i) {
    Vec3 low, high;
    const Entity& e = scene.slots[i];
    if (e.live == 0 || e.kind == "shape"_h || !solidOf(scene, e, low, high)) continue;
    b.add(low);
    b.add(high);
  }
  if (!b.any) return;

  // The first cell size that keeps within 127 a side and 4096 cells.
  const i64 extentX = i64{b.maxX} - b.minX + 8192, extentZ = i64{b.maxZ} - b.minZ + 8192;
  Num cell = kFirstCell;
  bool fits = false;
  for (int k = 0; k < kCellSizes; ++k) {
    const i64 cx = extentX / cell, cz = extentZ / cell;
    if (cx <= Nav::kMostSide && cz <= Nav::kMostSide && (cx + 1) * (cz + 1) <= Nav::kCells) {
      fits = true;
      break;
    }
    cell = static_cast<Num>((i64{cell} * 5120) >> 12);
  }
  if (!fits) return;
  nav.cell = cell;
  nav.cols = static_cast<i32>(extentX / cell + 1);
  nav.rows = static_cast<i32>(extentZ / cell + 1);
  nav.originX = gap(b.minX, kMargin);
  nav.originZ = gap(b.minZ, kMargin);

  const i32 cells = nav.cols * nav.rows;
  for (i32 c = 0; c < cells; ++c) {
    nav.height[c] = 0;
    nav.blocked[c] = 0;
    nav.edgeX[c] = Nav::kNothing;
    nav.edgeZ[c] = Nav::kNothing;
  }

  // Raised ground shapes over the cells their footprint covers.
  const Num grow = static_cast<Num>((i64{cell} * 2458) >> 12);
  for (i32 i = 0; i < scene.count; ++i) {
    Space::GroundPiece g;
    Mat34 m;
    Bounds foot;
    if (!raisedShape(scene, scene.slots[i], g, m, foot)) continue;
    const i32 c0 = clampIndex(cellsIn(gap(foot.minX, nav.originX), cell), nav.cols);
    const i32 c1 = clampIndex(cellsIn(gap(foot.maxX, nav.originX), cell), nav.cols);
    const i32 r0 = clampIndex(cellsIn(gap(foot.minZ, nav.originZ), cell), nav.rows);
    const i32 r1 = clampIndex(cellsIn(gap(foot.maxZ, nav.originZ), cell), nav.rows);
    const Mat34 inv = inverse(m);
    for (i32 row = r0; row <= r1; ++row) {
      for (i32 col = c0; col <= c1; ++col) {
        i32 cm = 0;
        if (shapeTop(m, inv, g, grow, centreAt(nav, col, row), cm))
          raiseTo(nav.height[col + nav.cols * row], cm);
      }
    }
  }

  // Solids: centres and the edges between them, one cell round their boxes.
  const i32 subSamples = static_cast<i32>(clamp64(cell / kSubSample, 1, 3));
  for (i32 i = 0; i < scene.count; ++i) {
    Vec3 low, high;
    const Entity& e = scene.slots[i];
    if (e.live == 0 || e.kind == "shape"_h || !solidOf(scene, e, low, high)) continue;
    const i32 c0 = clampIndex(cellsIn(gap(low.x, nav.originX), cell) - 1, nav.cols);
    const i32 c1 = clampIndex(cellsIn(gap(high.x, nav.originX), cell) + 1, nav.cols);
    const i32 r0 = clampIndex(cellsIn(gap(low.z, nav.originZ), cell) - 1, nav.rows);
    const i32 r1 = clampIndex(cellsIn(gap(high.z, nav.originZ), cell) + 1, nav.rows);
    for (i32 row = r0; row <= r1; ++row) {
      for (i32 col = c0; col <= c1; ++col) {
        const i32 c = col + nav.cols * row;
        const Vec3 centre = centreAt(nav, col, row);
        raiseTo(nav.height[c], sample(scene, centre.x, centre.z));
        for (i32 k = 1; k <= subSamples; ++k) {
          const Num o = cell * k / (subSamples + 1);
          if (col + 1 < nav.cols) raiseTo(nav.edgeX[c], sample(scene, gap(centre.x, -o), centre.z));
          if (row + 1 < nav.rows) raiseTo(nav.edgeZ[c], sample(scene, centre.x, gap(centre.z, -o)));
        }
      }
    }
  }

  // Blocked: next to a neighbour, or a crossing to it, more than 50 cm higher.
  for (i32 row = 0; row < nav.rows; ++row) {
    for (i32 col = 0; col < nav.cols; ++col) {
      const i32 c = col + nav.cols * row;
      for (int j = 0; j < 8; ++j) {
        const i32 nc = col + kDir[j][0], nr = row + kDir[j][1];
        if (nc < 0 || nr < 0 || nc >= nav.cols || nr >= nav.rows) continue;
        const i32 n = nc + nav.cols * nr;
        const i32 across = j < 4 ? crossing(nav, c, n) : Nav::kNothing;
        const i32 m = nav.height[n] > across ? nav.height[n] : across;
        if (m > nav.height[c] + kStepTooHigh) nav.blocked[c] = 1;
      }
    }
  }
}

// The straight crossing between two cells next to each other in x or z; -32000 otherwise.
i32 straightCrossing(const Nav& nav, i32 a, i32 b) {
  if (b == a + 1 && a % nav.cols + 1 < nav.cols) return nav.edgeX[a];
  if (a == b + 1 && b % nav.cols + 1 < nav.cols) return nav.edgeX[b];
  if (b == a + nav.cols) return nav.edgeZ[a];
  if (a == b + nav.cols) return nav.edgeZ[b];
  return Nav::kNothing;
}

}  // namespace

i32 centimetres(Num y) {
  return static_cast<i32>(clamp64((i64{y} * 100) >> 12, -32000, 32000));
}

Num metres(i32 cm) {
  return static_cast<Num>(i64{cm} * kOne / 100);
}

i32 cellOf(const Nav& nav, Vec3 p) {
  const i32 col = clampIndex(cellsIn(gap(p.x, nav.originX), nav.cell), nav.cols);
  const i32 row = clampIndex(cellsIn(gap(p.z, nav.originZ), nav.cell), nav.rows);
  return col + nav.cols * row;
}

Vec3 centreOf(const Nav& nav, i32 cell) {
  return centreAt(nav, cell % nav.cols, cell / nav.cols);
}

i32 crossing(const Nav& nav, i32 a, i32 b) {
  const i32 ac = a % nav.cols, ar = a / nav.cols, bc = b % nav.cols, br = b / nav.cols;
  if (ac != bc && ar != br) {
    const i32 side = bc + nav.cols * ar, other = ac + nav.cols * br;
    i32 best = straightCrossing(nav, a, side);
    const i32 more[3] = {straightCrossing(nav, side, b), straightCrossing(nav, a, other),
                         straightCrossing(nav, other, b)};
    for (i32 v : more) best = v > best ? v : best;
    return best;
  }
  return straightCrossing(nav, a, b);
}

bool solidStamp(const Space& scene, const Entity& e, u32& stamp) {
  stamp = 0;
  if (e.live == 0) return false;
  switch (e.kind) {
    case "terrain"_h:
      stamp = parts::terrainKey(scene, e.id);
      break;
    case "sculpt"_h:
      if (solidFlag(e) != 0) stamp = parts::sculptStamp(e);
      break;
    case "clay"_h:
      if (solidFlag(e) != 0) stamp = parts::clayStamp(e);
      break;
    case "build"_h:
      if (solidFlag(e) != 0) stamp = parts::builtStamp(e);
      break;
    case "layout"_h:
    case "generate"_h:
      if (solidFlag(e) != 0) stamp = parts::generatedStamp(e);
      break;
    case "hard-surface"_h:
      if (solidFlag(e) != 0) stamp = parts::hullStamp(e);
      break;
    default:
      break;
  }
  return stamp != 0;
}

bool solidOf(const Space& scene, const Entity& e, Vec3& low, Vec3& high) {
  u32 stamp = 0;
  if (!solidStamp(scene, e, stamp)) return false;
  switch (e.kind) {
    case "terrain"_h: {
      Mat34 m;
      if (!scene.placed(e, m)) return false;
      const Num s0 = e.props.at("size"_h, 0, kTerrainSide);
      const Num s1 = e.props.at("size"_h, 1, s0);
      square(m.t, squareHalf(s0, s1), low, high);
      return true;
    }
    case "sculpt"_h:
      return parts::sculptBox(scene, e, low, high);
    case "clay"_h:
      return parts::clayBox(scene, e, low, high);
    case "hard-surface"_h:
      return parts::hullReach(scene, e, low, high);
    case "build"_h:
      return partsBox(scene, e, low, high, builtCount, builtPart);
    default:
      return partsBox(scene, e, low, high, generatedCount, generatedPart);
  }
}

Nav* grid(Space& scene) {
  if (scene.nav == nullptr) {
    if (scene.arena == nullptr) return nullptr;
    void* block = scene.arena->take(sizeof(Nav), 4);
    if (block == nullptr) return nullptr;
    scene.nav = new (block) Nav();
  }
  Nav& nav = *scene.nav;
  // A block not yet built is built whatever the tick, so a grid asked for on the tick it
  // was taken is there at once.
  if (nav.valid == 1 && scene.navTick == scene.tick) return nav.cols > 0 ? &nav : nullptr;
  const u32 stamp = sceneStamp(scene);
  if (nav.valid != 1 || stamp != nav.stamp) rebuild(scene, nav, stamp);
  scene.navTick = scene.tick;
  return nav.cols > 0 ? &nav : nullptr;
}

}  // namespace vk::nav
