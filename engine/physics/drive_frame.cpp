// One vehicle's tick: its state read from properties, the controls from the pad when played
// or from its control properties, the physics of its type, the integration, the body floor
// and everything written back. Also the small turn maths every vehicle step uses.
#include "engine/characters/walk.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/physics/drive_private.h"
#include "engine/physics/joints.h"
#include "engine/physics/player.h"
#include "engine/physics/player_private.h"

namespace vk::drive {

using namespace literals;

namespace {

// Runs one tick of one vehicle. begin loads position, motion, attitude and tuning from the
// vehicle's properties into a Frame. It then fills the controls from the pad when this is the
// played vehicle, or from its control properties otherwise. stepOne passes that Frame to walk for
// walkers, or to forces, integrate and writeContacts for the other types, then to
// thrustersAndStages and finalWrites, which writes the state back and seats any driver. The Frame
// is the only state the steps share, so begin must come first and finalWrites last. Also holds the
// small vector and quaternion helpers the other vehicle steps call.
constexpr Num kMostTilt = 70 * kOne;
constexpr Num kOpposing = 2458;  // 0.6 m/s: pulling against this speed brakes
constexpr Num kLever = 2458;     // the flight lever moves 0.6 a second
// integrate starts its floor probe this far (0.5 m) above the body and passes it, with
// kFloorHeight, as the reach values of groundAt.
constexpr Num kFloorAbove = 2048;
constexpr Num kFloorHeight = 8192;
constexpr Num kFloorBelow = kOne;  // the body may sink 1 m into the ground, no further
// Just over half a full trigger (kOne is 4096). Thrust boost and roll need a trigger pressed at
// least this far.
constexpr Num kHalfTrigger = 2049;

// Bit masks tested against pad.buttons.
constexpr u16 kA = 0x10, kC = 0x40, kL1 = 0x100, kR1 = 0x200, kL2 = 0x1000, kR2 = 0x2000;

// Maps the pad onto Controls by vehicle type. t0 and s0 from player::padInput act as throttle and
// steer for most types. Triggers and the right stick are scaled to kOne. Types not listed leave
// the controls untouched.
void padControls(const Space& scene, Frame& f) {
  const Pad& pad = scene.pad;
  const u16 held = pad.buttons;
  auto on = [held](u16 bits) { return (held & bits) != 0; };
  Num t0 = 0, s0 = 0;
  player::padInput(pad, t0, s0);
  // A held digital L2/R2 reads as a full trigger. Otherwise the 0..255 analog value scales to
  // 0..kOne, e.g. 128 gives 128*4096/255 = 2056.
  const Num rt = on(kR2) ? kOne : pad.rightTrigger * kOne / 255;
  const Num lt = on(kL2) ? kOne : pad.leftTrigger * kOne / 255;
  const Num rx = pad.rightX * kOne / 127, ry = pad.rightY * kOne / 127;
  Controls& c = f.c;
  switch (f.type) {
    case kWheels:
    case kHover:
    case kTracks: {
      // Stick forward plus right trigger minus left trigger, held to -kOne..kOne.
      const Num t = within(t0 + rt - lt, -kOne, kOne);
      // Pulling against the current travel while faster than 0.6 m/s becomes braking of the same
      // size: going0 = 3 m/s with t = -0.5 gives throttle 0 and brake 0.5. At or below 0.6 m/s the
      // same pull drives in reverse.
      const bool opposing =
          magnitude(f.going0) > kOpposing && ((t < 0 && f.going0 > 0) || (t > 0 && f.going0 < 0));
      c.throttle = opposing ? 0 : t;
      c.brake = opposing ? magnitude(t) : 0;
      c.steer = s0;
      c.handbrake = on(kA) ? 1 : 0;
      c.boost = on(kR1) ? 1 : 0;
      break;
    }
    case kFlight: {
      // The flight throttle is a lever kept in the vehicle's own throttle property. Each tick the
      // input moves it by 0.6 a second per full unit, up to 1.2 with stick and trigger together.
      // It stays where it is left, and it is clamped to 0..kOne, so flight has no reverse.
      const Num lever = f.vehicle->props.num("throttle"_h, 0);
      const Num move = mulNum(mulNum(ry + rt - lt, kLever), kTick);
      c.throttle = within(wrapAdd(lever, move), 0, kOne);
      c.steer = s0;
      c.brake = flag(on(kA));
      c.climb = t0;
      c.strafe = rx;
      c.boost = on(kR1) ? 1 : 0;
      break;
    }
    case kThrust:
      c.throttle = t0;
      c.steer = rx;
      c.strafe = s0;
      c.climb = ry;
      // Up buttons minus down buttons, so pressing both cancels out.
      c.ascend = flag(on(kA) || on(kR1)) - flag(on(kC) || on(kL1));
      c.boost = rt >= kHalfTrigger ? 1 : 0;
      // The left trigger rolls one way only.
      c.roll = lt >= kHalfTrigger ? -kOne : 0;
      break;
    case kWalker:
      c.throttle = t0;
      c.steer = s0;
      c.boost = on(kR1) || on(kR2) ? 1 : 0;
      c.torso = rx;
      break;
    default:
      break;
  }
}

// Copies the pad-made controls into the same properties that steer vehicles not on the pad. This
// is also how the flight lever reaches the next tick. Handbrake is never written. Climb and strafe
// are written only for flight and thrust, ascend and roll only for thrust.
void writePadControls(Space& scene, Frame& f) {
  Entity& e = *f.vehicle;
  const Controls& c = f.c;
  write(scene, e, "throttle"_h, &c.throttle, 1);
  write(scene, e, "steer"_h, &c.steer, 1);
  write(scene, e, "brake"_h, &c.brake, 1);
  if (f.type == kFlight || f.type == kThrust) {
    write(scene, e, "climb"_h, &c.climb, 1);
    write(scene, e, "strafe"_h, &c.strafe, 1);
  }
  if (f.type == kThrust) {
    write(scene, e, "ascend"_h, &c.ascend, 1);
    write(scene, e, "roll"_h, &c.roll, 1);
  }
  // Boost is stored through flag, from whether it is nonzero.
  const Num boost = flag(c.boost != 0);
  write(scene, e, "boost"_h, &boost, 1);
}

// Controls for a vehicle not on the pad. Each axis is held to -kOne..kOne and brake to 0..kOne, so
// a stored 3 acts as 1. A missing key reads as 0.
void propertyControls(const Props& props, Controls& c) {
  auto between = [&props](u32 key, Num lo) { return within(props.num(key, 0), lo, kOne); };
  c.throttle = between("throttle"_h, -kOne);
  c.steer = between("steer"_h, -kOne);
  c.climb = between("climb"_h, -kOne);
  c.strafe = between("strafe"_h, -kOne);
  c.roll = between("roll"_h, -kOne);
  c.ascend = between("ascend"_h, -kOne);
  c.brake = between("brake"_h, 0);
  // Boost and handbrake are integer properties, and any nonzero value sets them to 1.
  c.boost = props.integer("boost"_h, 0) != 0 ? 1 : 0;
  c.handbrake = props.integer("handbrake"_h, 0) != 0 ? 1 : 0;
}

// Velocity takes this tick's acceleration before position moves by it, so the new forces already
// show in this tick's motion.
void integrate(Space& scene, Frame& f) {
  f.v = wrapAdd(f.v, times(f.a, kTick));
  f.p = wrapAdd(f.p, times(f.v, kTick));
  // f.w holds degrees a second per axis, so turn is degrees for this tick.
  const Vec3 turn = times(f.w, kTick);
  // Grounded types keep yaw, pitch and roll angles. Pitch and roll are clamped to ±70 degrees and
  // the quaternion is rebuilt from the angles. Other types compose small turns about their own x,
  // y and z axes, then renormalise.
  if (grounded(f.type)) {
    f.yaw = wrapDegrees(wrapAdd(f.yaw, turn.y));
    f.pitch = within(wrapAdd(f.pitch, turn.x), -kMostTilt, kMostTilt);
    f.roll = within(wrapAdd(f.roll, turn.z), -kMostTilt, kMostTilt);
    f.q = attitudeQuat(f.yaw, f.pitch, f.roll);
  } else if (turn != Vec3{}) {
    f.q = unit(f.q * joints::about({kOne, 0, 0}, turn.x) * joints::about({0, kOne, 0}, turn.y) *
               joints::about({0, 0, kOne}, turn.z));
  }
  // The body may sink at most 1 m below the ground found under it. With ground at 10 m, p.y is
  // lifted to at least 9 m and any downward speed is cleared.
  const Vec3 probe = {f.p.x, wrapAdd(f.p.y, kFloorAbove), f.p.z};
  const Num ground =
      scene.groundAt(probe, kFloorAbove, nullptr, kFloorHeight, nullptr, nullptr, f.vehicle->id);
  const Num floor = wrapSub(ground, kFloorBelow);
  if (f.p.y < floor) {
    f.p.y = floor;
    if (f.v.y < 0) f.v.y = 0;
  }
}

// Writes the tick's state back as properties. The position is made relative to the parent when
// begin found one. The rotation has forwardYaw undone, mirroring begin, which multiplies it back
// in.
void finalWrites(Space& scene, Frame& f) {
  Entity& e = *f.vehicle;
  const Vec3 at = f.hasParent ? wrapSub(f.p, f.parentAt) : f.p;
  const Num atValues[3] = {at.x, at.y, at.z};
  write(scene, e, "at"_h, atValues, 3);
  const Quat own = unit(f.q * yaw(toAngle(wrapNeg(f.tuning.forwardYaw))));
  const Num rotation[4] = {own.x, own.y, own.z, own.w};
  write(scene, e, "rotation"_h, rotation, 4);
  const Num motion[3] = {f.v.x, f.v.y, f.v.z};
  write(scene, e, "motion"_h, motion, 3);
  const Num angular[3] = {f.w.x, f.w.y, f.w.z};
  write(scene, e, "angular"_h, angular, 3);
  if (grounded(f.type)) {
    const Num attitude[3] = {f.yaw, f.pitch, f.roll};
    write(scene, e, "attitude"_h, attitude, 3);
  }
  // Signed speed along the body's +z axis.
  const Num going = dot(turned(f.q, {0, 0, kOne}), f.v);
  write(scene, e, "going"_h, &going, 1);
  // Walkers always report kOne. The other types report the number of contacts that touched the
  // ground this tick, times kOne.
  const Num touching = f.type == kWalker ? kOne : wrapMul(f.touching, kOne);
  write(scene, e, "touching"_h, &touching, 1);
  if (f.type == kFlight) {
    const Num stalled = flag(f.stalled);
    write(scene, e, "stalled"_h, &stalled, 1);
  }
  if (f.played) scene.padMoved = e.id;

  // The driver is moved to the first seat part that can be placed, and its seen property decides
  // whether the driver is shown (hidden 0) or hidden (kOne). If that seat cannot be placed,
  // nothing is written.
  const u32 driverId = e.props.name("driver"_h, 0);
  Entity* driver = driverId != 0 ? scene.find(driverId) : nullptr;
  if (driver == nullptr || driver->live == 0) return;
  for (int i = 0; i < f.partCount; ++i) {
    if (f.parts[i].role != kSeat) continue;
    const Entity& seat = scene.slots[f.parts[i].index];
    Mat34 placement;
    if (!scene.placed(seat, placement)) return;
    bool seen = false;
    {
      const TraceKind trace(seat.kind);
      seen = seat.props.num("seen"_h, 0) != 0;
    }
    const Num seatAt[3] = {placement.t.x, placement.t.y, placement.t.z};
    const Num hidden = seen ? 0 : kOne;
    write(scene, *driver, "at"_h, seatAt, 3);
    write(scene, *driver, "hidden"_h, &hidden, 1);
    return;
  }
}

}  // namespace

// Fixed-point cross product, with each product taken through mulNum.
Vec3 cross(Vec3 a, Vec3 b) {
  return {wrapSub(mulNum(a.y, b.z), mulNum(a.z, b.y)), wrapSub(mulNum(a.z, b.x), mulNum(a.x, b.z)),
          wrapSub(mulNum(a.x, b.y), mulNum(a.y, b.x))};
}

// Walks up from part through at most kMaxAncestors parents, multiplying each ancestor's local
// transform in front. The vehicle's own transform is not included, so out ends as part's transform
// in the vehicle's space. Returns false if a link is missing or dead, or if the vehicle is not
// reached.
bool inVehicle(const Space& scene, const Entity& part, u32 vehicleId, Mat34& out) {
  out = scene.localOf(part);
  u32 id = part.parent;
  for (int i = 0; i < kMaxAncestors; ++i) {
    const Entity* a = id != 0 ? scene.find(id) : nullptr;
    if (a == nullptr || a->live == 0) return false;
    if (a->id == vehicleId) return true;
    out = scene.localOf(*a) * out;
    id = a->parent;
  }
  return false;
}

Num dot(Vec3 a, Vec3 b) {
  return wrapAdd(wrapAdd(mulNum(a.x, b.x), mulNum(a.y, b.y)), mulNum(a.z, b.z));
}

// The sum of squares is taken in 64 bits and clamped to kNumMax before the square root. A
// zero-length q returns {} instead of dividing by zero.
Quat unit(Quat q) {
  const i64 sum =
      static_cast<i64>(mulNum(q.x, q.x)) + mulNum(q.y, q.y) + mulNum(q.z, q.z) + mulNum(q.w, q.w);
  const Num length = sqrt(static_cast<Num>(clamp64(sum, 0, kNumMax)));
  if (length == 0) return {};
  // Whole part and remainder apart, so a long q never overflows the scaled remainder.
  auto part = [length](Num c) {
    // Example: length 8192 (2.0), c = 4096. whole is 0 and rest is 4096, and 4096*4096/8192 gives
    // 2048, i.e. 0.5.
    const i64 whole = c / length, rest = c % length;
    return low32(whole * kOne + rest * kOne / length);
  };
  return {part(q.x), part(q.y), part(q.z), part(q.w)};
}

// Shortest rotation taking direction a onto b, for unit inputs: axis cross(a, b) and w = 1 + dot,
// then normalised. Below dot -4094, nearly opposite, that form has no usable axis. A half turn is
// returned instead, about a direction perpendicular to a: one that is also perpendicular to y, or
// to x when a lies within about 0.1 of the y axis.
Quat onto(Vec3 a, Vec3 b) {
  const Num d = dot(a, b);
  if (d >= -4094) {
    const Vec3 c = cross(a, b);
    return unit({c.x, c.y, c.z, wrapAdd(kOne, d)});
  }
  const Vec3 flat{wrapNeg(a.z), 0, a.x};
  const Vec3 axis = length(flat) < 410 ? normalize({0, a.z, wrapNeg(a.y)}) : normalize(flat);
  return {axis.x, axis.y, axis.z, 0};
}

// Composes yaw, then pitch, then roll, all given in degrees.
Quat attitudeQuat(Num yawDegrees, Num pitchDegrees, Num rollDegrees) {
  return yaw(toAngle(yawDegrees)) * pitch(toAngle(pitchDegrees)) * roll(toAngle(rollDegrees));
}

void begin(Space& scene, Entity& vehicle, Type type, const Waters& waters, Frame& f) {
  f.vehicle = &vehicle;
  f.type = type;
  f.waters = &waters;
  // 1.
  f.partCount = driveParts(scene, vehicle, f.parts, kMaxParts);
  const Props& props = vehicle.props;
  // Pad control needs both conditions: the scene's played entity is this vehicle, and its preset
  // is driving.
  f.played = scene.played == vehicle.id && player::presetOf(props) == kPlayDriving;
  // 2.
  f.tuning = tuningOf(props, type);
  // Only the parent's placed position is used, not its rotation. A missing, dead or unplaceable
  // parent leaves hasParent unset.
  if (vehicle.parent != 0) {
    const Entity* parent = scene.find(vehicle.parent);
    Mat34 placement;
    if (parent != nullptr && parent->live != 0 && scene.placed(*parent, placement)) {
      f.parentAt = placement.t;
      f.hasParent = true;
    }
  }
  // at is stored relative to the parent, so adding parentAt gives world space. finalWrites
  // subtracts it again.
  f.p = wrapAdd(props.vec3("at"_h, {}), f.parentAt);
  f.v = props.vec3("motion"_h, {});
  f.w = props.vec3("angular"_h, {});
  if (grounded(type)) {
    // A full three-value attitude from an earlier tick wins. Otherwise the turn property plus
    // forwardYaw gives the first tick's angles.
    if (props.count("attitude"_h) >= 3) {
      f.yaw = props.at("attitude"_h, 0, 0);
      f.pitch = props.at("attitude"_h, 1, 0);
      f.roll = props.at("attitude"_h, 2, 0);
    } else {
      f.yaw = wrapAdd(props.at("turn"_h, 0, 0), f.tuning.forwardYaw);
      f.pitch = props.at("turn"_h, 1, 0);
      f.roll = props.at("turn"_h, 2, 0);
    }
    f.q = attitudeQuat(f.yaw, f.pitch, f.roll);
  } else {
    f.q = unit(scene.turnOf(vehicle) * yaw(toAngle(f.tuning.forwardYaw)));
  }
  // Forward speed at the start of the tick. padControls uses it to turn opposing input into
  // braking, and engineOf uses it to fade the drive.
  f.going0 = dot(turned(f.q, {0, 0, kOne}), f.v);
  // 3.
  if (f.played) {
    padControls(scene, f);
    writePadControls(scene, f);
  } else {
    propertyControls(props, f.c);
  }
}

// Every non-walker gets ground forces, and flight and thrust then add their own.
void forces(Space& scene, Frame& f) {
  groundForces(scene, f);
  if (f.type == kFlight) flightForces(f);
  if (f.type == kThrust) thrustForces(scene, f);
}

void stepOne(Space& scene, Entity& vehicle, Type type, const Waters& waters, u16 pressed) {
  Frame f;
  begin(scene, vehicle, type, waters, f);
  if (type == kWalker) {
    // 4, with its own integration and the legs' writes.
    walk(scene, f);
  } else {
    // 4 to 7.
    forces(scene, f);
    integrate(scene, f);
    // 8.
    writeContacts(scene, f);
  }
  // 9.
  thrustersAndStages(scene, f, pressed);
  // 10.
  finalWrites(scene, f);
}

}  // namespace vk::drive
