// The meshes of a generated store: one per 16 m square (a chunk), its parts' triangles laid
// down largest first so that a far chunk is drawn coarse by a prefix, big boxes cut into
// pieces without inner walls, box buildings with bands of windows whose lit panes go into a
// mesh of their own. Made in two passes, counting then writing, into buffers kept in the
// scene's arena and grown only when too small; nothing is meshed per frame.
#include <algorithm>

#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/parts.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/core/stats.h"
#include "engine/world/generate.h"

namespace vk::gen {

using namespace literals;

namespace {

// Indexes the two meshes every chunk holds: the second index of the Sink counters, and the choice
// between a chunk's main and window ranges.
constexpr int kMain = 0;
constexpr int kWindow = 1;
// Triangle corners are stored as u16 indices and instance counts as u16, so a chunk mesh whose
// vertex or triangle count passes this is marked tooLarge and left empty.
constexpr u32 kMostMeshVertices = 65535;
// In mode 0, drawParts stops adding chunk meshes once this many triangles have been added.
constexpr int kLowTriangles = 2400;
// In mode 0, window meshes are skipped once this many triangles have been added.
constexpr int kLowWindowTriangles = 1201;
// Upper bound on how many model parts drawParts places in one frame.
constexpr int kMostModelParts = 256;

// Face bits in the order +x, -x, +y, -y, +z, -z.
constexpr u8 kPlusX = 1, kMinusX = 2, kPlusY = 4, kMinusY = 8, kPlusZ = 16, kMinusZ = 32;

// The axes of one box face: n is the outward normal, and u and v span the face. In every row u × v
// = n, so the corners n-u-v, n+u-v, n+u+v, n-u+v go counter-clockwise when seen from outside.
struct FaceAxes {
  i8 n[3], u[3], v[3];
};
// Rows follow the face bits, so bit 1 << f selects row f.
constexpr FaceAxes kFaces[6] = {
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
};

// A three-vector in i64, so that Num offsets and their products with sin and cos do not overflow
// 32 bits.
struct P3 {
  i64 x = 0, y = 0, z = 0;
};

P3 operator+(P3 a, P3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
P3 operator-(P3 a, P3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// What the properties say of colours and windows, read once a mesh.
struct Looks {
  u8 colour[3] = {200, 200, 205};
  u8 other[3] = {200, 200, 205};
  u8 kerb[3] = {72, 74, 78};
  const Num* palette = nullptr;
  int paletteValues = 0;
  // A fraction in 4096ths by which each part's colour may be scaled up or down; looksOf caps it at
  // 2048.
  i64 vary = 328;
  u8 tip[3] = {0, 0, 0};
  bool tipGiven = false;
  i64 storey = 0;  // u; 0: no windows
  // Out of 4096, compared with the top 12 bits of a pane's hash; the default 1229 lights about 30%
  // of panes.
  i64 litChance = 1229;
  bool dim = false;
  u8 windowColour[3] = {255, 200, 120};
};

// Reads the entity's properties once per mesh. A property that is absent or too short leaves its
// default in place.
Looks looksOf(const Props& p, const GenState& s) {
  Looks l;
  p.rgb("colour"_h, l.colour);
  // otherColour falls back to the main colour, not to the fixed grey.
  for (int c = 0; c < 3; ++c) l.other[c] = l.colour[c];
  p.rgb("otherColour"_h, l.other);
  p.rgb("kerbColour"_h, l.kerb);
  const Prop* palette = p.find("palette"_h);
  // A palette needs at least one full triple of Num values; with fewer, parts use the single
  // colour.
  if (palette != nullptr && palette->type == kPropNumbers && palette->count >= 3) {
    l.palette = palette->nums();
    l.paletteValues = palette->count;
  }
  const Prop* vary = p.find("vary"_h);
  if (vary != nullptr && vary->type == kPropNumbers && vary->count >= 1) l.vary = vary->nums()[0];
  // Capped so that 4096 - vary stays at least 2048 in partColour.
  if (l.vary > 2048) l.vary = 2048;
  const Prop* tip = p.find("tip"_h);
  l.tipGiven = tip != nullptr && tip->type == kPropNumbers && tip->count >= 3;
  // Always read into tip, but tiers uses it only when tipGiven is set, that is, when at least
  // three numbers were present.
  p.rgb("tip"_h, l.tip);
  const Prop* windows = p.find("windows"_h);
  // The first windows number is a storey height in Num, and >> 6 turns it into u. Storeys under 8
  // u, or any palette override, leave storey at 0, which means no windows.
  if (s.paletteOverride == nullptr && windows != nullptr && windows->type == kPropNumbers &&
      windows->count >= 1 && (windows->nums()[0] >> 6) >= 8) {
    l.storey = windows->nums()[0] >> 6;
    if (l.storey > 1024) l.storey = 1024;
    if (windows->count >= 2) l.litChance = clamp64(windows->nums()[1], 0, 4096);
    l.dim = p.num("dim"_h, 0) > 0;
    p.rgb("windowColour"_h, l.windowColour);
  }
  return l;
}

// Picks a part's base colour, from the override table, the other or kerb colour, the palette, or
// the single colour, in that order of precedence. It then varies the colour by a hash of the
// part's position, so that equal parts in different places differ slightly.
void partColour(const Looks& l, const GenState& s, const Part& p, u8 out[3]) {
  out[0] = 200;
  out[1] = 200;
  out[2] = 205;
  if (s.paletteOverride != nullptr && s.paletteOverrideCount > 0) {
    // The override table holds paletteOverrideCount RGB triples; the part's colour index wraps
    // modulo that count.
    const u8* t = s.paletteOverride + 3 * (p.colour % s.paletteOverrideCount);
    for (int c = 0; c < 3; ++c) out[c] = t[c];
  } else if (p.colour == kOtherColour) {
    for (int c = 0; c < 3; ++c) out[c] = l.other[c];
  } else if (p.colour == kKerbColour) {
    for (int c = 0; c < 3; ++c) out[c] = l.kerb[c];
  } else if (l.palette == nullptr) {
    for (int c = 0; c < 3; ++c) out[c] = l.colour[c];
  } else {
    for (int c = 0; c < 3; ++c) {
      const int at = 3 * p.colour + c;
      // Palette indices that run past the given values fall back to 200 per channel, not to the
      // base colour.
      if (at >= l.paletteValues) {
        out[c] = 200;
        continue;
      }
      // Palette values are Num, so the whole part is the 0 to 255 channel value, clamped.
      const i64 whole = l.palette[at] >> 12;
      out[c] = static_cast<u8>(whole < 0 ? 0 : whole > 255 ? 255 : whole);
    }
  }
  // Kerbs keep their exact colour, and vary <= 0 turns variation off.
  if (p.colour == kKerbColour || l.vary <= 0) return;
  const u32 h = mix(static_cast<u32>(31 * static_cast<i32>(p.x) + p.z), static_cast<u32>(p.y));
  // factor lies in 4096 ± vary. With vary 328 and h % 657 = 0, factor = 3768, so a channel of 200
  // becomes 200 * 3768 >> 12 = 183; results above 255 are clamped.
  const i64 factor = 4096 - l.vary + static_cast<i64>(h % static_cast<u32>(2 * l.vary + 1));
  for (int c = 0; c < 3; ++c) {
    const i64 v = (out[c] * factor) >> 12;
    out[c] = static_cast<u8>(v > 255 ? 255 : v);
  }
}

// One piece of a part: its centre in Num (exact to 1/128 m), its half sizes in Num and faces.
struct Piece {
  P3 centre;  // the part's frame
  i64 hx = 0, hy = 0, hz = 0;
  // The piece's centre in whole u. It only picks the chunk, so a part cut into pieces can spread
  // over several chunks.
  i64 centreXu = 0, centreZu = 0;  // u, for the chunk it belongs to
  u8 faces = 0;
};

// The pieces of a part, one after another.
struct Cutting {
  // gx by gz pieces, each widthX by widthZ u; the last piece along each axis takes the remainder
  // of the division.
  int gx = 1, gz = 1;
  i64 widthX = 0, widthZ = 0;
};

Cutting cuttingOf(const Part& p) {
  Cutting c;
  // Only unturned boxes are cut. Any other shape, or a turned box, stays whole as one piece with
  // the full width.
  if (p.shape == kBox && p.turned == 0) {
    // The full width in u over 1024, rounded up and clamped to 1..32. For halfX 1600, the width
    // 3200 gives (3200 + 1023) >> 10 = 4 pieces of 800 u.
    c.gx = static_cast<int>(std::clamp<i64>((2 * i64{p.halfX} + 1023) >> 10, 1, 32));
    c.gz = static_cast<int>(std::clamp<i64>((2 * i64{p.halfZ} + 1023) >> 10, 1, 32));
  }
  c.widthX = 2 * i64{p.halfX} / c.gx;
  c.widthZ = 2 * i64{p.halfZ} / c.gz;
  return c;
}

// Builds piece (ix, iz) of a part: its centre and half sizes in Num (64 per u), and only the faces
// that lie on the part's outside.
Piece pieceOf(const GenState& s, const Part& p, const Cutting& c, int ix, int iz) {
  Piece q;
  const i64 startX = p.x - i64{p.halfX} + ix * c.widthX;
  const i64 startZ = p.z - i64{p.halfZ} + iz * c.widthZ;
  // The last piece absorbs the remainder. For width 3000 split into 7, six pieces get 428 u and
  // the last gets 432, so the pieces always tile the part exactly.
  const i64 wx = ix == c.gx - 1 ? 2 * i64{p.halfX} - ix * c.widthX : c.widthX;
  const i64 wz = iz == c.gz - 1 ? 2 * i64{p.halfZ} - iz * c.widthZ : c.widthZ;
  // start * 64 + w * 32 is the start plus half the width, in Num, which keeps odd widths exact to
  // half a u.
  q.centre = {startX * 64 + wx * 32, i64{p.y} * 64, startZ * 64 + wz * 32};
  q.hx = wx * 32;
  q.hy = i64{p.halfY} * 64;
  q.hz = wz * 32;
  q.centreXu = startX + wx / 2;
  q.centreZu = startZ + wz / 2;
  // The top face is always drawn. The sides are drawn only on edge pieces, so neighbouring pieces
  // share no inner walls.
  q.faces = kPlusY;
  if (ix == c.gx - 1) q.faces |= kPlusX;
  if (ix == 0) q.faces |= kMinusX;
  if (iz == c.gz - 1) q.faces |= kPlusZ;
  if (iz == 0) q.faces |= kMinusZ;
  // The underside is drawn only when the part's bottom is more than 16 u above the kerb.
  if (p.y - p.halfY > s.kerb + 16) q.faces |= kMinusY;
  return q;
}

// A grid of nx by nz chunk squares from (minX, minZ), with chunks numbered row by row along x.
struct Grid {
  i32 nx = 1, nz = 1;
  i32 minX = 0, minZ = 0;
  int chunkOf(i64 xu, i64 zu) const {
    // Positions outside the grid are clamped into its edge chunks, so every piece lands in some
    // chunk.
    const i64 i = std::clamp<i64>((xu - minX) / kChunkSide, 0, nx - 1);
    const i64 j = std::clamp<i64>((zu - minZ) / kChunkSide, 0, nz - 1);
    return static_cast<int>(j * nx + i);
  }
};

// Where the passes put what they make: counted, or written at the chunk's running places.
struct Sink {
  // One Sink runs both passes. While writing is false, vertex and triangle only advance the
  // counters. While it is true, the same calls write at the chunk's first index plus the running
  // count, so both passes must make the same calls in the same order.
  GenState& s;
  bool writing = false;
  // Running vertex and triangle counts per chunk and per mesh (kMain, kWindow).
  u32 vertices[kMostChunks][2] = {};
  u32 triangles[kMostChunks][2] = {};
  int chunk = 0;
  P3 origin;  // the chunk's centre, Num
  i32 sin = 0, cos = kOne;
  bool turned = false;

  explicit Sink(GenState& g) : s(g) {}

  P3 turn(P3 v) const {
    if (!turned) return v;
    // A turn about y by sin and cos in Num; the shift by 12 removes the Num scale from the
    // products.
    return {(v.x * cos + v.z * sin) >> 12, v.y, (v.z * cos - v.x * sin) >> 12};
  }
  Vec3 turnNormal(Vec3 n) const {
    if (!turned) return n;
    return {static_cast<Num>((i64{n.x} * cos + i64{n.z} * sin) >> 12), n.y,
            static_cast<Num>((i64{n.z} * cos - i64{n.x} * sin) >> 12)};
  }
  // The index, within its mesh, of the next vertex.
  u32 next(int m) const { return vertices[chunk][m]; }
  // A vertex at centre + turned offset.
  void vertex(int m, P3 centre, P3 offset, Vec3 normal, const u8* rgb) {
    // The index is taken and advanced even while counting, which is how the first pass learns each
    // mesh's size.
    const u32 at = vertices[chunk][m]++;
    if (!writing) return;
    const Chunk& c = s.chunks[chunk];
    const u32 first = m == kMain ? c.main[0] : c.window[0];
    Vertex& v = s.vertices[first + at];
    // Positions are stored relative to the chunk's centre, which keeps them small enough for i16.
    const P3 p = centre + turn(offset) - origin;
    const Vec3 n = turnNormal(normal);
    v = Vertex{};
    // Num >> 2 gives i16 units of 1/4 Num; values beyond ±32767 are clamped, not wrapped.
    v.x = static_cast<i16>(std::clamp<i64>(p.x >> 2, -32767, 32767));
    v.y = static_cast<i16>(std::clamp<i64>(p.y >> 2, -32767, 32767));
    v.z = static_cast<i16>(std::clamp<i64>(p.z >> 2, -32767, 32767));
    // A unit Num normal, where kOne is 4096, maps to ±127 in i8.
    v.nx = static_cast<i8>(std::clamp<i64>((i64{n.x} * 127) >> 12, -127, 127));
    v.ny = static_cast<i8>(std::clamp<i64>((i64{n.y} * 127) >> 12, -127, 127));
    v.nz = static_cast<i8>(std::clamp<i64>((i64{n.z} * 127) >> 12, -127, 127));
    v.r = rgb[0];
    v.g = rgb[1];
    v.b = rgb[2];
    v.a = 255;
  }
  void triangle(int m, u32 a, u32 b, u32 c) {
    const u32 at = triangles[chunk][m]++;
    if (!writing) return;
    const Chunk& k = s.chunks[chunk];
    const u32 first = m == kMain ? k.main[1] : k.window[1];
    Tri& t = s.triangles[first + at];
    t = Tri{};
    // a, b and c are indices within the chunk's own mesh, so they must stay under 65536; mesh
    // enforces this with kMostMeshVertices.
    t.a = static_cast<u16>(a);
    t.b = static_cast<u16>(b);
    t.c = static_cast<u16>(c);
  }
  // Four corners as one face, triangles (0, 1, 2) and (0, 2, 3).
  void quad(int m, P3 centre, const P3* corners, Vec3 normal, const u8* rgb) {
    // The vertex indices are taken before the four vertices are added, so the triangles refer to
    // these corners.
    const u32 base = next(m);
    for (int k = 0; k < 4; ++k) vertex(m, centre, corners[k], normal, rgb);
    triangle(m, base, base + 1, base + 2);
    triangle(m, base, base + 2, base + 3);
  }
};

// Brings a vector into a range that normalize in Num can take. It halves every component while any
// is beyond 2^28, then doubles them while all lie within 2^12. The doubling runs only while all
// three are non-zero.
Vec3 unitOf(i64 x, i64 y, i64 z) {
  while (x > (1 << 28) || x < -(1 << 28) || y > (1 << 28) || y < -(1 << 28) || z > (1 << 28) ||
         z < -(1 << 28)) {
    x /= 2;
    y /= 2;
    z /= 2;
  }
  while (x != 0 && y != 0 && z != 0 && x < (1 << 12) && x > -(1 << 12) && y < (1 << 12) &&
         y > -(1 << 12) && z < (1 << 12) && z > -(1 << 12)) {
    x *= 2;
    y *= 2;
    z *= 2;
  }
  return normalize({static_cast<Num>(x), static_cast<Num>(y), static_cast<Num>(z)});
}

// The outward normal of a flat face and its corners in outward order.
Vec3 faceNormal(P3 a, P3 b, P3 c) {
  // Works out a normal from the edge vectors a→b and a→c via their cross product. The winding of
  // a, b and c sets which side it faces.
  const P3 u = b - a, v = c - a;
  const i64 k = 1 << 10;
  // Each edge is divided by 1024 first, so that the products of Num-sized coordinates stay within
  // i64.
  const P3 su = {u.x / k, u.y / k, u.z / k}, sv = {v.x / k, v.y / k, v.z / k};
  const i64 nx = su.y * sv.z - su.z * sv.y, ny = su.z * sv.x - su.x * sv.z,
            nz = su.x * sv.y - su.y * sv.x;
  // Short edges can round to zero after the division; then the unscaled cross product is used
  // instead.
  if (nx == 0 && ny == 0 && nz == 0) {
    return unitOf(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
  }
  return unitOf(nx, ny, nz);
}

// Scales a face axis of -1, 0 or 1 per component by the piece's half sizes.
P3 scaledOffset(const i8* axis, i64 hx, i64 hy, i64 hz) {
  return {axis[0] * hx, axis[1] * hy, axis[2] * hz};
}

void boxFaces(Sink& out, const Piece& q, const u8* rgb) {
  for (int f = 0; f < 6; ++f) {
    if ((q.faces & (1 << f)) == 0) continue;
    const FaceAxes& a = kFaces[f];
    const P3 n = scaledOffset(a.n, q.hx, q.hy, q.hz), u = scaledOffset(a.u, q.hx, q.hy, q.hz),
             v = scaledOffset(a.v, q.hx, q.hy, q.hz);
    // The four corners of a face lie at n ± u ± v in the order shown, with u × v = n, and each
    // face gets its own four vertices with a flat axis normal.
    const P3 corners[4] = {n - u - v, n + u - v, n + u + v, n - u + v};
    out.quad(kMain, q.centre, corners, {a.n[0] * kOne, a.n[1] * kOne, a.n[2] * kOne}, rgb);
  }
}

// The bands of windows of a box piece; lit panes in the window mesh, dark glass in the main.
void windows(Sink& out, const Looks& l, const Entity& e, const Part& p, const Piece& q,
             const u8* rgb) {
  // f is the storey height in u. Row 0, the ground floor, is skipped unless storeys are short
  // (under 64 u) and the part is shorter than one storey in half height.
  const i64 f = l.storey;
  i64 first = 1;
  if (f < 64 && p.halfY < f) first = 0;
  // The rows that fit within the part's height, less a top margin of f/6 for short storeys or 32 u
  // otherwise. For f 200 and halfY 500, end = (1000 - 32) / 200 = 4, so rows 1 to 3 are drawn.
  i64 end = (2 * i64{p.halfY} - (f < 64 ? f / 6 : 32)) / f;
  end = std::clamp<i64>(end, 0, 64);
  // A small part at least 0.8 of a storey tall still gets its one row when storeys are short.
  if (first == 0 && 10 * i64{p.halfY} >= 4 * f && end < 1) end = 1;
  if (end <= first) return;
  // Bay width, pane standoff and the nearer standoff all scale with the storey height up to 64 u,
  // so very tall storeys do not make wider bays.
  const i64 small = f < 64 ? f : 64;
  const i64 bay = (small * 471872) >> 12;
  const i64 standoff = (small * 0x2900) >> 12;
  const i64 nearer = (standoff * 2458) >> 12;
  u8 glass[3];
  // The glass is about 0.4 of the wall colour (200 becomes 200 * 26216 >> 16 = 80), with blue
  // raised by 6 and capped at 255.
  for (int c = 0; c < 3; ++c) glass[c] = static_cast<u8>((rgb[c] * 26216) >> 16);
  glass[2] = static_cast<u8>(glass[2] + 6 > 255 ? 255 : glass[2] + 6);
  const i64 bottom = (i64{p.y} - p.halfY) * 64;
  // The piece's offset from its chunk centre seeds the pane hashes, so a pane's lit state stays
  // the same from one mesh to the next.
  const u32 ox = static_cast<u32>((q.centre.x - out.origin.x) >> 2);
  const u32 oz = static_cast<u32>((q.centre.z - out.origin.z) >> 2);
  // Face indices of +x, -x, +z and -z, the four side faces.
  static constexpr int kSides[4] = {0, 1, 4, 5};
  for (const int face : kSides) {
    if ((q.faces & (1 << face)) == 0) continue;
    const FaceAxes& a = kFaces[face];
    // w is the face width in Num, taken along whichever horizontal axis the face's u runs.
    const i64 w = 2 * (a.u[0] != 0 ? q.hx : q.hz);
    // The number of bays along the face, clamped to 1..48; a zero bay width falls back to one bay.
    const i64 bays = std::clamp<i64>(bay > 0 ? w / bay : 1, 1, 48);
    const i64 halfN = a.n[0] != 0 ? q.hx : q.hz;
    const Vec3 normal = {a.n[0] * kOne, 0, a.n[2] * kOne};
    // Fills c with a pane quad lying out_ beyond the wall plane, spanning u0..u1 along the face
    // and y0..y1 above the part's bottom. The quad is expressed relative to the piece centre, in
    // the same order as the box faces.
    const auto corners = [&](i64 u0, i64 u1, i64 y0, i64 y1, i64 out_, P3* c) {
      const i64 along = halfN + out_;
      const P3 n = {a.n[0] * along, 0, a.n[2] * along};
      const P3 uA = {a.u[0] * u0, 0, a.u[2] * u0}, uB = {a.u[0] * u1, 0, a.u[2] * u1};
      const i64 yb = bottom + y0 - q.centre.y, yt = bottom + y1 - q.centre.y;
      c[0] = n + uA + P3{0, yb, 0};
      c[1] = n + uB + P3{0, yb, 0};
      c[2] = n + uB + P3{0, yt, 0};
      c[3] = n + uA + P3{0, yt, 0};
    };
    for (i64 row = first; row < end; ++row) {
      // A pane spans from about 0.3 f ((f * 157287) >> 19) to 0.75 f within its storey, scaled by
      // 64 into Num.
      const i64 y0 = (row * f + ((f * 157287) >> 19)) * 64, y1 = (row * f + ((3 * f) >> 2)) * 64;
      for (i64 b = 0; b < bays; ++b) {
        const i64 s0 = -w / 2 + b * w / bays, s1 = -w / 2 + (b + 1) * w / bays;
        // The pane covers the middle three fifths of its bay, leaving wall between the panes.
        const i64 u0 = s0 + (s1 - s0) / 5, u1 = s0 + (s1 - s0) * 4 / 5;
        const u32 key = static_cast<u32>(131 * row + 17 * b);
        // The hash mixes the entity id, the piece offset, the face, the part position, the row and
        // the bay, so that neighbouring panes light independently.
        const u32 h1 = mix(e.id ^ 0x3a1u, ox + static_cast<u32>(face) * 977u +
                                              7u * static_cast<u32>(static_cast<i32>(p.x)));
        const u32 h = step(
            mixNZ(h1, (oz + 5u * static_cast<u32>(static_cast<i32>(p.z)) + key) * 0x9e3779b1u));
        P3 c[4];
        // h >> 20 lies in 0..4095, so a pane is lit with chance litChance/4096, and litChance 4096
        // lights every pane.
        if (static_cast<i64>(h >> 20) < l.litChance) {
          // Each lit pane gets its own brightness between 150 and 255.
          const u32 shade = 150 + (step(h) >> 8) % 106;
          u8 lit[3];
          for (int k = 0; k < 3; ++k)
            lit[k] = static_cast<u8>((l.windowColour[k] * shade * 0x8081u) >> 23);
          corners(u0, u1, y0, y1, standoff, c);
          out.quad(kWindow, q.centre, c, normal, lit);
          // With dim, a glass quad also goes into the main mesh just behind the lit pane. That
          // glass remains where the window mesh is not drawn.
          if (l.dim) {
            corners(u0, u1, y0, y1, nearer, c);
            out.quad(kMain, q.centre, c, normal, glass);
          }
        } else {
          corners(u0, u1, y0, y1, standoff, c);
          out.quad(kMain, q.centre, c, normal, glass);
        }
      }
    }
  }
}

constexpr Angle kEighth = 8192;

// A smooth ellipsoid of 5 rings by 9 columns (45 vertices), with each normal the unscaled unit
// direction; columns 0 and 8 are separate vertices at the seam.
void sphere(Sink& out, const Piece& q, const u8* rgb) {
  const u32 base = out.next(kMain);
  for (int i = 0; i < 5; ++i) {
    const i64 sl = vk::sin(i * kEighth), cl = vk::cos(i * kEighth);
    for (int j = 0; j < 9; ++j) {
      const i64 so = vk::sin(j * kEighth), co = vk::cos(j * kEighth);
      const i64 dx = (so * sl) >> 12, dz = (co * sl) >> 12;
      out.vertex(kMain, q.centre, {(dx * q.hx) >> 12, (cl * q.hy) >> 12, (dz * q.hz) >> 12},
                 {static_cast<Num>(dx), static_cast<Num>(cl), static_cast<Num>(dz)}, rgb);
    }
  }
  for (int i = 0; i < 4; ++i) {
    for (u32 j = 0; j < 8; ++j) {
      const u32 up = base + 9 * i + j, low = base + 9 * (i + 1) + j;
      // Row 0 has sin(0) = 0, so all its vertices coincide at the top. That is why the first band
      // draws only the triangle with one vertex there, and the last band draws only the mirrored
      // one against row 4.
      if (i != 3) out.triangle(kMain, up, low, low + 1);
      if (i != 0) out.triangle(kMain, up, low + 1, up + 1);
    }
  }
}

// Eight side quads, each with its own four vertices and normals that follow the rim, plus a top
// cap fanned around a centre vertex. The bottom has no cap.
void cylinder(Sink& out, const Piece& q, const u8* rgb) {
  const auto rim = [&](int a, i64 y) -> P3 {
    return {(vk::sin(a * kEighth) * q.hx) >> 12, y, (vk::cos(a * kEighth) * q.hz) >> 12};
  };
  const auto normal = [&](int a) -> Vec3 {
    return {vk::sin(a * kEighth), 0, vk::cos(a * kEighth)};
  };
  for (int a = 0; a < 8; ++a) {
    const u32 base = out.next(kMain);
    out.vertex(kMain, q.centre, rim(a, -q.hy), normal(a), rgb);
    out.vertex(kMain, q.centre, rim(a + 1, -q.hy), normal(a + 1), rgb);
    out.vertex(kMain, q.centre, rim(a + 1, q.hy), normal(a + 1), rgb);
    out.vertex(kMain, q.centre, rim(a, q.hy), normal(a), rgb);
    out.triangle(kMain, base, base + 1, base + 2);
    out.triangle(kMain, base, base + 2, base + 3);
  }
  // The cap's centre vertex is shared by all eight fan triangles, and each triangle adds its two
  // rim vertices with an upward normal.
  const u32 centre = out.next(kMain);
  out.vertex(kMain, q.centre, {0, q.hy, 0}, {0, kOne, 0}, rgb);
  for (int a = 0; a < 8; ++a) {
    const u32 at = out.next(kMain);
    out.vertex(kMain, q.centre, rim(a, q.hy), {0, kOne, 0}, rgb);
    out.vertex(kMain, q.centre, rim(a + 1, q.hy), {0, kOne, 0}, rgb);
    out.triangle(kMain, centre, at, at + 1);
  }
}

// Eight triangles from the bottom rim to an apex at +hy, with no base.
void cone(Sink& out, const Piece& q, const u8* rgb) {
  // The full height in Num, held to at least 205 so that the slope's divisor is never near zero
  // for flat cones.
  const i64 tall = q.hy < 2 * 64 ? 205 : 2 * q.hy;
  const Num s = static_cast<Num>(
      clamp64(divNum64(static_cast<Num>(q.hx), static_cast<Num>(tall)), -kNumMax, kNumMax));
  // A normal that tilts up by hx over the height: (sin, slope, cos), normalized.
  const auto normal = [&](Angle a) { return normalize({vk::sin(a), s, vk::cos(a)}); };
  for (int a = 0; a < 8; ++a) {
    const u32 base = out.next(kMain);
    const P3 r0 = {(vk::sin(a * kEighth) * q.hx) >> 12, -q.hy, (vk::cos(a * kEighth) * q.hz) >> 12};
    const P3 r1 = {(vk::sin((a + 1) * kEighth) * q.hx) >> 12, -q.hy,
                   (vk::cos((a + 1) * kEighth) * q.hz) >> 12};
    out.vertex(kMain, q.centre, r0, normal(a * kEighth), rgb);
    out.vertex(kMain, q.centre, r1, normal((a + 1) * kEighth), rgb);
    // The shared apex gets the normal at the middle angle between the triangle's two rim vertices.
    out.vertex(kMain, q.centre, {0, q.hy, 0}, normal(a * kEighth + kEighth / 2), rgb);
    out.triangle(kMain, base, base + 1, base + 2);
  }
}

// A prism with its ridge along z at the top centre: two roof slopes, two triangular ends, and a
// bottom only when the piece's -y face bit is set.
void gable(Sink& out, const Piece& q, const u8* rgb) {
  const i64 x = q.hx, y = q.hy, z = q.hz;
  const P3 right[4] = {{x, -y, z}, {x, -y, -z}, {0, y, -z}, {0, y, z}};
  const P3 left[4] = {{-x, -y, -z}, {-x, -y, z}, {0, y, z}, {0, y, -z}};
  const P3 front[3] = {{-x, -y, z}, {x, -y, z}, {0, y, z}};
  const P3 back[3] = {{x, -y, -z}, {-x, -y, -z}, {0, y, -z}};
  const u32 a = out.next(kMain);
  // The right slope runs from (x, -y) up to (0, y), so (2y, x, 0) is perpendicular to it and
  // points outward; the left slope is its mirror.
  const Vec3 nr = unitOf(2 * y, x, 0), nl = unitOf(-2 * y, x, 0);
  for (int k = 0; k < 4; ++k) out.vertex(kMain, q.centre, right[k], nr, rgb);
  out.triangle(kMain, a, a + 1, a + 2);
  out.triangle(kMain, a, a + 2, a + 3);
  const u32 b = out.next(kMain);
  for (int k = 0; k < 4; ++k) out.vertex(kMain, q.centre, left[k], nl, rgb);
  out.triangle(kMain, b, b + 1, b + 2);
  out.triangle(kMain, b, b + 2, b + 3);
  const u32 c = out.next(kMain);
  for (int k = 0; k < 3; ++k) out.vertex(kMain, q.centre, front[k], {0, 0, kOne}, rgb);
  out.triangle(kMain, c, c + 1, c + 2);
  const u32 d = out.next(kMain);
  for (int k = 0; k < 3; ++k) out.vertex(kMain, q.centre, back[k], {0, 0, -kOne}, rgb);
  out.triangle(kMain, d, d + 1, d + 2);
  if ((q.faces & kMinusY) != 0) {
    const P3 bottom[4] = {{-x, -y, -z}, {x, -y, -z}, {x, -y, z}, {-x, -y, z}};
    out.quad(kMain, q.centre, bottom, {0, -kOne, 0}, rgb);
  }
}

// Three stacked hexagonal tiers, each a frustum with a cone cap to its apex, each narrower and
// higher than the last. The sides blend from the base colour to the middle colour, and the caps
// use the tip colour.
void tiers(Sink& out, const Piece& q, const u8* rgb, const u8* tip) {
  static constexpr i64 kBases[3] = {0, 1106, 2048};
  static constexpr i64 kRadii[3] = {4096, 3113, 2130};
  u8 middle[3];
  for (int c = 0; c < 3; ++c) middle[c] = static_cast<u8>((rgb[c] + tip[c]) / 2);
  constexpr Angle kSixth = 10923;
  for (int t = 0; t < 3; ++t) {
    // Tier bases sit at 0, 1106 and 2048 4096ths of the full height above the bottom. Each frustum
    // is 2212/4096 of hy tall, and its cap apex is hy above its base.
    const i64 yb = -q.hy + ((kBases[t] * 2 * q.hy) >> 12);
    const i64 yt = yb + ((2212 * q.hy) >> 12);
    const i64 apex = yb + q.hy;
    const i64 rx = (kRadii[t] * q.hx) >> 12, rz = (kRadii[t] * q.hz) >> 12;
    const auto ring = [&](int a, i64 scale, i64 y) -> P3 {
      // Angle 6 is written as 0 so that the last segment closes exactly on the first corner.
      const Angle angle = a == 6 ? 0 : a * kSixth;
      return {(((vk::sin(angle) * rx) >> 12) * scale) >> 12, y,
              (((vk::cos(angle) * rz) >> 12) * scale) >> 12};
    };
    for (int a = 0; a < 6; ++a) {
      const P3 b0 = ring(a, 4096, yb), b1 = ring(a + 1, 4096, yb);
      const P3 t0 = ring(a, 1884, yt), t1 = ring(a + 1, 1884, yt);
      const Vec3 nb = faceNormal(b0, b1, t1);
      u32 base = out.next(kMain);
      out.vertex(kMain, q.centre, b0, nb, rgb);
      out.vertex(kMain, q.centre, b1, nb, rgb);
      // Upper corners take the middle colour, which is halfway between the base and tip colours.
      out.vertex(kMain, q.centre, t1, nb, middle);
      out.vertex(kMain, q.centre, t0, nb, middle);
      out.triangle(kMain, base, base + 1, base + 2);
      out.triangle(kMain, base, base + 2, base + 3);
      const P3 top = {0, apex, 0};
      const Vec3 nc = faceNormal(t0, t1, top);
      base = out.next(kMain);
      out.vertex(kMain, q.centre, t0, nc, tip);
      out.vertex(kMain, q.centre, t1, nc, tip);
      out.vertex(kMain, q.centre, top, nc, tip);
      out.triangle(kMain, base, base + 1, base + 2);
    }
  }
}

// Sets the Sink's turn for this part, then emits the mesh for its shape; shapes without a case,
// such as models, add nothing.
void emit(Sink& out, const Looks& l, const Entity& e, const GenState& s, const Part& p,
          const Piece& q, const u8* rgb) {
  // Boxes and gables turn with their turned byte; the round shapes look the same either way.
  out.turned = p.turned != 0 && (p.shape == kBox || p.shape == kGable);
  // The part's turned byte times 256 gives the Angle.
  out.sin = vk::sin(p.turned * 256);
  out.cos = vk::cos(p.turned * 256);
  switch (p.shape) {
    case kBox:
      boxFaces(out, q, rgb);
      if (p.kind == kThing && l.storey > 0 && s.paletteOverride == nullptr) {
        windows(out, l, e, p, q, rgb);
      }
      break;
    case kSphere:
      sphere(out, q, rgb);
      break;
    case kCylinder:
      cylinder(out, q, rgb);
      break;
    case kCone:
      cone(out, q, rgb);
      break;
    case kGable:
      gable(out, q, rgb);
      break;
    case kTiersShape:
      tiers(out, q, rgb, l.tipGiven ? l.tip : rgb);
      break;
    default:
      break;
  }
}

// Walks every meshed piece tier by tier, in store order within a tier.
template <typename Each, typename AfterTier>
void walk(const GenState& s, const Grid& g, Each each, AfterTier afterTier) {
  // All parts of tier 0 (the largest) come first, then tier 1, and so on. afterTier after tier t
  // therefore marks the triangle count of a prefix holding only parts of tier t or lower.
  for (int tier = 0; tier < kTiers; ++tier) {
    for (int i = 0; i < s.count; ++i) {
      const Part& p = s.parts[i];
      if (p.shape == kModel || tierOf(p) != tier) continue;
      const Cutting c = cuttingOf(p);
      // coloured is false only for a part's first piece, so the colour is worked out once per
      // part.
      bool coloured = false;
      for (int iz = 0; iz < c.gz; ++iz) {
        for (int ix = 0; ix < c.gx; ++ix) {
          const Piece q = pieceOf(s, p, c, ix, iz);
          each(p, q, g.chunkOf(q.centreXu, q.centreZu), coloured);
          coloured = true;
        }
      }
    }
    // The last tier needs no mark, since drawing everything covers it.
    if (tier < 4) afterTier(tier);
  }
}

// Returns old when it exists and is large enough. Otherwise it takes a fresh block of twice the
// room, or of need if that is larger, from the arena; the old contents are not carried over. On
// failure it returns nullptr and leaves roomOf unchanged.
template <typename T>
T* grow(Arena& arena, T* old, u32& roomOf, u64 need) {
  if (need <= roomOf && old != nullptr) return old;
  u64 size = 2 * static_cast<u64>(roomOf);
  if (size < need) size = need;
  T* fresh = static_cast<T*>(arena.take(sizeof(T) * size, 2));
  if (fresh == nullptr) return nullptr;
  roomOf = static_cast<u32>(size);
  return fresh;
}

}  // namespace

// The tier comes from the largest half size in u: over 255 is tier 0, down to tier 4 for under 32.
int tierOf(const Part& p) {
  i32 m = p.halfX > p.halfY ? p.halfX : p.halfY;
  if (p.halfZ > m) m = p.halfZ;
  if (m > 255) return 0;
  if (m > 127) return 1;
  if (m > 63) return 2;
  if (m < 32) return 4;
  return 3;
}

// Rebuilds every chunk mesh of s. It counts in one walk, then lays out the ranges and grows the
// buffers, then writes in a second identical walk. chunkCount is set only at the very end, so any
// early return leaves nothing to draw.
void mesh(Space& space, Entity& e, GenState& s) {
  s.chunkCount = 0;
  s.modelParts = 0;
  // Nothing to mesh, or nowhere to allocate: the counts above stay at zero.
  if (s.count == 0 || s.parts == nullptr || space.arena == nullptr) return;
  Arena& arena = *space.arena;
  Grid g;
  g.minX = s.bounds[0];
  g.minZ = s.bounds[2];
  // The grid has one chunk per kChunkSide of bounds span plus one, at most 16 per side. A span of
  // 2.5 sides gives 2 + 1 = 3 columns.
  g.nx =
      static_cast<i32>(std::clamp<i64>((i64{s.bounds[3]} - s.bounds[0]) / kChunkSide, 0, 15)) + 1;
  g.nz =
      static_cast<i32>(std::clamp<i64>((i64{s.bounds[5]} - s.bounds[2]) / kChunkSide, 0, 15)) + 1;
  const int chunks = g.nx * g.nz;
  // Chunks are reallocated only when there are too few; the array is reused otherwise.
  if (s.chunks == nullptr || s.chunkRoom < chunks) {
    auto* fresh = static_cast<Chunk*>(arena.take(sizeof(Chunk) * static_cast<u64>(chunks), 4));
    if (fresh == nullptr) return;
    s.chunks = fresh;
    s.chunkRoom = static_cast<u16>(chunks);
  }
  // Every chunk is reset, including ones that get no parts, and its centre is placed in the middle
  // of its square.
  for (int i = 0; i < chunks; ++i) {
    Chunk& c = s.chunks[i];
    c = Chunk{};
    c.centreX = g.minX + (i % g.nx) * kChunkSide + kChunkSide / 2;
    c.centreZ = g.minZ + (i / g.nx) * kChunkSide + kChunkSide / 2;
    // Sentinels, so that the first part to land in the chunk sets both bounds.
    c.minY = 0x7FFFFFFF;
    c.maxY = -0x7FFFFFFF;
  }
  // Heights first, for each chunk's centre.
  for (int i = 0; i < s.count; ++i) {
    const Part& p = s.parts[i];
    if (p.shape == kModel) continue;
    const Cutting c = cuttingOf(p);
    for (int iz = 0; iz < c.gz; ++iz) {
      for (int ix = 0; ix < c.gx; ++ix) {
        const Piece q = pieceOf(s, p, c, ix, iz);
        Chunk& k = s.chunks[g.chunkOf(q.centreXu, q.centreZu)];
        if (p.y - p.halfY < k.minY) k.minY = p.y - p.halfY;
        if (p.y + p.halfY > k.maxY) k.maxY = p.y + p.halfY;
      }
    }
  }
  // centreY sits midway between the chunk's lowest and highest part extents, and empty chunks use
  // 0. It must be known before either pass, because vertices are stored relative to the chunk's
  // centre.
  for (int i = 0; i < chunks; ++i) {
    Chunk& c = s.chunks[i];
    c.centreY = c.minY <= c.maxY ? static_cast<i32>((i64{c.minY} + c.maxY) / 2) : 0;
  }

  const Looks looks = looksOf(e.props, s);
  Sink out(s);
  u8 rgb[3] = {};
  const auto each = [&](const Part& p, const Piece& q, int chunk, bool coloured) {
    // The colour is worked out even for pieces that go on to be skipped, so that later pieces of
    // the same part in other chunks still use it.
    if (!coloured) partColour(looks, s, p, rgb);
    // A tooLarge chunk has no room in the buffers, so nothing is written for it.
    if (out.writing && s.chunks[chunk].tooLarge != 0) return;
    out.chunk = chunk;
    const Chunk& c = s.chunks[chunk];
    // The chunk's centre in Num, subtracted from every vertex; drawParts places the instance at
    // the same point.
    out.origin = {i64{c.centreX} * 64, i64{c.centreY} * 64, i64{c.centreZ} * 64};
    emit(out, looks, e, s, p, q, rgb);
  };
  // The counting pass; no tier marks are needed yet.
  walk(s, g, each, [](int) {});

  u64 vertices = 0, triangles = 0;
  for (int i = 0; i < chunks; ++i) {
    Chunk& c = s.chunks[i];
    // Any mesh over the limit empties both meshes of its chunk, and its ranges then have zero
    // length.
    if (out.vertices[i][kMain] > kMostMeshVertices ||
        out.vertices[i][kWindow] > kMostMeshVertices ||
        out.triangles[i][kMain] > kMostMeshVertices ||
        out.triangles[i][kWindow] > kMostMeshVertices) {
      c.tooLarge = 1;
      out.vertices[i][kMain] = out.vertices[i][kWindow] = 0;
      out.triangles[i][kMain] = out.triangles[i][kWindow] = 0;
    }
    // Ranges are packed chunk by chunk, the main mesh then the window mesh. main and window hold
    // the first vertex, the first triangle, the vertex count and the triangle count.
    c.main[0] = static_cast<u32>(vertices);
    c.main[1] = static_cast<u32>(triangles);
    c.main[2] = out.vertices[i][kMain];
    c.main[3] = out.triangles[i][kMain];
    vertices += c.main[2];
    triangles += c.main[3];
    c.window[0] = static_cast<u32>(vertices);
    c.window[1] = static_cast<u32>(triangles);
    c.window[2] = out.vertices[i][kWindow];
    c.window[3] = out.triangles[i][kWindow];
    vertices += c.window[2];
    triangles += c.window[3];
  }
  // If either buffer cannot be had, meshing stops with chunkCount still 0.
  Vertex* v = grow(arena, s.vertices, s.vertexRoom, vertices);
  if (v == nullptr) return;
  s.vertices = v;
  Tri* t = grow(arena, s.triangles, s.triangleRoom, triangles);
  if (t == nullptr) return;
  s.triangles = t;

  // The counters restart so the writing pass reproduces the same indices from zero within each
  // mesh.
  for (int i = 0; i < chunks; ++i) {
    for (int m = 0; m < 2; ++m) out.vertices[i][m] = out.triangles[i][m] = 0;
  }
  out.writing = true;
  // The writing pass. After each tier, each chunk's running triangle counts become its prefix
  // lengths for that tier.
  walk(s, g, each, [&](int tier) {
    for (int i = 0; i < chunks; ++i) {
      s.chunks[i].mainTiers[tier] = out.triangles[i][kMain];
      s.chunks[i].windowTiers[tier] = out.triangles[i][kWindow];
    }
  });
  // Model parts are not meshed; they are counted here for drawParts to place as model instances.
  for (int i = 0; i < s.count; ++i) s.modelParts += s.parts[i].shape == kModel ? 1 : 0;
  s.chunkCount = static_cast<u16>(chunks);
}

// ---- Drawing ---------------------------------------------------------------------------------

namespace {

// A key from the vertex buffer's address, finishes, the triangle count and salt, hashed with
// FNV-1a over 20 little-endian bytes. It never returns 0, since 0 becomes 1.
u32 meshKey(const Vertex* first, u32 finishes, u32 triangles, u32 salt) {
  u8 bytes[20];
  const u64 address = reinterpret_cast<std::uintptr_t>(first);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<u8>(address >> (8 * i));
  const u32 words[3] = {finishes, triangles, salt};
  for (int w = 0; w < 3; ++w) {
    for (int i = 0; i < 4; ++i) bytes[8 + 4 * w + i] = static_cast<u8>(words[w] >> (8 * i));
  }
  const u32 key = fnv1a(bytes, sizeof bytes);
  return key == 0 ? 1 : key;
}

// The brightness of lit windows, in Num. It is full for entities other than generate ones, and
// otherwise falls with daylight by an amount scaled by the dim property.
Num windowBrightness(const Space& space, const Entity& e) {
  if (e.kind != "generate"_h) return kOne;
  // Daylight from 819 to 2457 maps to t in 0..4096.
  const i64 t = std::clamp<i64>((i64{space.drawnDaylight} - 819) * 4096 / 1638, 0, 4096);
  const i64 d = std::clamp<i64>(e.props.num("dim"_h, 0), 0, 4096);
  // (3 - 2t)·t² times d, in Num: a smoothstep of t scaled by dim. With d and t both 4096, c >> 12
  // is 4096, so the brightness is 0 and the window mesh is skipped.
  const i64 c = (0x3000 - 2 * t) * ((((d * t) >> 12) * t) >> 12);
  // Any dimming under 83 leaves windows at full brightness.
  if (c <= 0x52fff) return kOne;
  const i64 b = 4096 - (c >> 12);
  return static_cast<Num>(b < 0 ? 0 : b);
}

// A sort entry with ties broken by index, so that equal distances still sort in a fixed order.
struct Near {
  i64 distance;
  i32 index;
  bool operator<(const Near& o) const {
    return distance != o.distance ? distance < o.distance : index < o.index;
  }
};

}  // namespace

// Adds an instance per visible chunk mesh, nearest first, cut to a tier prefix by distance and
// limited by the mode 0 budget. It then adds the nearest model parts within the instances left.
void drawParts(Space& space, Entity& e, GenState& s, Frame& frame, Arena& frameArena, int mode,
               u32 salt) {
  rebind(space, e, s, false);
  parts::Look look;
  parts::look(space, e, 0, 15, look);
  const u8 flags =
      static_cast<u8>((look.additive != 0 ? kAdditive : 0) | (look.unlit != 0 ? kUnlit : 0));
  const i16 bias = static_cast<i16>(std::clamp(e.props.integer("bias"_h, 0), -32768, 32767));
  const Num bright = windowBrightness(space, e);
  // The eye in the entity's own frame; >> 6 turns Num into u to match the chunk centres.
  const Vec3 eye = apply(inverse(space.drawPlacement), space.eye.point);
  const i64 ex = eye.x >> 6, ey = eye.y >> 6, ez = eye.z >> 6;

  // Chunks near enough, nearest first.
  Near kept[kMostChunks];
  int keptCount = 0;
  // Chunks are kept out to the far plane plus 2048 u.
  const i64 reach = (frame.far >> 6) + 2048;
  for (int i = 0; i < s.chunkCount && s.chunks != nullptr; ++i) {
    const Chunk& c = s.chunks[i];
    if (c.main[3] == 0 && c.window[3] == 0) continue;
    // Distances are taken in units of 64 u so that the squares stay within range. d is compared
    // back in u by multiplying by 64.
    const i64 dx = (ex - c.centreX) / 64, dy = (ey - c.centreY) / 64, dz = (ez - c.centreZ) / 64;
    i64 d = static_cast<i64>(isqrt64(static_cast<u64>(dx * dx + dy * dy + dz * dz)));
    if (d > 0x3FFFFFFF) d = 0x3FFFFFFF;
    if (d * 64 > reach) continue;
    kept[keptCount++] = {d, i};
  }
  // Nearest first, so that the mode 0 budget and the frame's instance room go to near chunks.
  std::sort(kept, kept + keptCount);

  u32 added = 0;
  bool full = false;
  for (int k = 0; k < keptCount && !full; ++k) {
    const Chunk& c = s.chunks[kept[k].index];
    const i64 d = kept[k].distance;
    int tier = 4;  // all
    // Chunks under 1013 units draw every tier. Beyond that, e2 = d·64 - 768 in u picks a prefix.
    // For d = 1500, e2 = 95232 ≤ 128000, which gives tier 3 and drops only the smallest parts.
    if (d >= 1013) {
      const i64 e2 = (d > 13 ? d : 13) * 64 - 768;
      tier = e2 <= 128000 ? 3 : e2 <= 256000 ? 2 : e2 <= 512000 ? 1 : 0;
    }
    for (int m = 0; m < 2 && !full; ++m) {
      const u32* r = m == kMain ? c.main : c.window;
      if (r[3] == 0) continue;
      // The budget is checked before each mesh, so the last mesh added may carry it past
      // kLowTriangles.
      if (mode == 0 && added > static_cast<u32>(kLowTriangles)) {
        full = true;
        break;
      }
      // Windows are dropped when their brightness is under 83, or in mode 0 once half the budget
      // is used.
      if (m == kWindow &&
          (bright < 83 || (mode == 0 && added >= static_cast<u32>(kLowWindowTriangles)))) {
        continue;
      }
      const u32 prefix = tier == 4 ? r[3] : (m == kMain ? c.mainTiers : c.windowTiers)[tier];
      // A draw count of 0 would draw everything: a far chunk of small parts alone shows none.
      if (prefix == 0) continue;
      Instance* in = addInstance(frame);
      if (in == nullptr) {
        full = true;
        break;
      }
      in->vertices = s.vertices + r[0];
      in->triangles = s.triangles + r[1];
      // These fit in u16, because mesh empties any chunk over kMostMeshVertices.
      in->vertexCount = static_cast<u16>(r[2]);
      in->triangleCount = static_cast<u16>(r[3]);
      // drawCount is set only for a real prefix, and full meshes leave it unset.
      if (prefix < r[3]) in->drawCount = static_cast<u16>(prefix);
      in->placement.t = {c.centreX * 64, c.centreY * 64, c.centreZ * 64};
      in->bias = bias;
      in->key = meshKey(in->vertices, s.finishes, r[3], salt);
      // The full triangle count is added to the budget, even when only a prefix is drawn.
      added += r[3];
      if (m == kMain) {
        in->flags = flags;
        // Surface details are applied only outside mode 0; the material always is.
        if (mode != 0) parts::surface(space, look, *in);
        parts::material(look, *in);
      } else {
        in->flags = kUnlit;
        u8 glow[3] = {255, 200, 120};
        e.props.rgb("windowColour"_h, glow);
        for (int ch = 0; ch < 3; ++ch) in->emissive[ch] = glow[ch];
        in->emission = 40;
        // Dimmed windows fade both their opacity, which never drops below 1, and their emission in
        // step with brightness.
        if (bright < kOne) {
          const i64 o = (i64{bright} * 255) >> 12;
          in->opacity = static_cast<u8>(o < 1 ? 1 : o);
          in->emission = static_cast<u8>((i64{bright} * 40) >> 12);
        }
      }
    }
  }

  // Things drawn as the library model, the nearest first.
  if (s.modelReady == 0 || s.modelParts == 0 || s.pose == nullptr) return;
  // Version 3 models are drawn as one instance per model part; others as a single instance.
  const int inModel = s.model.version() == 3 ? s.model.partCount() : 1;
  if (inModel <= 0) return;
  // Model parts may use at most half the instance room left, shared out by instances per model,
  // and no more than kMostModelParts.
  i64 limit = (kMaxInstances - frame.instanceCount) / 2 / inModel;
  if (limit > kMostModelParts) limit = kMostModelParts;
  if (limit <= 0) return;
  Near* near = static_cast<Near*>(frameArena.take(sizeof(Near) * s.modelParts, 8));
  if (near == nullptr) return;
  int n = 0;
  for (int i = 0; i < s.count && n < s.modelParts; ++i) {
    const Part& p = s.parts[i];
    if (p.shape != kModel) continue;
    const i64 dx = (ex - p.x) / 64, dz = (ez - p.z) / 64;
    // Model distances use x and z only, squared, in units of 64 u.
    near[n++] = {dx * dx + dz * dz, i};
  }
  const int chosen = static_cast<int>(limit < n ? limit : n);
  // Only the nearest chosen entries are sorted; the rest stay in any order.
  std::partial_sort(near, near + chosen, near + n);
  // he is half the second "each" value, in u, and defaults to 32 when that value is not given. A
  // part's halfY over he sets the scale, so a halfY of 64 against he 32 doubles the model.
  i64 he = (e.props.at("each"_h, 1, 4096) >> 6) / 2;
  if (e.props.count("each"_h) < 2) he = 32;
  if (he < 1) he = 1;
  const bool boned = s.model.boneCount() > 0;
  for (int k = 0; k < chosen; ++k) {
    const Part& p = s.parts[near[k].index];
    // The model stands on the part's bottom, at (x, y - halfY, z), turned about y by its turned
    // byte.
    Mat34 m = compose(yaw(p.turned * 256), {p.x * 64, (p.y - p.halfY) * 64, p.z * 64});
    const i64 scale = i64{p.halfY} * 4096 / he;
    for (Num& v : m.m) v = static_cast<Num>(clamp64((i64{v} * scale) >> 12, -kNumMax, kNumMax));
    for (int part = 0; part < inModel; ++part) {
      Instance* in = addInstance(frame);
      if (in == nullptr) continue;  // counted
      parts::modelPart(s.model, part, *in, frameArena, mode != 0);
      in->placement = m;
      in->bias = bias;
      if (boned) {
        in->bones = s.pose->bones;
        // Every instance of a boned model shares the pose's bones, capped at kMaxBones.
        in->boneCount = static_cast<u8>(s.pose->count < kMaxBones ? s.pose->count : kMaxBones);
      }
    }
  }
}

// Drawing has one path; draw forwards all its arguments to drawParts.
void draw(Space& space, Entity& e, GenState& s, Frame& frame, Arena& frameArena, int mode,
          u32 salt) {
  drawParts(space, e, s, frame, frameArena, mode, salt);
}

}  // namespace vk::gen
