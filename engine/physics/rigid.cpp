// The "rigid" kind's life: making an entity's body from its properties, remaking it when they
// change, taking teleports and velocity sets written by others, joining bodies, writing the
// body's pose and speeds back, and the scripts' push.
#include "engine/physics/rigid.h"

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/physics/joints_private.h"
#include "engine/physics/rigid_kind.h"
#include "engine/physics/rigid_world.h"

namespace vk::rigid {

using namespace literals;

namespace {

constexpr u32 kRigid = "rigid"_h;
// Num values carry 12 fraction bits (degreesOf shifts the product down by 12), so this constant is
// about 57.3 in whole units.
constexpr i64 kDegreesPerRadian = 234684;  // 180 / pi in Num

// The properties whose change remakes the body, in the order their hashes are mixed.
constexpr u32 kBodyKeys[19] = {
    "shape"_h, "size"_h,    "density"_h, "mass"_h,   "friction"_h, "bounce"_h, "rolling"_h,
    "drag"_h,  "gravity"_h, "fixed"_h,   "sleeps"_h, "joint"_h,    "to"_h,     "anchor"_h,
    "axis"_h,  "limits"_h,  "motor"_h,   "spring"_h, "damping"_h,
};

constexpr Vec3 kGravity{0, -40141, 0};  // 9.8 m/s² down

// Gives the rigid state only for a live entity of the "rigid" kind that has one; every pass below
// skips an entity on nullptr.
State* stateOf(Entity& e) {
  if (e.live == 0 || e.kind != kRigid || e.state == nullptr) return nullptr;
  return static_cast<State*>(e.state);
}

// Up to `most` numbers of a numeric record over the defaults already in out; the count the
// record holds (0 when absent or not numeric).
int numbers(const Props& p, u32 key, Num* out, int most) {
  const Prop* r = p.find(key);
  if (r == nullptr || r->type != kPropNumbers) return 0;
  const int n = r->count;
  // Only the first `most` values are copied, yet the full count is returned, so callers can tell
  // one, two or three given numbers apart even when more were written.
  for (int i = 0; i < n && i < most; ++i) out[i] = r->nums()[i];
  return n;
}

Vec3 vecOf(const Props& p, u32 key) {
  Num v[3] = {0, 0, 0};
  // Components the record leaves out stay 0; a record that is absent or not numeric gives (0, 0,
  // 0).
  numbers(p, key, v, 3);
  return {v[0], v[1], v[2]};
}

Quat quatOfProps(const Props& p) {
  Num q[4] = {0, 0, 0, kOne};
  // Without a "rotation" record the turn stays {0, 0, 0, kOne}.
  numbers(p, "rotation"_h, q, 4);
  return {q[0], q[1], q[2], q[3]};
}

u8 shapeOf(const Props& p) {
  const u32 word = p.name("shape"_h, "box"_h);
  // Any word but "sphere" or "capsule", and a missing "shape", gives a box.
  return word == "sphere"_h ? kBall : word == "capsule"_h ? kCapsule : kBox;
}

// The parent's world matrix, or the identity without a parent.
Mat34 parentOf(const Space& space, const Entity& e) {
  Mat34 m;
  if (e.parent == 0) return m;
  const Entity* parent = space.find(e.parent);
  // A parent id that no longer finds an entity is treated like no parent.
  if (parent == nullptr) return m;
  space.placed(*parent, m);
  return m;
}

void setOne(Props& p, u32 key, Num value) {
  joints::store(p, key, &value, 1);
}

bool usedBy(const World* w, int index, u32 owner) {
  // A slot counts only while the index is in range, the slot is marked used and this entity owns
  // it; an index of -1, or a slot since taken by another entity, fails.
  return w != nullptr && index >= 0 && index < w->bodyCount &&
         (w->bodies[index].flags & kUsed) != 0 && w->bodies[index].owner == owner;
}

bool hasJoint(const World& w, u32 owner) {
  for (int j = 0; j < w.jointCount; ++j) {
    // Joints of type 0 are skipped as empty slots.
    if (w.joints[j].type != 0 && w.joints[j].owner == owner) return true;
  }
  return false;
}

u8 jointTypeOf(u32 word) {
  // An unknown or absent word gives 0, which joinOne reads as no joint to make.
  return word == "hinge"_h    ? u8{kHinge}
         : word == "slider"_h ? u8{kSlider}
         : word == "ball"_h   ? u8{kBallJoint}
         : word == "fixed"_h  ? u8{kJointFixed}
                              : u8{0};
}

// The placement of "at" and the turn under the parent, as the world takes a pose.
void worldPose(const Space& space, const Entity& e, Vec3& position, Quat& rotation) {
  const Mat34 m = parentOf(space, e);
  position = apply(m, vecOf(e.props, "at"_h));
  // The parent's turn is applied after the entity's own, matching the parent matrix applied to
  // "at"; writeBack undoes both.
  rotation = quatOf(m) * space.turnOf(e);
}

void joinOne(Space& space, Entity& e, State& state) {
  const Props& p = e.props;
  const u8 type = jointTypeOf(p.name("joint"_h, 0));
  if (type == 0) return;
  int other = -1;
  const u32 to = p.name("to"_h, 0);
  if (to != 0) {
    Entity* partner = space.find(to);
    State* ps = partner != nullptr ? stateOf(*partner) : nullptr;
    // A partner that is missing or not a rigid entity leaves the joint unmade; jointPass then
    // finds no joint owned by this entity and tries again on its next run.
    if (ps == nullptr) return;
    // The partner may come later in the slot order and not have its body yet, so it is made here
    // on demand.
    if (ps->body == -1) makeBody(space, *partner, *ps);
    if (ps->body == -1) return;
    other = ps->body;
  }
  Joint joint;
  joint.type = type;
  joint.anchor = vecOf(p, "anchor"_h);
  // The axis defaults to (0, kOne, 0), and components not given keep their default.
  Num axis[3] = {0, kOne, 0};
  numbers(p, "axis"_h, axis, 3);
  joint.axis = {axis[0], axis[1], axis[2]};
  Num limits[2] = {0, 0};
  // Limits need both numbers; a lone lower value is ignored and the joint stays unlimited.
  if (numbers(p, "limits"_h, limits, 2) >= 2) {
    joint.limited = 1;
    joint.lower = limits[0];
    joint.upper = limits[1];
  }
  Num motor[2] = {0, 40960};
  // One number turns the motor on; the maximum force then keeps its default of 40960.
  if (numbers(p, "motor"_h, motor, 2) >= 1) {
    joint.motor = 1;
    joint.motorSpeed = motor[0];
    joint.maxForce = motor[1];
  }
  const Num spring = p.num("spring"_h, 0), damping = p.num("damping"_h, 2867);
  // Negative spring and damping are raised to 0.
  joint.spring = spring > 0 ? spring : 0;
  joint.damping = damping > 0 ? damping : 0;
  // A hinge's limits and motor speed are given in degrees and turned to radians here; a slider's
  // are lengths and pass through unchanged.
  if (type == kHinge) {
    joint.lower = radiansOf(joint.lower);
    joint.upper = radiansOf(joint.upper);
    joint.motorSpeed = radiansOf(joint.motorSpeed);
  }
  join(space, state.body, other, joint, e.id);
}

}  // namespace

Num radiansOf(Num d) {
  // Example: 180 degrees, 737280 in Num, splits into whole 3 and rest 33228, giving 3·4096 + 579 =
  // 12867, about pi in Num.
  const i64 whole = d / kDegreesPerRadian, rest = d % kDegreesPerRadian;
  return low32(whole * 4096 + rest * 4096 / kDegreesPerRadian);
}

Num degreesOf(Num r) {
  // Example: 12867 times 234684, shifted down 12 bits, gives 737226, just under 180 degrees.
  return low32((static_cast<i64>(r) * kDegreesPerRadian) >> 12);
}

i32 worldRadiansOf(Num d) {
  const i64 whole = d / kDegreesPerRadian, rest = d % kDegreesPerRadian;
  // Same split as radiansOf, but the whole part is scaled by 65536 and the rest's quotient by 16,
  // giving 16 times the Num radians; entityPass stores this in body.spin.
  return low32(whole * 65536 + (rest * 4096 / kDegreesPerRadian) * 16);
}

u32 propsHash(const Entity& e) {
  // FNV-1a over kBodyKeys in order: each key's four bytes, low first, are mixed even when its
  // record is absent, then the record's raw bytes, so adding, removing or changing a listed
  // property alters the input.
  u32 h = 0x811c9dc5u;
  const auto mix = [&h](u8 byte) {
    h ^= byte;
    h *= 16777619u;
  };
  for (u32 key : kBodyKeys) {
    for (int i = 0; i < 4; ++i) mix(static_cast<u8>(key >> (8 * i)));
    const Prop* r = e.props.find(key);
    if (r == nullptr) continue;
    const u8* bytes = reinterpret_cast<const u8*>(r);
    for (u32 i = 0; i < r->size(); ++i) mix(bytes[i]);
  }
  // Zero is moved to 1, so the hash is never 0.
  return h == 0 ? 1 : h;
}

void makeBody(Space& space, Entity& e, State& state) {
  const TraceKind traced(kRigid);
  const Props& p = e.props;
  BodyDef def;
  def.shape = shapeOf(p);
  // Default full sizes: a capsule is 1638 wide and 4096 tall, the other shapes 2048 on each side.
  def.size = def.shape == kCapsule ? Vec3{1638, 4096, 1638} : Vec3{2048, 2048, 2048};
  Num size[3] = {def.size.x, def.size.y, def.size.z};
  const int n = numbers(p, "size"_h, size, 3);
  // One number sizes all three axes, two give x and z from the first and y from the second, three
  // or more set each axis; example: "size" (1, 3) makes (1, 3, 1).
  if (n == 1) def.size = {size[0], size[0], size[0]};
  if (n == 2) def.size = {size[0], size[1], size[0]};
  if (n >= 3) def.size = {size[0], size[1], size[2]};
  worldPose(space, e, def.position, def.rotation);
  def.velocity = vecOf(p, "velocity"_h);
  const Vec3 spin = vecOf(p, "spin"_h);
  // "spin" is read in degrees and stored in radians.
  def.spin = {radiansOf(spin.x), radiansOf(spin.y), radiansOf(spin.z)};
  def.density = p.num("density"_h, kOne);
  const Num mass = p.num("mass"_h, 0);
  // A mass of 0 or less is stored as 0.
  def.mass = mass > 0 ? mass : 0;
  def.friction = p.num("friction"_h, 2458);
  def.bounce = p.num("bounce"_h, 0);
  // Rolling resistance defaults to 205 for balls and capsules and 0 for boxes.
  def.rolling = p.num("rolling"_h, def.shape == kBox ? 0 : 205);
  def.drag = p.num("drag"_h, 0);
  Num gravity[3] = {kGravity.x, kGravity.y, kGravity.z};
  // Gravity starts from kGravity, so a record with fewer than three numbers keeps the default for
  // the rest.
  numbers(p, "gravity"_h, gravity, 3);
  def.gravity = {gravity[0], gravity[1], gravity[2]};
  def.fixed = p.integer("fixed"_h, 0) != 0 ? 1 : 0;
  def.sleeps = p.integer("sleeps"_h, 1) != 0 ? 1 : 0;
  def.asleep = p.integer("asleep"_h, 0) != 0 ? 1 : 0;
  // Only this entity's own body is freed: a slot it no longer owns is another's.
  if (usedBy(space.rigid, state.body, e.id)) remove(space, state.body);
  // Clearing joined makes jointPass join the new body again, and synced 0 stops entityPass from
  // treating "at", "velocity" and "spin" as outside writes until writeBack has written the body's
  // own values.
  state.body = add(space, e.id, 0, def);
  state.propsHash = propsHash(e);
  state.joined = 0;
  state.synced = 0;
}

void entityPass(Space& space) {
  for (i32 i = 0; i < space.count; ++i) {
    Entity& e = space.slots[i];
    State* state = stateOf(e);
    if (state == nullptr) continue;
    const TraceKind traced(kRigid);
    // A body that is missing or now owned by another entity is made again from the props.
    if (!usedBy(space.rigid, state->body, e.id)) {
      makeBody(space, e, *state);
      continue;
    }
    // A changed hash of the body properties remakes the body, so its pose and speeds come from the
    // props rather than from the old body.
    if (propsHash(e) != state->propsHash) {
      makeBody(space, e, *state);
      continue;
    }
    // Until writeBack has written this body once, the props hold no values of its own to compare
    // against.
    if (state->synced != 1) continue;
    const Props& p = e.props;
    const Vec3 at = vecOf(p, "at"_h);
    const Quat rotation = quatOfProps(p);
    // A difference from what writeBack last wrote means another writer set "at" or "rotation"
    // since then, taken as a teleport.
    const bool moved = at != state->lastAt || !(rotation == state->lastRotation);
    const bool pushed =
        vecOf(p, "velocity"_h) != state->lastVelocity || vecOf(p, "spin"_h) != state->lastSpin;
    Body& body = space.rigid->bodies[state->body];
    if (moved) {
      Vec3 position;
      Quat turned;
      worldPose(space, e, position, turned);
      place(space, state->body, position, turned);
    }
    // Fixed bodies ignore written velocity and spin; others take them, converted to world units,
    // and are woken.
    if (pushed && (body.flags & kFixed) == 0) {
      const Vec3 spin = vecOf(p, "spin"_h);
      body.vel = toWorld(vecOf(p, "velocity"_h));
      body.spin = {worldRadiansOf(spin.x), worldRadiansOf(spin.y), worldRadiansOf(spin.z)};
      wake(body);
    }
  }
}

void jointPass(Space& space) {
  for (i32 i = 0; i < space.count; ++i) {
    Entity& e = space.slots[i];
    State* state = stateOf(e);
    if (state == nullptr || state->body == -1) continue;
    const TraceKind traced(kRigid);
    const bool named = e.props.name("joint"_h, 0) != 0;
    // A joined entity that names a joint but owns none in the world is cleared, so a join that
    // failed is tried again on each run.
    if (state->joined == 1 && space.rigid != nullptr && named && !hasJoint(*space.rigid, e.id)) {
      state->joined = 0;
    }
    if (state->joined != 0) continue;
    // Marked before joinOne, so an entity with no "joint" word is visited once and left alone;
    // makeBody clears the mark when it remakes the body.
    state->joined = 1;
    joinOne(space, e, *state);
  }
}

void writeBack(Space& space) {
  const World* w = space.rigid;
  if (w == nullptr) return;
  for (i32 i = 0; i < space.count; ++i) {
    Entity& e = space.slots[i];
    State* state = stateOf(e);
    if (state == nullptr || !usedBy(w, state->body, e.id)) continue;
    const TraceKind traced(kRigid);
    const Body& b = w->bodies[state->body];
    const Vec3 position = toNum(b.pos), velocity = toNum(b.vel);
    const Quat turn{toNum(b.rot.x), toNum(b.rot.y), toNum(b.rot.z), toNum(b.rot.w)};
    const Vec3 radians = toNum(b.spin);
    const Vec3 spin{degreesOf(radians.x), degreesOf(radians.y), degreesOf(radians.z)};

    const Mat34 m = parentOf(space, e);
    // The inverse parent matrix takes the world position back into the parent's terms, reversing
    // worldPose.
    const Vec3 at = apply(inverse(m), position);
    const Quat parent = quatOf(m);
    // Multiplying by the parent turn with its x, y, z negated removes the parent's turn, leaving
    // the entity's own.
    Quat rotation = Quat{wrapNeg(parent.x), wrapNeg(parent.y), wrapNeg(parent.z), parent.w} * turn;
    // q and -q are the same rotation; keeping w at or above 0 gives each rotation one written
    // form, so the comparison below is not fooled by a sign flip.
    if (rotation.w < 0) {
      rotation = {wrapNeg(rotation.x), wrapNeg(rotation.y), wrapNeg(rotation.z),
                  wrapNeg(rotation.w)};
    }
    Props& p = e.props;
    // Nothing is rewritten while all four values match the last write; entityPass compares the
    // props with these same last* values to spot outside writes.
    const bool same = state->synced == 1 && at == state->lastAt &&
                      rotation == state->lastRotation && velocity == state->lastVelocity &&
                      spin == state->lastSpin;
    if (!same) {
      const Num atValues[3] = {at.x, at.y, at.z};
      const Num turnValues[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
      const Num velocityValues[3] = {velocity.x, velocity.y, velocity.z};
      const Num spinValues[3] = {spin.x, spin.y, spin.z};
      joints::write(p, "at"_h, atValues, 3);
      joints::write(p, "rotation"_h, turnValues, 4);
      joints::write(p, "velocity"_h, velocityValues, 3);
      joints::write(p, "spin"_h, spinValues, 3);
      state->lastAt = at;
      state->lastRotation = rotation;
      state->lastVelocity = velocity;
      state->lastSpin = spin;
      state->synced = 1;
    }
    // Written every pass: 1 only when the body is neither fixed nor awake.
    setOne(p, "asleep"_h, (b.flags & (kFixed | kAwake)) == 0 ? kOne : 0);
    setOne(p, "impact"_h, toNum(b.impact));
    const u32 word = p.name("joint"_h, 0);
    // The angle comes from the first live joint this entity owns; 0 is written when none is found.
    if (state->joined == 1 && word != 0) {
      Num value = 0;
      for (int j = 0; j < w->jointCount; ++j) {
        const J& joint = w->joints[j];
        if (joint.type == 0 || joint.owner != e.id) continue;
        value = low32((8 - static_cast<i64>(joint.value)) >> 4);
        break;
      }
      // A hinge's angle is written in degrees; other joints' values are written as found.
      if (word == "hinge"_h) value = degreesOf(value);
      setOne(p, "jointAngle"_h, value);
    }
  }
}

void rigidMake(Space&, Entity& e) {
  State* state = static_cast<State*>(e.state);
  if (state == nullptr) return;
  *state = State{};
  // Body -1 fails usedBy, so the next entityPass builds the body.
  state->body = -1;
  state->lastRotation = {0, 0, 0, 0};
}

void rigidStep(Space& space, Entity&, u16) {
  step(space);
}

bool pushThing(Space& space, u32 id, Vec3 change, const Vec3* at) {
  // An id of 0 is never looked up and gives false.
  Entity* e = id != 0 ? space.find(id) : nullptr;
  State* state = e != nullptr ? stateOf(*e) : nullptr;
  if (state == nullptr) return false;
  // A body is made on the spot when the entity has none yet, so a push can come before the first
  // entityPass.
  if (!usedBy(space.rigid, state->body, e->id)) makeBody(space, *e, *state);
  if (state->body == -1) return false;
  push(space, state->body, change, at);
  return true;
}

}  // namespace vk::rigid
