// Camera moves for shells that let a person look around: orbit about the target (turn, zoom,
// pan) and fly through the scene. Each change is applied as a set operation, exactly as one
// received from the service, so whatever records operations sees the move the same way.
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/physics/joints.h"

namespace vk {

using namespace literals;

namespace {

// begin refuses any move whose eye lies closer than this to its target.
constexpr Num kLeastDistance = 41;   // an eye within 40 units is on its target
constexpr Num kLeastNearest = 1230;  // below this the nearest is 1229 (0.3 m)
constexpr Num kFarWithout = 235904;  // 0.9 of 64 m
constexpr Num kFarShare = 3686;      // 0.9

// Degrees to a 1/65536 turn, truncating.
Angle turnOf(Num degrees) {
  // 745654 is 65536 * 4096 / 360 rounded, and the extra 12 bits of shift drop the Num fraction: 90
  // degrees (368640) gives 16384, a quarter turn, and -90 masks to 49152.
  return static_cast<Angle>(((i64{degrees} * 745654) >> 24) & 0xFFFF);
}

// The camera a move starts from: its eye, target and their distance as read, with the sine and
// cosine of the yaw and pitch after the move's own turn is added.
struct Start {
  Entity* camera = nullptr;
  Vec3 eye, target;
  Num distance = 0;
  Num sinY = 0, cosY = 0, sinP = 0, cosP = 0;
};

// Picks the first live camera by walking every slot, and fails when there is none, when it has no
// eye, or when the eye is within kLeastDistance of the target (a missing target reads as the
// origin).
bool begin(Space& s, Num yawBy, Num pitchBy, Num pitchMin, Num pitchMax, Start& out) {
  Entity* camera = nullptr;
  for (i32 i = 0; i < s.count && camera == nullptr; ++i) {
    if (s.slots[i].live != 0 && s.slots[i].kind == "camera"_h) camera = &s.slots[i];
  }
  if (camera == nullptr || camera->props.find("eye"_h) == nullptr) return false;
  out.camera = camera;
  out.eye = camera->props.vec3("eye"_h, {});
  out.target = camera->props.vec3("target"_h, {});
  const Vec3 v = wrapSub(out.eye, out.target);
  out.distance = length(v);
  if (out.distance < kLeastDistance) return false;
  // Yaw is taken in the ground plane from +z toward +x, of the offset from target to eye, and is
  // not clamped; pitch is held to pitchMin..pitchMax after its turn is added.
  const Num yaw = wrapAdd(joints::atan2Degrees(v.x, v.z), yawBy);
  Num pitch = wrapAdd(joints::atan2Degrees(v.y, length({v.x, 0, v.z})), pitchBy);
  pitch = pitch < pitchMin ? pitchMin : (pitch < pitchMax ? pitch : pitchMax);
  const Angle y = turnOf(yaw), p = turnOf(pitch);
  out.sinY = sin(y);
  out.cosY = cos(y);
  out.sinP = sin(p);
  out.cosP = cos(p);
  return true;
}

Vec3 plus(Vec3 a, Vec3 dir, Num by) {
  return {wrapAdd(a.x, mulNum(dir.x, by)), wrapAdd(a.y, mulNum(dir.y, by)),
          wrapAdd(a.z, mulNum(dir.z, by))};
}

bool setVec(Space& s, u32 id, u32 key, Vec3 v) {
  const Num values[3] = {v.x, v.y, v.z};
  return s.set(id, key, values, 3);
}

}  // namespace

bool Space::orbit(Num yawBy, Num pitchBy, Num zoom, Num panX, Num panY, Num pitchMin, Num pitchMax,
                  Num nearest) {
  Start st;
  if (!begin(*this, yawBy, pitchBy, pitchMin, pitchMax, st)) return false;
  const Entity& cam = *st.camera;
  const u32 id = cam.id;
  const Num e = st.distance;

  // 1. The new distance, in 64 bits: a large zoom of a far camera overflows 32.
  const i64 f = (i64{e} * (zoom > 0 ? zoom : kOne)) >> 12;
  // A nearest under 1230 falls to 1229.
  const i64 near = nearest >= kLeastNearest ? nearest : kLeastNearest - 1;
  const Prop* farRecord = cam.props.find("far"_h);
  // A far of 40960 (10 m) gives a limit of 36862.
  const i64 farLimit =
      farRecord != nullptr && farRecord->type == kPropNumbers && farRecord->count >= 1
          ? (i64{farRecord->nums()[0]} * kFarShare) >> 12
          : kFarWithout;
  // lo is at most near and hi at least near, so lo <= hi even when the far limit is below the
  // nearest; an eye already nearer than near keeps its distance rather than closing further.
  // Example: e 8192 and zoom 2048 give f 4096, inside 1229..235904, so d is 4096.
  const i64 lo = near < e ? near : e;
  const i64 hi = near > farLimit ? near : farLimit;
  const Num d = static_cast<Num>(f < lo ? lo : (f < hi ? f : hi));

  // 2. Area and focus keep their share of the distance.
  bool ok = true;
  if (d != e) {
    // k is the new distance over the old; area entries missing or not numbers count as 1.0, and a
    // focus that is not a number as the old distance.
    const Num k = divNum(d, e);
    if (const Prop* area = cam.props.find("area"_h); area != nullptr) {
      const bool numbers = area->type == kPropNumbers;
      const Num a0 = numbers && area->count >= 1 ? area->nums()[0] : kOne;
      const Num a1 = numbers && area->count >= 2 ? area->nums()[1] : kOne;
      const Num values[2] = {mulNum(a0, k), mulNum(a1, k)};
      // set comes before && ok so each write is still attempted after an earlier one failed.
      ok = set(id, "area"_h, values, 2) && ok;
    }
    if (const Prop* focus = cam.props.find("focus"_h); focus != nullptr) {
      const Num now = focus->type == kPropNumbers && focus->count >= 1 ? focus->nums()[0] : e;
      const Num value = mulNum(now, k);
      ok = set(id, "focus"_h, &value, 1) && ok;
    }
  }

  // 3-4.
  const Num level = mulNum(d, st.cosP);
  Vec3 target = st.target;
  if (panX != 0 || panY != 0) {
    // h points level from eye toward target and sight along the whole line of view; right is h
    // turned a quarter in the ground plane, and up is right crossed with sight.
    const Vec3 h = normalize({wrapNeg(st.sinY), 0, wrapNeg(st.cosY)});
    const Vec3 sight = normalize({mulNum(st.sinY, wrapNeg(level)), mulNum(st.sinP, wrapNeg(d)),
                                  mulNum(st.cosY, wrapNeg(level))});
    const Vec3 right = {wrapNeg(h.z), 0, h.x};
    const Vec3 up = {wrapNeg(mulNum(h.x, sight.y)),
                     wrapSub(mulNum(sight.x, h.x), mulNum(sight.z, wrapNeg(h.z))),
                     mulNum(wrapNeg(h.z), sight.y)};
    // Pans are fractions of the new distance: a pan of 2048 (0.5) at d 8192 moves the target 4096
    // (1 m).
    target = plus(plus(target, right, mulNum(panX, d)), up, mulNum(panY, d));
  }

  // 5-6.
  const Vec3 eye =
      wrapAdd(target, {mulNum(level, st.sinY), mulNum(d, st.sinP), mulNum(level, st.cosY)});
  // The eye is rebuilt at distance d from the target along the new yaw and pitch and is always
  // written.
  ok = setVec(*this, id, "eye"_h, eye) && ok;
  // The target is written only when a pan moved it.
  if (target != st.target) ok = setVec(*this, id, "target"_h, target) && ok;
  return ok;
}

bool Space::fly(Num yawBy, Num pitchBy, Num ahead, Num strafe, Num rise, Num pitchMin, Num pitchMax,
                Num walk) {
  Start st;
  if (!begin(*this, yawBy, pitchBy, pitchMin, pitchMax, st)) return false;
  const u32 id = st.camera->id;
  const Num e = st.distance;

  // 1-2.
  const Num level = mulNum(e, st.cosP);
  // o is the offset from target to eye at the new yaw and pitch, kept at the old distance e; f is
  // the full forward direction and h its level part.
  const Vec3 o = {mulNum(st.sinY, level), mulNum(st.sinP, e), mulNum(st.cosY, level)};
  const Vec3 f = normalize({wrapNeg(o.x), wrapNeg(o.y), wrapNeg(o.z)});
  const Vec3 h = normalize({wrapNeg(st.sinY), 0, wrapNeg(st.cosY)});

  // 3-4.
  Vec3 eye = st.eye;
  // walk follows the level forward h and strafe its right (-h.z, 0, h.x), as in orbit's pan; ahead
  // follows f, so it climbs or sinks with the pitch.
  eye.x = wrapAdd(wrapAdd(wrapAdd(eye.x, mulNum(h.x, walk)), mulNum(wrapNeg(h.z), strafe)),
                  mulNum(f.x, ahead));
  // h.y is 0, so walk never changes height; rise adds straight to y.
  eye.y = wrapAdd(wrapAdd(wrapAdd(eye.y, rise), mulNum(f.y, ahead)), mulNum(h.y, walk));
  eye.z =
      wrapAdd(wrapAdd(wrapAdd(eye.z, mulNum(h.z, walk)), mulNum(h.x, strafe)), mulNum(f.z, ahead));
  // The target keeps the same offset from the moved eye, so distance and view direction are kept;
  // both are always written.
  const Vec3 target = wrapSub(eye, o);

  // 5.
  bool ok = setVec(*this, id, "eye"_h, eye);
  ok = setVec(*this, id, "target"_h, target) && ok;
  return ok;
}

}  // namespace vk
