// Stepping joints once a tick: motors, springs, damping, limits and aims move "jointAt" and
// "jointSpeed", the only state a joint has, and the same walk notes the scene's bone entities
// for the posing that follows.
#include "engine/physics/joints.h"

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/physics/joints_private.h"

namespace vk::joints {

using namespace literals;

Rig gRig;

namespace {

constexpr int kMaxJoints = 256;  // joints read in one scene's tick
constexpr Num kTick = 68;        // 1/60 s
constexpr i64 kFullTurn = 360 * i64{kOne};
constexpr i64 kHalfTurn = 180 * i64{kOne};

enum : u8 { kSpeedMotor = 1, kAngleMotor = 2 };

// Into (-180, 180] degrees in one step, whatever the value.
i64 wrapDegrees(i64 d) {
  i64 m = (d + kHalfTurn - 1) % kFullTurn;
  if (m < 0) m += kFullTurn;
  return m - kHalfTurn + 1;
}

Num saturate(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax, kNumMax));
}

// The speed an angle motor wants: as fast as it can still stop in time, no faster than its
// top speed or than arrives within this step.
i64 wantedSpeed(const Def& def, Num e, Num dt) {
  const u32 off = unsignedMagnitude(e);
  const Num offNum = off > static_cast<u32>(kNumMax) ? kNumMax : static_cast<Num>(off);
  const i64 twice = 2 * i64{def.strength};
  const Num reach = sqrt(static_cast<Num>(twice > kNumMax ? kNumMax : twice));
  i64 u = (i64{reach} * sqrt(offNum)) >> 12;
  if (u > def.motorSpeed) u = def.motorSpeed;
  if (dt != 0) {
    const i64 arrive = divNum64(offNum, dt);
    if (u > arrive) u = arrive;
  }
  return e < 0 ? -u : u;
}

bool wraps(const Def& def) {
  return def.type == kWheel || (def.type == kHinge && def.limited == 0);
}

// The world point that `aim` names in the joint's own frame; false when it names nothing,
// the parent cannot be placed or the point lies on the joint.
bool aimedPoint(const Space& space, const Entity& e, Vec3& v) {
  Vec3 target;
  if (!targetOf(space, e.props, "aim"_h, target)) return false;
  Mat34 m = compose(space.turnOf(e), e.props.vec3("at"_h, {}));
  if (e.parent != 0) {
    if (const Entity* parent = space.find(e.parent); parent != nullptr) {
      const TraceKind trace(parent->kind);
      Mat34 placed;
      if (!space.placed(*parent, placed)) return false;
      m = placed * m;
    }
  }
  const Vec3 d = wrapSub(target, m.t);
  const Num* r = m.m;
  v = {wrapAdd(wrapAdd(mulNum(r[0], d.x), mulNum(r[3], d.y)), mulNum(r[6], d.z)),
       wrapAdd(wrapAdd(mulNum(r[1], d.x), mulNum(r[4], d.y)), mulNum(r[7], d.z)),
       wrapAdd(wrapAdd(mulNum(r[2], d.x), mulNum(r[5], d.y)), mulNum(r[8], d.z))};
  return length(v) > 3;
}

Num within(const Def& def, Num v) {
  if (def.limited == 0) return v;
  return v < def.lo ? def.lo : v > def.hi ? def.hi : v;
}

// Points the joint at its aim: true when it is put there at once, with nothing left to step.
bool aim(const Space& space, const Entity& e, Def& def, State& state) {
  if (def.type != kHinge && def.type != kBall && def.type != kWheel) return false;
  Vec3 v;
  if (!aimedPoint(space, e, v)) return false;
  const Vec3 forward = normalize(e.props.vec3("forward"_h, {0, 0, kOne}));
  const Num g = within(def, angleAbout(def.axis, forward, v));
  Num up = 0;
  if (def.type == kBall) {
    const Quat back = about(def.axis, angleAbout(def.axis, forward, v));
    const Quat undo{wrapNeg(back.x), wrapNeg(back.y), wrapNeg(back.z), back.w};
    up = within(def, angleAbout(def.across, forward, rotate(compose(undo, {}), v)));
  }
  if (def.motor == kAngleMotor) {
    def.goal[0] = g;
    if (def.type == kBall) def.goal[1] = up;
    return false;
  }
  state.at[0] = g;
  state.speed[0] = 0;
  if (def.type == kBall) {
    state.at[1] = up;
    state.speed[1] = 0;
  }
  return true;
}

}  // namespace

void store(Props& props, u32 key, const Num* values, int count) {
  const Prop* have = props.find(key);
  if (have != nullptr && have->type == kPropNumbers && have->words() == static_cast<u32>(count)) {
    bool same = true;
    for (int i = 0; i < count; ++i) same = same && have->nums()[i] == values[i];
    if (same) return;
  }
  write(props, key, values, count);
}

void write(Props& props, u32 key, const Num* values, int count) {
  struct {
    Prop head;
    Num values[4];
  } record{};
  record.head.key = key;
  record.head.count = static_cast<u8>(count);
  record.head.type = kPropNumbers;
  for (int i = 0; i < count; ++i) record.values[i] = values[i];
  props.set(record.head);
}

