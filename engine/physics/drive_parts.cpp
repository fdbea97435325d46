// What makes an entity a vehicle: its type, the roles of its parts, how its parts are found
// under it or on its assembly's sockets, and its tuning with a default per type.
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/physics/drive.h"
#include "engine/physics/drive_private.h"
#include "engine/physics/joints.h"
#include "engine/shapes/sockets.h"

namespace vk::drive {

using namespace literals;

namespace {

// Decides what makes an entity a vehicle and describes it. typeOf reads the drive name property
// into a Type, and roleOf reads a part's role. driveParts gathers a vehicle's parts from entities
// beneath it and from its assembly's sockets. tuningOf reads each tuning property with a per-type
// default and clamps it, and layout names the stick layout for a type. The PerType tables are
// indexed by type minus one, so the types must run from wheels at 1 to walker; any other type gets
// the wheels column.
constexpr int kTypes = 6;

// One default per type, in type order: wheels, flight, thrust, hover, tracks, walker.
using PerType = Num[kTypes];

constexpr PerType kMass = {1200 * kOne, 1000 * kOne, 4000 * kOne,
                           1200 * kOne, 6000 * kOne, 8000 * kOne};
// Walkers' top speed is 2.5 m/s and their power 1.5.
constexpr PerType kTopSpeed = {30 * kOne, 70 * kOne, 40 * kOne, 24 * kOne, 12 * kOne, 10240};
constexpr PerType kPower = {8 * kOne, 9 * kOne, 10 * kOne, 8 * kOne, 4 * kOne, 6144};
constexpr PerType kTurnRate = {60 * kOne, 60 * kOne, 70 * kOne, 90 * kOne, 50 * kOne, 45 * kOne};
constexpr PerType kGripAlong = {4915, 4915, 4915, 4915, 5734, 4915};   // 1.2, tracks 1.4
constexpr PerType kGripAcross = {4096, 3277, 4096, 4096, 5734, 4096};  // flight 0.8
// groundForces treats this as a frequency and multiplies it by 2π.
constexpr PerType kSpringRate = {6554, 10240, 10240, 4915, 8192, 6554};
constexpr PerType kSpringDamping = {2048, 2867, 2867, 2458, 2867, 2048};
constexpr PerType kTravel = {1229, 1024, 1024, 0, 819, 1229};  // a hover's follows its height
// Thrust vehicles get no ground gravity by default.
constexpr PerType kFalls = {40141, 40141, 0, 40141, 40141, 40141};

constexpr Num kBrakes = 12 * kOne;
constexpr Num kSteering = 32 * kOne;
constexpr Num kTakeoffSpeed = 28 * kOne;
constexpr Num kStallAngle = 15 * kOne;
constexpr Num kRollRate = 120 * kOne, kPitchRate = 60 * kOne, kYawRate = 30 * kOne;
constexpr Num kBoostBy = 2 * kOne;
constexpr Num kHoverHeight = 3277;  // 0.8 m
constexpr Num kStride = 5734;       // 1.4 m
constexpr Num kStepHeight = 1434;   // 0.35 m
constexpr Num kStepTime = 2048;     // 0.5 s
constexpr Num kFootprintWidth = 2 * kOne, kFootprintLength = 4 * kOne;
constexpr Num kLeastFootprint = 819;  // 0.2 m
constexpr Num kLevelForward = 5;      // below this |x| + |z| "forward" names no heading

// One entry mapping a word hash to a type or role value.
struct Word {
  u32 hash;
  u8 value;
};

constexpr Word kTypeWords[] = {{"wheels"_h, kWheels}, {"flight"_h, kFlight}, {"thrust"_h, kThrust},
                               {"hover"_h, kHover},   {"tracks"_h, kTracks}, {"walker"_h, kWalker}};

// "thrust" stands beside "thruster": an assembly socket may be for either.
constexpr Word kRoleWords[] = {
    {"wheel"_h, kWheel},     {"skid"_h, kSkid}, {"leg"_h, kLeg},     {"thruster"_h, kThruster},
    {"thrust"_h, kThruster}, {"seat"_h, kSeat}, {"stage"_h, kStage}, {"torso"_h, kTorso}};

// Linear search where the first match wins. A zero (missing) or unknown word gives 0.
template <int N>
u8 lookUp(const Word (&words)[N], u32 hash) {
  if (hash == 0) return 0;
  for (const Word& w : words) {
    if (w.hash == hash) return w.value;
  }
  return 0;
}

Num atLeast(Num v, Num lo) {
  return v < lo ? lo : v;
}

// Whether the candidate part sits under the vehicle with no nearer vehicle between.
bool under(const Space& scene, const Entity& part, u32 vehicle) {
  u32 id = part.parent;
  for (int i = 0; i < kMaxAncestors && id != 0; ++i) {
    const Entity* a = scene.find(id);
    if (a == nullptr || a->live == 0) return false;
    if (a->id == vehicle) return true;
    if (drives(*a)) return false;
    id = a->parent;
  }
  return false;
}

}  // namespace

Type typeOf(const Props& props) {
  return static_cast<Type>(lookUp(kTypeWords, props.name("drive"_h, 0)));
}

Role roleOfWord(u32 word) {
  return static_cast<Role>(lookUp(kRoleWords, word));
}

Role roleOf(const Props& props) {
  return roleOfWord(props.name("role"_h, 0));
}

bool drives(const Entity& entity) {
  const TraceKind trace(entity.kind);
  return typeOf(entity.props) != kNotVehicle;
}

// Two passes, stopping at max. First, every live entity with a parent and a role that sits under
// the vehicle, in slot order. Then the assembly's socket parts not listed already, stored by their
// slot index. Returns how many were stored.
int driveParts(const Space& scene, const Entity& vehicle, Part* parts, int max) {
  int n = 0;
  for (i32 i = 0; i < scene.count && n < max; ++i) {
    const Entity& e = scene.slots[i];
    if (e.live == 0 || e.parent == 0) continue;
    Role role = kNotPart;
    {
      const TraceKind trace(e.kind);
      role = roleOf(e.props);
    }
    if (role == kNotPart || !under(scene, e, vehicle.id)) continue;
    parts[n++] = {i, role};
  }
  const int made = assemblyParts(scene, vehicle.id);
  for (int i = 0; i < made && n < max; ++i) {
    u32 id = 0;
    const char* name = nullptr;
    int parent = 0;
    if (!assemblyPart(scene, vehicle.id, i, id, name, parent)) continue;
    const Role role = roleOfWord(assemblyPartRole(scene, vehicle.id, i));
    const Entity* e = scene.find(id);
    if (role == kNotPart || e == nullptr || e->live == 0) continue;
    const i32 index = static_cast<i32>(e - scene.slots);
    bool listed = false;
    for (int k = 0; k < n && !listed; ++k) listed = parts[k].index == index;
    if (!listed) parts[n++] = {index, role};
  }
  return n;
}

Tuning tuningOf(const Props& p, Type type) {
  Tuning t;
  t.type = type;
  // An unknown type falls back to column 0, the wheels defaults.
  const int k = type >= kWheels && type <= kWalker ? type - 1 : 0;
  t.mass = atLeast(p.num("mass"_h, kMass[k]), kOne);
  t.topSpeed = atLeast(p.num("topSpeed"_h, kTopSpeed[k]), 2048);
  t.power = atLeast(p.num("power"_h, kPower[k]), 0);
  t.brakes = atLeast(p.num("brakes"_h, kBrakes), 0);
  t.turnRate = atLeast(p.num("turnRate"_h, kTurnRate[k]), 0);
  t.gripAlong = atLeast(p.at("grip"_h, 0, kGripAlong[k]), 0);
  t.gripAcross = atLeast(p.at("grip"_h, 1, kGripAcross[k]), 0);
  t.steering = within(p.num("steering"_h, kSteering), 0, 70 * kOne);
  t.springRate = within(p.at("suspension"_h, 0, kSpringRate[k]), 1229, 6 * kOne);
  t.springDamping = within(p.at("suspension"_h, 1, kSpringDamping[k]), 0, 2 * kOne);
  // The hover's height comes first: its travel's default is twice the kept height.
  t.hoverHeight = within(p.num("hoverHeight"_h, kHoverHeight), 410, 20 * kOne);
  const Num travel = type == kHover ? 2 * t.hoverHeight : kTravel[k];
  t.travel = within(p.at("suspension"_h, 2, travel), 82, 4 * kOne);
  t.takeoffSpeed = within(p.num("takeoffSpeed"_h, kTakeoffSpeed), 3 * kOne, 200 * kOne);
  t.stallAngle = within(p.num("stallAngle"_h, kStallAngle), 4 * kOne, 40 * kOne);
  t.rollRate = p.at("rates"_h, 0, kRollRate);
  t.pitchRate = p.at("rates"_h, 1, kPitchRate);
  t.yawRate = p.at("rates"_h, 2, kYawRate);
  t.boostBy = atLeast(p.num("boostBy"_h, kBoostBy), kOne);
  t.stride = within(p.num("stride"_h, kStride), 819, 8 * kOne);
  t.stepHeight = within(p.num("stepHeight"_h, kStepHeight), 82, 3 * kOne);
  t.stepTime = within(p.num("stepTime"_h, kStepTime), 614, 3 * kOne);
  t.falls = atLeast(p.num("falls"_h, kFalls[k]), 0);
  // Forward turned into a yaw about the up axis. If |x| + |z| is below 5, no heading is named and
  // the yaw is 0.
  const Vec3 forward = p.vec3("forward"_h, {0, 0, kOne});
  const u64 level = static_cast<u64>(static_cast<u32>(magnitude(forward.x))) +
                    static_cast<u32>(magnitude(forward.z));
  t.forwardYaw = level < kLevelForward ? 0 : joints::atan2Degrees(forward.x, forward.z);
  t.footprintWidth = atLeast(p.at("footprint"_h, 0, kFootprintWidth), kLeastFootprint);
  t.footprintLength = atLeast(p.at("footprint"_h, 1, kFootprintLength), kLeastFootprint);
  // Set by the key being present, so an explicit zero centre of mass still counts.
  t.hasCentreOfMass = p.find("centreOfMass"_h) != nullptr ? 1 : 0;
  t.centreOfMass = p.vec3("centreOfMass"_h, {});
  t.kneeWay = p.vec3("kneeWay"_h, {0, 0, kOne});
  t.newtonian = p.integer("newtonian"_h, 0) != 0 ? 1 : 0;
  t.cockpit = p.name("driveView"_h, 0) == "cockpit"_h ? 1 : 0;
  return t;
}

// Wheels, hovers and tracks use one stick; flight, thrust and walkers two. Anything else gives
// nullptr.
const char* layout(const Entity& entity) {
  const TraceKind trace(entity.kind);
  switch (typeOf(entity.props)) {
    case kWheels:
    case kHover:
    case kTracks:
      return "stick";
    case kFlight:
    case kThrust:
    case kWalker:
      return "twin-stick";
    default:
      return nullptr;
  }
}

}  // namespace vk::drive
