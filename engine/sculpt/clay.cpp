// The "clay" kind: remade from its plan, detail and dents whenever they change, drawn as its
// fine or coarse mesh with its shapes handed to the renderer, and solid for walking and rays
// where its field says (not where its triangles are), the same on every screen.
#include "engine/sculpt/clay.h"

#include <new>

#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/look_rows.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/sculpt/own_space.h"
#include "engine/sculpt/solid.h"
#include "engine/sculpt/volume_grid.h"

namespace vk::schema {

const char kClayHelp[] =
    "Shapes that melt into each other (CLAY.md): balls, boxes, capsules, cylinders, cones and "
    "rings from a plan of a few lines, each joined smoothly to what's before it (blend) or cut "
    "out of it, their colours blending where they meet. Creatures, rocks, food, furniture, "
    "slime, anything soft. Made as a mesh by every screen, finer on bigger ones; solid for "
    "walking and rays where its shapes are, the same on every screen; dented smoothly (smash). "
    "Its origin is the plan's 0 0 0.";

// The kind's own property rows, placed ahead of the shared look rows at 672. The `detail` default
// of 64 and the `solid` default of 1 match the fallbacks that `make` and `clayGround` pass when
// reading those properties, so the two must change together.
constexpr PropRow kClayBefore[] = {
    {"plan", kTypeText, 0, 0, "", "",
     "Its shapes, in lines of the clay language (zoket explain clay), metres, y up, each joined "
     "smoothly to what's before it. Each line: c r d1432f (a colour's name and hex); blend 0.1 "
     "(how far the joins after it spread, metres; 0: sharp); ball x y z r col; box x y z w h d "
     "col [rounding]; capsule x1 y1 z1 x2 y2 z2 r col; cyl x y z r h col [x|y|z]; cone x y z r "
     "h col (its base at y, point up); torus x y z R r col [x|y|z]; cut and a shape without its "
     "colour, to take it away (cut ball 0 1 0 0.3); rep n dx dy dz ... end; mirror x|z ... end "
     "(and again reflected about its origin)."},
    {"problem", kTypeText, 0, 0, "", "",
     "The plan's first mistake, if any, with its line (written by the screen). What's fine is "
     "made."},
    {"detail", kTypeWhole, 0, 0, "", "64",
     "How finely it's made: cells along its longest side (6 to 160; the PS1 and PS2: 10, at "
     "most 12; the lo tier draws a coarser one, at most 10). Only its look: it's as solid "
     "whatever this says."},
    {"smash", kTypeNumbers, 0, 4, "", "",
     "Dents, [x, y, z, radius] each, in its own metres (64 at most; the script's smash(thing, "
     "x, y, z, radius) adds to it from the world), cut out of it smoothly: the truth, so a "
     "screen that arrives later has the same dents."},
    {"solid", kTypeFlag, 0, 0, "", "1",
     "1: it's solid: ground and walls for walking, and met by rays, where its shapes are (not "
     "where its triangles are)."},
    {"material", kTypeEntity, 0, 0, "material", "",
     "A material (an entity of that kind) to look like: its colour, and whether it's lit and "
     "glows. What the entity says itself wins."},
};

// The clay's rows followed by `modelledLook()`'s. The array's length `kClayRows` has to equal both
// counts added together, so adding a row above means changing it too.
const std::array<PropRow, kClayRows> kClay = joinRows(std::to_array(kClayBefore), modelledLook());

}  // namespace vk::schema