bool Rig::current(const Space& scene) const {
  return space == &scene && tick == scene.tick;
}

void advance(const Def& def, State& state, Num dt) {
  const int parts = def.type == kBall ? 2 : (def.type == 0 || def.type == kFixed) ? 0 : 1;
  const bool wrap = wraps(def);
  const i64 a = (i64{def.strength} * dt) >> 12;
  for (int i = 0; i < parts; ++i) {
    const Num x = state.at[i], g = def.goal[i];
    i64 v = state.speed[i];
    if (def.motor == kAngleMotor) {
      i64 e = i64{g} - x;
      if (wrap) e = wrapDegrees(e);
      v += clamp64(wantedSpeed(def, low32(e), dt) - v, -a, a);
    } else if (def.motor == kSpeedMotor) {
      v += clamp64(i64{g} - v, -a, a);
    }
    if (def.spring > 0) {
      const i64 rest = def.motor == kSpeedMotor ? 0 : g;
      const i64 pull = (i64{def.spring} * clamp64(rest - x, -kNumMax, kNumMax)) >> 12;
      v += (i64{dt} * clamp64(pull, -kNumMax, kNumMax)) >> 12;
    }
    if (def.damping > 0) {
      const i64 k = clamp64((i64{def.damping} * dt) >> 12, 0, kOne);
      v -= (v * k) >> 12;
    }
    Num speed = saturate(v);
    i64 moved = i64{x} + ((i64{speed} * dt) >> 12);
    if (wrap) moved = wrapDegrees(moved);
    Num at = low32(moved);
    if (def.limited != 0) {
      if (at < def.lo) {
        at = def.lo;
        if (speed < 0) speed = 0;
      }
      if (at > def.hi) {
        at = def.hi;
        if (speed > 0) speed = 0;
      }
    }
    state.at[i] = at;
    state.speed[i] = speed;
  }
}

bool targetOf(const Space& space, const Props& props, u32 key, Vec3& out) {
  const Prop* r = props.find(key);
  if (r == nullptr || r->words() == 0) return false;
  if (r->type == kPropNumbers) {
    out = props.vec3(key, {});
    return true;
  }
  if (r->type != kPropNames) return false;
  const u32 name = r->names()[0];
  if (name == "camera"_h) {
    out = space.eye.point;
    return true;
  }
  const Entity* thing = space.find(name);
  if (thing == nullptr || thing->live == 0) return false;
  const TraceKind trace(thing->kind);
  Mat34 m;
  const bool placed = space.placed(*thing, m);
  out = m.t;
  return placed;
}

void step(Space& scene) {
  gRig.space = &scene;
  gRig.tick = scene.tick;
  gRig.count = 0;
  int joints = 0;
  for (i32 i = scene.nextOf(Space::kSoughtJoints, -1); i >= 0;
       i = scene.nextOf(Space::kSoughtJoints, i)) {
    Entity& e = scene.slots[i];
    if (e.live == 0) continue;
    const TraceKind trace(e.kind);
    const bool bone = e.kind == "bone"_h;
    if (bone && e.parent != 0 && gRig.count < Rig::kMaxBones) {
      gRig.bones[gRig.count++] = {e.parent, i};
    }
    // A rigid body's joint belongs to the physics world, which reads the same word its own way.
    if (e.kind == "rigid"_h || joints >= kMaxJoints || e.props.find("joint"_h) == nullptr) {
      continue;
    }
    Def def;
    if (!read(e.props, def)) continue;
    ++joints;
    if (def.type == kFixed) continue;
    State state;
    for (int k = 0; k < 2; ++k) {
      state.at[k] = e.props.at("jointAt"_h, k, 0);
      state.speed[k] = e.props.at("jointSpeed"_h, k, 0);
    }
    if (bone || !aim(scene, e, def, state)) advance(def, state, kTick);
    const int values = def.type == kBall ? 2 : 1;
    store(e.props, "jointAt"_h, state.at, values);
    store(e.props, "jointSpeed"_h, state.speed, values);
  }
  gRig.walked = scene.count;
}

bool rigged(const Space& scene, u32 id) {
  if (id == 0) return false;
  auto bonesOf = [&](int i) {
    const Entity& e = scene.slots[i];
    return e.live != 0 && e.kind == "bone"_h && e.parent == id;
  };
  int from = 0;
  if (gRig.current(scene) && gRig.count < Rig::kMaxBones && gRig.walked <= scene.count) {
    // The bones noted this tick, checked again in case one was deleted since; then only the
    // entities made after the step.
    for (int k = 0; k < gRig.count; ++k) {
      if (gRig.bones[k].parent == id && bonesOf(gRig.bones[k].index)) return true;
    }
    from = gRig.walked;
  }
  for (int i = from; i < scene.count; ++i) {
    if (bonesOf(i)) return true;
  }
  return false;
}

}  // namespace vk::joints
