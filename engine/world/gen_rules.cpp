// What a generator makes: the grid of blocks, lots, box buildings and rooms, the scatter of
// things by spot, the things along block edges, each stood on the ground or a terrain and
// refused when the store is full or it would overlap the parts of generators it keeps clear of.
//
// Every choice is a hash of the seed and of the thing's own position, all in u32 arithmetic
// that wraps. Positions are whole sixty-fourths (u); sizes read from properties are unclamped
// where the rules leave them so, so sums and products of positions are formed in 64 bits.
#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/world/generate.h"
#include "engine/world/solid.h"

namespace vk::gen {

using namespace literals;

namespace {

// Odd multiplier that spreads seed and coordinate bits in mix, mixNZ, spot, the seed set-up and
// the noise corners.
constexpr u32 kGolden = 0x9e3779b1u;
// At most this many other generators are kept clear of; names past the eighth in "after" are
// ignored.
constexpr int kMostAfter = 8;
// Caps the hotspot quadruples read from "hotspots"; any beyond the sixteenth are dropped.
constexpr int kMostHotspots = 16;

// A circle in u around (x, z) whose boost, in 1/4096, adds to chances inside the radius and fades
// to nothing at its edge.
struct Hotspot {
  i32 x = 0, z = 0, radius = 0;
  Num boost = 0;
};

// One other generator's store, paired with the matrix that add uses to carry a candidate's corners
// into that store's frame.
struct After {
  const GenState* store = nullptr;
  Mat34 into;  // from this generator's frame to the other's
};

// Per-run context: readContext fills it, then one pattern function uses it, and every part it
// makes goes through add into store.
struct Making {
  Space& space;
  Entity& entity;
  GenState& store;
  u32 seed = 0;
  After after[kMostAfter];
  int afterCount = 0;
  // Extra u added to each part's footprint before the overlap test in add.
  i32 clearance = 0;
  // Colour indices are a hash modulo this, so it stays between 1 and 64 and never divides by zero.
  i32 paletteCount = 1;
  Hotspot hotspots[kMostHotspots];
  int hotspotCount = 0;
  const Entity* terrain = nullptr;
  Mat34 placement;
  // Added to every placed thing's base, before the base is clamped.
  i32 rise = 0;

  Making(Space& s, Entity& e, GenState& g) : space(s), entity(e), store(g) {}
  bool add(const Part& p);
};

// Narrows a 64-bit value into i32 by clamping rather than wrapping.
i32 clampI(i64 v, i64 lo, i64 hi) {
  return static_cast<i32>(clamp64(v, lo, hi));
}

Num toNum(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax, kNumMax));
}

// A numbers property's value in u, or the default when absent.
i64 uAt(const Props& p, u32 key, int index, i64 otherwise) {
  const Prop* r = p.find(key);
  if (r == nullptr || r->type != kPropNumbers || r->count <= index) return otherwise;
  return r->nums()[index] >> 6;
}

// Zero both when the key is absent and when it holds some other type.
int numbersOf(const Props& p, u32 key) {
  const Prop* r = p.find(key);
  return r != nullptr && r->type == kPropNumbers ? r->count : 0;
}

// Same seed, salt and coordinates always give the same hash, so a result does not depend on
// visiting order; mixNZ keeps it nonzero, which the step chains built on it need.
u32 spot(const Making& m, u32 salt, i32 a, i32 b) {
  return mixNZ(mix(m.seed ^ salt, static_cast<u32>(a)), static_cast<u32>(b) * kGolden);
}

// Each hotspot adds its full boost within half its radius, then linearly less out to the radius.
// Distances are in steps of 8 u to keep squares small: radius 800 gives r = 100; at 400 u, d = 50
// and f = 4096 (full); at 600 u, d = 75 and f = 2048 (half).
i64 hotspotSum(const Making& m, i64 x, i64 z) {
  i64 sum = 0;
  for (int k = 0; k < m.hotspotCount; ++k) {
    const Hotspot& h = m.hotspots[k];
    const i64 r = h.radius >> 3;
    // Radii under 8 u give r = 0; skipping them also avoids dividing by zero.
    if (r <= 0) continue;
    const i64 dx = (x - h.x) >> 3, dz = (z - h.z) >> 3;
    const i64 d = static_cast<i64>(isqrt64(static_cast<u64>(dx * dx + dz * dz)));
    if (d >= r) continue;
    i64 f = ((r - d) << 13) / r;
    if (f > 4096) f = 4096;
    sum += (f * h.boost) >> 12;
  }
  return sum;
}