namespace vk {

using namespace literals;

namespace clay {

namespace {

// `stateOf` accepts only entities of this kind, so every provider below ignores other kinds.
constexpr u32 kKind = "clay"_h;
// Multiplies the remake count in `clayStamp` before it is xored with the hash and triangle count.
constexpr u32 kGolden = 0x9e3779b1u;
// `march` gives up after this many steps even when it has not passed `far`, and reports no hit.
constexpr int kMostSteps = 127;
constexpr Num kHit = 12;  // about 3 mm
// The cutoff handed to `field` while marching, 2 m at 4096 per metre.
constexpr Num kMarchCutoff = 8192;
const char kNoRoom[] = "no room for it on this screen";

// Clamps a 64-bit intermediate back into Num's range. Products and sums here are done in 64 bits
// and pass through this before they are stored.
Num held(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax, kNumMax));
}

// FNV-1a over the whole records of `detail`, `smash` and `plan`, in the order they stand.
u32 madeFrom(const Entity& e) {
  // The result is stored in `State::madeFrom`, and `clayStep` and `clayRemake` compare against it
  // to decide whether to remake. Whole records are hashed, not just their values, and other
  // properties never enter the hash.
  u32 hash = kFnv32Basis;
  const Props& p = e.props;
  u32 off = 0;
  // Stops once fewer than 8 bytes remain for another record's header.
  while (p.bytes != nullptr && off + 8u <= p.used) {
    const auto* record = reinterpret_cast<const Prop*>(p.bytes + off);
    const u32 size = record->size();
    // A record claiming to run past `used` ends the walk, so only the records before it are
    // hashed.
    if (size > p.used - off) break;
    if (record->key == "detail"_h || record->key == "smash"_h || record->key == "plan"_h) {
      hash = fnv1a(p.bytes + off, size, hash);
    }
    off += size;
  }
  return hash;
}

// The `smash` record when it holds numbers, and its groups (at most 64).
const Prop* dentsOf(const Entity& e, u32& groups) {
  const Prop* record = e.props.find("smash"_h);
  groups = 0;
  if (record == nullptr || record->type != kPropNumbers) return nullptr;
  // Four numbers make one dent, and a trailing remainder is dropped. For example, 10 numbers give
  // 2 dents.
  groups = record->words() / 4;
  if (groups > u32{kMaxDents}) groups = kMaxDents;
  return record;
}

// Reads the plan twice: once only counting shapes, to size the list, then again filling it. After
// that, the dents are added as cuts and the meshes are built.
void make(Space& space, Entity& e) {
  State& s = *static_cast<State*>(e.state);
  s.madeFrom = madeFrom(e);
  s.remakes += 1;
  // The count and both meshes are cleared first, so an early return for lack of room leaves a clay
  // that `solidState` refuses and `clayDraw` skips.
  s.count = 0;
  s.fine.vertexCount = s.fine.triangleCount = 0;
  s.coarse.vertexCount = s.coarse.triangleCount = 0;

  const char* plan = e.props.text("plan"_h);
  const char* text = plan != nullptr ? plan : "";
  Reader counted;
  counted.state = &s;
  counted.counting = true;
  counted.run(text, Place{}, 0);
  u32 groups = 0;
  const Prop* dents = dentsOf(e, groups);
  const int total = counted.shapes + static_cast<int>(groups);

  // The list grows only when it is too small. The first time it takes exactly `total`; a regrowth
  // takes half again, capped at `kMaxList`. For example, a capacity of 10 needing 12 takes 18
  // slots.
  if (s.capacity < total) {
    int room = total;
    if (s.shapes != nullptr) {
      room = total + total / 2;
      room = room < kMaxList ? room : kMaxList;
    }
    void* list =
        space.arena != nullptr ? space.arena->take(u64(room) * sizeof(ClayOp), 4) : nullptr;
    if (list == nullptr) {
      tell(space, e, nullptr, nullptr, kNoRoom);
      return;
    }
    s.shapes = static_cast<ClayOp*>(list);
    s.capacity = static_cast<u16>(room);
  }

  Reader filled;
  filled.state = &s;
  filled.run(text, Place{}, 0);
  // With the cap, the filling pass may read more shapes than there are slots, so the count is held
  // to `capacity`.
  s.count = static_cast<u16>(filled.shapes < s.capacity ? filled.shapes : s.capacity);
  // Dents follow the plan's shapes and are added only while slots remain.
  for (u32 g = 0; g < groups && s.count < s.capacity; ++g) {
    const Num* v = dents->nums() + 4 * g;
    // A negative radius counts as its size. The blend is a third of it: a 1 m dent (4096) blends
    // over 1365.
    const i64 r = v[3] < 0 ? -i64{v[3]} : v[3];
    ClayOp op;
    op.x = v[0];
    op.y = v[1];
    op.z = v[2];
    op.r = held(r);
    op.blend = held(r / 3);
    const Num centre[3] = {v[0], v[1], v[2]};
    // A dent's bounds are the cube of side 2r around its centre.
    for (int a = 0; a < 3; ++a) {
      op.min[a] = held(centre[a] - r);
      op.max[a] = held(centre[a] + r);
    }
    op.cut = 1;
    s.shapes[s.count++] = op;
  }

  // Detail is held between 6 and 160. The coarse mesh is fine*171/1024, held between 6 and 10. For
  // example, 64 gives 10944>>10 = 10, and 30 gives 5, raised to 6.
  int d = e.props.integer("detail"_h, 64);
  d = d < 6 ? 6 : d;
  const int fine = d < 160 ? d : 160;
  int coarse = (fine * 171) >> 10;
  coarse = coarse < 6 ? 6 : coarse > 10 ? 10 : coarse;
  const char* note = filled.message;
  // The coarse mesh is skipped only when it would be no coarser than the fine one, which happens
  // at detail 6. It stays empty then, and `clayDraw` falls back to the fine mesh.
  bool made = coarse >= d || meshAt(space, s, coarse, s.coarse, note);
  made = made && meshAt(space, s, fine, s.fine, note);
  // A failed mesh clears both meshes, so nothing half-made is drawn or solid. Lack of room is told
  // before the plan's mistake, and the mistake before the mesh note.
  if (!made) {
    s.fine.vertexCount = s.fine.triangleCount = 0;
    s.coarse.vertexCount = s.coarse.triangleCount = 0;
    tell(space, e, nullptr, nullptr, kNoRoom);
  } else if (filled.message != nullptr) {
    tell(space, e, text, filled.mistakeAt, filled.message);
  } else {
    tell(space, e, nullptr, nullptr, note);
  }
}

// The point o + d·t with t in 12-bit fixed point, each axis clamped.
Vec3 along(Vec3 o, Vec3 d, i64 t) {
  return {held(o.x + ((i64{d.x} * t) >> 12)), held(o.y + ((i64{d.y} * t) >> 12)),
          held(o.z + ((i64{d.z} * t) >> 12))};
}

// Marches from near: the first t whose field is below the hit distance, or false past far or
// after the most steps.
bool march(const State& s, int count, Vec3 o, Vec3 d, Num near, Num far, Num& hit) {
  // The field's value is a distance, so t advances by it each step. For example, from near 0 with
  // a field of 1000, the next sample is at t = 1000.
  i64 t = near;
  for (int step = 0; step < kMostSteps; ++step) {
    if (t > far) return false;
    const Num v = field(s.shapes, count, s.colours, along(o, d, t), kMarchCutoff, nullptr);
    if (v < kHit) {
      hit = held(t);
      return true;
    }
    t += v;
  }
  return false;
}

// A clay with shapes and a fine mesh, as the providers need it.
const State* solidState(const Entity& e) {
  // A clay counts only with shapes and a fine mesh, so one that failed to build is neither ground
  // nor a ray target.
  const State* s = stateOf(e);
  if (s == nullptr || s->count == 0 || s->fine.triangleCount == 0) return nullptr;
  return s;
}

Vec3 low(const State& s) {
  return {s.boxMin[0], s.boxMin[1], s.boxMin[2]};
}
Vec3 high(const State& s) {
  return {s.boxMax[0], s.boxMax[1], s.boxMax[2]};
}

bool ray(const Space& space, const Entity& e, Vec3 from, Vec3 direction, Num& best, i32 n) {
  const State* s = solidState(e);
  Mat34 m;
  if (s == nullptr || !space.placed(e, m)) return false;
  // Only the first n shapes are marched, which means plan shapes before dents. `clayRay` passes
  // `kMaxList`, so it uses all of them.
  const int count = n < s->count ? n : s->count;
  if (count <= 0) return false;
  Num scale = 0;
  // Works in the clay's own space. `far` is `best` divided by the scale, so the march never looks
  // past the nearest hit so far, and `t * scale >> 12` converts back to world distance.
  const Mat34 inv = sculpted::into(m, scale);
  const Vec3 o = apply(inv, from);
  const Vec3 d = normalize(rotate(inv, direction));
  Num near = 0;
  Num far = volume::quotient(best, scale);
  // `near` and `far` are narrowed to the span inside the shape box, and a ray missing the box
  // stops here.
  if (!sculpted::throughBox(low(*s), high(*s), o, d, near, far)) return false;
  Num t = 0;
  if (!march(*s, count, o, d, near, far, t) || t < 0) return false;
  const i64 world = (i64{t} * scale) >> 12;
  // Only a strictly closer hit replaces `best`.
  if (world >= best) return false;
  best = static_cast<Num>(world);
  return true;
}

}  // namespace

