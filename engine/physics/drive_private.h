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
  Vec3 a;            // the tick's acceleration, gravity included
  int touching = 0;  // contact points on the ground
  Contact contacts[kMaxParts];
  int contactCount = 0;
  bool corners = false;  // the contacts are the footprint's corners
  Num halfTravel = 0;
};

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

// Whether the type keeps three angles (ground types) rather than a quaternion (air types).
inline bool grounded(Type type) {
  return type != kFlight && type != kThrust;
}

Num dot(Vec3 a, Vec3 b);

}  // namespace vk::drive
