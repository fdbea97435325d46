// The "terrain" kind's properties, grid, heights, make and step.
//
// A heightmap is read where it lies in the asset pool, which can drop it or put a new version
// at the same address: the make records the pool's generation with the bytes, and a changed
// generation counts as a moved map, so the next step makes the ground again.
#include "engine/world/terrain.h"

#include <new>

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/look_rows.h"
#include "engine/core/space.h"

namespace vk::schema {

const char kTerrainHelp[] =
    "Ground: a rectangle of hills made by rule, or heights given as a list or a heightmap, with "
    "plateaus, edges that fall away, paths cut level through it and water at a level. The same "
    "properties make the same ground on every screen; walkers, rays, vehicles and floating "
    "things meet it.";

// These rows come before the look rows from laidLook("0"); joined, they fill kTerrain.
constexpr PropRow kTerrainBefore[] = {
    {"size", kTypeNumbers, 2, 0, "", "64 64",
     "Metres across (x) and down (z), round its origin, 2 to 1024 each; one value: a square."},
    {"cell", kTypeNumber, 0, 0, "", "2",
     "Metres between grid points, 0.25 to 32; widened so no side has more than 128 cells."},
    {"seed", kTypeWhole, 0, 0, "", "1", "Which hills: another seed, another ground."},
    {"height", kTypeNumber, 0, 0, "", "8", "How high the hills rise, metres (up to 256)."},
    {"hills", kTypeNumber, 0, 0, "", "32", "Metres from hill to hill, 1 to 1024."},
    {"detail", kTypeWhole, 0, 0, "", "3", "Layers of smaller bumps on the hills, 1 to 5."},
    {"ridges", kTypeNumber, 0, 0, "", "0", "0 round hills, 1 sharp crests, or between."},
    {"plateau", kTypeNumber, 0, 0, "", "", "Metres at which the ground is cut flat."},
    {"edge", kTypeNumber, 0, 0, "", "0", "Metres over which the ground falls to 0 at the sides."},
    {"water", kTypeNumber, 0, 0, "", "", "Water level, metres above its origin; none: dry."},
    {"wind", kTypeNumbers, 2, 0, "", "",
     "The wind: compass degrees it blows from, and metres a second; none: calm."},
    {"waves", kTypeNumbers, 2, 0, "", "the wind's",
     "Wave height and length, metres; none: what the wind makes."},
    {"swell", kTypeNumbers, 3, 0, "", "", "A swell: degrees it comes from, height and length."},
    {"shallowColour", kTypeColour, 0, 0, "", "64 214 200", "Water over a shallow bed."},
    {"waterClarity", kTypeNumber, 0, 0, "", "3", "Metres of water the bed shows through."},
    {"foam", kTypeNumber, 0, 0, "", "1", "How much foam the waves carry, 0 to 4."},
    {"heights", kTypeNumbers, 0, 0, "", "",
     "Heights in metres, a row at a time from the north; used with 4 or more and 2 rows."},
    {"across", kTypeWhole, 0, 0, "", "square", "Heights in each row of the list."},
    {"heightmap", kTypeChoice, 0, 0, "", "",
     "A heightmap in your library (\"VKH1\"); its heights replace the hills and the list."},
    {"drape", kTypeChoice, 0, 0, "", "", "A picture laid over the ground, in place of colours."},
    {"paths", kTypeNumbers, 0, 2, "", "",
     "Path points [x, z] in metres; the ground is eased level along them (at most 64)."},
    {"pathWidth", kTypeNumber, 0, 0, "", "3", "Metres wide a path is, 0.25 to 32."},
    {"solid", kTypeFlag, 0, 0, "", "1", "1: walked on and met by rays; 0: only seen."},
    {"palette", kTypeNumbers, 0, 3, "", "196 180 132 88 128 70 122 114 106 238 241 245",
     "Sand, grass, rock and snow colours."},
    {"colour", kTypeColour, 0, 0, "", "", "One colour for all the ground (paths aside)."},
    {"rock", kTypeNumber, 0, 0, "", "0.9", "Rise a metre above which the ground is rock."},
    {"snow", kTypeNumber, 0, 0, "", "", "Height above which the ground is snow."},
    {"sand", kTypeNumber, 0, 0, "", "0.5 by water", "Metres above the water that are sand."},
    {"pathColour", kTypeColour, 0, 0, "", "152 124 90", "Colour of the paths."},
    {"sides", kTypeColour, 0, 0, "", "the ground's, darker", "Colour of its sides."},
    {"waterColour", kTypeColour, 0, 0, "", "46 92 132", "Deep water."},
    {"waterOpacity", kTypeNumber, 0, 0, "", "0.8", "How much the water hides, 0 to 1."},
    {"vary", kTypeNumber, 0, 0, "", "0.06", "How much each point's colour varies, 0 to 0.5."},
    {"far", kTypeNumber, 0, 0, "", "48", "Metres past which it is drawn coarser."},
    {"material", kTypeEntity, 0, 0, "material", "", "A material (an entity of that kind)."},
};

const std::array<PropRow, kTerrainRows> kTerrain =
    joinRows(std::to_array(kTerrainBefore), laidLook("0"));

}  // namespace vk::schema