State* stateOf(const Entity& e) {
  if (e.live == 0 || e.kind != kKind || e.state == nullptr) return nullptr;
  return static_cast<State*>(e.state);
}

// Builds the State in place in the entity's state memory before the first make.
void clayMake(Space& space, Entity& e) {
  if (e.state == nullptr) return;
  new (e.state) State;
  make(space, e);
}

// Remakes only when the hash of `detail`, `smash` and `plan` differs from the one stored.
void clayStep(Space& space, Entity& e, u16) {
  State* s = stateOf(e);
  if (s == nullptr || s->madeFrom == madeFrom(e)) return;
  TraceKind trace(e.kind);
  make(space, e);
}

void clayDraw(Space& space, Entity& e, Frame& frame, Arena&, int mode) {
  State* s = stateOf(e);
  if (s == nullptr) return;
  // Mode 0 draws the coarse mesh when there is one, and the fine mesh otherwise.
  const Made& made = mode == 0 && s->coarse.triangleCount > 0 ? s->coarse : s->fine;
  if (made.triangleCount == 0) return;
  parts::Look look;
  parts::look(space, e, 0, 15, look);
  Instance* in = addInstance(frame);
  if (in == nullptr) return;
  in->vertices = made.vertices;
  in->triangles = made.triangles;
  in->vertexCount = static_cast<u16>(made.vertexCount);
  in->triangleCount = static_cast<u16>(made.triangleCount);
  in->flags =
      static_cast<u8>((look.additive != 0 ? kAdditive : 0) | (look.unlit != 0 ? kUnlit : 0));
  // The `bias` property is clamped into the 16 bits of the instance field.
  in->bias = static_cast<i16>(clamp64(e.props.integer("bias"_h, 0), -32768, 32767));
  // The key follows the mesh: where it lies, how often it was made, its size and what it was
  // made from, so that a scene reloaded into the same memory never shows an older mesh.
  u8 bytes[20];
  const u64 address = reinterpret_cast<std::uintptr_t>(made.vertices);
  const u32 words[3] = {s->remakes, made.triangleCount, s->madeFrom};
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<u8>(address >> (8 * i));
  for (int w = 0; w < 3; ++w) {
    for (int i = 0; i < 4; ++i) bytes[8 + 4 * w + i] = static_cast<u8>(words[w] >> (8 * i));
  }
  const u32 key = fnv1a(bytes, sizeof bytes);
  // A key of 0 is moved to 1, so the key is never 0.
  in->key = key == 0 ? 1 : key;
  // Mode 0 stops after the material, so it gets no surface and no clay view.
  if (mode == 0) {
    parts::material(look, *in);
    return;
  }
  parts::surface(space, look, *in);
  parts::material(look, *in);
  // The view lives in the State, so the pointer handed over stays valid as long as the state does.
  // It is filled only for non-additive looks without a surface.
  if (look.additive == 0 && in->surface == nullptr) {
    ClayView& view = s->view;
    view.shapes = s->shapes;
    view.colours = s->colours;
    view.count = s->count;
    view.min = low(*s);
    view.max = high(*s);
    in->clay = &view;
  }
}

