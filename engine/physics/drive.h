// The vehicles of a scene, advanced once a tick after the joints (at most 16): what makes an
// entity a vehicle, its parts and tuning, and what a vehicle tells the played thing's camera.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;
struct Entity;
struct Props;

namespace drive {

// What a vehicle is, from its "drive" word; 0 is not a vehicle.
enum Type : u8 {
  kNotVehicle = 0,
  kWheels = 1,
  kFlight = 2,
  kThrust = 3,
  kHover = 4,
  kTracks = 5,
  kWalker = 6,
};

// What a part of a vehicle is, from its "role" word; 0 is not a part.
enum Role : u8 {
  kNotPart = 0,
  kWheel = 1,
  kSkid = 2,
  kLeg = 3,
  kThruster = 4,
  kSeat = 5,
  kStage = 6,
  kTorso = 7,
};

constexpr int kMaxParts = 32;     // the longest part list a vehicle step keeps
constexpr int kMaxVehicles = 16;  // simulated a tick; later ones wait unchanged
constexpr int kMaxAncestors = 8;  // how far above a part its vehicle may sit

// One part of a vehicle: its slot in the scene's entity array and its role.
struct Part {
  i32 index = 0;
  u8 role = kNotPart;
};

// A vehicle's tuning, read afresh every tick from its properties with its type's defaults
// and kept within bounds.
struct Tuning {
  u8 type = kNotVehicle;
  Num mass = 0;  // kg
  Num topSpeed = 0;
  Num power = 0;
  Num brakes = 0;
  Num turnRate = 0;  // degrees a second
  Num gripAlong = 0;
  Num gripAcross = 0;
  Num steering = 0;  // degrees
  Num springRate = 0;
  Num springDamping = 0;
  Num travel = 0;
  Num takeoffSpeed = 0;
  Num stallAngle = 0;
  Num rollRate = 0, pitchRate = 0, yawRate = 0;
  Num boostBy = 0;
  Num hoverHeight = 0;
  Num stride = 0;
  Num stepHeight = 0;
  Num stepTime = 0;
  Num falls = 0;       // m/s a second
  Num forwardYaw = 0;  // degrees from +z toward +x of the "forward" vector
  Num footprintWidth = 0, footprintLength = 0;
  Vec3 centreOfMass;
  Vec3 kneeWay;
  u8 hasCentreOfMass = 0;
  u8 newtonian = 0;
  u8 cockpit = 0;
};

// Where a vehicle is, which way it faces and where its chase and cockpit cameras sit.
struct View {
  Vec3 position;     // the vehicle's world placement
  Vec3 forward;      // its heading frame turning +z
  Vec3 up;           // and turning +y
  Vec3 eye;          // the cockpit eye
  Num distance = 0;  // the chase camera's distance behind
  Num height = 0;    // and height
  u8 cockpit = 0;    // the vehicle asks for the cockpit view
  u8 flies = 0;      // the camera follows the nose in three dimensions
};

// The water under hovering vehicles this tick: at most four terrains and their levels.
struct Waters {
  static constexpr int kMax = 4;
  i32 terrain[kMax] = {};
  Num level[kMax] = {};  // world height, m
  i32 count = 0;
};

// Once a tick, after the joints and before the entities' own steps, with the pad buttons that
// went down this tick: falling stages, getting in and out, then each vehicle once.
void step(Space& scene, u16 pressed);
// One vehicle by one tick.
void stepOne(Space& scene, Entity& vehicle, Type type, const Waters& waters, u16 pressed);
// Sets a numeric property of 1 to 4 values, unless it already holds exactly those; when the
// property buffer is full it grows once, and the write is dropped if it still does not fit.
void write(Space& scene, Entity& entity, u32 key, const Num* values, int count);
// Sets a one-value name-typed property (a name hash or an entity id), always.
void writeName(Space& scene, Entity& entity, u32 key, u32 value);

Type typeOf(const Props& props);
Role roleOf(const Props& props);
// The role a socket's "for" word hash names ("thrust" too), 0 for none.
Role roleOfWord(u32 word);
// Whether the entity's "drive" names a vehicle type.
bool drives(const Entity& entity);
// The vehicle's parts, at most `max`: entities under it with a role, nearest vehicle first,
// then the parts of a made assembly hung on sockets for a role.
int driveParts(const Space& scene, const Entity& vehicle, Part* parts, int max);
Tuning tuningOf(const Props& props, Type type);
// The phone layout a vehicle is played with, null for anything that is not one.
const char* layout(const Entity& entity);

// The vehicle's view, true when it is a vehicle that can be placed; the view untouched
// otherwise.
bool view(const Space& scene, const Entity& entity, View& out);

// q scaled to unit length; the identity when its length is 0.
Quat unit(Quat q);
// Yaw about up, then pitch about the own x, then roll about the own z, in degrees.
Quat attitudeQuat(Num yaw, Num pitch, Num roll);
// The shortest turn taking unit a onto unit b; a half turn about an axis square to a once
// their dot product falls below -0.9995.
Quat onto(Vec3 a, Vec3 b);

}  // namespace drive
}  // namespace vk