namespace vk::terrain {

using namespace literals;

namespace {

// Used by nearestPath, whose projection product can pass the range of i64.
__extension__ typedef __int128 i128;

constexpr u32 kGolden = 0x9E3779B1u;

// Clamped while still 64-bit, so an out-of-range value saturates instead of wrapping on the
// narrowing cast.
i32 clampI(i64 v, i64 lo, i64 hi) {
  return static_cast<i32>(clamp64(v, lo, hi));
}

// A numbers property's first value in sixty-fourths, clamped; the default when absent, empty
// or not numbers.
i32 sixtyFourths(const Props& props, u32 key, i32 otherwise, i32 lo, i32 hi) {
  // Num holds 4096 per metre, so >> 6 gives sixty-fourths: a height of 8 m (32768) becomes 512.
  const Prop* r = props.find(key);
  if (r == nullptr || r->type != kPropNumbers || r->count < 1) return otherwise;
  return clampI(r->nums()[0] >> 6, lo, hi);
}

// Smoothstep on 0..4096: 1024 gives 640, 2048 gives 2048 and 4096 gives 4096, with a flat start
// and end.
i64 smooth(i64 f) {
  return (f * f * (12288 - 2 * f)) >> 24;
}

u32 combine(u32 s, u32 v) {
  return (s * kGolden) ^ (v + 0x7F4A7C15u + (s << 6) + (s >> 2));
}

u32 finish(u32 v) {
  v ^= v >> 15;
  v *= 0x2C1B3C6Du;
  v ^= v >> 12;
  return v;
}

// Floor division for a positive divisor.
i64 floorDiv(i64 a, i64 b) {
  const i64 q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Bilinear heights over a width x depth array spread over the grid's span.
template <typename At>
i32 spread(const Says& s, i32 x, i32 z, i32 width, i32 depth, At at) {
  // The sample array is stretched across the whole grid span: the point's offset from the west
  // edge times (width - 1), over the span, gives a column and a fraction. For a 64 m span (4096)
  // and width 3, x = 0 gives u = 4096, column 1, fraction 0, so the middle sample. The column
  // stops at width - 2 so the +1 neighbour stays in range.
  const i64 spanX = s.spanX, spanZ = s.spanZ;
  const i64 u = clamp64(static_cast<i64>(x) + spanX / 2, 0, spanX) * (width - 1);
  const i64 v = clamp64(static_cast<i64>(z) + spanZ / 2, 0, spanZ) * (depth - 1);
  const i64 dx = spanX > 1 ? spanX : 1, dz = spanZ > 1 ? spanZ : 1;
  const i64 column = clamp64(u / dx, 0, width - 2), row = clamp64(v / dz, 0, depth - 2);
  const i64 fx = ((u - spanX * column) * 4096) / dx, fz = ((v - spanZ * row) * 4096) / dz;
  const i64 a = at(column, row), b = at(column + 1, row);
  const i64 c = at(column, row + 1), d = at(column + 1, row + 1);
  const i64 top = a + (((b - a) * fx) >> 12);
  const i64 bottom = c + (((d - c) * fx) >> 12);
  return static_cast<i32>(top + (((bottom - top) * fz) >> 12));
}

// Value noise over detail layers. Each layer halves the wavelength, but never below 32
// sixty-fourths, and halves the weight. The four lattice corners take the top 12 bits of a point
// hash and are blended with smooth. The weighted average is stretched, clamped to 0..4096 and
// scaled by the height, so the result stays between 0 and the height.
i32 byRule(const Says& s, i32 x, i32 z) {
  i64 sum = 0, total = 0;
  for (int o = 0; o < s.detail; ++o) {
    const i64 wavelength = (s.hills >> o) < 32 ? 32 : (s.hills >> o);
    const i64 w = 4096 >> o;
    // Each layer gets its own seed, so layers do not repeat each other's pattern.
    const u32 u = (s.seedHash + 7919u * static_cast<u32>(o)) ^ 0x7E44Au;
    const i64 gx = floorDiv(x, wavelength), gz = floorDiv(z, wavelength);
    const i64 fx = ((x - gx * wavelength) * 4096) / wavelength;
    const i64 fz = ((z - gz * wavelength) * 4096) / wavelength;
    const auto lattice = [&](i64 cx, i64 cz) {
      return static_cast<i64>(pointHash(u, low32(cx), low32(cz)) >> 20);
    };
    const i64 c00 = lattice(gx, gz), c10 = lattice(gx + 1, gz);
    const i64 c01 = lattice(gx, gz + 1), c11 = lattice(gx + 1, gz + 1);
    const i64 sx = smooth(fx), sz = smooth(fz);
    const i64 top = c00 + (((c10 - c00) * sx) >> 12);
    const i64 bottom = c01 + (((c11 - c01) * sx) >> 12);
    i64 n = top + (((bottom - top) * sz) >> 12);
    if (s.ridges != 0) n = folded(static_cast<i32>(n), s.ridges);
    sum += (w * n) >> 12;
    total += w;
  }
  const i64 average = (sum * 4096) / total;
  const i64 t = clamp64((average * 4096 - 3358720) / 2456, 0, 4096);
  return static_cast<i32>((t * s.height) >> 12);
}

// The two bytes are read low then high, and a value over kMaxHeight is held to it.
u16 heightmapValue(const u8* first, i64 index) {
  const u8* p = first + 2 * index;
  const u16 v = static_cast<u16>(p[0] | (p[1] << 8));
  return v > kMaxHeight ? static_cast<u16>(kMaxHeight) : v;
}

const Asset* assetOf(const Space& space, u32 name) {
  if (name == 0 || space.library == nullptr) return nullptr;
  return space.library->find(name);
}

TerrainState* stateOf(const Entity& e) {
  return static_cast<TerrainState*>(e.state);
}

// Called by terrainMake and by terrainStep. It reads the properties and records the heightmap and
// drape pointers and lengths and the pool generation, which mapMoved later compares against. It
// then samples every grid point into heights, keeping the lowest and highest values, and sets the
// water before the mesh is built from the filled state.
void make(Space& space, Entity& e, TerrainState& st) {
  Says s;
  read(e.props, s, &space);
  const Asset* map = assetOf(space, e.props.name("heightmap"_h, 0));
  st.heightmapData = map != nullptr ? map->bytes : nullptr;
  st.heightmapLength = map != nullptr ? map->size : 0;
  const Asset* drape = assetOf(space, e.props.name("drape"_h, 0));
  st.drapeData = drape != nullptr ? drape->bytes : nullptr;
  st.drapeLength = drape != nullptr ? drape->size : 0;
  st.generation = space.library != nullptr ? space.library->generation() : 0;
  st.grid = s.grid;

  const i32 count = s.grid.across * s.grid.down;
  // The block only grows: a grid needing no more points than before reuses it.
  if (st.heightsRoom < count || st.heights == nullptr) {
    void* room =
        space.arena != nullptr ? space.arena->take(static_cast<u64>(count) * 2, 2) : nullptr;
    if (room == nullptr) {
      // Tried again only when a property or an asset changes; queries use the rules meanwhile.
      st.heights = nullptr;
      st.heightsRoom = 0;
      st.squareCount = 0;
      // The hash is still recorded, so terrainStep does not retry every tick; ready() stays false
      // while heights is null.
      st.shapeHash = shapeHash(e.props);
      return;
    }
    st.heights = static_cast<i16*>(room);
    st.heightsRoom = count;
  }

  // Starts at the largest i32 so the first sample always replaces it; highest can start at 0
  // because shaped never returns below 0.
  st.lowest = 2147483647;
  st.highest = 0;
  for (i32 j = 0; j < s.grid.down; ++j) {
    for (i32 i = 0; i < s.grid.across; ++i) {
      const i32 h = sampleAt(s, i, j);
      st.heights[j * s.grid.across + i] = static_cast<i16>(h);
      if (h < st.lowest) st.lowest = h;
      if (h > st.highest) st.highest = h;
    }
  }

  const Prop* water = e.props.find("water"_h);
  if (water == nullptr) {
    st.water = -1;
  } else {
    // A water property that holds no number counts as level 0, not as dry; terrainHeight reads it
    // the same way.
    st.water = water->type == kPropNumbers && water->count >= 1
                   ? clampI(water->nums()[0] >> 6, 0, kMaxHeight)
                   : 0;
  }

  mesh(space, e, st, s);

  st.shapeHash = shapeHash(e.props);
  st.makes += 1;
}

}  // namespace

// Depends only on seed, x and z, so the same properties give the same ground wherever it is made.
u32 pointHash(u32 seed, i32 x, i32 z) {
  return finish(combine(finish(combine(seed, static_cast<u32>(x))), static_cast<u32>(z) * kGolden));
}

i32 folded(i32 n, i32 ridges) {
  // Below 2048 the value is doubled, above it mirrored, making a crest at the midpoint. With
  // ridges 4096 the fold replaces n fully: 3072 becomes 2048, and 2048 becomes 4096.
  const i64 fold = n < 2048 ? 2 * static_cast<i64>(n) : 8192 - 2 * static_cast<i64>(n);
  return static_cast<i32>(n + (((fold - n) * ridges) >> 12));
}

// Size defaults to 64 m square and is held to 2..1024 m; cell defaults to 2 m. The cell is widened
// so the larger side has at most 128 cells: 1024 m (65536) forces 512, that is 8 m. A 64 m side
// with 2 m cells gives 32 cells, across 33 and west -2048, centring the grid on the origin.
Grid gridOf(const Props& props) {
  const Prop* size = props.find("size"_h);
  i32 width = 4096, depth = 4096;
  if (size != nullptr && size->type == kPropNumbers && size->count >= 1) {
    width = clampI(size->nums()[0] >> 6, 128, 65536);
    depth = size->count >= 2 ? clampI(size->nums()[1] >> 6, 128, 65536) : width;
  }
  i32 cell = sixtyFourths(props, "cell"_h, 128, 16, 2048);
  const i32 larger = width > depth ? width : depth;
  const i32 least = (larger + 127) / 128;
  if (least > cell) cell = least;
  Grid g;
  g.cell = cell;
  g.across = width < cell ? 2 : (width / cell < kMaxCells ? width / cell : kMaxCells) + 1;
  const i32 rows = depth / cell < 1 ? 1 : depth / cell;
  g.down = (rows < kMaxCells ? rows : kMaxCells) + 1;
  g.west = -(cell * (g.across - 1)) / 2;
  g.north = -(cell * (g.down - 1)) / 2;
  return g;
}

// Hashes every property record except placement and visibility keys, key 0 and alsoSkipped, so
// moving or hiding a terrain never counts as a new shape. The walk stops when fewer than 8 bytes
// remain or a record claims more than is left.
u32 shapeHash(const Props& props, u32 alsoSkipped) {
  u32 hash = kFnv32Basis;
  if (props.bytes == nullptr) return hash;
  const u32 end = props.used;
  u32 off = 0;
  while (off + 8u <= end) {
    const auto* record = reinterpret_cast<const Prop*>(props.bytes + off);
    const u32 size = record->size();
    if (size > end - off) break;
    switch (record->key) {
      case "at"_h:
      case "turn"_h:
      case "rotation"_h:
      case "scale"_h:
      case "hidden"_h:
      case "facing"_h:
      case "tilt"_h:
      case 0:
        break;
      default:
        if (record->key != alsoSkipped) hash = fnv1a(props.bytes + off, size, hash);
    }
    off += size;
  }
  return hash;
}

bool ready(const Entity& e, bool current) {
  if (e.live == 0 || e.kind != kTerrainKind || e.state == nullptr) return false;
  const TerrainState& st = *stateOf(e);
  if (st.heights == nullptr) return false;
  if (!current) return true;
  const TraceKind trace(kTerrainKind);
  // current also asks that the properties still hash as when the heights were made.
  return st.shapeHash == shapeHash(e.props);
}

// A drape or heightmap whose address or length differs from the recorded one counts as moved. So
// does a named map that has vanished, or stored map data with no name now. A new pool generation
// also counts, but only while some asset is named.
bool mapMoved(const Space& space, const Entity& e) {
  if (e.state == nullptr) return false;
  const TerrainState& st = *stateOf(e);
  const TraceKind trace(kTerrainKind);
  const u32 drapeName = e.props.name("drape"_h, 0);
  const u32 mapName = e.props.name("heightmap"_h, 0);
  const Asset* drape = assetOf(space, drapeName);
  if ((drape != nullptr ? drape->bytes : nullptr) != st.drapeData ||
      (drape != nullptr ? drape->size : 0) != st.drapeLength) {
    return true;
  }
  if (mapName != 0) {
    const Asset* map = assetOf(space, mapName);
    if ((map != nullptr ? map->bytes : nullptr) != st.heightmapData ||
        (map != nullptr ? map->size : 0) != st.heightmapLength) {
      return true;
    }
  } else if (st.heightmapData != nullptr) {
    return true;
  }
  if (drapeName != 0 || mapName != 0) {
    const u32 now = space.library != nullptr ? space.library->generation() : 0;
    if (now != st.generation) return true;
  }
  return false;
}

// Parents are composed outward, at most 8 levels, stopping at an id that names nothing.
Mat34 whereIs(const Space& space, const Entity& e) {
  Mat34 m = space.localOf(e);
  u32 parent = e.parent;
  for (int depth = 0; depth < 8 && parent != 0; ++depth) {
    const Entity* up = space.find(parent);
    if (up == nullptr) break;
    m = space.localOf(*up) * m;
    parent = up->parent;
  }
  return m;
}

// Checks the "VKH1" tag, then a little-endian width and depth at bytes 4..7, each
// 2..kHeightmapMost. It then checks that the length holds a 16-bit value for every point after the
// header.
bool heightmapOf(const u8* bytes, u64 length, const u8*& first, i32& width, i32& depth) {
  if (bytes == nullptr || length < kHeightmapHeader) return false;
  if (bytes[0] != 'V' || bytes[1] != 'K' || bytes[2] != 'H' || bytes[3] != '1') return false;
  const i32 w = bytes[4] | (bytes[5] << 8), d = bytes[6] | (bytes[7] << 8);
  if (w < 2 || w > kHeightmapMost || d < 2 || d > kHeightmapMost) return false;
  if (length < kHeightmapHeader + 2 * static_cast<u64>(w) * static_cast<u64>(d)) return false;
  first = bytes + kHeightmapHeader;
  width = w;
  depth = d;
  return true;
}

// The hills default to 32 m between crests and held to 1..1024 m, pathWidth to 3 m. An absent
// plateau is -1, meaning none.
void read(const Props& props, Says& s, const Space* space) {
  s.grid = gridOf(props);
  s.spanX = s.grid.cell * (s.grid.across - 1);
  s.spanZ = s.grid.cell * (s.grid.down - 1);
  s.seedHash = (static_cast<u32>(props.integer("seed"_h, 1)) * kGolden) ^ 0x7E11A1u;
  s.height = sixtyFourths(props, "height"_h, 512, 0, kMaxHeight);
  s.hills = sixtyFourths(props, "hills"_h, 2048, 64, 65536);
  s.detail = clampI(props.integer("detail"_h, 3), 1, 5);
  s.ridges = clampI(props.num("ridges"_h, 0), 0, 4096);
  const Prop* plateau = props.find("plateau"_h);
  if (plateau == nullptr) {
    s.plateau = -1;
  } else {
    s.plateau = plateau->type == kPropNumbers && plateau->count >= 1
                    ? clampI(plateau->nums()[0] >> 6, 0, kMaxHeight)
                    : 0;
  }
  s.edge = sixtyFourths(props, "edge"_h, 0, 0, 65536);
  s.pathWidth = sixtyFourths(props, "pathWidth"_h, 192, 16, 2048);
  s.pathHalfWidth = s.pathWidth / 2;

  const Prop* heights = props.find("heights"_h);
  if (heights != nullptr && heights->type == kPropNumbers && heights->count >= 4) {
    // At least 4 values and 2 rows are needed. Ten values with no across take isqrt 3, so 3 rows
    // of 3, and the last value goes unused.
    const i32 count = heights->count < kMaxListed ? heights->count : kMaxListed;
    i32 across = clampI(props.integer("across"_h, 0), 0, count);
    if (across <= 1) across = clampI(isqrt(static_cast<u32>(count)), 2, count);
    if (count / across >= 2) {
      s.heights = heights->nums();
      s.heightsCount = count;
      s.across = across;
    }
  }

  const u32 mapName = props.name("heightmap"_h, 0);
  // A named heightmap always displaces the list; if it is missing or malformed, heightmapPending
  // makes the ground flat 0 rather than falling back to the list or the rules.
  if (mapName != 0) {
    s.heights = nullptr;
    s.heightsCount = 0;
    const Asset* map =
        space != nullptr && space->library != nullptr ? space->library->find(mapName) : nullptr;
    if (map != nullptr &&
        heightmapOf(map->bytes, map->size, s.heightmap, s.heightmapWidth, s.heightmapDepth)) {
      s.heightmapPending = 0;
    } else {
      s.heightmap = nullptr;
      s.heightmapPending = 1;
    }
  }

  const Prop* paths = props.find("paths"_h);
  if (paths != nullptr && paths->type == kPropNumbers && paths->count >= 2) {
    // Values are taken in pairs up to kMaxPathPoints; a trailing odd value is dropped.
    for (int k = 0; 2 * k + 1 < paths->count && k < kMaxPathPoints; ++k) {
      s.pathX[k] = paths->nums()[2 * k] >> 6;
      s.pathZ[k] = paths->nums()[2 * k + 1] >> 6;
      s.pathCount = k + 1;
    }
  }
}

// The source is chosen in order: heightmap, then flat while a map is pending, then the list, then
// the rules. The plateau then caps the height. Within edge of the nearest side the height is
// scaled by smooth of the distance over edge. With edge 256 (4 m), a point 128 in gives m = 2048,
// so half the height.
i32 shaped(const Says& s, i32 x, i32 z) {
  i64 h = 0;
  if (s.heightmap != nullptr) {
    const i32 width = s.heightmapWidth;
    h = spread(s, x, z, width, s.heightmapDepth,
               [&](i64 c, i64 r) { return heightmapValue(s.heightmap, r * width + c); });
  } else if (s.heightmapPending != 0) {
    h = 0;
  } else if (s.heights != nullptr) {
    const i32 across = s.across;
    h = spread(s, x, z, across, s.heightsCount / across, [&](i64 c, i64 r) -> i64 {
      const Num v = s.heights[r * across + c];
      // List values under one sixty-fourth count as 0; others are converted to sixty-fourths and
      // held to kMaxHeight.
      return v < 64 ? 0 : ((v >> 6) > kMaxHeight ? kMaxHeight : (v >> 6));
    });
  } else {
    h = byRule(s, x, z);
  }
  if (s.plateau != -1 && h > s.plateau) h = s.plateau;
  if (s.edge > 0) {
    const i64 halfX = s.spanX / 2, halfZ = s.spanZ / 2;
    i64 d = halfX + x;
    if (halfX - x < d) d = halfX - x;
    if (halfZ + z < d) d = halfZ + z;
    if (halfZ - z < d) d = halfZ - z;
    if (d < s.edge) {
      const i64 m = clamp64(((d > 0 ? d : 0) * 4096) / s.edge, 0, 4096);
      h = (h * smooth(m)) >> 12;
    }
  }
  return clampI(h, 0, kMaxHeight);
}

// Each segment projects the point to a fraction t in 0..4096. The nearest projection gives the
// distance, the nearest point and the segment's direction at length 4096. For the segment (0,0) to
// (100,0) and the point (50,30): t = 2048, nearest (50,0), distance 30, direction (4096,0).
// Zero-length segments are skipped.
bool nearestPath(const Says& s, i32 x, i32 z, i32& distance, i32& nearestX, i32& nearestZ,
                 i32& directionX, i32& directionZ) {
  bool found = false;
  i64 best = 0;
  for (int k = 0; k + 1 < s.pathCount; ++k) {
    const i64 px = s.pathX[k], pz = s.pathZ[k];
    const i64 g = s.pathX[k + 1] - px, kz = s.pathZ[k + 1] - pz;
    if (g == 0 && kz == 0) continue;
    const i64 lengthSquared = g * g + kz * kz;
    // g * (x - Px) * 4096 passes 2^63 a few kilometres out.
    const i128 along = (static_cast<i128>(g) * (x - px) + static_cast<i128>(kz) * (z - pz)) * 4096;
    i128 t = along / lengthSquared;
    if (t < 0) t = 0;
    if (t > 4095) t = 4096;
    const i64 qx = px + ((g * static_cast<i64>(t)) >> 12);
    const i64 qz = pz + ((kz * static_cast<i64>(t)) >> 12);
    const i64 ex = qx - x, ez = qz - z;
    const i64 squared = ex * ex + ez * ez;
    if (!found || squared < best) {
      found = true;
      best = squared;
      nearestX = low32(qx);
      nearestZ = low32(qz);
      const u64 capped =
          lengthSquared < 0xFFFFFFFFLL ? static_cast<u64>(lengthSquared) : 0xFFFFFFFFu;
      i64 len = isqrt64(capped);
      if (len < 1) len = 1;
      directionX = low32(g * 4096 / len);
      directionZ = low32(kz * 4096 / len);
    }
  }
  if (!found) return false;
  distance = static_cast<i32>(isqrt64(best < 0xFFFFFFFFLL ? static_cast<u64>(best) : 0xFFFFFFFFu));
  return true;
}

// Five shaped samples are averaged along the path direction, spaced by the path width, to give the
// path level. Within half the width that level is returned as is. Further out it blends back to
// the ground over one more width. For a width of 192, a point at r = 192 gives m = 2048, halfway
// between path and ground.
i32 sampleAt(const Says& s, i32 i, i32 j) {
  const i32 x = i * s.grid.cell + s.grid.west, z = j * s.grid.cell + s.grid.north;
  const i32 h = shaped(s, x, z);
  i32 r = 0, px = 0, pz = 0, dx = 0, dz = 0;
  if (s.pathCount < 2 || !nearestPath(s, x, z, r, px, pz, dx, dz)) return h;
  const i64 half = s.pathHalfWidth, width = s.pathWidth;
  if (r >= half + width) return h;
  const i64 step = 2 * half;
  i64 sum = 0;
  for (i64 k = -2; k <= 2; ++k) {
    sum += shaped(s, low32(px + ((dx * k * step) >> 12)), low32(pz + ((dz * k * step) >> 12)));
  }
  const i64 path = sum / 5;
  if (r <= half) return static_cast<i32>(path);
  const i64 m = ((r - half) * 4096) / width;
  return static_cast<i32>(path + ((smooth(m) * (h - path)) >> 12));
}

// The stored heights are used when they are current, or in any state when current is false.
// Otherwise the properties are read and each corner is sampled on the spot. Points beyond the grid
// give false, with its east and south edges inside. Each cell is split on its diagonal: fx < fz
// picks one triangle, else the other, so the surface is planar within each half. Slopes are the
// rise over one cell, in 4096ths.
bool heightLocal(const Space& space, const Entity& e, Vec3 point, i32& height, i32* slopeX,
                 i32* slopeZ, bool current) {
  const bool stored = current ? ready(e, true) && !mapMoved(space, e) : ready(e, false);
  Says s;
  Grid g;
  if (stored) {
    g = stateOf(e)->grid;
  } else {
    const TraceKind trace(e.kind);
    read(e.props, s, &space);
    g = s.grid;
  }
  const i64 ox = static_cast<i64>(point.x) - static_cast<i64>(g.west) * 64;
  const i64 oz = static_cast<i64>(point.z) - static_cast<i64>(g.north) * 64;
  const i64 c = static_cast<i64>(g.cell) * 64;
  if (ox < 0 || oz < 0 || ox > (g.across - 1) * c || oz > (g.down - 1) * c) return false;
  const i64 column = clamp64(ox / c, 0, g.across - 2), row = clamp64(oz / c, 0, g.down - 2);
  const i64 fx = ((ox - c * column) * 4096) / c, fz = ((oz - c * row) * 4096) / c;
  const auto at = [&](i64 i, i64 j) -> i64 {
    if (stored) return static_cast<i64>(stateOf(e)->heights[j * g.across + i]) * 64;
    return static_cast<i64>(sampleAt(s, static_cast<i32>(i), static_cast<i32>(j))) * 64;
  };
  const i64 h00 = at(column, row), h10 = at(column + 1, row);
  const i64 h01 = at(column, row + 1), h11 = at(column + 1, row + 1);
  i64 sx = 0, sz = 0;
  if (fx < fz) {
    sx = h11 - h01;
    sz = h01 - h00;
  } else {
    sx = h10 - h00;
    sz = h11 - h10;
  }
  height = static_cast<i32>(h00 + ((sx * fx + sz * fz) >> 12));
  if (slopeX != nullptr) *slopeX = static_cast<i32>(sx * 4096 / c);
  if (slopeZ != nullptr) *slopeZ = static_cast<i32>(sz * 4096 / c);
  return true;
}

void terrainMake(Space& space, Entity& e) {
  if (e.state == nullptr) return;
  // Builds a fresh state in the entity's state storage before make fills it; an entity with no
  // storage is left alone.
  auto* st = new (e.state) TerrainState;
  make(space, e, *st);
}

void terrainStep(Space& space, Entity& e, u16) {
  TerrainState* st = stateOf(e);
  if (st == nullptr) return;
  // A remake happens only when the shape's properties or the recorded assets changed; the pressed
  // input plays no part.
  if (st->shapeHash != shapeHash(e.props) || mapMoved(space, e)) make(space, e, *st);
}

}  // namespace vk::terrain
