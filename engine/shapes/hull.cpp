// The hard-surface kind: reads the plan and meshes it only when the plan's text changes, then
// draws and answers queries from what it kept. The record and the mesh arrays live in the
// scene's arena for as long as the scene; arrays only ever grow, to at least twice their room,
// because the arena never gives memory back.
#include "engine/shapes/hull.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/model.h"
#include "engine/core/parts.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/shapes/hull_mesh.h"
#include "engine/shapes/hull_text.h"
#include "engine/shapes/sockets.h"

namespace vk {

using namespace literals;

namespace {

// Problem texts are cut by snprintf in hullTell to this many characters, plus the terminator.
constexpr int kProblemLength = 110;
// make refuses a mesh whose vertex or triangle count reaches this, so the draw's casts of both
// counts to u16 never lose bits.
constexpr u32 kMeshLimit = 65536;  // indices are 16-bit
// hullStamp multiplies the make count by this before mixing it with the plan stamp, so that
// successive makes differ in many bits.
constexpr u32 kGolden = 2654435761u;
// The squared length of a placement's first column, in Q12, that counts as a scale of 1.
constexpr i64 kUnitLow = 4055;
// The band around 4096, one in Q12, is about half a percent of scale either way: sqrt(4055/4096)
// is near 0.995 and sqrt(4137/4096) near 1.005.
constexpr i64 kUnitHigh = 4137;

// Both texts reach the entity's "problem" text through hullTell.
constexpr char kHullNoRoom[] = "no room for it on this screen";
constexpr char kTooMuch[] = "too much for one shape to draw (fewer sections or parts)";

// Either kind name selects this code.
bool isHull(const Entity& e) {
  return e.kind == "hard-surface"_h || e.kind == "hull"_h;
}

HullState* stateOf(Entity& e) {
  return static_cast<HullState*>(e.state);
}

// The state of a live hard-surface entity that was made with its record; null otherwise.
const HullState* madeState(const Entity& e) {
  // made is set to 1 even when meshing failed, so the solids and sockets still answer queries
  // after a too-large or out-of-room mesh.
  if (e.live != 1 || !isHull(e) || e.state == nullptr) return nullptr;
  const auto* s = static_cast<const HullState*>(e.state);
  return s->made == 1 && s->hull != nullptr ? s : nullptr;
}

const HullState* madeState(const Space& scene, u32 id) {
  if (id == 0) return nullptr;
  const Entity* e = scene.find(id);
  return e != nullptr ? madeState(*e) : nullptr;
}

// A missing plan reads as the empty text, so it still gets a stamp and an asset name.
const char* planOf(const Entity& e) {
  const char* plan = e.props.text("plan"_h, 0);
  return plan != nullptr ? plan : "";
}

// Never 0, so the zeroed stamp that hullMake leaves before its make can never equal a plan's
// stamp.
u32 planStamp(const Entity& e) {
  const u32 h = fnv1a(std::string_view(planOf(e)));
  return h != 0 ? h : 1;
}

// Millimetres to Num, in 64 bits, truncated toward zero.
Num fromMm(i32 mm) {
  // The product is taken in 64 bits because mm times 4096 can pass 32 bits. For example, 250 mm
  // gives 1024000 / 1000 = 1024, and -1 mm gives -4 because division truncates.
  return static_cast<Num>(static_cast<i64>(mm) * 4096 / 1000);
}

Vec3 fromMm(const i32 mm[3]) {
  return {fromMm(mm[0]), fromMm(mm[1]), fromMm(mm[2])};
}

// Q14 to Q12, keeping the sign.
Vec3 fromQ14(const i32 v[3]) {
  // For example, 16384, which is one in Q14, becomes 4096.
  return {v[0] >> 2, v[1] >> 2, v[2] >> 2};
}

// The squared length of the placement's first column, in Q12 and 64 bits.
i64 squaredScale(const Mat34& m) {
  // Each square is taken in 64 bits and shifted back to Q12. For example, a scale of 2 puts 8192
  // on the diagonal, and 8192 * 8192 >> 12 = 16384.
  const auto sq = [](Num v) { return (static_cast<i64>(v) * v) >> 12; };
  return sq(m.m[0]) + sq(m.m[3]) + sq(m.m[6]);
}

bool unitScale(i64 s2) {
  return s2 >= kUnitLow && s2 <= kUnitHigh;
}

Num saturate(i64 v) {
  // Clamps to plus or minus kNumMax, so a large quotient from undo turns into the largest value
  // rather than wrapping.
  return static_cast<Num>(v > kNumMax ? kNumMax : v < -kNumMax ? -kNumMax : v);
}

// The inverse of a placement that may carry a uniform scale.
Mat34 undo(const Mat34& m) {
  // Near unit scale, inverse's result is used as it is. Otherwise each entry is divided by the
  // squared scale, for example 16384 for a scale of 2, and the offset is rebuilt by rotating m.t
  // through the divided matrix and negating it.
  Mat34 r = inverse(m);
  const i64 s2 = squaredScale(m);
  if (unitScale(s2)) return r;
  for (Num& e : r.m) e = saturate(divWide(e, s2));
  const Vec3 back = rotate(r, m.t);
  r.t = {wrapNeg(back.x), wrapNeg(back.y), wrapNeg(back.z)};
  return r;
}

// The same test as the draw's: the baked fine model to draw instead of the coarse mesh.
bool fineModel(const Space& scene, const Entity& e, const HullState& s, Model& model) {
  // The fine model is skipped when the plan's asset hash is 0, when the entity's "fine" is zero
  // (it defaults to kOne), or when the scene has no library.
  if (s.assetHash == 0 || e.props.num("fine"_h, kOne) == 0 || scene.library == nullptr) {
    return false;
  }
  const Asset* a = scene.library->find(s.assetHash);
  // On success, model is left open so the caller can draw from it.
  return a != nullptr && a->bytes != nullptr && model.open(a->bytes, a->size);
}

void make(Space& scene, Entity& e) {
  HullState& s = *stateOf(e);
  const char* plan = planOf(e);
  s.planStamp = planStamp(e);
  // The count of makes feeds meshKey and hullStamp, so anything keyed on them changes after each
  // remake.
  s.makes += 1;
  s.vertexCount = 0;
  s.triCount = 0;
  hulltext::assetName(plan, s.asset);
  // The hash covers the first 21 bytes of the asset name, and hullNames compares against it.
  s.assetHash = fnv1a(std::string_view(s.asset, 21));

  // The Hull record is taken from the arena once per state and is reused by every later make.
  if (s.hull == nullptr) {
    void* block = scene.arena != nullptr ? scene.arena->take(sizeof(hulltext::Hull), 8) : nullptr;
    if (block == nullptr) {
      // made stays 0, so madeState returns null and the entity draws nothing and answers no query.
      s.made = 0;
      parts::hullTell(scene, e, 0, kHullNoRoom);
      return;
    }
    s.hull = new (block) hulltext::Hull;
  }
  hulltext::Hull& hull = *s.hull;
  // read leaves the first mistake in hull.line and hull.message, which are reported at the end.
  hulltext::read(plan, hull);

  // The first meshAll goes into a fresh Out only to learn the counts that size the arrays, and the
  // second meshAll writes them.
  hulltext::Out count;
  hulltext::meshAll(count, hull);
  if (count.vertexCount >= kMeshLimit || count.triCount >= kMeshLimit) {
    // The counts stay 0 from the reset above, so the draw skips the coarse mesh, though a fine
    // model can still be drawn.
    s.made = 1;
    parts::hullTell(scene, e, 0, kTooMuch);
    return;
  }
  // Growth takes the larger of twice the old room and the need. For example, room 100 with a need
  // of 150 becomes 200, and with a need of 300 becomes 300.
  if (count.vertexCount > s.vertexRoom || count.triCount > s.triRoom) {
    const u32 vertexRoom =
        s.vertexRoom * 2 > count.vertexCount ? s.vertexRoom * 2 : count.vertexCount;
    const u32 triRoom = s.triRoom * 2 > count.triCount ? s.triRoom * 2 : count.triCount;
    void* vertices =
        scene.arena != nullptr ? scene.arena->take(u64{vertexRoom} * sizeof(Vertex), 2) : nullptr;
    void* tris = vertices != nullptr ? scene.arena->take(u64{triRoom} * sizeof(Tri), 2) : nullptr;
    if (vertices == nullptr || tris == nullptr) {
      // The old arrays and room are kept, but with zero counts nothing coarse is drawn.
      s.made = 1;
      parts::hullTell(scene, e, 0, kHullNoRoom);
      return;
    }
    // Pointers and room change only once both arrays were obtained.
    s.vertices = static_cast<Vertex*>(vertices);
    s.tris = static_cast<Tri*>(tris);
    s.vertexRoom = vertexRoom;
    s.triRoom = triRoom;
  }
  hulltext::Out out;
  out.vertices = s.vertices;
  out.tris = s.tris;
  out.vertexRoom = s.vertexRoom;
  out.triRoom = s.triRoom;
  hulltext::meshAll(out, hull);
  s.vertexCount = out.vertexCount;
  s.triCount = out.triCount;
  s.made = 1;
  // A null message clears the problem text.
  parts::hullTell(scene, e, hull.line, hull.message);
}

// The coarse mesh's key: its array, its make and its size, and the plan it was made from, so
// that a new entity at an old one's address in a new scene never gets the old mesh.
u32 meshKey(const HullState& s) {
  // Eight bytes of the array address, then makes, triCount and planStamp, each four bytes low byte
  // first.
  u8 bytes[20];
  const u64 address = reinterpret_cast<std::uintptr_t>(s.vertices);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<u8>(address >> (8 * i));
  const u32 words[3] = {s.makes, s.triCount, s.planStamp};
  for (int w = 0; w < 3; ++w) {
    for (int i = 0; i < 4; ++i) bytes[8 + 4 * w + i] = static_cast<u8>(words[w] >> (8 * i));
  }
  const u32 h = fnv1a(bytes, sizeof bytes);
  return h != 0 ? h : 1;
}

}  // namespace

// ---- Hooks ------------------------------------------------------------------------------------

void hullMake(Space& scene, Entity& e) {
  HullState* s = stateOf(e);
  if (s == nullptr) return;
  // The state is zeroed first, so the pointers, room, make count and stamp all start from nothing
  // before the first make.
  std::memset(static_cast<void*>(s), 0, sizeof(HullState));
  make(scene, e);
}

void hullStep(Space& scene, Entity& e, u16) {
  const HullState* s = stateOf(e);
  // A remake happens only when the plan text's hash differs from the stamp kept at the last make.
  if (s == nullptr || planStamp(e) == s->planStamp) return;
  make(scene, e);
}

void hullDraw(Space& scene, Entity& e, Frame& frame, Arena& frameArena, int textured) {
  const HullState* s = stateOf(e);
  if (s == nullptr || s->made != 1) return;
  parts::Look look;
  parts::look(scene, e, 0,
              parts::kLookUnlit | parts::kLookAdditive | parts::kLookTexture | parts::kLookMaterial,
              look);
  const u8 flags =
      static_cast<u8>((look.unlit != 0 ? kUnlit : 0) | (look.additive != 0 ? kAdditive : 0));
  const int bias = e.props.integer("bias"_h, 0);
  // The bias is clamped into the i16 range: 40000 becomes 32767.
  const i16 nudge = static_cast<i16>(bias < -32768 ? -32768 : bias > 32767 ? 32767 : bias);

  Model model;
  if (fineModel(scene, e, *s, model)) {
    // Version 3 models give one instance per part, and other versions are drawn as a single part.
    const int count = model.version() == 3 ? model.partCount() : 1;
    for (int part = 0; part < count; ++part) {
      Instance* in = addInstance(frame);
      if (in == nullptr) continue;  // counted in the stats
      parts::modelPart(model, part, *in, frameArena, textured != 0);
      in->flags = flags;
      in->bias = nudge;
      // The look's surface is applied only when the model part brought no textures of its own.
      if (textured != 0 && in->textures == nullptr) parts::surface(scene, look, *in);
      parts::material(look, *in);
    }
    return;
  }
  if (s->triCount == 0) return;
  Instance* in = addInstance(frame);
  if (in == nullptr) return;
  in->vertices = s->vertices;
  in->triangles = s->tris;
  in->vertexCount = static_cast<u16>(s->vertexCount);
  // These casts keep every bit because make refuses counts at or above kMeshLimit.
  in->triangleCount = static_cast<u16>(s->triCount);
  in->key = meshKey(*s);
  in->flags = flags;
  in->bias = nudge;
  if (textured != 0) parts::surface(scene, look, *in);
  parts::material(look, *in);
}

bool hullBounds(const Space&, const Entity& e, Vec3& lo, Vec3& hi) {
  const HullState* s = madeState(e);
  // The bounds are the plan's local box in mm turned into Num, without the placement applied.
  if (s == nullptr || s->hull->solidCount <= 0) return false;
  lo = fromMm(s->hull->lo);
  hi = fromMm(s->hull->hi);
  return true;
}

// ---- Sockets and assets by id -------------------------------------------------------------------

int hullSockets(const Space& scene, u32 id) {
  const HullState* s = madeState(scene, id);
  return s != nullptr ? s->hull->socketCount : -1;
}

bool hullSocket(const Space& scene, u32 id, int index, HullSocket& out) {
  const HullState* s = madeState(scene, id);
  if (s == nullptr || index < 0) return false;
  Mat34 m;
  // find cannot return null here, because madeState found the same id.
  if (!scene.placed(*scene.find(id), m) || index >= s->hull->socketCount) return false;
  const hulltext::Socket& k = s->hull->sockets[index];
  out.name = k.name;
  out.role = k.role;
  out.position = apply(m, fromMm(k.position));
  out.forward = rotate(m, fromQ14(k.forward));
  out.up = rotate(m, fromQ14(k.up));
  // A scaled placement changes the length of the rotated directions, so they are normalized again,
  // and only then.
  if (!unitScale(squaredScale(m))) {
    out.forward = normalize(out.forward);
    out.up = normalize(out.up);
  }
  return true;
}

bool hullSocketNamed(const Space& scene, u32 id, u32 name, HullSocket& out) {
  const HullState* s = madeState(scene, id);
  if (s == nullptr) return false;
  for (int i = 0; i < s->hull->socketCount; ++i) {
    // The first socket with the name wins.
    if (s->hull->sockets[i].name == name) return hullSocket(scene, id, i, out);
  }
  return false;
}

bool hullAsset(const Space& scene, u32 id, char out[22]) {
  if (id == 0) return false;
  const Entity* e = scene.find(id);
  if (e == nullptr || e->live != 1 || !isHull(*e) || e->state == nullptr) return false;
  // Unlike the other queries, this one needs no finished make: the name is written at the start of
  // each make, before any allocation.
  std::memcpy(out, static_cast<const HullState*>(e->state)->asset, 22);
  return true;
}

bool hullFine(const Space& scene, u32 id) {
  const HullState* s = madeState(scene, id);
  Model model;
  // find is non-null because madeState succeeded for the same id.
  return s != nullptr && fineModel(scene, *scene.find(id), *s, model);
}

namespace parts {

bool hullNames(const Entity& e, u32 name) {
  if (!isHull(e) || e.state == nullptr || name == 0) return false;
  // A name of 0 is refused above, so it never matches.
  return name == static_cast<const HullState*>(e.state)->assetHash;
}

void hullGround(const Space& scene, const Entity& e, Vec3 p, Num top, Num clearance, Num& height,
                bool* blocked, Vec3* normal) {
  const HullState* s = madeState(e);
  Mat34 m;
  if (s == nullptr || !scene.placed(e, m)) return;
  {
    const TraceKind traced(e.kind);
    if (e.props.num("solid"_h, kOne) == 0) return;
  }
  // At unit scale the plain inverse is used and the divisions in undo are skipped.
  const bool unit = unitScale(squaredScale(m));
  const Mat34 back = unit ? inverse(m) : undo(m);
  const Vec3 local = apply(back, p);
  const hulltext::Hull& hull = *s->hull;
  for (int i = 0; i < hull.solidCount; ++i) {
    const Vec3 lo = fromMm(hull.solids[i].lo), hi = fromMm(hull.solids[i].hi);
    // Only the x and z extents pick a box, and height is judged below.
    if (local.x < lo.x || local.x > hi.x || local.z < lo.z || local.z > hi.z) continue;
    Num boxTop, boxBottom;
    if (unit) {
      // At unit scale the local top is only shifted by the placement's height, without going
      // through the matrix.
      boxTop = wrapAdd(hi.y, m.t.y);
      boxBottom = wrapAdd(lo.y, m.t.y);
    } else {
      boxTop = apply(m, {local.x, hi.y, local.z}).y;
      boxBottom = apply(m, {local.x, lo.y, local.z}).y;
    }
    // A box topping out above `top` is never ground. It blocks only if its bottom is under p.y
    // plus clearance. Otherwise the highest top so far wins, and its normal is straight up.
    if (boxTop > top) {
      if (blocked != nullptr && boxBottom < wrapAdd(p.y, clearance)) *blocked = true;
    } else if (boxTop >= height) {
      height = boxTop;
      if (normal != nullptr) *normal = {0, kOne, 0};
    }
  }
}

bool hullRay(const Space& scene, const Entity& e, Vec3 from, Vec3 direction, Num& best) {
  const HullState* s = madeState(e);
  Mat34 m;
  if (s == nullptr || s->hull->solidCount <= 0 || !scene.placed(e, m)) return false;
  const Mat34 back = undo(m);
  const Vec3 o = apply(back, from);
  const Vec3 d = rotate(back, direction);
  const Num origin[3] = {o.x, o.y, o.z};
  const Num way[3] = {d.x, d.y, d.z};
  const hulltext::Hull& hull = *s->hull;
  bool lowered = false;
  for (int i = 0; i < hull.solidCount; ++i) {
    const Vec3 lo3 = fromMm(hull.solids[i].lo), hi3 = fromMm(hull.solids[i].hi);
    const Num lo[3] = {lo3.x, lo3.y, lo3.z}, hi[3] = {hi3.x, hi3.y, hi3.z};
    // tmin starts at 0 to ignore boxes wholly behind the origin, and tmax starts at best so only
    // nearer hits can pass.
    i64 tmin = 0, tmax = best;
    bool missed = false;
    for (int a = 0; a < 3 && !missed; ++a) {
      // A direction component within 3 counts as parallel to that axis: the ray misses unless the
      // origin lies inside the slab.
      if (way[a] >= -3 && way[a] <= 3) {
        missed = origin[a] < lo[a] || origin[a] > hi[a];
        continue;
      }
      // Per axis, the entry and exit distances to the two planes are taken, then tmin is raised to
      // the later entry and tmax lowered to the earlier exit. An empty interval is a miss.
      const i64 t1 = divWide(static_cast<i64>(lo[a]) - origin[a], way[a]);
      const i64 t2 = divWide(static_cast<i64>(hi[a]) - origin[a], way[a]);
      tmin = tmin > (t1 < t2 ? t1 : t2) ? tmin : (t1 < t2 ? t1 : t2);
      tmax = tmax < (t1 > t2 ? t1 : t2) ? tmax : (t1 > t2 ? t1 : t2);
      missed = tmax < tmin;
    }
    if (!missed && tmin < best) {
      // An origin already inside a box gives 0.
      best = static_cast<Num>(tmin);
      lowered = true;
    }
  }
  return lowered;
}

u32 hullStamp(const Entity& e) {
  if (e.live != 1 || !isHull(e) || e.state == nullptr) return 0;
  const auto* s = static_cast<const HullState*>(e.state);
  if (s->made != 1) return 0;
  // OR-ing in 1 keeps a made hull's stamp off 0, which is returned when there is no made hull.
  return ((s->makes * kGolden) ^ s->planStamp) | 1u;
}

bool hullReach(const Space& scene, const Entity& e, Vec3& low, Vec3& high) {
  const HullState* s = madeState(e);
  Mat34 m;
  if (s == nullptr || s->hull->solidCount <= 0 || !scene.placed(e, m)) return false;
  const Vec3 lo = fromMm(s->hull->lo), hi = fromMm(s->hull->hi);
  // Bits 0, 1 and 2 of c pick hi or lo on x, y and z. For example, c = 5 gives (hi.x, lo.y, hi.z).
  // The world box encloses all eight placed corners.
  for (int c = 0; c < 8; ++c) {
    const Vec3 w = apply(m, {c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z});
    if (c == 0) {
      low = w;
      high = w;
      continue;
    }
    low = {w.x < low.x ? w.x : low.x, w.y < low.y ? w.y : low.y, w.z < low.z ? w.z : low.z};
    high = {w.x > high.x ? w.x : high.x, w.y > high.y ? w.y : high.y, w.z > high.z ? w.z : high.z};
  }
  return true;
}

int hullLocalSockets(const Entity& e, LocalSocket* out, int room) {
  const HullState* s = madeState(e);
  if (s == nullptr) return -1;
  const hulltext::Hull& hull = *s->hull;
  // At most `room` are copied, and a null `out` copies none, but the full count is always
  // returned.
  const int copied = room < hull.socketCount ? room : hull.socketCount;
  for (int i = 0; out != nullptr && i < copied; ++i) {
    const hulltext::Socket& k = hull.sockets[i];
    out[i].name = k.name;
    out[i].role = k.role;
    out[i].position = fromMm(k.position);
    out[i].forward = fromQ14(k.forward);
    out[i].up = fromQ14(k.up);
  }
  return hull.socketCount;
}

void hullTell(Space& scene, Entity& e, int line, const char* message) {
  // Zero-filled, so with no message the text stays empty and the clearing branch runs.
  char text[kProblemLength + 1] = {};
  if (message != nullptr && line >= 1) {
    std::snprintf(text, sizeof text, "line %d: %s", line, message);
  } else if (message != nullptr) {
    std::snprintf(text, sizeof text, "%s", message);
  }
  const char* now = e.props.text("problem"_h, 0);
  if (text[0] == '\0') {
    // The problem is cleared by writing a single space, and nothing is written when it is already
    // absent or a space.
    if (now == nullptr || std::strcmp(now, " ") == 0) return;
    scene.setText(e.id, "problem"_h, " ");
    return;
  }
  // An unchanged problem is not written again.
  if (now != nullptr && std::strcmp(now, text) == 0) return;
  scene.setText(e.id, "problem"_h, text);
}

}  // namespace parts
}  // namespace vk
