// Where the ground is under a point: the floor at 0, shapes marked `ground`, then the solid
// kinds through their providers. Walkers, vehicles, bodies and scripts ask it every tick, so
// while a scene steps the shapes are collected once a tick into pieces with their inverses,
// and a 64 x 64 grid finds the few under a point; answers equal a plain scan's.
#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/core/stats.h"
#include "engine/sculpt/solid.h"
#include "engine/shapes/build.h"
#include "engine/shapes/hull.h"
#include "engine/world/solid.h"

namespace vk {

using namespace literals;

namespace {

constexpr int kCells = Space::kGroundCells * Space::kGroundCells;
// The shape and its ancestors marked as shaping the ground: ten entities at most.
constexpr int kMarkedEntities = 10;
// The pinned test looks at the shape and this many ancestors.
constexpr int kPinAncestors = 9;
// A piece covering more cells than this is tested at every query.
constexpr i64 kMostCells = 256;
constexpr Num kGridReach = 1638400;     // 400 m: queries further out test every piece
constexpr Num kGriddableAt = 819200;    // 200 m
constexpr Num kGriddableHalf = 409600;  // 100 m
constexpr Num kLeastCell = 256;         // 1/16 m
constexpr u64 kFirstBuildExtra = 16420;

// Which run of the kind lists a kind's entities go into, or -1.
int kindRun(u32 kind) {
  switch (kind) {
    case "generate"_h:
    case "layout"_h:
      return 0;
    case "sculpt"_h:
    case "clay"_h:
    case "build"_h:
      return 1;
    case "terrain"_h:
      return 2;
    case "hard-surface"_h:
    case "hull"_h:
      return 3;
    default:
      return -1;
  }
}

bool groundOn(const Entity& e) {
  const Prop* r = e.props.find("ground"_h);
  return r != nullptr && r->type == kPropNumbers && r->count >= 1 &&
         static_cast<u32>(r->nums()[0]) >= 4096u;
}

bool isShape(const Entity& e) {
  return e.live != 0 && e.kind == "shape"_h;
}

// Half of a `size` value: 0.5 m when the value is missing.
Num half(const Entity& e, int index) {
  const Prop* r = e.props.find("size"_h);
  if (r == nullptr || r->type != kPropNumbers || r->count <= index) return 2048;
  return r->nums()[index] >> 1;
}

// The shape's piece fields other than its placement; false when it is neither box nor plane.
bool pieceOf(const Entity& e, Space::GroundPiece& piece) {
  const u32 shape = e.props.name("shape"_h, "box"_h);
  if (shape != "box"_h && shape != "plane"_h) return false;
  piece.halfX = half(e, 0);
  piece.halfY = half(e, 1);
  piece.halfZ = half(e, 2);
  piece.box = shape == "box"_h ? 1 : 0;
  return true;
}

// (a * b) >> 12 for differences of two Nums (within 33 bits), whose product may not fit in
// 64 signed bits: the magnitudes multiply unsigned, then the shift floors as it would.
i64 product(i64 a, i64 b) {
  const u64 m = static_cast<u64>(a < 0 ? -a : a) * static_cast<u64>(b < 0 ? -b : b);
  const bool negative = (a < 0) != (b < 0);
  return negative ? -static_cast<i64>((m + 4095) >> 12) : static_cast<i64>(m >> 12);
}

// |v| > h, without overflow for the most negative v.
bool beyond(Num v, Num h) {
  return (v < 0 ? -i64{v} : i64{v}) > h;
}

// What a query asks and what it has found so far.
struct Query {
  Vec3 p;
  Num top = 0;
  Num clearance = 0;
  Num height = 0;
  bool* blocked = nullptr;
  Vec3* normal = nullptr;
  u32* piece = nullptr;
  u32 exclude = 0;
};

// The piece test: the top face of a box (one refinement step, so a tilted box is a ramp),
// or the surface of a plane, over p.
void onPiece(Query& q, const Mat34& w, const Mat34& inv, Num hx, Num hy, Num hz, bool box, u32 id) {
  const Vec3 l = apply(inv, q.p);
  Num f = 0;
  if (box) {
    const Num y0 = apply(w, {l.x, hy, l.z}).y;
    const Vec3 l2 = apply(inv, {q.p.x, y0, q.p.z});
    if (beyond(l2.x, hx) || beyond(l2.z, hz)) return;
    f = apply(w, {l2.x, hy, l2.z}).y;
  } else {
    const Num y0 = apply(w, {l.x, l.y, 0}).y;
    const Vec3 l2 = apply(inv, {q.p.x, y0, q.p.z});
    if (beyond(l2.x, hx) || beyond(l2.y, hy)) return;
    f = apply(w, {l2.x, l2.y, 0}).y;
  }
  if (f > q.top) {
    if (!box || q.blocked == nullptr) return;
    const Vec3 l3 = apply(inv, {q.p.x, f, q.p.z});
    const Num bottom = apply(w, {l3.x, wrapNeg(hy), l3.z}).y;
    if (bottom < wrapAdd(q.p.y, q.clearance)) *q.blocked = true;
    return;
  }
  if (f >= q.height) {
    q.height = f;
    if (q.normal != nullptr) *q.normal = rotate(w, box ? Vec3{0, kOne, 0} : Vec3{0, 0, kOne});
    if (q.piece != nullptr) *q.piece = id;
  }
}

using Provider = void (*)(const Space&, const Entity&, Vec3, Num, Num, Num&, bool*, Vec3*);

// The provider of a solid kind, or null for any other.
Provider providerOf(u32 kind) {
  switch (kind) {
    case "generate"_h:
    case "layout"_h:
      return parts::generatedGround;
    case "sculpt"_h:
      return parts::sculptGround;
    case "clay"_h:
      return parts::clayGround;
    case "build"_h:
      return parts::builtGround;
    case "terrain"_h:
      return parts::terrainGround;
    case "hard-surface"_h:
    case "hull"_h:
      return parts::hullGround;
    default:
      return nullptr;
  }
}

void ask(const Space& s, const Entity& e, Provider provider, Query& q) {
  const Num before = q.height;
  provider(s, e, q.p, q.top, q.clearance, q.height, q.blocked, q.normal);
  if (q.piece != nullptr && q.height != before) *q.piece = e.id;
}

Query start(Vec3 p, Num reach, bool* blocked, Num clearance, Vec3* normal, u32* piece,
            u32 exclude) {
  Query q;
  q.p = p;
  q.top = wrapAdd(p.y, reach);
  q.clearance = clearance;
  q.blocked = blocked;
  q.normal = normal;
  q.piece = piece;
  q.exclude = exclude;
  if (blocked != nullptr) *blocked = false;
  if (normal != nullptr) *normal = {0, kOne, 0};
  if (piece != nullptr) *piece = 0;
  return q;
}

bool excluded(const Space& s, const Entity& e, u32 exclude) {
  return exclude != 0 && s.within(e, exclude);
}

// The cell index along one axis of a coordinate.
int cellOf(Num v, Num origin, Num cell) {
  const Num q = divNum(wrapSub(v, origin), cell);
  if (q < 4096) return 0;
  const int index = q >> 12;
  return index > Space::kGroundCells - 1 ? Space::kGroundCells - 1 : index;
}

// A griddable piece's footprint, as cell ranges.
struct Footprint {
  Num x0, x1, z0, z1;
};

bool griddable(const Space::GroundPiece& g, Footprint& out) {
  const Num* m = g.world.m;
  if (g.box == 0 || g.pinned != 0 || m[3] != 0 || m[5] != 0) return false;
  const i64 xx = i64{mulNum(m[0], m[0])} + mulNum(m[6], m[6]);
  const i64 zz = i64{mulNum(m[2], m[2])} + mulNum(m[8], m[8]);
  const i64 xz = i64{mulNum(m[2], m[0])} + mulNum(m[8], m[6]);
  if (xx < 3277 || xx > 5120 || zz < 3277 || zz > 5120 || xz < -205 || xz > 205) return false;
  const u32 hx = unsignedMagnitude(g.halfX), hz = unsignedMagnitude(g.halfZ);
  const u32 tx = unsignedMagnitude(g.world.t.x), tz = unsignedMagnitude(g.world.t.z);
  if (hx > kGriddableHalf || hz > kGriddableHalf || tx > kGriddableAt || tz > kGriddableAt) {
    return false;
  }
  const i64 ex = (5 * ((i64{unsignedMagnitude(m[0])} * hx >> 12) +
                       (i64{unsignedMagnitude(m[2])} * hz >> 12))) /
                     4 +
                 410;
  const i64 ez = (5 * ((i64{unsignedMagnitude(m[6])} * hx >> 12) +
                       (i64{unsignedMagnitude(m[8])} * hz >> 12))) /
                     4 +
                 410;
  // Within 200 m and 100 m halves the corners stay well inside 32 bits.
  out = {static_cast<Num>(g.world.t.x - ex), static_cast<Num>(g.world.t.x + ex),
         static_cast<Num>(g.world.t.z - ez), static_cast<Num>(g.world.t.z + ez)};
  return true;
}

}  // namespace

// ---- Queries ---------------------------------------------------------------------------------

Num Space::groundAt(Vec3 p, Num reach, bool* blocked, Num clearance, Vec3* normal, u32* piece,
                    u32 exclude) {
  // 1. The cache serves only a stepping scene, and only as built in this tick.
  const bool ready = groundValid != 0 && groundBuiltTick == tick && groundMarks != nullptr;
  if (stepping == 0 || (!ready && !buildGround())) {
    return groundAtScan(p, reach, blocked, clearance, normal, piece, exclude);
  }

  // 2.
  Query q = start(p, reach, blocked, clearance, normal, piece, exclude);

  // 3. The pieces under p, in index order: the spilled ones and those of its cell.
  auto visit = [&](int index) {
    const GroundPiece& g = groundPieces[index];
    const Entity& e = slots[g.entity];
    if (excluded(*this, e, exclude)) return;
    if (g.pinned != 0) {
      Mat34 w;
      if (!placed(e, w)) return;
      onPiece(q, w, inverse(w), g.halfX, g.halfY, g.halfZ, g.box != 0, e.id);
    } else {
      onPiece(q, g.world, g.inverse, g.halfX, g.halfY, g.halfZ, g.box != 0, e.id);
    }
  };
  if (groundGridOk != 0 && unsignedMagnitude(p.x) <= kGridReach &&
      unsignedMagnitude(p.z) <= kGridReach) {
    const int c = cellOf(p.z, groundOriginZ, groundCellZ) * kGroundCells +
                  cellOf(p.x, groundOriginX, groundCellX);
    int a = 0, b = groundStarts[c];
    const int spilled = groundSpillCount, end = groundStarts[c + 1];
    while (a < spilled || b < end) {
      if (b >= end || (a < spilled && groundSpill[a] < groundEntries[b])) {
        visit(groundSpill[a++]);
      } else {
        visit(groundEntries[b++]);
      }
    }
  } else {
    for (int i = 0; i < groundPieceCount; ++i) visit(i);
  }

  // 4. The solid kinds, run by run.
  int at = 0;
  for (int run = 0; run < kGroundKindRuns; ++run) {
    for (int k = 0; k < groundKindCounts[run]; ++k) {
      const Entity& e = slots[groundKinds[at + k]];
      if (excluded(*this, e, exclude)) continue;
      const Provider provider = providerOf(e.kind);
      if (provider != nullptr) ask(*this, e, provider, q);
    }
    at += groundKindCounts[run];
  }
  return q.height;
}

bool Space::groundShape(const Entity& e, GroundPiece& piece) const {
  return isShape(e) && groundOn(e) && pieceOf(e, piece);
}

Num Space::groundAtScan(Vec3 p, Num reach, bool* blocked, Num clearance, Vec3* normal, u32* piece,
                        u32 exclude) const {
  Query q = start(p, reach, blocked, clearance, normal, piece, exclude);
  for (i32 i = 0; i < count; ++i) {
    const Entity& e = slots[i];
    if (!isShape(e) || !groundOn(e)) continue;
    GroundPiece g;
    if (!pieceOf(e, g) || excluded(*this, e, exclude)) continue;
    Mat34 w;
    if (!placed(e, w)) continue;
    onPiece(q, w, inverse(w), g.halfX, g.halfY, g.halfZ, g.box != 0, e.id);
  }
  for (int run = 0; run < kGroundKindRuns; ++run) {
    for (i32 i = 0; i < count; ++i) {
      const Entity& e = slots[i];
      if (e.live == 0 || kindRun(e.kind) != run || excluded(*this, e, exclude)) continue;
      ask(*this, e, providerOf(e.kind), q);
    }
  }
  return q.height;
}

void Space::solidGround(const Entity& e, bool solid, Vec3 p, Num top, Num clearance, Num& height,
                        bool* blocked, Vec3* normal, u32* piece) const {
  Provider provider = parts::generatedGround;
  if (solid) {
    provider = e.kind == "clay"_h     ? parts::clayGround
               : e.kind == "sculpt"_h ? parts::sculptGround
                                      : parts::builtGround;
  }
  const Num before = height;
  provider(*this, e, p, top, clearance, height, blocked, normal);
  if (piece != nullptr && height != before) *piece = e.id;
}

// ---- The cache -------------------------------------------------------------------------------

void Space::forgetGround() {
  groundMarks = nullptr;
  groundValid = 0;
  stepping = 0;
  groundKinds = nullptr;
  for (i32& n : groundKindCounts) n = 0;
  groundPieces = nullptr;
  groundPieceCapacity = groundPieceCount = 0;
  groundSpill = nullptr;
  groundSpillCount = 0;
  groundStarts = nullptr;
  groundEntries = nullptr;
  groundEntryCapacity = 0;
  groundGridOk = 0;
  groundFailed = 0;
  groundOriginX = groundOriginZ = 0;
  groundCellX = groundCellZ = kLeastCell;
  groundBuiltTick = 0;
}

void Space::markGround(const Entity& e) {
  if (groundMarks == nullptr) return;
  // The marks are this scene's own arena memory; the watch only reads them.
  u8* marks = const_cast<u8*>(groundMarks);
  const Entity* at = &e;
  for (int k = 0; k < kMarkedEntities && at != nullptr && at->live != 0; ++k) {
    marks[at - slots] = 1;
    if (at->parent == 0) break;
    at = find(at->parent);
  }
}

bool Space::buildGround() {
  // 1.
  if (groundFailed != 0 || arena == nullptr) return false;
  const u64 cap = static_cast<u64>(capacity);

  // 2. The first build takes the arrays that never grow.
  if (groundMarks == nullptr) {
    if (arena->room() < 5 * cap + arena->capacity / 8 + kFirstBuildExtra) {
      groundFailed = 1;
      return false;
    }
    auto* marks = static_cast<u8*>(arena->take(cap > 0 ? cap : 1, 1));
    auto* kinds = static_cast<i32*>(arena->take(4 * (cap > 0 ? cap : 1), 4));
    auto* starts = static_cast<i32*>(arena->take(4 * (kCells + 1), 4));
    if (marks == nullptr || kinds == nullptr || starts == nullptr) {
      groundFailed = 1;
      return false;
    }
    groundMarks = marks;
    groundKinds = kinds;
    groundStarts = starts;
    groundWatch = {slots, slots + capacity, groundMarks, &groundValid};
  }

  // 3.
  u8* marks = const_cast<u8*>(groundMarks);
  std::memset(marks, 0, cap);

  // 4. Room for every ground shape, grown by half again.
  i32 n = 0;
  for (i32 i = 0; i < count; ++i) n += isShape(slots[i]) && groundOn(slots[i]) ? 1 : 0;
  if (n > groundPieceCapacity) {
    i64 grown = 2 * i64{groundPieceCapacity};
    if (grown < n + n / 2) grown = n + n / 2;
    if (grown < 16) grown = 16;
    const u64 bytes = static_cast<u64>(grown) * (sizeof(GroundPiece) + 4) + 16;
    if (arena->room() < bytes + arena->capacity / 8 + 32) {
      groundFailed = 1;
      return false;
    }
    auto* pieces = arena->make<GroundPiece>(static_cast<u64>(grown));
    auto* spill = arena->make<i32>(static_cast<u64>(grown));
    if (pieces == nullptr || spill == nullptr) {
      groundFailed = 1;
      return false;
    }
    groundPieces = pieces;
    groundSpill = spill;
    groundPieceCapacity = static_cast<i32>(grown);
  }

  // 5-6. The pieces, in entity order.
  groundPieceCount = 0;
  groundSpillCount = 0;
  for (i32 i = 0; i < count; ++i) {
    const Entity& e = slots[i];
    if (!isShape(e)) continue;
    if (marks[i] != 1) marks[i] = 2;
    if (!groundOn(e)) continue;
    markGround(e);
    GroundPiece g;
    if (!pieceOf(e, g)) continue;
    const Entity* at = &e;
    for (int k = 0; k <= kPinAncestors && at != nullptr && at->live != 0; ++k) {
      const Prop* pin = at->props.find("pin"_h);
      if (pin != nullptr && pin->count >= 2) {
        g.pinned = 1;
        break;
      }
      if (at->parent == 0) break;
      at = find(at->parent);
    }
    if (g.pinned == 0) {
      if (!placed(e, g.world)) continue;
      g.inverse = inverse(g.world);
    }
    g.entity = i;
    groundPieces[groundPieceCount++] = g;
  }

  // 7. The solid kinds, run by run.
  int at = 0;
  for (int run = 0; run < kGroundKindRuns; ++run) {
    groundKindCounts[run] = 0;
    for (i32 i = 0; i < count; ++i) {
      if (slots[i].live == 0 || kindRun(slots[i].kind) != run) continue;
      groundKinds[at++] = i;
      groundKindCounts[run] += 1;
    }
  }

  // 8-9.
  gridGround();
  groundWatch.marks = groundMarks;
  groundBuiltTick = tick;
  groundValid = 1;
  return true;
}

void Space::gridGround() {
  // 1.
  groundGridOk = 0;
  groundSpillCount = 0;
  if (groundPieceCount == 0 || groundStarts == nullptr) return;
  auto spillAll = [this] {
    for (int i = 0; i < groundPieceCount; ++i) groundSpill[i] = i;
    groundSpillCount = groundPieceCount;
  };

  // 2-3. The griddable pieces and the corners of their footprints.
  int griddables = 0;
  Num lowX = 0, highX = 0, lowZ = 0, highZ = 0;
  for (int i = 0; i < groundPieceCount; ++i) {
    Footprint f;
    if (!griddable(groundPieces[i], f)) continue;
    if (griddables == 0 || f.x0 < lowX) lowX = f.x0;
    if (griddables == 0 || f.x1 > highX) highX = f.x1;
    if (griddables == 0 || f.z0 < lowZ) lowZ = f.z0;
    if (griddables == 0 || f.z1 > highZ) highZ = f.z1;
    griddables += 1;
  }
  if (griddables < 16) {
    spillAll();
    return;
  }

  // 4.
  groundOriginX = lowX;
  groundOriginZ = lowZ;
  groundCellX = (highX - lowX) / kGroundCells;
  groundCellZ = (highZ - lowZ) / kGroundCells;
  if (groundCellX < kLeastCell) groundCellX = kLeastCell;
  if (groundCellZ < kLeastCell) groundCellZ = kLeastCell;

  // 5-6. How many entries each cell has, one slot up.
  struct Cells {
    int x0, x1, z0, z1;
  };
  auto cellsOf = [this](const Footprint& f) {
    return Cells{cellOf(f.x0, groundOriginX, groundCellX), cellOf(f.x1, groundOriginX, groundCellX),
                 cellOf(f.z0, groundOriginZ, groundCellZ),
                 cellOf(f.z1, groundOriginZ, groundCellZ)};
  };
  auto covered = [](const Cells& c) { return i64{c.x1 - c.x0 + 1} * (c.z1 - c.z0 + 1); };
  std::memset(groundStarts, 0, sizeof(i32) * (kCells + 1));
  i64 total = 0;
  for (int i = 0; i < groundPieceCount; ++i) {
    Footprint f;
    if (!griddable(groundPieces[i], f)) continue;
    const Cells c = cellsOf(f);
    if (covered(c) > kMostCells) continue;
    for (int z = c.z0; z <= c.z1; ++z) {
      for (int x = c.x0; x <= c.x1; ++x) groundStarts[z * kGroundCells + x + 1] += 1;
    }
    total += covered(c);
  }

  // 7. Each cell's first entry.
  for (int c = 0; c < kCells; ++c) groundStarts[c + 1] += groundStarts[c];

  // 8. Room for the entries, grown by half again.
  if (total > groundEntryCapacity) {
    const i64 grown = total + total / 2;
    const u64 bytes = static_cast<u64>(grown) * 4 + 4;
    i32* entries = nullptr;
    if (arena->room() >= bytes + arena->capacity / 8 + 16) {
      entries = arena->make<i32>(static_cast<u64>(grown));
    }
    if (entries == nullptr) {
      spillAll();
      return;
    }
    groundEntries = entries;
    groundEntryCapacity = static_cast<i32>(grown);
  }

  // 9. Fill in piece order, each cell's cursor advancing from its first entry. A gridded
  // piece's entity is marked 3 (shaping the ground, as 1, and met through the grid).
  u8* marks = const_cast<u8*>(groundMarks);
  for (int i = 0; i < groundPieceCount; ++i) {
    Footprint f;
    const bool fits = griddable(groundPieces[i], f);
    const Cells c = fits ? cellsOf(f) : Cells{};
    if (!fits || covered(c) > kMostCells) {
      groundSpill[groundSpillCount++] = i;
      continue;
    }
    marks[groundPieces[i].entity] = 3;
    for (int z = c.z0; z <= c.z1; ++z) {
      for (int x = c.x0; x <= c.x1; ++x) groundEntries[groundStarts[z * kGroundCells + x]++] = i;
    }
  }

  // 10. The cursors stand at their cells' ends, which are the next cells' starts.
  for (int c = kCells; c > 0; --c) groundStarts[c] = groundStarts[c - 1];
  groundStarts[0] = 0;
  groundGridOk = 1;
}

// ---- Bodies ----------------------------------------------------------------------------------

void Space::body(u32 id, Vec3 at, Num radius, Num height) {
  if (bodyCount >= kMaxBodies) {
    stats.bodiesShort += 1;
    return;
  }
  bodies[bodyCount++] = {id, at.x, at.z, radius, at.y, height};
}

bool Space::bumps(u32 self, Vec3 from, Vec3 to, Num radius, Vec3* at) const {
  for (int i = 0; i < bodyBeforeCount; ++i) {
    const Body& b = bodiesBefore[i];
    if (b.id == self) continue;
    // The shifted squares are kept in 64 bits: in 32 they wrap for bodies more than 724 m
    // apart and report far bodies as in the way.
    const i64 dx = i64{to.x} - b.x, dz = i64{to.z} - b.z;
    const i64 reach = i64{radius} + b.radius;
    if (product(dx, dx) + product(dz, dz) >= product(reach, reach)) continue;
    const i64 toward = product(i64{to.x} - from.x, i64{b.x} - from.x) +
                       product(i64{to.z} - from.z, i64{b.z} - from.z);
    if (toward <= 0) continue;
    if (at != nullptr) *at = {b.x, 0, b.z};
    return true;
  }
  return false;
}

}  // namespace vk
