// Reading and changing a volume grid: cells, colours, writable bricks, change tracking, the
// metres-to-grid conversions, the interpolated distance and the box of what is there.
#include "engine/sculpt/volume_grid.h"

namespace vk::volume {

namespace {

// Clamps the 64-bit value into lo..hi before narrowing, so a caller may pass a coordinate or bound
// that does not fit an i32.
i32 clampi(i64 v, i64 lo, i64 hi) {
  return static_cast<i32>(v < lo ? lo : v > hi ? hi : v);
}

// Moves the change counter on by one and never leaves it at 0, so 0xFFFFFFFF is followed by 1.
void advance(u32& counter) {
  counter += 1;  // unsigned: wraps from 0xFFFFFFFF to 0, which is skipped
  if (counter == 0) counter = 1;
}

// A cell's distance shifted left by 12, as the interpolation reads it.
i64 corner(const Grid& g, i32 x, i32 y, i32 z) {
  // A stored value is in sixteenths of a cell, so 16 (one cell outside) becomes 65536 here, and
  // distance() divides its interpolation by 16 to give 4096, one cell in grid units.
  return i64{g.value(x, y, z)} * 4096;
}

}  // namespace

// Keeps the top 5, 6 and 5 bits of each channel; the default (226, 201, 166) gives (28 << 11) |
// (50 << 5) | 20 = 58964.
u16 rgb565(u8 r, u8 g, u8 b) {
  return static_cast<u16>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Each multiply-and-shift scales a channel onto 0..255 with its top value landing on 255: 31 ×
// 2156535 >> 18 is 255, and 63 × 255 × 16645 >> 20 is 255.
void widen(u16 c, u8* rgb) {
  const u32 r5 = c >> 11, g6 = (c >> 5) & 63, b5 = c & 31;
  rgb[0] = static_cast<u8>((r5 * 2156535u) >> 18);
  rgb[1] = static_cast<u8>((g6 * 255u * 16645u) >> 20);
  rgb[2] = static_cast<u8>((b5 * 2156535u) >> 18);
}

Num quotient(i64 a, i64 b) {
  // The clamp keeps the result within ±kNumMax, so it never gives -kNumMax - 1.
  return static_cast<Num>(clamp64(divWide(a, b), -kNumMax, kNumMax));
}

u64 Grid::bricks() const {
  if (map == nullptr || bricksX <= 0 || bricksY <= 0 || bricksZ <= 0) return 0;
  // The product is formed in 64 bits, so even three large sides cannot overflow.
  return u64(bricksX) * u64(bricksY) * u64(bricksZ);
}

i8 Grid::value(i32 x, i32 y, i32 z) const {
  if (map == nullptr || x < 0 || y < 0 || z < 0) return kOutside;
  // A cell's brick is its coordinates shifted right by 3, and its place in the brick's 512
  // distances runs x fastest: cell (9, 2, 17) is in brick (1, 0, 2) at offset 1 | 2 << 3 | 1 << 6
  // = 81.
  const i32 bx = x >> 3, by = y >> 3, bz = z >> 3;
  if (bx >= bricksX || by >= bricksY || bz >= bricksZ) return kOutside;
  const u32 m = map[u64(bx) + u64(bricksX) * (u64(by) + u64(bricksY) * u64(bz))];
  if (m == kEmpty) return kOutside;
  if (m == kFull) return -kOutside;
  const u8* brick = store + u64(m) * kBrickBytes;
  return static_cast<i8>(brick[(x & 7) | (y & 7) << 3 | (z & 7) << 6]);
}

u16 Grid::colour(i32 x, i32 y, i32 z) const {
  const u16 fallback = rgb565(colourR, colourG, colourB);
  if (bricks() == 0) return fallback;
  x = clampi(x, 0, i64{bricksX} * 8 - 1);
  y = clampi(y, 0, i64{bricksY} * 8 - 1);
  z = clampi(z, 0, i64{bricksZ} * 8 - 1);
  // Every 2 × 2 × 2 group of cells shares one little-endian colour; cell (5, 3, 6) of a brick uses
  // colour (5 >> 1) | (3 >> 1) << 2 | (6 >> 1) << 4 = 54, at byte 512 + 108.
  const u32 m = map[u64(x >> 3) + u64(bricksX) * (u64(y >> 3) + u64(bricksY) * u64(z >> 3))];
  if (m == kEmpty || m == kFull) return fallback;
  const u8* at = store + u64(m) * kBrickBytes + kColourOffset +
                 2 * ((x & 7) >> 1 | ((y & 7) >> 1) << 2 | ((z & 7) >> 1) << 4);
  return static_cast<u16>(at[0] | at[1] << 8);
}

// The brick's first write gives it the next free store slot (kept counts the slots taken), and
// later calls return that same slot; every failure, whether outside the grid, no room or the store
// full, returns kEmpty and changes nothing.
u32 Grid::writable(i32 bx, i32 by, i32 bz) {
  if (bx < 0 || by < 0 || bz < 0 || bx >= bricksX || by >= bricksY || bz >= bricksZ) return kEmpty;
  if (room == 0 || map == nullptr || store == nullptr) return kEmpty;
  u32& m = map[u64(bx) + u64(bricksX) * (u64(by) + u64(bricksY) * u64(bz))];
  if (m != kEmpty && m != kFull) return m;
  if (kept >= room) return kEmpty;
  const u32 index = kept++;
  u8* brick = store + u64(index) * kBrickBytes;
  // The new brick is filled with what its map entry already meant, -127 for a full brick or 127
  // for an empty one, so value() reads the same before and after it is made writable.
  const u8 fill = static_cast<u8>(m == kFull ? -kOutside : kOutside);
  for (int i = 0; i < kColourOffset; ++i) brick[i] = fill;
  const u16 c = rgb565(colourR, colourG, colourB);
  for (int i = 0; i < 64; ++i) {
    brick[kColourOffset + 2 * i] = static_cast<u8>(c);
    brick[kColourOffset + 2 * i + 1] = static_cast<u8>(c >> 8);
  }
  m = index;
  return index;
}

void Grid::changed(i32 bx, i32 by, i32 bz) {
  const i32 at[3] = {bx, by, bz};
  // The first change into an empty box sets the box to this one brick; later ones only widen it.
  if (emptyBox()) {
    for (int a = 0; a < 3; ++a) dirtyMin[a] = dirtyMax[a] = at[a];
  } else {
    for (int a = 0; a < 3; ++a) {
      if (at[a] < dirtyMin[a]) dirtyMin[a] = at[a];
      if (at[a] > dirtyMax[a]) dirtyMax[a] = at[a];
    }
  }
  advance(counter);
}

void Grid::changedAll() {
  dirtyMin[0] = dirtyMin[1] = dirtyMin[2] = 0;
  // With no bricks along an axis the maximum becomes -1, so emptyBox() stays true for a grid with
  // no x bricks.
  dirtyMax[0] = wrapSub(bricksX, 1);
  dirtyMax[1] = wrapSub(bricksY, 1);
  dirtyMax[2] = wrapSub(bricksZ, 1);
  advance(counter);
}

Vec3 Grid::toGrid(Vec3 p) const {
  const Num in[3] = {p.x, p.y, p.z};
  const Num o[3] = {originX, originY, originZ};
  Num out[3];
  for (int a = 0; a < 3; ++a) {
    const i64 d = i64{in[a]} - o[a];
    // Each axis is the offset from the origin divided by the cell size; a zero cell size sends the
    // point to the far end on its offset's side.
    out[a] = cellSize == 0 ? (d < 0 ? -kNumMax : kNumMax) : quotient(d, cellSize);
  }
  return {out[0], out[1], out[2]};
}

Vec3 Grid::fromGrid(Vec3 g) const {
  // Made grids have an unchecked cell size: the product is formed in 64 bits.
  auto one = [&](Num o, Num v) {
    // The inverse of toGrid: for a cell size of 82, grid x = 8192 (two cells) adds 164 to the
    // origin.
    return static_cast<Num>(clamp64(o + ((i64{v} * cellSize) >> 12), -kNumMax - 1, kNumMax));
  };
  return {one(originX, g.x), one(originY, g.y), one(originZ, g.z)};
}

Num Grid::distance(Vec3 g) const {
  const i32 counts[3] = {bricksX, bricksY, bricksZ};
  const Num in[3] = {g.x, g.y, g.z};
  i64 at[3];
  i64 moved = 0;  // the sum of squared moves, each a Num product, in 64 bits
  for (int a = 0; a < 3; ++a) {
    const i64 hi = (i64{counts[a]} * 8 - 1) * 4096;
    // The point is clamped into the sampled span, from cell 0 to the last cell, and moved gathers
    // how far the clamp shifted it.
    at[a] = clamp64(in[a], 0, hi < 0 ? 0 : hi);
    const i64 d = in[a] - at[a];
    moved += (d * d) >> 12;
  }
  // Points off the grid, and any point of a grid with no bricks, get their distance to the grid
  // plus kFarOutside instead of an interpolation.
  if (moved != 0 || bricks() == 0) {
    // Far points: vk::sqrt where the sum is a Num, the same rule past it.
    const i64 root = moved <= kNumMax ? i64{sqrt(static_cast<Num>(moved))}
                                      : static_cast<i64>(isqrt64(static_cast<u64>(moved)) << 6);
    return static_cast<Num>(clamp64(root + kFarOutside, 0, kNumMax));
  }
  i32 cell[3];
  i64 f[3];
  for (int a = 0; a < 3; ++a) {
    i64 c = at[a] >> 12;
    const i64 last = i64{counts[a]} * 8 - 2;
    // The lower cell stops one short of the last, so cell + 1 stays inside; at the far edge f
    // becomes 4096 and all the weight falls on the last cell.
    if (c > last) c = last;
    cell[a] = static_cast<i32>(c);
    f[a] = at[a] - c * 4096;
  }
  const i32 x = cell[0], y = cell[1], z = cell[2];
  // Trilinear interpolation: along x on the four edges, then along y, then along z; at x = 10240
  // (2.5 cells) the cell is 2 and f is 2048, halfway to cell 3.
  auto lerp = [](i64 p, i64 q, i64 t) { return p + (((q - p) * t) >> 12); };
  const i64 x00 = lerp(corner(*this, x, y, z), corner(*this, x + 1, y, z), f[0]);
  const i64 x10 = lerp(corner(*this, x, y + 1, z), corner(*this, x + 1, y + 1, z), f[0]);
  const i64 x01 = lerp(corner(*this, x, y, z + 1), corner(*this, x + 1, y, z + 1), f[0]);
  const i64 x11 = lerp(corner(*this, x, y + 1, z + 1), corner(*this, x + 1, y + 1, z + 1), f[0]);
  const i64 y0 = lerp(x00, x10, f[1]);
  const i64 y1 = lerp(x01, x11, f[1]);
  return static_cast<Num>(lerp(y0, y1, f[2]) / 16);
}

Vec3 Grid::slope(Vec3 g) const {
  // 3072 is three quarters of a cell each way, so each component is a central difference over one
  // and a half cells.
  constexpr Num kReach = 3072;
  return {wrapSub(distance({wrapAdd(g.x, kReach), g.y, g.z}),
                  distance({wrapSub(g.x, kReach), g.y, g.z})),
          wrapSub(distance({g.x, wrapAdd(g.y, kReach), g.z}),
                  distance({g.x, wrapSub(g.y, kReach), g.z})),
          wrapSub(distance({g.x, g.y, wrapAdd(g.z, kReach)}),
                  distance({g.x, g.y, wrapSub(g.z, kReach)}))};
}

bool Grid::box(Vec3& low, Vec3& high) const {
  if (bricks() == 0) return false;
  i32 lo[3] = {bricksX, bricksY, bricksZ};
  i32 hi[3] = {-1, -1, -1};
  u64 n = 0;
  // The loops run z, then y, then x, the map's own order, so n always equals the brick's map
  // index.
  for (i32 z = 0; z < bricksZ; ++z) {
    for (i32 y = 0; y < bricksY; ++y) {
      for (i32 x = 0; x < bricksX; ++x, ++n) {
        // Only empty bricks are skipped, so full bricks count toward the box.
        if (map[n] == kEmpty) continue;
        const i32 at[3] = {x, y, z};
        for (int a = 0; a < 3; ++a) {
          if (at[a] < lo[a]) lo[a] = at[a];
          if (at[a] > hi[a]) hi[a] = at[a];
        }
      }
    }
  }
  // hi is set on all three axes together, so a negative x means no brick was found.
  if (hi[0] < 0) return false;
  const Num o[3] = {originX, originY, originZ};
  Num mn[3], mx[3];
  for (int a = 0; a < 3; ++a) {
    // Low is the first cell of the lowest brick and high the last cell of the highest: with bricks
    // 2..3 along x and a cell size of 82, that gives origin + 1312 and origin + 2542.
    mn[a] = static_cast<Num>(clamp64(o[a] + i64{lo[a]} * 8 * cellSize, -kNumMax - 1, kNumMax));
    mx[a] =
        static_cast<Num>(clamp64(o[a] + (i64{hi[a]} * 8 + 7) * cellSize, -kNumMax - 1, kNumMax));
  }
  low = {mn[0], mn[1], mn[2]};
  high = {mx[0], mx[1], mx[2]};
  return true;
}

}  // namespace vk::volume
