// The ground, rays, box, heights and identity of terrains. Generated parts answer in their own
// file.
//
// A terrain is only moved and turned about up: a height found in its own frame becomes a world
// height by adding its placement's y alone.
#include "engine/world/solid.h"

#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/world/terrain.h"

namespace vk {

using namespace literals;

namespace {

// These bound the ray march: at most this many steps across the box, then kHalvings bisections to
// close in on the crossing.
constexpr int kMostMarches = 2048;
constexpr int kHalvings = 12;

bool isTerrain(const Entity& e) {
  return e.live != 0 && e.kind == kTerrainKind;
}

const terrain::TerrainState* stateOf(const Entity& e) {
  return static_cast<const terrain::TerrainState*>(e.state);
}

// A terrain with solid 0 is skipped by terrainGround and terrainRay; terrainClearance and
// terrainHeight still answer for it.
bool solidOf(const Entity& e) {
  const TraceKind trace(kTerrainKind);
  return e.props.integer("solid"_h, 1) != 0;
}

// The grid the box and ray queries use: the stored one, or the properties' when none is.
terrain::Grid gridFor(const Entity& e) {
  if (terrain::ready(e, false)) return stateOf(e)->grid;
  const TraceKind trace(kTerrainKind);
  return terrain::gridOf(e.props);
}

// Box edges and distances are computed in i64 and clamped here so they cannot wrap when narrowed
// to Num.
Num solidToNum(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax, kNumMax));
}

}  // namespace

// An id of 0 is rejected before any lookup; the y of the query point plays no part.
bool terrainHeightAt(const Space& scene, u32 id, Num x, Num z, Num& height) {
  if (id == 0) return false;
  const Entity* e = scene.find(id);
  return e != nullptr && parts::terrainHeight(scene, *e, {x, 0, z}, height, nullptr);
}

