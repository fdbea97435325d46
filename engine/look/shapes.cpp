// Drawing shapes: the solid's look, its detail by view mode, the key of its mesh and, unless
// the renderer keeps that mesh already, the mesh built into the frame's arena in one
// reservation. Quads and glows are built every frame and never asked after.
#include "engine/look/shapes.h"

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/parts.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/core/surfaces.h"
#include "engine/look/helpers.h"
#include "engine/look/shape_builders.h"

namespace vk {

using namespace literals;

namespace {

// What each view mode draws: segments round a sphere, cylinder or cone; tiles along a box
// face or a plane; cells along a rounded box face and points on a rounded cylinder's rim
// (0: no rounding); rim points of a glow.
struct Detail {
  int segments;
  int tiles;
  int cells;
  int edgePoints;
  int glowRim;
};
constexpr Detail kDetail[3] = {
    {8, 4, 0, 0, 4},
    {16, 1, 4, 3, 8},
    {32, 1, 8, 5, 8},
};

constexpr u8 kStartColour[3] = {200, 200, 205};
constexpr u8 kAllLook = parts::kLookUnlit | parts::kLookAdditive | parts::kLookTexture |
                        parts::kLookMaterial | parts::kLookScreen;
constexpr Num kSquareEdges = 2;          // a `round` of this or less keeps the edges square
constexpr Num kShapesMostRadius = 4014;  // of the smallest half size: 0.98

// Room a quad or a glow reserves, and a cartoon glow's.
constexpr int kFlatVertices = 9;
constexpr int kFlatTriangles = 8;
constexpr int kCartoonPoints = 24;
constexpr int kCartoonVertices = 1 + 3 * kCartoonPoints;
constexpr int kCartoonTriangles = 3 * kCartoonPoints;

constexpr u32 kChoices[] = {"box"_h,   "sphere"_h, "cylinder"_h, "cone"_h,
                            "gable"_h, "plane"_h,  "quad"_h,     "glow"_h};

// The solid named by `shape`; a name outside the eight is a box.
u32 solidOf(const Props& p) {
  const u32 name = p.name("shape"_h, "box"_h);
  for (u32 c : kChoices) {
    if (c == name) return name;
  }
  return "box"_h;
}

// Full sizes: 1 x 1 x 1 from fewer than two numbers, a missing depth 1.
Vec3 sizeOf(const Props& p) {
  const Prop* r = p.find("size"_h);
  if (r == nullptr || r->type != kPropNumbers || r->count < 2) return {kOne, kOne, kOne};
  return {r->nums()[0], r->nums()[1], r->count >= 3 ? r->nums()[2] : kOne};
}

struct Room {
  int vertices;
  int triangles;
};

Room roomOf(u32 solid, bool rounded, const Detail& d) {
  const int n = d.segments, t = d.tiles;
  if (rounded && solid == "box"_h) {
    const int k = d.cells + 1;
    return {6 * k * k, 12 * d.cells * d.cells};
  }
  if (rounded) return {(n + 1) * (2 * d.edgePoints + 2), 2 * n * (2 * d.edgePoints + 1)};
  switch (solid) {
    case "sphere"_h:
      return {(n / 2 + 1) * (n + 1), n * n};
    case "cylinder"_h:
    case "cone"_h:
      return {8 * n + 2, 4 * n};
    case "gable"_h:
      return {18, 8};
    case "plane"_h:
      return {(t + 1) * (t + 1), 2 * t * t};
    default:
      return {6 * (t + 1) * (t + 1), 12 * t * t};
  }
}

void putWord(u8*& at, i32 v) {
  const u32 w = static_cast<u32>(v);
  for (int i = 0; i < 4; ++i) *at++ = static_cast<u8>(w >> (8 * i));
}

u32 notZero(u32 key) {
  return key == 0 ? 1 : key;
}

// Everything the mesh depends on, and nothing it does not (its material and texture are the
// instance's), so that a still shape finds its mesh kept from frame to frame.
u32 meshKey(u32 solid, Vec3 size, Num r0, int mode, const u8* colour, const u8* bottom, int tiles) {
  u8 bytes[34];
  u8* at = bytes;
  for (i32 v : {static_cast<i32>(solid), size.x, size.y, size.z, r0, mode}) putWord(at, v);
  for (int c = 0; c < 3; ++c) *at++ = colour[c];
  for (int c = 0; c < 3; ++c) *at++ = bottom[c];
  putWord(at, tiles);
  return notZero(fnv1a(bytes, sizeof bytes));
}

Vec3 times(Vec3 v, Num k) {
  return {mulNum(v.x, k), mulNum(v.y, k), mulNum(v.z, k)};
}

// r cos(a) + u sin(a).
Vec3 around(Vec3 r, Vec3 u, Angle a) {
  return wrapAdd(times(r, cos(a)), times(u, sin(a)));
}

// A cartoon's glow: a flat core at half the extent and a dimmer flat ring out to 0.8 of it.
void cartoonGlow(Dyn& dyn, Vec3 right, Vec3 up, const u8* colour) {
  u8 core[3], ring[3];
  for (int c = 0; c < 3; ++c) {
    core[c] = static_cast<u8>((colour[c] * 0x4cd000u) >> 24);  // 0.3
    ring[c] = static_cast<u8>((colour[c] * 0x23d000u) >> 24);  // 0.14
  }
  // 0.8 as 0xccd00000 / 2^32: the factor exceeds 2^31 by itself, so the product is 64-bit.
  auto eight = [](Num v) { return low32((static_cast<i64>(v) * i64{0xccd00000}) >> 32); };
  const Vec3 hr = {right.x >> 1, right.y >> 1, right.z >> 1};
  const Vec3 hu = {up.x >> 1, up.y >> 1, up.z >> 1};
  const Vec3 er = {eight(right.x), eight(right.y), eight(right.z)};
  const Vec3 eu = {eight(up.x), eight(up.y), eight(up.z)};
  auto angle = [](int k) { return static_cast<Angle>(k * 65536 / kCartoonPoints); };

  const int centre = dyn.point({}, core[0], core[1], core[2]);
  for (int k = 0; k < kCartoonPoints; ++k) {
    dyn.point(around(hr, hu, angle(k)), core[0], core[1], core[2]);
  }
  for (int k = 0; k < kCartoonPoints; ++k) {
    const int next = (k + 1) % kCartoonPoints;
    dyn.tri(static_cast<u16>(centre), static_cast<u16>(centre + 1 + k),
            static_cast<u16>(centre + 1 + next));
  }
  const int base = dyn.vertexCount;
  for (int k = 0; k < kCartoonPoints; ++k) {
    dyn.point(around(hr, hu, angle(k)), ring[0], ring[1], ring[2]);
    dyn.point(around(er, eu, angle(k)), ring[0], ring[1], ring[2]);
  }
  for (int k = 0; k < kCartoonPoints; ++k) {
    const int in0 = base + 2 * k, in1 = base + 2 * ((k + 1) % kCartoonPoints);
    dyn.tri(static_cast<u16>(in0), static_cast<u16>(in0 + 1), static_cast<u16>(in1 + 1));
    dyn.tri(static_cast<u16>(in0), static_cast<u16>(in1 + 1), static_cast<u16>(in1));
  }
}

// Four free corners, the top two in the colour and the lower two in the bottom colour, and
// the key of those four vertices; false, adding nothing, without twelve numbers.
bool quad(Dyn& dyn, const Props& p, const u8* top, const u8* bottom, u32& key) {
  const Prop* r = p.find("corners"_h);
  if (r == nullptr || r->type != kPropNumbers || r->count < 12) return false;
  const Num* v = r->nums();
  const Vec3 c[4] = {
      {v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}, {v[9], v[10], v[11]}};
  const Vec3 a = wrapSub(c[2], c[0]), b = wrapSub(c[3], c[1]);
  const Vec3 normal = normalize({wrapSub(mulNum(a.y, b.z), mulNum(a.z, b.y)),
                                 wrapSub(mulNum(a.z, b.x), mulNum(a.x, b.z)),
                                 wrapSub(mulNum(a.x, b.y), mulNum(a.y, b.x))});
  const int first = dyn.vertexCount;
  for (int i = 0; i < 4; ++i) {
    const u8* colour = i < 2 ? top : bottom;
    dyn.point(c[i], normal, colour[0], colour[1], colour[2]);
  }
  const u16 f = static_cast<u16>(first);
  dyn.tri(f, static_cast<u16>(f + 1), static_cast<u16>(f + 2));
  dyn.tri(f, static_cast<u16>(f + 2), static_cast<u16>(f + 3));
  key = notZero(fnv1a(dyn.vertices + first, 4 * sizeof(Vertex)));
  return true;
}

// How a page goes over each solid when the shape does not say.
u32 defaultWrap(u32 solid) {
  switch (solid) {
    case "box"_h:
      return "faces"_h;
    case "cylinder"_h:
    case "cone"_h:
      return "around"_h;
    case "sphere"_h:
      return "sphere"_h;
    default:
      return "front"_h;
  }
}

}  // namespace

void shapeDraw(Space& scene, Entity& shape, Frame& frame, Arena& arena, int mode) {
  parts::drawShape(scene, shape, frame, arena, mode);
}

namespace parts {

void drawShape(Space& scene, Entity& e, Frame& frame, Arena& arena, int mode, const Vec3* sized) {
  const Props& p = e.props;
  const int m = mode < 0 ? 0 : mode > 2 ? 2 : mode;
  const Detail& detail = kDetail[m];
  const u32 solid = solidOf(p);
  const Vec3 size = sized != nullptr ? *sized : sizeOf(p);
  const Vec3 half = {size.x >> 1, size.y >> 1, size.z >> 1};
  const bool glow = solid == "glow"_h;

  // The look: the starting values, then the material's, then the shape's own.
  Look look;
  for (int c = 0; c < 3; ++c) look.colour[c] = kStartColour[c];
  look.unlit = glow ? 1 : 0;
  look.additive = glow ? 1 : 0;
  parts::look(scene, e, "colour"_h, kAllLook, look);
  u8 bottom[3] = {look.colour[0], look.colour[1], look.colour[2]};
  const Prop* b = p.find("bottom"_h);
  const bool hasBottom = b != nullptr && b->type == kPropNumbers && b->count >= 3;
  p.rgb("bottom"_h, bottom);
  const u8 flags =
      static_cast<u8>((look.unlit != 0 ? kUnlit : 0) | (look.additive != 0 ? kAdditive : 0));
  const int wanted = p.integer("bias"_h, 0);
  const i16 bias = static_cast<i16>(wanted < -32768 ? -32768 : wanted > 32767 ? 32767 : wanted);
  const bool shapeKind = e.kind == "shape"_h;
  const u8* colour = look.colour;

  // Glows and quads: built every frame.
  if (glow || solid == "quad"_h) {
    const bool cartoon = glow && m != 0 && scene.lightStyle == "cartoon"_h;
    Dyn dyn;
    if (!dyn.begin(arena, cartoon ? kCartoonVertices : kFlatVertices,
                   cartoon ? kCartoonTriangles : kFlatTriangles)) {
      return;
    }
    u32 key = 0;
    if (glow) {
      const Vec3 right = times(scene.drawRight, half.x), up = times(scene.drawUp, half.y);
      if (cartoon) {
        cartoonGlow(dyn, right, up, colour);
      } else {
        dyn.glow({}, right, up, colour[0], colour[1], colour[2], detail.glowRim);
      }
    } else if (!quad(dyn, p, colour, bottom, key)) {
      return;  // the room stays taken
    }
    Instance* in = addDyn(frame, dyn, glow ? flags : static_cast<u8>(flags | kKeyedMesh), bias);
    if (in == nullptr) return;
    in->key = key;
    if (!glow && m != 0) surface(scene, look, *in);
    material(look, *in);
    if (!glow && shapeKind) pageOver(scene, e, *in, frame, arena, m != 0, "front"_h);
    return;
  }

  // Rounding, in the two higher modes only.
  const Num round = p.num("round"_h, 0);
  const Num r0 = m == 0 || round < 0 ? 0 : round;
  const bool rounded =
      m != 0 && round > kSquareEdges && (solid == "box"_h || solid == "cylinder"_h);
  const u32 key = meshKey(solid, size, r0, m, colour, bottom, detail.tiles);

  // A kept mesh: the key and its counts, nothing built. A page needs the vertices.
  const bool page = shapeKind && p.find("page"_h) != nullptr;
  if (m != 0 && keptMeshes.has != nullptr && !page) {
    u16 vertices = 0, triangles = 0;
    if (keptMeshes.has(keptMeshes.context, key, vertices, triangles)) {
      Instance* in = addInstance(frame);
      if (in == nullptr) return;
      in->vertexCount = vertices;
      in->triangleCount = triangles;
      in->key = key;
      in->flags = static_cast<u8>(flags | kKeyedMesh);
      in->bias = bias;
      surface(scene, look, *in);
      material(look, *in);
      return;
    }
  }

  const Room room = roomOf(solid, rounded, detail);
  Dyn dyn;
  if (!dyn.begin(arena, room.vertices, room.triangles)) return;
  if (rounded) {
    Num least = half.x < half.y ? half.x : half.y;
    if (half.z < least) least = half.z;
    const Num most = low32((i64{least} * kShapesMostRadius) >> 12);
    const Num r = r0 < most ? r0 : most;
    if (solid == "box"_h) {
      builders::roundedBox(dyn, half, r, detail.cells, colour);
    } else {
      builders::roundedCylinder(dyn, half, r, detail.segments, detail.edgePoints, colour);
    }
  } else {
    switch (solid) {
      case "gable"_h:
        builders::gable(dyn, half, colour);
        break;
      case "cylinder"_h:
        builders::turned(dyn, half, detail.segments, false, colour);
        break;
      case "cone"_h:
        builders::turned(dyn, half, detail.segments, true, colour);
        break;
      case "sphere"_h:
        builders::sphere(dyn, half, detail.segments, colour);
        break;
      case "plane"_h:
        builders::tiled(dyn, {}, {half.x, 0, 0}, {0, half.y, 0}, {0, 0, kOne}, detail.tiles, colour,
                        true, hasBottom ? bottom : nullptr);
        break;
      default:
        builders::box(dyn, half, detail.tiles, colour);
        break;
    }
  }

  Instance* in = addDyn(frame, dyn, static_cast<u8>(flags | kKeyedMesh), bias);
  if (in == nullptr) return;  // counted; the mesh stays unused in the arena
  in->key = key;
  if (m != 0) surface(scene, look, *in);
  material(look, *in);
  if (page && m != 0) pageOver(scene, e, *in, frame, arena, true, defaultWrap(solid));
}

}  // namespace parts
}  // namespace vk