// Must run before any pattern function: it sets the seed, store kerb, palette, hotspots,
// placement, terrain and the stores to keep clear of.
void readContext(Making& m) {
  const Props& p = m.entity.props;
  m.seed = static_cast<u32>(p.integer("seed"_h, 1)) * kGolden ^ 0x9e3779b9u;
  // The kerb lives in the store itself, so an along generator following this one reads it as the
  // height to stand things on.
  m.store.kerb = clampI(uAt(p, "kerb"_h, 0, 0), 0, 256);
  m.clearance = clampI(uAt(p, "clearance"_h, 0, 0), 0, 4096);
  const int palette = numbersOf(p, "palette"_h);
  // Three numbers per colour: 10 numbers give 3 colours, fewer than 3 give 1, and more than 192
  // still give 64.
  m.paletteCount = palette < 3 ? 1 : palette / 3 > 64 ? 64 : palette / 3;
  const Prop* spots = p.find("hotspots"_h);
  if (spots != nullptr && spots->type == kPropNumbers) {
    // Read in fours: x, z and radius in sixty-fourths are shifted to u, the boost stays raw; a
    // trailing partial group is ignored.
    for (int k = 0; k + 4 <= spots->count && m.hotspotCount < kMostHotspots; k += 4) {
      const Num* v = spots->nums() + k;
      m.hotspots[m.hotspotCount++] = {v[0] >> 6, v[1] >> 6, v[2] >> 6, v[3]};
    }
  }
  m.placement = whereIs(m.space, m.entity);
  const Entity* t = m.space.find(p.name("on"_h, 0));
  // Only a live entity of kind terrain named by "on" is stood on; anything else leaves things at
  // the frame's own height.
  if (t != nullptr && t->live != 0 && t->kind == "terrain"_h) m.terrain = t;
  m.rise = static_cast<i32>(uAt(p, "rise"_h, 0, 0));
  const Prop* after = p.find("after"_h);
  if (after != nullptr && after->type == kPropNames) {
    for (int k = 0; k < after->count && m.afterCount < kMostAfter; ++k) {
      const Entity* other = m.space.find(after->names()[k]);
      // Skips missing entities, this generator itself and anything not of kind generate.
      if (other == nullptr || other == &m.entity || other->kind != "generate"_h) continue;
      const GenState* s = partsOf(*other);
      if (s == nullptr || s->parts == nullptr) continue;
      // Inverse of the other's placement times this one's maps this frame's points into the
      // other's frame.
      m.after[m.afterCount++] = {s, inverse(whereIs(m.space, *other)) * m.placement};
    }
  }
}

}  // namespace

// All arithmetic wraps in u32; a zero result feeds step's fixed point at zero.
u32 mix(u32 s, u32 x) {
  u32 v = (s * kGolden) ^ (x + (s << 6) + (s >> 2) + 0x7f4a7c15u);
  v ^= v >> 15;
  v *= 0x2c1b3c6du;
  v ^= v >> 12;
  return v;
}

// The first combination is the same as mix's; the shift-xor and odd multiply after it in mix are
// invertible, so a nonzero start stays nonzero and only the zero case needs the fixed substitute.
u32 mixNZ(u32 s, u32 x) {
  const u32 v = (s * kGolden) ^ (x + (s << 6) + (s >> 2) + 0x7f4a7c15u);
  if (v == 0) return 0x9e3779b9u;
  return mix(s, x);
}

// Xorshift that maps zero to zero, which is why chains start from mixNZ; callers take h >> 20 as a
// draw from 0 to 4095.
u32 step(u32 h) {
  h ^= h << 13;
  h ^= h >> 17;
  h ^= h << 5;
  return h;
}

// Lighter two-shift variant used for a side draw taken from a chain value without advancing the
// chain.
u32 shortStep(u32 h) {
  const u32 a = h ^ (h << 13);
  return a ^ (a << 5);
}