namespace parts {

// The point is taken into the terrain's frame and the stored grid is used even if stale (current
// false). Ground above top only flags blocked, and that test uses the terrain's placement y rather
// than the ground. Ground equal to height still replaces it and its normal.
void terrainGround(const Space& scene, const Entity& e, Vec3 p, Num top, Num clearance, Num& height,
                   bool* blocked, Vec3* normal) {
  if (!isTerrain(e)) return;
  Mat34 m;
  if (!scene.placed(e, m) || !solidOf(e)) return;
  const Vec3 local = apply(inverse(m), p);
  i32 h = 0, sx = 0, sz = 0;
  if (!terrain::heightLocal(scene, e, local, h, &sx, &sz, false)) return;
  // Summed in i64 so a high ground on a high placement cannot overflow before the comparison with
  // top.
  const i64 ground = static_cast<i64>(h) + m.t.y;
  if (ground > top) {
    if (blocked != nullptr && m.t.y < static_cast<i64>(p.y) + clearance) *blocked = true;
    return;
  }
  if (ground < height) return;
  height = static_cast<Num>(ground);
  // The slopes give the surface normal before turning: a slope of 4096 along x gives (-4096, 4096,
  // 0), normalized.
  if (normal != nullptr) *normal = normalize(rotate(m, {wrapNeg(sx), kOne, wrapNeg(sz)}));
}

// The box runs from the grid's west and north edges to its last columns and rows, in Num. Its top
// is the highest stored ground, or the water plus waterRise when that is higher. Without a stored
// grid the top is kMaxHeight. The point is clamped into the box and mapped back, so a point inside
// gives 0.
bool terrainClearance(const Space& scene, const Entity& e, Vec3 p, Num& distance) {
  if (!isTerrain(e)) return false;
  Mat34 m;
  if (!scene.placed(e, m)) return false;
  const terrain::Grid g = gridFor(e);
  i64 top = terrain::kMaxHeight;
  if (terrain::ready(e, false)) {
    const terrain::TerrainState& st = *stateOf(e);
    top = st.highest;
    if (st.water != -1 && static_cast<i64>(st.water) + st.waterRise > top) {
      top = static_cast<i64>(st.water) + st.waterRise;
    }
  }
  const i64 west = static_cast<i64>(g.west) * 64, north = static_cast<i64>(g.north) * 64;
  const i64 east = (static_cast<i64>(g.west) + static_cast<i64>(g.cell) * (g.across - 1)) * 64;
  const i64 south = (static_cast<i64>(g.north) + static_cast<i64>(g.cell) * (g.down - 1)) * 64;
  const Vec3 local = apply(inverse(m), p);
  const Vec3 inside = {solidToNum(clamp64(local.x, west, east)),
                       solidToNum(clamp64(local.y, 0, top * 64)),
                       solidToNum(clamp64(local.z, north, south))};
  distance = length(wrapSub(p, apply(m, inside)));
  return true;
}

// Unlike the other queries this uses whereIs (the parent chain) and current true, so a grid whose
// properties or assets changed is bypassed for the rules.
bool terrainHeight(const Space& scene, const Entity& e, Vec3 p, Num& height, bool* underwater) {
  if (!isTerrain(e)) return false;
  const Mat34 m = terrain::whereIs(scene, e);
  const Vec3 local = apply(inverse(m), p);
  i32 h = 0;
  if (!terrain::heightLocal(scene, e, local, h, nullptr, nullptr, true)) return false;
  height = wrapAdd(h, m.t.y);
  if (underwater != nullptr) {
    const TraceKind trace(kTerrainKind);
    const Prop* water = e.props.find("water"_h);
    if (water == nullptr) {
      *underwater = false;
    } else {
      // The level is read from the properties the same way make reads it: water 2 m is 8192 Num,
      // 128 sixty-fourths, back to 8192, and a height of 8000 is underwater.
      const i64 level = water->type == kPropNumbers && water->count >= 1
                            ? clamp64(water->nums()[0] >> 6, 0, terrain::kMaxHeight)
                            : 0;
      *underwater = h < level * 64;
    }
  }
  return true;
}

// The ray is taken into the terrain's frame and clipped against the grid's box, one axis at a
// time. The part inside is then marched in steps of half a cell in t. The first sample below the
// ground is bisected back toward the last one above it.
bool terrainRay(const Space& scene, const Entity& e, Vec3 from, Vec3 direction, Num& best) {
  if (!isTerrain(e)) return false;
  Mat34 m;
  if (!scene.placed(e, m) || !solidOf(e)) return false;
  const Mat34 back = inverse(m);
  const Vec3 o = apply(back, from);
  const Vec3 d = rotate(back, direction);
  const terrain::Grid g = gridFor(e);
  const bool stored = terrain::ready(e, false);
  const i64 top = stored ? ((static_cast<i64>(stateOf(e)->highest) * 64) | 0x29) : 0x100029;
  const i64 lows[3] = {static_cast<i64>(g.west) * 64, 0, static_cast<i64>(g.north) * 64};
  const i64 highs[3] = {(static_cast<i64>(g.west) + static_cast<i64>(g.cell) * (g.across - 1)) * 64,
                        top,
                        (static_cast<i64>(g.north) + static_cast<i64>(g.cell) * (g.down - 1)) * 64};
  const Num origin[3] = {o.x, o.y, o.z};
  const Num dir[3] = {d.x, d.y, d.z};
  // Starting hi at best means only hits nearer than best survive the clip; lo 0 drops the part
  // behind the origin.
  i64 lo = 0, hi = best;
  for (int axis = 0; axis < 3; ++axis) {
    // A ray parallel to this pair of planes either stays between them or misses the box entirely.
    if (dir[axis] == 0) {
      if (origin[axis] < lows[axis] || origin[axis] > highs[axis]) return false;
      continue;
    }
    const i64 a = divNum64(solidToNum(lows[axis] - origin[axis]), dir[axis]);
    const i64 b = divNum64(solidToNum(highs[axis] - origin[axis]), dir[axis]);
    const i64 entry = a < b ? a : b, exit = a < b ? b : a;
    if (entry > lo) lo = entry;
    if (exit < hi) hi = exit;
  }
  if (lo > hi) return false;

  const auto below = [&](i64 t) {
    const Num n = static_cast<Num>(t);
    const Vec3 q = {wrapAdd(o.x, mulNum(d.x, n)), wrapAdd(o.y, mulNum(d.y, n)),
                    wrapAdd(o.z, mulNum(d.z, n))};
    i32 h = 0;
    return terrain::heightLocal(scene, e, q, h, nullptr, nullptr, false) && q.y < h;
  };
  i64 step = static_cast<i64>(g.cell) * 32;
  // With many cells along the span the step is widened so no more than kMostMarches samples are
  // taken; a step under 1 would never advance.
  if ((hi - lo) / step > kMostMarches) step = (hi - lo) / kMostMarches;
  if (step < 1) step = 1;
  i64 hit = -1;
  if (below(lo)) {
    hit = lo;
  } else {
    for (i64 previous = lo; previous < hi;) {
      const i64 next = previous + step < hi ? previous + step : hi;
      if (below(next)) {
        i64 above = previous, under = next;
        for (int k = 0; k < kHalvings; ++k) {
          const i64 mid = (above + under) >> 1;
          if (below(mid)) {
            under = mid;
          } else {
            above = mid;
          }
        }
        // After the halvings, under is the nearest t known to be below the ground, so a hit never
        // lies above the surface.
        hit = under;
        break;
      }
      previous = next;
    }
  }
  // A hit equal to best is refused, so the new answer is strictly nearer.
  if (hit < 0 || hit >= best) return false;
  best = static_cast<Num>(hit);
  return true;
}

// The key hashes the property bytes, then the heightmap's address and length. The pool's
// generation is added only when a heightmap is named, making 20 tail bytes instead of 16.
u32 terrainKey(const Space& scene, u32 id) {
  if (id == 0) return 0;
  const Entity* e = scene.find(id);
  if (e == nullptr || !isTerrain(*e)) return 0;
  const TraceKind trace(kTerrainKind);
  u32 key = e->props.bytes != nullptr ? fnv1a(e->props.bytes, e->props.used) : kFnv32Basis;
  const u32 mapName = e->props.name("heightmap"_h, 0);
  const Asset* map =
      mapName != 0 && scene.library != nullptr ? scene.library->find(mapName) : nullptr;
  u8 tail[20] = {};
  const u64 address = map != nullptr ? reinterpret_cast<u64>(map->bytes) : 0;
  const u64 length = map != nullptr ? map->size : 0;
  for (int i = 0; i < 8; ++i) {
    tail[i] = static_cast<u8>(address >> (8 * i));
    tail[8 + i] = static_cast<u8>(length >> (8 * i));
  }
  // A new version can land where the old one lay, at the same length.
  u64 bytes = 16;
  if (mapName != 0) {
    const u32 generation = scene.library != nullptr ? scene.library->generation() : 0;
    for (int i = 0; i < 4; ++i) tail[16 + i] = static_cast<u8>(generation >> (8 * i));
    bytes = 20;
  }
  key = fnv1a(tail, bytes, key);
  // 0 means no terrain to callers, so a hash that lands on 0 is moved to 1.
  return key != 0 ? key : 1;
}

}  // namespace parts
}  // namespace vk