bool clayBounds(const Space&, const Entity& e, Vec3& lo, Vec3& hi) {
  const State* s = stateOf(e);
  if (s == nullptr || s->fine.triangleCount == 0) return false;
  lo = low(*s);
  hi = high(*s);
  return true;
}

}  // namespace clay

namespace parts {

using clay::State;

// Casts straight down from `top` in the clay's own space and raises `best` to the highest ground
// found. The start point, or any probe every 0.25 m from 0.1 m above `top` up to `at.y + head`,
// lying inside the field sets `*blocked`.
void clayGround(const Space& space, const Entity& e, Vec3 at, Num top, Num head, Num& best,
                bool* blocked, Vec3* normal) {
  const State* s = clay::solidState(e);
  Mat34 m;
  if (s == nullptr || e.props.integer("solid"_h, 1) == 0 || !space.placed(e, m)) return;
  Num scale = 0;
  const Mat34 inv = sculpted::into(m, scale);
  const Vec3 o = apply(inv, {at.x, top, at.z});
  const Vec3 d = normalize(rotate(inv, {0, -kOne, 0}));
  Num near = 0;
  // The search reaches no lower than the current `best`, scaled into own space.
  Num far = volume::quotient(i64{top} - best, scale);
  const bool crosses = sculpted::throughBox(clay::low(*s), clay::high(*s), o, d, near, far);
  // A start point already inside the clay counts as a wall, and no ground is given.
  if (clay::field(*s, o, kOne, nullptr) < 0) {
    if (blocked != nullptr) *blocked = true;
    return;
  }
  if (blocked != nullptr) {
    const i64 reach = i64{at.y} + head;
    for (i64 h = i64{top} + 410; h < reach; h += 1024) {
      const Vec3 probe = apply(inv, {at.x, clay::held(h), at.z});
      if (clay::field(*s, probe, kOne, nullptr) < 0) {
        *blocked = true;
        return;
      }
    }
  }
  Num t = 0;
  if (!crosses || !clay::march(*s, s->count, o, d, near, far, t) || t < 0) return;
  const i64 height = i64{top} - ((i64{t} * scale) >> 12);
  if (height < best) return;
  best = clay::held(height);
  if (normal == nullptr) return;
  // Samples for the normal are a quarter cell apart, never under 41 (1 cm), and the normal is
  // turned back into world space.
  const Num step = s->cell / 4 > 41 ? s->cell / 4 : 41;
  *normal = normalize(rotate(m, clay::outward(*s, clay::along(o, d, t), step)));
}

bool clayRay(const Space& space, const Entity& e, Vec3 from, Vec3 direction, Num& best) {
  return clay::ray(space, e, from, direction, best, clay::kMaxList);
}

bool clayRayWithin(const Space& space, const Entity& e, Vec3 from, Vec3 direction, Num& best,
                   i32 n) {
  return clay::ray(space, e, from, direction, best, n);
}

// The world box is the min and max of the own-space box's 8 corners after placement, so a turned
// clay's box can be larger than its shapes.
bool clayBox(const Space& space, const Entity& e, Vec3& lo, Vec3& hi) {
  const State* s = clay::solidState(e);
  Mat34 m;
  if (s == nullptr || !space.placed(e, m)) return false;
  for (int c = 0; c < 8; ++c) {
    const Vec3 p = apply(
        m, {(c & 1) != 0 ? s->boxMax[0] : s->boxMin[0], (c & 2) != 0 ? s->boxMax[1] : s->boxMin[1],
            (c & 4) != 0 ? s->boxMax[2] : s->boxMin[2]});
    if (c == 0) {
      lo = hi = p;
      continue;
    }
    lo = {p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y, p.z < lo.z ? p.z : lo.z};
    hi = {p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y, p.z > hi.z ? p.z : hi.z};
  }
  return true;
}

i32 clayShapes(const Space&, const Entity& e) {
  const State* s = clay::solidState(e);
  return s != nullptr ? s->count : 0;
}

// The field is read at a point already in own space. Colour channels carry 12 fraction bits and
// are shifted down and clamped to 0–255.
bool clayLocal(const Entity& e, Vec3 p, Num cutoff, Num& distance, u8* rgb) {
  const State* s = clay::solidState(e);
  if (s == nullptr) return false;
  clay::Sample sample;
  distance = clay::field(*s, p, cutoff, &sample);
  if (rgb != nullptr) {
    const i32 channels[3] = {sample.r, sample.g, sample.b};
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<u8>(clamp64(channels[c] >> 12, 0, 255));
  }
  return true;
}

// Always hands out the fine mesh, as a single piece.
bool clayMesh(const Space&, const Entity& e, Mesh& mesh) {
  const State* s = clay::stateOf(e);
  if (s == nullptr || s->fine.triangleCount == 0) return false;
  mesh.vertices = s->fine.vertices;
  mesh.triangles = s->fine.triangles;
  mesh.vertexCount = static_cast<u16>(s->fine.vertexCount);
  mesh.triangleCount = static_cast<u16>(s->fine.triangleCount);
  mesh.more = nullptr;
  return true;
}

// Works as `clayStep` does, for callers outside the step.
void clayRemake(Space& space, Entity& e) {
  State* s = clay::stateOf(e);
  if (s == nullptr || s->madeFrom == clay::madeFrom(e)) return;
  TraceKind trace(clay::kKind);
  clay::make(space, e);
}

// Changes whenever the clay is remade, because the remake count enters it even when the hash and
// triangle count stay the same. A non-clay gives 0.
u32 clayStamp(const Entity& e) {
  const State* s = clay::stateOf(e);
  if (s == nullptr) return 0;
  return (s->remakes * clay::kGolden) ^ s->madeFrom ^ s->fine.triangleCount;
}

}  // namespace parts

// Moves the world point into own space, reads the field with a 4 m cutoff, and scales the distance
// back into world units.
bool clayDistance(const Space& space, u32 id, Vec3 world, Num& distance) {
  const Entity* e = id != 0 ? space.find(id) : nullptr;
  const clay::State* s = e != nullptr ? clay::solidState(*e) : nullptr;
  Mat34 m;
  if (s == nullptr || !space.placed(*e, m)) return false;
  Num scale = 0;
  const Vec3 own = apply(sculpted::into(m, scale), world);
  const Num d = clay::field(*s, own, 4 * kOne, nullptr);
  distance = clay::held((i64{d} * scale) >> 12);
  return true;
}

}  // namespace vk
