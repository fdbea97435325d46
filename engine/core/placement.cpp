// Where an entity is in the world: its own placement, then its ancestors', unless a pin puts
// it at a point of the screen; then turned toward the eye when it faces the camera, and,
// while the scene draws, held by a cut-out or floated on water. Every kind, the ground and
// ray queries, the picture and the suite ask it. Nothing here allocates, and only floating
// keeps anything between calls.
#include "engine/core/space.h"

#include <cstdint>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/physics/joints.h"
#include "engine/world/sea.h"

namespace vk {

using namespace literals;

namespace {

constexpr int kMaxPlacementAncestors = 8;
// Blending leaves a move this long or longer (summed over the axes) to jump: 4 m.
constexpr u32 kMaxBlendStep = 16383;
constexpr Num kPinClamp = 8192;  // pins reach two half-screens either way
// An overlay is drawn 0.32 m from the eye at the same size on the screen.
constexpr Num kOverlayFrom = 1312;
constexpr u32 kOverlayScale = 5369856;  // 1311 x 4096
constexpr u32 kOverlayScaleFar = 1311;

// On when the first value of a number record, as an unsigned word, is 1.0 or more: so 1 is
// on, 0.5 off, and a negative number on.
bool flag(const Entity& e, u32 key) {
  const Prop* r = e.props.find(key);
  return r != nullptr && r->type == kPropNumbers && r->count >= 1 &&
         static_cast<u32>(r->nums()[0]) >= 4096u;
}

Vec3 column(const Mat34& m, int j) {
  return {m.m[j], m.m[3 + j], m.m[6 + j]};
}

void setColumn(Mat34& m, int j, Vec3 v) {
  m.m[j] = v.x;
  m.m[3 + j] = v.y;
  m.m[6 + j] = v.z;
}

Vec3 scaled(Num s, Vec3 v) {
  return {mulNum(s, v.x), mulNum(s, v.y), mulNum(s, v.z)};
}

// A rotation of three rows, no translation.
Mat34 rows(Num a, Num b, Num c, Num d, Num e, Num f, Num g, Num h, Num i) {
  Mat34 m;
  const Num values[9] = {a, b, c, d, e, f, g, h, i};
  for (int k = 0; k < 9; ++k) m.m[k] = values[k];
  return m;
}

// The turn that carries straight up onto the unit normal n.
Mat34 tiltTo(Vec3 n) {
  const Num k = divNum(kOne, wrapAdd(kOne, n.y));
  const Num c = mulNum(mulNum(wrapNeg(n.x), n.z), k);
  return rows(wrapSub(kOne, mulNum(mulNum(n.x, n.x), k)), n.x, c,  //
              wrapNeg(n.x), n.y, wrapNeg(n.z),                     //
              c, n.z, wrapSub(kOne, mulNum(mulNum(n.z, n.z), k)));
}

// The wind's heel of a floating thing: a turn about its flattened forward f, most with the
// wind square across it, growing to all of `heel` degrees at 6 m/s.
Mat34 heelOf(const Mat34& placed, const Sea& sea, Num heel) {
  if (heel == 0 || sea.windSpeed <= 0) return Mat34{};
  if (unsignedMagnitude(placed.m[2]) + unsignedMagnitude(placed.m[8]) < 42u) return Mat34{};
  const Vec3 f = normalize({placed.m[2], 0, placed.m[8]});
  const Num speed = sea.windSpeed;
  Num w = (speed / 24576) * 4096 + (speed % 24576) / 6;
  w = w < 0 ? 0 : w > kOne ? kOne : w;
  const Num cross = wrapAdd(mulNum(wrapNeg(f.z), sea.windX), mulNum(f.x, sea.windZ));
  const Num degrees = mulNum(cross, mulNum(w, heel));
  // Degrees to a 1/65536 turn, truncating as other screens do.
  const Angle angle = static_cast<Angle>(((static_cast<i64>(degrees) * 745654) >> 24) & 0xFFFF);
  const Num c = cos(angle), s = sin(angle), rest = wrapSub(kOne, c);
  const Num xx = mulNum(f.x, f.x), zz = mulNum(f.z, f.z), xz = mulNum(f.x, f.z);
  return rows(wrapAdd(c, mulNum(xx, rest)), wrapNeg(mulNum(f.z, s)), mulNum(xz, rest),  //
              mulNum(f.z, s), c, wrapNeg(mulNum(f.x, s)),                               //
              mulNum(xz, rest), mulNum(f.x, s), wrapAdd(c, mulNum(zz, rest)));
}

// The float of an afloat entity on the water under it: its origin carried straight up or
// down onto the waves and tilted with them, heeled by the wind; the identity when it is not
// placed or over no water.
Mat34 floatOf(const Space& scene, const Entity& afloat) {
  Mat34 placedAt;
  if (!scene.placedAsStepped(afloat, placedAt)) placedAt = Mat34{};
  const Vec3 p = placedAt.t;
  Sea sea;
  Vec3 local;
  Num depth = 0;
  if (!parts::seaUnder(scene, p, sea, local, depth)) return Mat34{};

  const sea::Surface s = sea::at(sea, p.x, p.z, depth);
  const Num height = wrapAdd(s.point.y, sea.level);
  Num heel = 0;
  {
    const TraceKind trace(afloat.kind);
    heel = afloat.props.num("heel"_h, 0);
  }
  Mat34 r = tiltTo(s.normal) * heelOf(placedAt, sea, heel);  // heel first
  r.t = wrapSub(Vec3{p.x, height, p.z}, rotate(r, p));
  return r;
}

}  // namespace

void Space::forgetFloats() const {
  for (FloatEntry& f : floats) f.id = 0;
}

// ---- One entity's own placement ------------------------------------------------------------

Mat34 Space::localOf(const Entity& e) const {
  const Space& scene = *this;
  const TraceKind trace(e.kind);
  Quat q = scene.turnOf(e);
  Vec3 p = e.props.vec3("at"_h, {});

  // Ease from the placement kept before a jump, by the blend's amount.
  const Space::Blend* b = scene.blending();
  const auto first = reinterpret_cast<std::uintptr_t>(scene.slots);
  const auto here = reinterpret_cast<std::uintptr_t>(&e);
  if (b != nullptr && b->records != nullptr && here >= first &&
      (here - first) % sizeof(Entity) == 0 && (here - first) / sizeof(Entity) < u64(b->count) &&
      b->records[(here - first) / sizeof(Entity)].id == e.id) {
    const Space::KeptPlace& k = b->records[(here - first) / sizeof(Entity)];
    const Vec3 d = wrapSub(p, k.at);
    const u32 step = unsignedMagnitude(d.x) + unsignedMagnitude(d.y) + unsignedMagnitude(d.z);
    if (!(p == k.at) && step <= kMaxBlendStep) {
      p = wrapAdd(k.at, scaled(b->amount, d));
    }
    if (!(q == k.turn)) q = nlerp(k.turn, q, b->amount);
  }

  // A joint turns the entity inside its own frame, keeping its pivot in place.
  Quat jq;
  Vec3 jo;
  if (joints::placement(e, jq, jo)) {
    const Vec3 offset = rotate(compose(q, {}), jo);
    q = q * jq;
    p = wrapAdd(p, offset);
  }

  Mat34 m = compose(q, p);

  // Scale: one value (or two) scales all three axes alike; three scale each.
  if (const Prop* r = e.props.find("scale"_h); r != nullptr && r->count >= 1) {
    const bool numbers = r->type == kPropNumbers;
    const Num sx = numbers ? r->nums()[0] : kOne;
    Num sy = sx, sz = sx;
    if (r->count >= 3) {
      sy = numbers ? r->nums()[1] : kOne;
      sz = numbers ? r->nums()[2] : kOne;
    }
    setColumn(m, 0, scaled(sx, column(m, 0)));
    setColumn(m, 1, scaled(sy, column(m, 1)));
    setColumn(m, 2, scaled(sz, column(m, 2)));
  }
  return m;
}

bool Space::pinned(const Entity& e, Mat34& m) const {
  const Space& scene = *this;
  const Space::Eye& eye = scene.eye;
  const TraceKind trace(e.kind);
  const Prop* r = e.props.find("pin"_h);
  if (r == nullptr || r->count < 2) return false;
  const bool numbers = r->type == kPropNumbers;
  auto clamped = [](Num v) { return v < -kPinClamp ? -kPinClamp : v > kPinClamp ? kPinClamp : v; };
  const Num px = clamped(numbers ? r->nums()[0] : 0);
  const Num py = clamped(numbers ? r->nums()[1] : 0);

  // An overlay shrinks by 0.32 m over its distance and comes to 0.32 m from the eye, in front
  // of everything, the same size on the screen.
  const Vec3 ahead = wrapSub(eye.target, eye.point);
  const Num distance = length(ahead);
  Num s = kOne;
  if (flag(e, "overlay"_h) && distance >= kOverlayFrom) {
    const u32 d = static_cast<u32>(distance);
    s = static_cast<Num>(d <= 0x7ffff ? kOverlayScale / d : kOverlayScaleFar / (d >> 12));
  }

  Mat34 frame;
  setColumn(frame, 0, scaled(s, eye.right));
  setColumn(frame, 1, scaled(s, eye.up));
  setColumn(frame, 2, scaled(s, eye.back));
  const Num across = mulNum(s, mulNum(px, eye.halfWidth));
  const Num upward = mulNum(s, mulNum(py, eye.halfHeight));
  frame.t = wrapAdd(wrapAdd(eye.point, scaled(s, ahead)),
                    wrapAdd(scaled(across, eye.right), scaled(upward, eye.up)));
  m = frame * m;
  return true;
}

bool Space::facesCamera(const Entity& e) const {
  const TraceKind trace(e.kind);
  return e.props.find("faceCamera"_h) != nullptr;
}

Mat34 Space::facingCamera(const Entity& e, const Mat34& placedAt) const {
  const Space& scene = *this;
  const Space::Eye& eye = scene.eye;
  const TraceKind trace(e.kind);
  Num sx = length(rotate(placedAt, {kOne, 0, 0}));
  Num sy = length(rotate(placedAt, {0, kOne, 0}));
  Num sz = length(rotate(placedAt, {0, 0, kOne}));
  const Vec3 d = wrapSub(eye.point, placedAt.t);
  const Num distance = length(d);

  // Grows with the distance beyond `sizeFrom`, to keep its size on the screen.
  const Prop* from = e.props.find("sizeFrom"_h);
  if (from != nullptr && from->type == kPropNumbers && from->count >= 1) {
    const Num v = from->nums()[0];
    if (v > 0 && v < distance) {
      const u32 dv = static_cast<u32>(distance), vv = static_cast<u32>(v);
      const u32 rest = dv % vv;
      const u32 fraction = vv > 0x7ffff ? rest / (vv >> 12) : (rest << 12) / vv;
      const Num k = static_cast<Num>(((dv / vv) << 12) + fraction);
      sx = mulNum(sx, k);
      sy = mulNum(sy, k);
      sz = mulNum(sz, k);
    }
  }

  Mat34 out = placedAt;
  if (e.props.name("faceCamera"_h, 0) == "square"_h) {
    // Square on to the screen, its +z toward the viewer.
    if (unsignedMagnitude(eye.back.x) + unsignedMagnitude(eye.back.y) +
            unsignedMagnitude(eye.back.z) <=
        4u) {
      return placedAt;
    }
    setColumn(out, 0, scaled(sx, eye.right));
    setColumn(out, 1, scaled(sy, eye.up));
    setColumn(out, 2, scaled(sz, eye.back));
    return out;
  }
  // Upright: turned about y only, its +z toward the eye.
  if (unsignedMagnitude(d.x) + unsignedMagnitude(d.z) <= 4u) return placedAt;
  const Mat34 c = compose(yaw(toAngle(joints::atan2Degrees(d.x, d.z))), placedAt.t);
  setColumn(out, 0, scaled(sx, column(c, 0)));
  setColumn(out, 1, scaled(sy, column(c, 1)));
  setColumn(out, 2, scaled(sz, column(c, 2)));
  return out;
}

Mat34 Space::layeredToward(Vec3 from, Num near, const Mat34& m, Num depth) {
  if (depth <= 0) return m;
  const Vec3 away = wrapSub(m.t, from);
  const Num distance = length(away);
  if (distance <= kOne || near <= 0) return m;
  const u64 p = u64{static_cast<u32>(depth)} * static_cast<u32>(distance) * 25;
  const u64 q = u64{static_cast<u32>(near)} << 20;
  if (p < q) return m;
  const u64 pull = p / q < 1024 ? p / q : 1024;  // at most a quarter of the way
  const Num g = kOne - static_cast<Num>(pull);
  Mat34 out;
  for (int k = 0; k < 9; ++k) out.m[k] = mulNum(m.m[k], g);
  out.t = wrapAdd(from, scaled(g, away));
  return out;
}

// ---- Through the ancestors -----------------------------------------------------------------

bool Space::placedAsStepped(const Entity& e, Mat34& out) const {
  const Space& scene = *this;
  Num seen = 0;
  {
    const TraceKind trace(e.kind);
    if (flag(e, "hidden"_h)) return false;
    seen = e.props.num("seenWithin"_h, 0);
  }
  out = scene.localOf(e);
  // A pinned entity ignores its ancestors, its distance and any facing.
  if (scene.pinned(e, out)) return true;

  const Entity* facer = scene.facesCamera(e) ? &e : nullptr;
  Mat34 facing = out, behind;
  const Entity* at = &e;
  for (int k = 0; k < kMaxPlacementAncestors && at->parent != 0; ++k) {
    // A missing or dead parent places the entity as if that parent were the world.
    const Entity* parent = scene.find(at->parent);
    if (parent == nullptr) break;
    {
      const TraceKind trace(parent->kind);
      if (flag(*parent, "hidden"_h)) return false;
      if (seen <= 0) seen = parent->props.num("seenWithin"_h, 0);
    }
    const Mat34 local = scene.localOf(*parent);
    if (facer != nullptr) {
      facing = local * facing;
    } else if (scene.facesCamera(*parent)) {
      behind = out;  // e in the facer's terms
      facing = local;
      facer = parent;
    }
    out = local * out;
    if (scene.pinned(*parent, out)) return true;
    at = parent;
  }

  if (seen > 0 && length(wrapSub(scene.eye.point, out.t)) > seen) return false;
  if (facer == nullptr) return true;
  const Mat34 turned = scene.facingCamera(*facer, facing);
  out = layeredToward(scene.eye.point, scene.eye.nearDistance, turned * behind, behind.t.z);
  return true;
}

bool Space::placed(const Entity& e, Mat34& out) const {
  const Space& scene = *this;
  const bool placedNow = scene.placedAsStepped(e, out);
  if (placedNow && scene.drawing != 0 && !scene.heldBy(e, out)) scene.floatOn(e, out);
  return placedNow;
}

// ---- Floating ------------------------------------------------------------------------------

void Space::floatOn(const Entity& e, Mat34& m) const {
  const Space& scene = *this;
  // The entity itself or its nearest afloat ancestor carries the float.
  const Entity* afloat = nullptr;
  const Entity* at = &e;
  for (int k = 0; at != nullptr; ++k) {
    {
      const TraceKind trace(at->kind);
      if (flag(*at, "afloat"_h)) {
        afloat = at;
        break;
      }
    }
    if (k == kMaxPlacementAncestors || at->parent == 0) break;
    at = scene.find(at->parent);
  }
  if (afloat == nullptr) return;

  FloatEntry* entry = nullptr;
  for (FloatEntry& f : scene.floats) {
    if (f.id == afloat->id && f.tick == scene.tick) entry = &f;
  }
  if (entry == nullptr) {
    entry = &scene.floats[scene.floatNext % kFloatEntries];
    scene.floatNext += 1;
    *entry = {afloat->id, scene.tick, Mat34{}};
    entry->transform = floatOf(scene, *afloat);
  }
  m = entry->transform * m;
}

// ---- Blending after a jump -----------------------------------------------------------------

const Space::Blend* Space::blending() const {
  const Space& scene = *this;
  const Space::Blend* b = scene.blend;
  if (b == nullptr || scene.drawing == 0 || b->count <= 0 || b->amount > 4095) return nullptr;
  if (b->tick != scene.tick || b->scene != scene.sceneId) return nullptr;
  return b;
}

void Space::keepForBlend(Space::Blend& b) const {
  const Space& scene = *this;
  int n = 0;
  if (b.records != nullptr) n = scene.count < b.capacity ? scene.count : b.capacity;
  if (n < 0) n = 0;
  b.count = n;
  b.tick = scene.tick + 1;
  b.scene = scene.sceneId;
  for (int i = 0; i < n; ++i) {
    const Entity& e = scene.slots[i];
    if (e.live == 0) {
      b.records[i] = Space::KeptPlace{};
      continue;
    }
    const TraceKind trace(e.kind);
    b.records[i] = {e.id, e.props.vec3("at"_h, {}), scene.turnOf(e)};
  }
  b.eye = scene.playerEye;
  b.target = scene.playerTarget;
  b.played = scene.played;
  b.placed = scene.cameraSet;
}

}  // namespace vk
