// What one vehicle's tick shares between the frame and the physics of its type: its state
// read from properties, this tick's controls, and the acceleration the physics leaves.
#pragma once

#include "engine/physics/drive.h"

namespace vk::drive {

constexpr Num kTick = 68;  // 1/60 s

struct Controls {
  Num throttle = 0, steer = 0, brake = 0, climb = 0, strafe = 0, roll = 0, ascend = 0;
  Num torso = 0;  // a walker's torso turn, from the right stick
  u8 boost = 0, handbrake = 0;
};

// One contact point of the tick: a wheel or skid part, or a footprint corner (part -1).
struct Contact {
  i32 part = -1;
  Vec3 mount;  // rest position in the heading frame
  Num radius = 0;
  Num steers = 0;
  Num compression = 0;  // of the tick before, then of this tick
  Num extension = 0;
  Num spin = 0;  // degrees a second
  u8 driven = 0;
  u8 skid = 0;
};

struct Frame {
  Entity* vehicle = nullptr;
  Type type = kNotVehicle;
  Tuning tuning;
  Part parts[kMaxParts];
  int partCount = 0;
  bool played = false;
  const Waters* waters = nullptr;
  Vec3 p, v, w;  // position, velocity (world), angular velocity (own axes, degrees/s)
  Num yaw = 0, pitch = 0, roll = 0;  // ground types' attitude, degrees
  Quat q;                            // the heading frame: +z the vehicle's forward
  Num going0 = 0;                    // speed forward before anything moved
  Controls c;
  Vec3 a;                 // the tick's acceleration, gravity included
  Vec3 alpha;             // the contacts' angular acceleration, degrees/s a second (own axes)
  int touching = 0;       // contact points on the ground
  Num aoa = 0, beta = 0;  // a plane's angles of attack and sideslip, degrees
  Num liftFactor = 0;     // its wing's share of the lift at this angle
  bool stalled = false;   // its wing past its stall
  bool hasParent = false;
  Vec3 parentAt;  // the parent's world translation, when it has a known placement
  Contact contacts[kMaxParts];
  int contactCount = 0;
  bool corners = false;  // the contacts are the footprint's corners
  Num halfTravel = 0;
};

// Steps 1 to 3 of a vehicle's tick: its parts, tuning, state read from its properties and
// this tick's controls (written back when played).
void begin(Space& scene, Entity& vehicle, Type type, const Waters& waters, Frame& f);
// The forces of a type that is not a walker: contacts, suspension and its own physics, leaving
// a (gravity included) and the tick's angular velocity.
void forces(Space& scene, Frame& f);
// A plane's thrust, lift, drag and commanded rates, after its contact points.
void flightForces(Frame& f);
// A thrust vehicle's six-way push, its damping and commanded rates, after its contact points.
void thrustForces(Space& scene, Frame& f);
// The vehicle's mass now from its "weighs", within 1 kg and its tuning mass.
Num massNow(const Entity& vehicle, const Tuning& t);
// Every type: the thrusters' firing, then the stages the "stage" count or a b press lets go.
void thrustersAndStages(Space& scene, Frame& f, u16 pressed);
// A walking machine's tick: speed, steps, body, legs and torso, leaving p, v, w, the attitude
// and q for the final writes.
void walk(Space& scene, Frame& f);

// The tick's contact points with which of them steer and which the engine drives; a wheel
// or skid without a "mount" gets one written from its "at".
void buildContacts(Space& scene, Frame& f);
// Contact points, suspension and the ground types' forces: a (gravity included) and the
// tick's angular velocity. The air types get their contacts and gravity only.
void groundForces(Space& scene, Frame& f);
// The contact parts' properties after the integration.
void writeContacts(Space& scene, Frame& f);
// The part's transform in its vehicle's terms, walking up at most eight ancestors.
bool inVehicle(const Space& scene, const Entity& part, u32 vehicleId, Mat34& out);
Vec3 cross(Vec3 a, Vec3 b);
// The live terrains with a "water" and a known placement, in entity order, at most four.
Waters watersOf(const Space& scene);

// The small sums every vehicle file shares.
inline Num within(Num v, Num lo, Num hi) {
  return v < lo ? lo : v > hi ? hi : v;
}
// A 64-bit intermediate held within the i32 range.
inline Num within64(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax, kNumMax));
}
// v's square formed in 64 bits and held within the i32 range.
inline Num squared(Num v) {
  return within64((static_cast<i64>(v) * v) >> 12);
}
inline Num magnitude(Num v) {
  return v < 0 ? wrapNeg(v) : v;
}
inline Num sign(Num v) {
  return v > 0 ? kOne : v < 0 ? -kOne : 0;
}
inline Vec3 times(Vec3 v, Num k) {
  return {mulNum(v.x, k), mulNum(v.y, k), mulNum(v.z, k)};
}
inline Num flag(bool on) {
  return on ? kOne : 0;
}
inline Quat conjugate(Quat q) {
  return {wrapNeg(q.x), wrapNeg(q.y), wrapNeg(q.z), q.w};
}
// Degrees into (-180, 180]: -180 becomes 180.
inline Num wrapDegrees(Num d) {
  constexpr Num kHalf = 180 * kOne, kWhole = 360 * kOne;
  i64 y = static_cast<i64>(d) % kWhole;
  if (y > kHalf) y -= kWhole;
  if (y <= -kHalf) y += kWhole;
  return static_cast<Num>(y);
}

// Whether the type keeps three angles (ground types) rather than a quaternion (air types).
inline bool grounded(Type type) {
  return type != kFlight && type != kThrust;
}

Num dot(Vec3 a, Vec3 b);

}  // namespace vk::drive