namespace {

// Refuses when full or unallocated. Kerbs and floors skip the test and never block. Any other
// part's footprint square plus clearance goes into each kept-clear store's frame as the bounds of
// its four corners; a non-kerb, non-floor part there that strictly overlaps it in x, z and height
// refuses the part, so touching faces pass.
bool Making::add(const Part& p) {
  if (store.count >= store.wanted || store.parts == nullptr) return false;
  if (p.kind != kKerb && p.kind != kFloor) {
    const i64 r = footprint(p) + clearance;
    for (int k = 0; k < afterCount; ++k) {
      const After& a = after[k];
      const GenState& o = *a.store;
      if (o.count == 0 || o.parts == nullptr) continue;
      i64 lowX = INT64_MAX, lowZ = INT64_MAX, highX = INT64_MIN, highZ = INT64_MIN;
      for (int c = 0; c < 4; ++c) {
        // Bit 0 of c picks the x side, bit 1 the z side, covering all four corners.
        const i64 cx = p.x + ((c & 1) != 0 ? r : -r), cz = p.z + ((c & 2) != 0 ? r : -r);
        const Vec3 q = apply(a.into, {toNum(cx * 64), p.y * 64, toNum(cz * 64)});
        const i64 qx = q.x >> 6, qz = q.z >> 6;
        lowX = qx < lowX ? qx : lowX;
        highX = qx > highX ? qx : highX;
        lowZ = qz < lowZ ? qz : lowZ;
        highZ = qz > highZ ? qz : highZ;
      }
      // Height moves only by the matrix's y translation; the rotation is not applied to y.
      const i64 y = p.y + (a.into.t.y >> 6);
      // Indices 0 and 2 hold the store's lowest x and z, 3 and 5 its highest; a box wholly outside
      // needs no bucket walk.
      if (highX < o.bounds[0] || lowX > o.bounds[3] || highZ < o.bounds[2] || lowZ > o.bounds[5]) {
        continue;
      }
      int x0, x1, z0, z1;
      // False when the range lies wholly below the store's origin, so no bucket can hold an
      // overlap.
      if (!bucketRange(o, lowX, highX, o.originX, x0, x1) ||
          !bucketRange(o, lowZ, highZ, o.originZ, z0, z1)) {
        continue;
      }
      for (int bz = z0; bz <= z1; ++bz) {
        for (int bx = x0; bx <= x1; ++bx) {
          // Each bucket is a linked list from heads through next, ending at kEnd.
          for (u16 i = o.heads[bz * kBuckets + bx]; i != kEnd; i = o.next[i]) {
            const Part& q = o.parts[i];
            if (q.kind == kKerb || q.kind == kFloor) continue;
            const i32 r2 = footprint(q);
            if (q.x + r2 > lowX && q.x - r2 < highX && q.z + r2 > lowZ && q.z - r2 < highZ &&
                q.y + q.halfY > y - p.halfY && q.y - q.halfY < y + p.halfY) {
              return false;
            }
          }
        }
      }
    }
  }
  store.parts[store.count] = p;
  store.count += 1;
  return true;
}

// Stands one thing at (x, z) on its base and hands it to the adder.
void place(Making& m, const Item& t, i64 x, i64 z, i64 base, i64 scale, u8 colour, u8 turned) {
  // Items marked none make nothing, yet the caller's hash draws have still been spent.
  if (t.none != 0) return;
  if (m.terrain != nullptr) {
    const Vec3 world = apply(m.placement, {toNum(x * 64), 0, toNum(z * 64)});
    Num height = 0;
    bool underwater = false;
    // No height reading or an underwater spot drops the thing entirely.
    if (!parts::terrainHeight(m.space, *m.terrain, world, height, &underwater) || underwater) {
      return;
    }
    // Raises the base by the ground's height above the frame's world y, converted to u.
    base += (static_cast<i64>(height) - world.y) >> 6;
  }
  base = clamp64(base + m.rise, -128, 16368);
  // Halves scale by scale / 4096: halfX 32 at scale 8192 becomes 64.
  i64 hx = (t.halfX * scale) >> 12, hy = (t.halfY * scale) >> 12, hz = (t.halfZ * scale) >> 12;
  // Non-box shapes and turned things keep their horizontal halves between 1 and 512.
  if (t.shape != kBox || turned != 0) {
    hx = clamp64(hx, 1, 512);
    hz = clamp64(hz, 1, 512);
  }
  // The half height is capped at max(3840 minus a positive base, 1920) / 2: base 0 allows 1920,
  // base 3000 allows 960.
  i64 lim = 3840 - (base > 0 ? base : 0);
  lim = (lim > 1920 ? lim : 1920) / 2;
  hy = hy <= 0 ? 1 : hy > lim ? lim : hy;
  hx = hx < 1 ? 1 : hx;
  hz = hz < 1 ? 1 : hz;
  // The centre sits hy above base, so the bottom rests on the base.
  m.add(part(clampI(x, -32767, 32767), clampI(base + hy, -32767, 32767), clampI(z, -32767, 32767),
             clampI(hx, -32767, 32767), clampI(hy, -32767, 32767), clampI(hz, -32767, 32767),
             t.shape, colour, kThing, turned));
}

// Value noise at (x, z) with cells n u wide, as a chance scaled by density.
i64 noiseChance(const Making& m, i64 x, i64 z, i64 n, i64 density) {
  // Rounds toward minus infinity, so x = -1 with n = 64 falls in cell -1, not 0.
  const auto floorDiv = [](i64 a, i64 b) { return a / b - ((a % b != 0 && a < 0) ? 1 : 0); };
  const i64 cx = floorDiv(x, n), cz = floorDiv(z, n);
  // Position within the cell, from 0 to 4095.
  const i64 fx = ((x - cx * n) << 12) / n, fz = ((z - cz * n) << 12) / n;
  const u32 seedN = m.seed ^ 0x7015eu;
  // Top 12 bits of each lattice corner's hash, 0 to 4095.
  const auto corner = [&](i64 i, i64 j) {
    return static_cast<i64>(
        mix(mix(seedN, static_cast<u32>(cx + i)), static_cast<u32>(cz + j) * kGolden) >> 20);
  };
  // Smoothstep 3f² - 2f³ in 1/4096: s(2048) = 2048, and the ends stay at 0 and 4096.
  const auto s = [](i64 f) { return ((0x3000 - 2 * f) * f * f) >> 24; };
  const i64 c00 = corner(0, 0), c10 = corner(1, 0), c01 = corner(0, 1), c11 = corner(1, 1);
  const i64 top = c00 + (((c10 - c00) * s(fx)) >> 12);
  const i64 bottom = c01 + (((c11 - c01) * s(fx)) >> 12);
  // The bilinear blend loses its low 12 bits, is shifted and rescaled by fixed constants, then
  // clamped to 0..4096 before a second smoothstep and the density scale.
  i64 v = ((((top << 12) + (bottom - top) * s(fz)) & ~i64{0xFFF}) - 0x59a000) / 1229;
  v = clamp64(v, 0, 4096);
  return ((((0x3000 - 2 * v) * ((v * v) >> 12)) >> 12) * density) >> 12;
}

void sizeOf(const Props& p, i64& x, i64& z) {
  // Defaults are 2560 u on each axis.
  x = uAt(p, "size"_h, 0, 2560);
  z = uAt(p, "size"_h, 1, 2560);
}

// Visits an nx by nz lattice centred on the origin. Each cell's hash chain decides presence, then
// jitter in x and z, an optional scale, then colour and turn. Draws are consumed in that order, so
// changing one setting can shift later draws.
void scatter(Making& m) {
  const Props& p = m.entity.props;
  i64 sizeX, sizeZ;
  sizeOf(p, sizeX, sizeZ);
  const i64 spacing = clamp64(uAt(p, "spacing"_h, 0, 128), 8, 4096);
  // jitter and density are raw 1/4096 fractions, not u.
  const i64 jitter = clamp64(p.num("jitter"_h, 3277), 0, 4096);
  const i64 density = clamp64(p.num("density"_h, 4096), 0, 4096);
  const i64 noise = clamp64(uAt(p, "noise"_h, 0, 0), 0, 65536);
  // Scales are in 1/4096 of item size; least is at least 41.
  const i64 least = clamp64(p.at("scales"_h, 0, 4096), 41, 65536);
  i64 most = least;
  if (numbersOf(p, "scales"_h) >= 2) {
    most = p.at("scales"_h, 1, 4096);
    // The upper scale is limited to 65536 and raised to least when smaller.
    most = most > 65536 ? 65536 : most < least ? least : most;
  }
  const bool turns = p.integer("turns"_h, 0) != 0;
  const Item thing = thingOf(p, "shape"_h, "each"_h);
  // A size of 2560 with spacing 128 gives 20 columns; each axis keeps 1 to 1024.
  const i64 nx = clamp64(sizeX / spacing, 1, 1024), nz = clamp64(sizeZ / spacing, 1, 1024);
  // Centres the lattice: the first column sits at 64 - 1280 = -1216 and the twentieth at +1216.
  const i64 x0 = (spacing >> 1) - sizeX / 2, z0 = (spacing >> 1) - sizeZ / 2;
  for (i64 r = 0; r < nz; ++r) {
    const i64 z = r * spacing + z0;
    for (i64 c = 0; c < nx; ++c) {
      if (m.store.count >= m.store.wanted) return;
      const i64 x = c * spacing + x0;
      const u32 h = spot(m, 0x5ca7u, low32(x), low32(z));
      const i64 chance = noise == 0 ? density : noiseChance(m, x, z, noise, density);
      const u32 h1 = step(h);
      // Kept when the draw is below chance plus the hotspot sum; density 4096 keeps every cell
      // unless hotspots are negative there.
      if (static_cast<i64>(h1 >> 20) >= chance + hotspotSum(m, x, z)) continue;
      const u32 h2 = step(h1);
      // The draw maps to -4096..4094, is scaled by jitter, and reaches at most half the spacing:
      // jitter 4096, spacing 128, top draw gives 63 u.
      const i64 dx = ((((static_cast<i64>(h2 >> 20) * 2 - 4096) * jitter) >> 12) * spacing) >> 13;
      const u32 h3 = step(h2);
      const i64 dz = ((((static_cast<i64>(h3 >> 20) * 2 - 4096) * jitter) >> 12) * spacing) >> 13;
      i64 scale = least;
      u32 last = h3;
      if (most > least) {
        // Drawn only when there is a range, so giving two scales shifts the colour and turn draws.
        last = step(h3);
        scale = least + ((static_cast<i64>(last >> 20) * (most - least)) >> 12);
      }
      const u32 h5 = step(last);
      const u8 colour = static_cast<u8>((h5 >> 8) % static_cast<u32>(m.paletteCount));
      // The turn is a byte, a full turn split into 256.
      const u8 turned = turns ? static_cast<u8>(shortStep(h5) >> 24) : 0;
      place(m, thing, x + dx, z + dz, 0, scale, colour, turned);
    }
  }
}

// Grid settings in u, except jitter, gap and tall, which are 1/4096 fractions.
struct GridSays {
  i64 pitchX, pitchZ, streetX, streetZ, lot, jitter, depth, gap, tall;
  i64 least, most, towerLeast, towerMost, margin, wall, door;
  bool rooms;
};

void leastMost(const Props& p, u32 key, i64 dl, i64 dm, i64& least, i64& most) {
  least = uAt(p, key, 0, dl);
  // The second number is read only when given; otherwise dm is the upper end.
  most = numbersOf(p, key) >= 2 ? uAt(p, key, 1, dm) : dm;
}

// Builds a walled room in a lot: a floor slab, a front wall split by a door, an optional lintel, a
// back wall and two side walls.
void room(Making& m, const GridSays& g, i64 x, i64 end, i64 lotZ0, i64 lotZ1, bool rowA, i64 h,
          u8 colour, u32 hA4) {
  const i64 kerb = m.store.kerb;
  const i64 cx = (x + end) / 2, cz = (lotZ0 + lotZ1) / 2;
  const i64 width = (end - g.margin) - (x + g.margin);
  const i64 zLo = lotZ0 + g.margin, zHi = lotZ1 - g.margin;
  // Lots too narrow for door, two walls and 32 u, or too shallow for two walls and 64 u, get no
  // room.
  if (width < g.door + 2 * g.wall + 32 || zHi - zLo < 2 * g.wall + 64) return;
  const auto box = [&](i64 px, i64 py, i64 pz, i64 hx, i64 hy, i64 hz, u8 kind) {
    return m.add(part(clampI(px, -32767, 32767), clampI(py, -32767, 32767),
                      clampI(pz, -32767, 32767), clampI(hx, -32767, 32767),
                      clampI(hy, -32767, 32767), clampI(hz, -32767, 32767), kBox, colour, kind, 0));
  };
  // A refused floor stops the room, so walls never stand without one.
  if (!box(cx, kerb + 1, cz, width / 2, 1, (zHi - zLo) / 2, kFloor)) return;
  const i64 hw = g.wall / 2;
  // In the first row the front faces the low-z block edge; in the second it faces the high-z edge.
  const i64 front = rowA ? zLo + hw : zHi - hw;
  const i64 back = rowA ? zHi - hw : zLo + hw;
  const i64 wallY = kerb + h / 2, halfH = h / 2;
  // The door centre ranges over cx ± q, a quarter of the spare width: width 400, door 89, wall 19
  // give q = 68.
  const i64 q = (width - (g.door + 2 * g.wall)) / 4;
  i64 dc = cx - q;
  if (2 * q > 0) dc += (static_cast<i64>(shortStep(hA4) >> 20) * 2 * q) >> 12;
  const auto piece = [&](i64 a, i64 b) {
    box((a + b) / 2, wallY, front, (b - a) / 2, halfH, hw, kWall);
  };
  piece(x + g.margin, dc - g.door / 2);
  piece(dc + g.door / 2, end - g.margin);
  // Only rooms at least 170 tall get a lintel, filling the doorway from 153 above the kerb to the
  // wall top.
  if (h >= 170) box(dc, ((h + 153) >> 1) + kerb, front, g.door / 2, (h - 153) >> 1, hw, kLintel);
  box(cx, wallY, back, width / 2, halfH, hw, kWall);
  // Side walls are shortened by a wall thickness at each end to fit between front and back.
  const i64 sideHalf = (zHi - zLo - 2 * g.wall) / 2;
  box(x + g.margin + hw, wallY, cz, hw, halfH, sideHalf, kWall);
  box(end - g.margin - hw, wallY, cz, hw, halfH, sideHalf, kWall);
}

// Cuts [xA, xB) into lots of jittered width along one block edge; each lot may stay empty or get
// one building or a room.
void lots(Making& m, const GridSays& g, i64 xA, i64 xB, i64 lotZ0, i64 lotZ1, i64 zE, bool rowA) {
  const i64 kerb = m.store.kerb;
  for (i64 x = xA; x < xB;) {
    // Keyed by the row's edge zE, so the two rows of a block draw differently.
    const u32 hA = spot(m, 0xb11du, low32(x), low32(zE));
    const u32 hB = spot(m, 0x107u, low32(x), low32(zE));
    i64 w =
        g.lot +
        (((((static_cast<i64>(shortStep(hB) >> 20) * 2 - 4096) * g.jitter) >> 12) * g.lot) >> 12);
    if (w < 64) w = 64;
    i64 end = x + w;
    // A leftover under half a lot joins this lot: 700 u left, lot 512, w 500 leaves 200 < 256, so
    // this lot runs to xB.
    if (xB - x - w < g.lot / 2) end = xB;
    const i64 lotX = x;
    // x advances before any skip, so an empty lot still takes its width.
    x = end;
    const i64 cx = (lotX + end) / 2, cz = (lotZ0 + lotZ1) / 2;
    const i64 sum = hotspotSum(m, cx, cz);
    const u32 hA1 = step(hA);
    // Empty when the draw is below gap; gap 410 empties about one lot in ten, and a negative
    // hotspot sum widens the gap.
    if (static_cast<i64>(hA1 >> 20) < g.gap - (sum < 0 ? sum : 0)) continue;
    const u32 hA2 = step(hA1);
    // A tower when the draw is below tall plus a quarter of any positive hotspot sum.
    const bool tower = static_cast<i64>(hA2 >> 20) < g.tall + ((sum > 0 ? sum : 0) >> 2);
    const i64 least = tower ? g.towerLeast : g.least, most = tower ? g.towerMost : g.most;
    i64 h = least;
    u32 last = hA2;
    if (most > least) {
      last = step(hA2);
      h = least + ((static_cast<i64>(last >> 20) * (most - least)) >> 12);
    }
    // A positive sum scales the height: a sum of 2048 gives 1.5 times.
    if (sum > 0) h = (h * (sum + 4096)) >> 12;
    // Height stays between 16 and 3840 minus the kerb.
    h = h < 16 ? 16 : h > 3840 - kerb ? 3840 - kerb : h;
    const i64 width = (end - g.margin) - (lotX + g.margin);
    if (width < 64) continue;
    const u32 hA4 = step(last);
    const u8 colour = static_cast<u8>((hA4 >> 8) % static_cast<u32>(m.paletteCount));
    if (g.rooms) {
      room(m, g, lotX, end, lotZ0, lotZ1, rowA, h, colour, hA4);
      continue;
    }
    const i64 front = rowA ? lotZ0 + g.margin : lotZ1 - g.margin;
    // Depth is 2867..4095 of 4096 of the row depth less both margins, drawn from the colour hash.
    i64 bd = ((((static_cast<i64>(shortStep(hA4) >> 20) * 1229) >> 12) + 2867) *
              (g.depth - 2 * g.margin)) /
             4096;
    bd = bd < 65 ? 64 : bd > 32768 ? 32768 : bd;
    // The building starts at the front margin and runs back into the lot.
    const i64 pz = rowA ? front + bd / 2 : front - bd / 2;
    m.add(part(clampI(cx, -32767, 32767), clampI(kerb + h / 2, -32767, 32767),
               clampI(pz, -32767, 32767), clampI(width / 2, -32767, 32767),
               clampI(h / 2, -32767, 32767), clampI(bd / 2, -32767, 32767), kBox, colour, kThing,
               0));
  }
}

void grid(Making& m) {
  const Props& p = m.entity.props;
  GridSays g{};
  i64 sizeX, sizeZ;
  sizeOf(p, sizeX, sizeZ);
  g.pitchX = clamp64(uAt(p, "pitch"_h, 0, 1536), 128, 16384);
  // Z pitch defaults to the x pitch.
  g.pitchZ = clamp64(uAt(p, "pitch"_h, 1, g.pitchX), 128, 16384);
  if (numbersOf(p, "street"_h) >= 1) {
    const i64 v = uAt(p, "street"_h, 0, 0);
    g.streetX = v < 0 ? 0 : v > g.pitchX - 64 ? g.pitchX - 64 : v;
  } else {
    // Without "street", the street is min(pitch, 576) - 64; the default pitch gives 512.
    g.streetX = (g.pitchX < 576 ? g.pitchX : 576) - 64;
  }
  {
    // Z street defaults to the x street, limited to pitchZ - 64 so blocks keep at least 64 u.
    const i64 v = uAt(p, "street"_h, 1, g.streetX);
    g.streetZ = v < 0 ? 0 : v > g.pitchZ - 64 ? g.pitchZ - 64 : v;
  }
  g.lot = clamp64(uAt(p, "lot"_h, 0, 512), 64, 8192);
  g.jitter = clamp64(p.num("jitter"_h, 1229), 0, 3686);
  g.rooms = p.name("fill"_h, "boxes"_h) == "rooms"_h;
  const bool none = p.name("fill"_h, "boxes"_h) == "none"_h;
  g.gap = p.num("gap"_h, 410);
  g.tall = p.num("tall"_h, 205);
  leastMost(p, "height"_h, 384, 1536, g.least, g.most);
  leastMost(p, "tallHeight"_h, 2304, 3584, g.towerLeast, g.towerMost);
  g.margin = clamp64(uAt(p, "margin"_h, 0, 32), 0, 512);
  g.wall = clamp64(uAt(p, "wall"_h, 0, 19), 4, 128);
  g.door = clamp64(uAt(p, "door"_h, 0, 89), 32, 512);

  // (2560 + 512) / 1536 gives 2 blocks per axis; the added street counts the street missing after
  // the last block.
  i64 nx = clamp64((sizeX + g.streetX) / g.pitchX, 1, 64);
  i64 nz = clamp64((sizeZ + g.streetZ) / g.pitchZ, 1, 64);
  // Takes a block off the larger side until the total fits kMostBlocks.
  while (nx * nz > kMostBlocks) {
    if (nx > nz) {
      nx -= 1;
    } else {
      nz -= 1;
    }
  }
  const i64 blockWidth = g.pitchX - g.streetX, blockDepth = g.pitchZ - g.streetZ;
  const i64 halfDepth = blockDepth / 2;
  // Row depth defaults to half the block and is kept at most half, so the two rows never overlap.
  g.depth = uAt(p, "depth"_h, 0, halfDepth);
  if (g.depth < 64) g.depth = 64;
  if (g.depth > halfDepth) g.depth = halfDepth;
  // Centres the blocks: x0 = (512 - 3072) / 2 = -1280, giving blocks at -1280..-256 and 256..1280
  // with a 512 street between.
  const i64 x0 = (g.streetX - nx * g.pitchX) / 2, z0 = (g.streetZ - nz * g.pitchZ) / 2;
  const i64 kerb = m.store.kerb;
  for (i64 j = 0; j < nz; ++j) {
    for (i64 i = 0; i < nx; ++i) {
      const i64 xA = i * g.pitchX + x0, xB = xA + blockWidth;
      const i64 zA = j * g.pitchZ + z0, zB = zA + blockDepth;
      // Block rectangles are recorded for along generators to follow.
      if (m.store.blocks != nullptr && m.store.blockCount < kMostBlocks) {
        m.store.blocks[m.store.blockCount++] = {
            clampI(xA, INT32_MIN, INT32_MAX), clampI(zA, INT32_MIN, INT32_MAX),
            clampI(xB, INT32_MIN, INT32_MAX), clampI(zB, INT32_MIN, INT32_MAX)};
      }
      // One kerb slab covers the whole block, its top at the kerb height.
      if (kerb > 0) {
        m.add(part(clampI((xA + xB) / 2, -32767, 32767), static_cast<i32>(kerb >> 1),
                   clampI((zA + zB) / 2, -32767, 32767), clampI(blockWidth / 2, -32767, 32767),
                   static_cast<i32>(kerb >> 1), clampI(halfDepth, -32767, 32767), kBox, kKerbColour,
                   kKerb, 0));
      }
      // Fill "none" leaves only kerbs and recorded blocks.
      if (none || xA >= xB) continue;
      lots(m, g, xA, xB, zA, zA + g.depth, zA, true);
      lots(m, g, xA, xB, zB - g.depth, zB, zB, false);
    }
  }
}

// The heading of n in 1/256 of a turn, 0 toward +z, 64 toward +x.
u8 headingOf(Vec3 n) {
  // Approximates the angle from the ratio t of the smaller component to the larger, giving up to
  // 32, then mirrors it into the right octant: (1, 0, 1) gives t = 4096, g = 32, a heading of 32;
  // (1, 0, 0) gives 64.
  const i64 a = n.x < 0 ? -static_cast<i64>(n.x) : n.x, b = n.z < 0 ? -static_cast<i64>(n.z) : n.z;
  if (a == 0 && b == 0) return 0;
  const i64 t = (a < b ? a : b) * 4096 / (a < b ? b : a);
  const i64 g = (32 * t + (((((4096 - t) * t) >> 12) * 45466) >> 12) + 2048) >> 12;
  i64 angle = a <= b ? g : 64 - g;
  if (n.z < 0) angle = 128 - angle;
  if (n.x < 0) angle = -angle;
  return static_cast<u8>(angle & 0xFF);
}

// Places things evenly along each edge of a rectangle, either every block of the followed
// generator or this generator's own size, pushed outward along the edge normal and facing it.
void along(Making& m) {
  const Props& p = m.entity.props;
  // Spacing and offset are converted from u to the sixty-fourths the corner positions use.
  const i64 every = clamp64(uAt(p, "every"_h, 0, 256), 16, 16384) * 64;
  const i64 offset = clamp64(uAt(p, "offset"_h, 0, 0), -4096, 4096) * 64;
  // With alternate n, every n-th thing uses the other item.
  const i32 alternate = p.integer("alternate"_h, 0);
  const i64 cycle = clamp64(alternate, 0, 1000);
  const Item main = thingOf(p, "shape"_h, "each"_h);
  const Item other = thingOf(p, "other"_h, "otherEach"_h);
  const bool otherColour = p.find("otherColour"_h) != nullptr;
  i64 sizeX, sizeZ;
  sizeOf(p, sizeX, sizeZ);

  Mat34 into;  // the followed generator's frame to this one's
  const GenState* followed = nullptr;
  const Entity* of = m.space.find(p.name("of"_h, 0));
  if (of != nullptr && of->live != 0 && of->kind == "generate"_h && of->state != nullptr) {
    followed = static_cast<const GenState*>(of->state);
    into = inverse(m.placement) * whereIs(m.space, *of);
  }
  // One round per followed block, or a single round on the own rectangle.
  const int rounds = followed != nullptr && followed->blockCount > 0 ? followed->blockCount : 1;
  const Mat34 back = inverse(into);
  i64 counter = 0;
  for (int round = 0; round < rounds; ++round) {
    Block rect = {clampI(-sizeX / 2, INT32_MIN, INT32_MAX),
                  clampI(-sizeZ / 2, INT32_MIN, INT32_MAX), clampI(sizeX / 2, INT32_MIN, INT32_MAX),
                  clampI(sizeZ / 2, INT32_MIN, INT32_MAX)};
    const bool fromBlock = followed != nullptr && followed->blockCount > 0;
    if (fromBlock) rect = followed->blocks[round];
    // Corners in order around the rectangle, so consecutive pairs are edges.
    const i64 xs[4] = {rect.x0, rect.x1, rect.x1, rect.x0};
    const i64 zs[4] = {rect.z0, rect.z0, rect.z1, rect.z1};
    Vec3 c[4];
    i64 sumX = 0, sumZ = 0;
    for (int k = 0; k < 4; ++k) {
      c[k] = apply(into, {toNum(xs[k] * 64), 0, toNum(zs[k] * 64)});
      sumX += c[k].x;
      sumZ += c[k].z;
    }
    const i64 centreX = sumX / 4, centreZ = sumZ / 4;
    for (int e = 0; e < 4; ++e) {
      const Vec3 a = c[e], b = c[(e + 1) % 4];
      const Vec3 d = {toNum(static_cast<i64>(b.x) - a.x), 0, toNum(static_cast<i64>(b.z) - a.z)};
      const Num length = vk::length(d);
      // Edges shorter than 41 sixty-fourths are skipped.
      if (length < 41) continue;
      // The perpendicular (d.z, -d.x) over length, as a unit vector in 1/4096.
      Vec3 n = {divClamp(d.z, length, -kOne, kOne), 0, divClamp(wrapNeg(d.x), length, -kOne, kOne)};
      // Flipped when it points toward the centroid, so the offset always pushes outward.
      if ((a.x - centreX) * n.x + (a.z - centreZ) * n.z < 0) n = {wrapNeg(n.x), 0, wrapNeg(n.z)};
      // Rounded count: a 1000 u edge with every 256 gives (1000 + 128) / 256 = 4 things.
      const i64 k = clamp64((length + every / 2) / every, 1, 4096);
      const i64 p0x = a.x + ((static_cast<i64>(n.x) * offset) >> 12);
      const i64 p0z = a.z + ((static_cast<i64>(n.z) * offset) >> 12);
      const u8 turned = headingOf(n);
      for (i64 t = 0; t < k; ++t) {
        if (m.store.count >= m.store.wanted) break;
        // Midpoint of the t-th of k equal pieces: for k = 4, f is 512, 1536, 2560 and 3584.
        const i64 f = (4096 + 8192 * t) / (2 * k);
        const i64 px = (p0x + ((f * d.x) >> 12)) >> 6, pz = (p0z + ((f * d.z) >> 12)) >> 6;
        const u32 h = spot(m, 0xa1u, low32(px), low32(pz));
        // The counter runs across edges and rounds; cycle 3 gives the third, sixth and ninth
        // things the other item.
        const bool alt = alternate > 0 && counter == cycle - 1;
        counter = counter + 1 >= cycle ? 0 : counter + 1;
        i64 base = 0;
        // Things that land inside a followed block stand on its kerb top.
        if (followed != nullptr && followed->kerb > 0 && fromBlock) {
          const Vec3 q = apply(back, {toNum(px * 64), 0, toNum(pz * 64)});
          const i64 qx = q.x >> 6, qz = q.z >> 6;
          if (qx >= rect.x0 && qx <= rect.x1 && qz >= rect.z0 && qz <= rect.z1) {
            base = followed->kerb;
          }
        }
        const u8 colour = alt && otherColour
                              ? kOtherColour
                              : static_cast<u8>((step(h) >> 8) % static_cast<u32>(m.paletteCount));
        place(m, alt ? other : main, px, pz, base, 4096, colour, turned);
      }
    }
  }
}

}  // namespace

void runRules(Space& space, Entity& e, GenState& s) {
  Making m(space, e, s);
  readContext(m);
  // Unknown pattern names fall through to grid, as does a missing one.
  const u32 pattern = e.props.name("pattern"_h, "grid"_h);
  if (pattern == "scatter"_h) {
    scatter(m);
  } else if (pattern == "along"_h) {
    along(m);
  } else {
    grid(m);
  }
}

}  // namespace vk::gen
