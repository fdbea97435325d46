// The kind table of the Gaussian splats module, and its one kind: a capture from the asset
// library shown as soft blobs, with a mesh of one camera-facing triangle a blob for the looks
// that cannot draw splats.
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/look/kinds.h"
#include "engine/look/splats.h"

namespace vk {

using namespace literals;

namespace schema {

const char kSplatHelp[] =
    "A Gaussian splat capture, shown as a cloud of soft coloured blobs, placed, scaled and "
    "turned like a model.";

// splatDraw clamps brightness to 0..16 and bias to the 16-bit range. A changed splat name makes
// the next step open the entity again.
constexpr PropRow kSplat[kSplatRows] = {
    {"splat", kTypeChoice, 0, 0, "", "none",
     "The capture (.ply or .splat) in the asset library; it shows once it arrives."},
    {"brightness", kTypeNumber, 0, 0, "", "1", "Its colours times this, from 0 to 16."},
    {"bias", kTypeWhole, 0, 0, "", "0", "Nudges where it falls in the drawing order."},
};

}  // namespace schema

namespace {

// Openings so far, on the main thread alone: each opening's set gets a key of its own, under
// which the renderer keeps its copy.
u32 openings = 0;

// Null when the entity has no state block. Each hook tests for that before doing anything else.
SplatState* splatKindsStateOf(const Entity& e) {
  return static_cast<SplatState*>(e.state);
}

u32 splatKindsGenerationOf(const Space& space) {
  return space.library != nullptr ? space.library->generation() : 0;
}

bool finite(float v) {
  return v - v == 0.0f;
}

// clamp(v, lo, hi) in float, NaN taken as lo: the value then converts to an integer safely.
float limit(float v, float lo, float hi) {
  return !(v >= lo) ? lo : v > hi ? hi : v;
}

// Limiting to ±500000 first bounds v*4096 to ±2,048,000,000 before the conversion.
Num boxNum(float v) {
  return static_cast<Num>(limit(v, -500000.0f, 500000.0f) * 4096.0f);
}

// The box round the blobs; false when no record has a finite centre.
bool box(const Splat* splats, u32 count, Vec3& low, Vec3& high) {
  float lo[3] = {}, hi[3] = {};
  bool any = false;
  for (u32 i = 0; i < count; ++i) {
    const Splat& s = splats[i];
    const float p[3] = {s.x, s.y, s.z};
    if (!finite(p[0]) || !finite(p[1]) || !finite(p[2])) continue;
    // Each blob pads the box by twice its largest scale, at most 10, and a non-finite scale pads
    // nothing. Example: scales 0.1, 0.3, 0.2 at x 1 span x from 0.4 to 1.6.
    float r = s.scale[0];
    if (s.scale[1] > r) r = s.scale[1];
    if (s.scale[2] > r) r = s.scale[2];
    r = finite(r) ? limit(2.0f * r, 0.0f, 10.0f) : 0.0f;
    for (int a = 0; a < 3; ++a) {
      if (!any || p[a] - r < lo[a]) lo[a] = p[a] - r;
      if (!any || p[a] + r > hi[a]) hi[a] = p[a] + r;
    }
    any = true;
  }
  if (!any) return false;
  low = {boxNum(lo[0]), boxNum(lo[1]), boxNum(lo[2])};
  high = {boxNum(hi[0]), boxNum(hi[1]), boxNum(hi[2])};
  return true;
}

// A PLY's vertices converted into the scene's arena, halving the room asked for until it fits.
u32 convertInto(Space& space, const Asset& asset, const splat::Facts& facts, const Splat*& splats) {
  if (space.arena == nullptr) return 0;
  u32 n = facts.count < splat::kMaxConverted ? facts.count : splat::kMaxConverted;
  Splat* room = nullptr;
  // Halves the count until the arena gives room: when 262144 records fail, 131072 are tried, and
  // so on down to 0.
  while (n > 0) {
    room = static_cast<Splat*>(space.arena->take(static_cast<u64>(n) * sizeof(Splat), 4));
    if (room != nullptr) break;
    n /= 2;
  }
  if (room == nullptr) return 0;
  splats = room;
  // The smaller capacity makes convert pick that many vertices spread over the whole file.
  return splat::convert(asset.bytes, asset.size, facts, room, n);
}

}  // namespace

namespace splat {

void open(Space& space, Entity& e) {
  SplatState& s = *splatKindsStateOf(e);
  // The state is reset and the name recorded before any check. An early return then leaves count
  // 0, so nothing is drawn, and keepOpen doesn't retry the same name each step.
  s.name = e.props.name("splat"_h, 0);
  s.splats = nullptr;
  s.count = 0;
  s.inPlace = 0;
  s.opened = 1;
  s.generation = splatKindsGenerationOf(space);
  s.set.splats = nullptr;
  s.set.count = 0;
  const Asset* asset =
      s.name != 0 && space.library != nullptr ? space.library->find(s.name) : nullptr;
  if (asset == nullptr || asset->bytes == nullptr) {
    // opened becomes 0 only for a missing asset, which keepOpen retries once the library has it. A
    // file with a problem stays opened and isn't read again.
    s.opened = 0;
    return;
  }
  const Facts facts = read(asset->bytes, asset->size);
  if (facts.problem != nullptr || facts.count == 0) return;

  const Splat* splats = nullptr;
  u32 count = 0;
  if (facts.kind == kRecords) {
    // Records used in place are read as floats straight from the library's bytes, so they must sit
    // on a 4-byte boundary. Otherwise nothing is shown.
    if (reinterpret_cast<std::uintptr_t>(asset->bytes) % 4 != 0) return;
    splats = reinterpret_cast<const Splat*>(asset->bytes);
    count = facts.count < kMaxInPlace ? facts.count : kMaxInPlace;
    s.inPlace = 1;
  } else {
    count = convertInto(space, *asset, facts, splats);
  }
  // With no record that has a finite centre there is no box, and nothing is shown.
  if (count == 0 || !box(splats, count, s.boxMin, s.boxMax)) return;

  s.splats = splats;
  s.count = count;
  ++openings;
  // Each successful opening gets a new key, with 0 replaced by 1. Example: the first opening of 5
  // records gives 0x9e3779b1 ^ 5 = 0x9e3779b4.
  const u32 key = openings * 0x9e3779b1u ^ count;
  s.set.splats = splats;
  s.set.count = count;
  s.set.key = key == 0 ? 1 : key;
  s.set.min = s.boxMin;
  s.set.max = s.boxMax;
  s.set.brightness = kOne;
}

}  // namespace splat

namespace {

// Opens again when the name changed, when a name not found has arrived, or when the pool
// changed under a set used in place.
void keepOpen(Space& space, Entity& e) {
  SplatState& s = *splatKindsStateOf(e);
  const u32 name = e.props.name("splat"_h, 0);
  if (name != s.name) {
    splat::open(space, e);
  } else if (!s.opened) {
    if (name != 0 && space.library != nullptr && space.library->find(name) != nullptr) {
      splat::open(space, e);
    }
  } else if (s.inPlace && s.generation != splatKindsGenerationOf(space)) {
    splat::open(space, e);
  }
}

}  // namespace

void splatMake(Space& space, Entity& e) {
  SplatState* s = splatKindsStateOf(e);
  if (s == nullptr) return;
  // The memset clears the padding too. The value-initialised SplatState then zeroes every member
  // except the set's defaults.
  std::memset(static_cast<void*>(s), 0, sizeof(SplatState));
  new (s) SplatState{};
  s->set.brightness = kOne;
  splat::open(space, e);
}

void splatStep(Space& space, Entity& e, u16) {
  if (splatKindsStateOf(e) != nullptr) keepOpen(space, e);
}

void splatDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode) {
  SplatState* s = splatKindsStateOf(e);
  if (s == nullptr) return;
  // Checked again here, so that a pool changed since the last step isn't drawn from old bytes.
  if (s->inPlace && s->generation != splatKindsGenerationOf(space)) keepOpen(space, e);
  if (s->count == 0) return;
  Instance* in = addInstance(frame);
  if (in == nullptr) return;  // counted
  in->flags = kUnlit;
  const int bias = e.props.integer("bias"_h, 0);
  in->bias = static_cast<i16>(bias < -32768 ? -32768 : bias > 32767 ? 32767 : bias);
  Num brightness = e.props.num("brightness"_h, kOne);
  // Clamped to 0..16 times kOne. The colours below multiply by it and divide by 4096, so 8192
  // turns a channel of 100 into 200, and a channel of 200 is held at 255.
  brightness = brightness < 0 ? 0 : brightness > 16 * kOne ? 16 * kOne : brightness;
  s->set.brightness = brightness;
  // Mode 0 gets only the mesh. Any other mode carries the set as well, and the mesh is built
  // either way.
  if (mode != 0) in->splats = &s->set;

  const u32 n = s->count < splat::kMaxFallback ? s->count : splat::kMaxFallback;
  // 48 bytes are the three vertices of a blob and 8 bytes its one triangle. At most 2048 blobs
  // keep 3n within u16. If either take fails, the instance keeps the set but gets no mesh.
  auto* vertices = static_cast<Vertex*>(arena.take(u64{48} * n, 2));
  if (vertices == nullptr) return;
  auto* triangles = static_cast<Tri*>(arena.take(u64{8} * n, 2));
  if (triangles == nullptr) return;

  const float right[3] = {space.drawRight.x / 4096.0f, space.drawRight.y / 4096.0f,
                          space.drawRight.z / 4096.0f};
  const float up[3] = {space.drawUp.x / 4096.0f, space.drawUp.y / 4096.0f,
                       space.drawUp.z / 4096.0f};
  // right × up is perpendicular to both, so every triangle lies in the screen's plane and all of
  // them share one normal scaled to ±127.
  const float facing[3] = {right[1] * up[2] - right[2] * up[1], right[2] * up[0] - right[0] * up[2],
                           right[0] * up[1] - right[1] * up[0]};
  i8 normal[3];
  for (int a = 0; a < 3; ++a) normal[a] = static_cast<i8>(limit(facing[a] * 127.0f, -127, 127));
  // Fewer blobs than records stand for the rest: each grows by the root of the share.
  const float spread = splat::sqrtf(static_cast<float>(s->count) / static_cast<float>(n));

  for (u32 i = 0; i < n; ++i) {
    // Uses the same even spacing as convert: record i*count/n for each of the n blobs.
    const Splat& b = s->splats[static_cast<u64>(i) * s->count / n];
    const float centre[3] = {finite(b.x) ? b.x : 0.0f, finite(b.y) ? b.y : 0.0f,
                             finite(b.z) ? b.z : 0.0f};
    // Example: scales of 0.01 each and spread 2 give 0.03*1.2*2 = 0.072, which lies within
    // 0.004..0.4.
    float size = (b.scale[0] + b.scale[1] + b.scale[2]) * 1.2f * spread;
    size = finite(size) ? limit(size, 0.004f, 0.4f) : 0.004f;
    // Three corners 120 degrees apart on a circle of radius about 1, scaled by size.
    const float corner[3][2] = {{0.0f, 1.0f}, {-0.87f, -0.5f}, {0.87f, -0.5f}};
    u8 colour[3];
    for (int c = 0; c < 3; ++c) {
      const i32 v = static_cast<i32>(b.rgba[c]) * brightness / 4096;
      colour[c] = static_cast<u8>(v > 255 ? 255 : v);
    }
    for (int k = 0; k < 3; ++k) {
      Vertex& v = vertices[3 * i + k];
      v = Vertex{};
      i16 at[3];
      for (int a = 0; a < 3; ++a) {
        const float p = centre[a] + size * (corner[k][0] * right[a] + corner[k][1] * up[a]);
        // Positions are stored in 1/1024 units in an i16, so they are clamped to about ±32 units.
        at[a] = static_cast<i16>(limit(p * 1024.0f, -32767.0f, 32767.0f));
      }
      v.x = at[0];
      v.y = at[1];
      v.z = at[2];
      v.nx = normal[0];
      v.ny = normal[1];
      v.nz = normal[2];
      v.r = colour[0];
      v.g = colour[1];
      v.b = colour[2];
      v.a = 255;
    }
    triangles[i] = {static_cast<u16>(3 * i), static_cast<u16>(3 * i + 1),
                    static_cast<u16>(3 * i + 2), 1};
  }
  in->vertices = vertices;
  in->triangles = triangles;
  in->vertexCount = static_cast<u16>(3 * n);
  in->triangleCount = static_cast<u16>(n);
}

// False while nothing is shown, so an empty or failed capture has no bounds.
bool splatBounds(const Space&, const Entity& e, Vec3& low, Vec3& high) {
  const SplatState* s = splatKindsStateOf(e);
  if (s == nullptr || s->count == 0) return false;
  low = s->boxMin;
  high = s->boxMax;
  return true;
}

// The empty entry ends the table.
constexpr Kind kSplatKinds[] = {
    {.id = "splat"_h,
     .stateBytes = sizeof(SplatState),
     .make = splatMake,
     .step = splatStep,
     .draw = splatDraw,
     .bounds = splatBounds},
    {},
};

}  // namespace vk
