// What a vehicle tells the played thing's camera: where it is, its heading frame, where its
// chase camera sits for its type and where a cockpit eye is.
#include "engine/characters/walk.h"
#include "engine/core/space.h"
#include "engine/physics/drive.h"

namespace vk::drive {

namespace {

constexpr Num kSeatEye = 2867;  // 0.7 m above the seat
constexpr Num kBodyEye = 4915;  // 1.2 m above the vehicle without a seat

struct Chase {
  Num distance;
  Num height;
};

// Behind and above, per type: wheels, flight, thrust, hover, tracks, walker.
constexpr Chase kChase[6] = {{28672, 5734}, {57344, 10240}, {57344, 10240},
                             {28672, 5734}, {36864, 5734},  {36864, 12288}};

Vec3 along(Vec3 from, Vec3 axis, Num by) {
  return wrapAdd(from, {mulNum(axis.x, by), mulNum(axis.y, by), mulNum(axis.z, by)});
}

}  // namespace

bool view(const Space& scene, const Entity& entity, View& out) {
  Tuning tuning;
  {
    const TraceKind trace(entity.kind);
    const Type type = typeOf(entity.props);
    if (type == kNotVehicle) return false;
    tuning = tuningOf(entity.props, type);
  }
  Mat34 placement;
  if (!scene.placed(entity, placement)) return false;
  const Quat q = unit(scene.turnOf(entity) * yaw(toAngle(tuning.forwardYaw)));
  out.position = placement.t;
  out.forward = turned(q, {0, 0, kOne});
  out.up = turned(q, {0, kOne, 0});
  out.eye = along(out.position, out.up, kBodyEye);
  Part parts[kMaxParts];
  const int n = driveParts(scene, entity, parts, kMaxParts);
  for (int i = 0; i < n; ++i) {
    if (parts[i].role != kSeat) continue;
    Mat34 seat;
    if (scene.placed(scene.slots[parts[i].index], seat)) out.eye = along(seat.t, out.up, kSeatEye);
    break;
  }
  const Chase chase = kChase[tuning.type - 1];
  out.distance = chase.distance;
  out.height = chase.height;
  out.cockpit = tuning.cockpit;
  out.flies = tuning.type == kFlight || tuning.type == kThrust ? 1 : 0;
  return true;
}

}  // namespace vk::drive
