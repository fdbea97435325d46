// The vehicle step: stages that fall once let go, the vehicles gathered in entity order,
// the played character getting into a seat or out again, the water under hovers, and each
// vehicle stepped once; and the two property writers every vehicle step uses.
#include "engine/core/hash.h"
#include "engine/core/pad.h"
#include "engine/core/space.h"
#include "engine/physics/drive.h"
#include "engine/physics/drive_private.h"

namespace vk::drive {

using namespace literals;

namespace {

// Each tick takes kFallTick off a falling stage's y velocity, so a stage let go at rest picks up
// 666 more downward speed each tick.
constexpr Num kFallTick = 666;     // 9.8 m/s a second over one tick
constexpr Num kStageReach = 2048;  // 0.5 m above a falling stage
constexpr Num kDriveStepProbeHeight = 8192;
constexpr Num kSeatReach = 12288;  // a seat 3 m away (level distance) is too far
constexpr Num kShortSide = 411;    // 0.1 m: a vehicle on its side
constexpr Num kExitBeyond = 3277;  // 0.8 m beyond half the footprint
constexpr Num kLeastHalfWidth = 819;
constexpr Num kDefaultWidth = 8192;
constexpr u16 kTriangle = kPadD;

// A vehicle with its type, read once during gathering so that turn taking and stepping do not read
// the type again.
struct Gathered {
  Entity* vehicle;
  Type type;
};

// Moves an entity whose "dropped" holds exactly three numbers. A zero velocity means it has
// landed, and the function returns at once. A stage keeps falling across ticks only through these
// two property writes.
void fall(Space& scene, Entity& e) {
  const Prop* dropped = e.props.find("dropped"_h);
  if (dropped == nullptr || dropped->type != kPropNumbers || dropped->count != 3) return;
  Vec3 v = {dropped->nums()[0], dropped->nums()[1], dropped->nums()[2]};
  if (v == Vec3{}) return;
  Vec3 p = e.props.vec3("at"_h, {});
  // Gravity is applied before the move, so the new velocity is what carries the position this
  // tick.
  v.y = wrapSub(v.y, kFallTick);
  p = wrapAdd(p, {mulNum(v.x, kTick), mulNum(v.y, kTick), mulNum(v.z, kTick)});
  const Num ground =
      scene.groundAt(p, kStageReach, nullptr, kDriveStepProbeHeight, nullptr, nullptr, e.id);
  // Ground at or above the new height lands the stage there. Zeroing "dropped" stops the fall on
  // later ticks.
  if (ground >= p.y) {
    p.y = ground;
    v = {};
  }
  const Num at[3] = {p.x, p.y, p.z};
  const Num velocity[3] = {v.x, v.y, v.z};
  write(scene, e, "at"_h, at, 3);
  write(scene, e, "dropped"_h, velocity, 3);
}

// The first seat's world placement.
bool seatOf(const Space& scene, const Entity& vehicle, Mat34& out) {
  Part parts[kMaxParts];
  const int n = driveParts(scene, vehicle, parts, kMaxParts);
  for (int i = 0; i < n; ++i) {
    // Only the first seat is used. If it cannot be placed, the result is false and no later seat
    // is tried.
    if (parts[i].role == kSeat) return scene.placed(scene.slots[parts[i].index], out);
  }
  return false;
}

// Puts the driver down beside the vehicle, on its level -x side. Then it unlinks driver and
// vehicle both ways and hands play back to the driver.
void getOut(Space& scene, Entity& vehicle, Entity& driver) {
  Mat34 placement;
  if (!scene.placed(vehicle, placement)) return;
  const Vec3 right = rotate(placement, {-kOne, 0, 0});
  Vec3 side = {right.x, 0, right.z};
  // A vehicle on its side has almost no level sideways axis, so world +x is used instead.
  side = length(side) < kShortSide ? Vec3{kOne, 0, 0} : normalize(side);
  Mat34 seat;
  const Vec3 base = seatOf(scene, vehicle, seat) ? seat.t : placement.t;
  Num out = 0;
  {
    const TraceKind trace(vehicle.kind);
    out = vehicle.props.at("footprint"_h, 0, kDefaultWidth) >> 1;
  }
  // The offset is half the footprint, at least kLeastHalfWidth, plus kExitBeyond. With no
  // footprint: 8192 >> 1 = 4096, and 4096 + 3277 = 7373. A footprint of 1000 gives 500, which is
  // raised to 819, so the offset is 4096.
  out = wrapAdd(out < kLeastHalfWidth ? kLeastHalfWidth : out, kExitBeyond);
  const Vec3 exit = {wrapAdd(base.x, mulNum(side.x, out)), wrapAdd(placement.t.y, kOne),
                     wrapAdd(base.z, mulNum(side.z, out))};
  const Num ground = scene.groundAt(exit, kDriveStepProbeHeight, nullptr, kDriveStepProbeHeight,
                                    nullptr, nullptr, vehicle.id);
  const Num at[3] = {exit.x, ground, exit.z};
  const Num zero = 0, one = kOne;
  write(scene, driver, "at"_h, at, 3);
  write(scene, driver, "hidden"_h, &zero, 1);
  writeName(scene, driver, "seated"_h, 0);
  writeName(scene, vehicle, "driver"_h, 0);
  writeName(scene, vehicle, "player"_h, "none"_h);
  // The empty vehicle is left braking with no throttle or steer.
  write(scene, vehicle, "throttle"_h, &zero, 1);
  write(scene, vehicle, "brake"_h, &one, 1);
  write(scene, vehicle, "steer"_h, &zero, 1);
  scene.played = driver.id;
}

// A character not already seated takes the driverless vehicle whose seat is nearest in level
// distance, under kSeatReach. Because the test is strictly less, the first vehicle found wins a
// tie.
void getIn(Space& scene, Entity& character, const Gathered* gathered, int count) {
  Mat34 placement;
  {
    const TraceKind trace(character.kind);
    if (character.props.name("seated"_h, 0) != 0) return;
  }
  if (!scene.placed(character, placement)) return;
  Entity* best = nullptr;
  Num nearest = kSeatReach;
  for (int g = 0; g < count; ++g) {
    Entity& vehicle = *gathered[g].vehicle;
    {
      const TraceKind trace(vehicle.kind);
      if (vehicle.props.name("driver"_h, 0) != 0) continue;
    }
    Part parts[kMaxParts];
    const int n = driveParts(scene, vehicle, parts, kMaxParts);
    for (int i = 0; i < n; ++i) {
      Mat34 seat;
      if (parts[i].role != kSeat || !scene.placed(scene.slots[parts[i].index], seat)) continue;
      const Vec3 d = wrapSub(seat.t, placement.t);
      const Num distance = length({d.x, 0, d.z});
      if (distance < nearest) {
        nearest = distance;
        best = &vehicle;
      }
    }
  }
  if (best == nullptr) return;
  const Num zero = 0;
  writeName(scene, *best, "driver"_h, character.id);
  writeName(scene, *best, "player"_h, "driving"_h);
  // The brake that getOut set is released once someone is driving.
  write(scene, *best, "brake"_h, &zero, 1);
  writeName(scene, character, "seated"_h, best->id);
  scene.played = best->id;
}

// One press does one thing. If the played entity is a gathered vehicle, its live driver gets out
// and the function returns even when there is no driver. Otherwise a played character tries to get
// in.
void takeTurns(Space& scene, const Gathered* gathered, int count) {
  Entity* played = scene.played != 0 ? scene.find(scene.played) : nullptr;
  if (played == nullptr || played->live == 0) return;
  for (int g = 0; g < count; ++g) {
    if (gathered[g].vehicle != played) continue;
    u32 driverId = 0;
    {
      const TraceKind trace(played->kind);
      driverId = played->props.name("driver"_h, 0);
    }
    Entity* driver = driverId != 0 ? scene.find(driverId) : nullptr;
    if (driver != nullptr && driver->live != 0) getOut(scene, *played, *driver);
    return;
  }
  if (played->kind == "character"_h) getIn(scene, *played, gathered, count);
}

// If the property does not fit, the scene is asked for more room and the set is retried once.
// Callers ignore a false result.
bool setOnce(Space& scene, Entity& e, const Prop& record) {
  return e.props.set(record) || (scene.moreRoom(e, record) && e.props.set(record));
}

}  // namespace

Waters watersOf(const Space& scene) {
  Waters w;
  for (i32 i = 0; i < scene.count && w.count < Waters::kMax; ++i) {
    const Entity& e = scene.slots[i];
    if (e.live == 0 || e.kind != "terrain"_h) continue;
    Num level = 0;
    {
      const TraceKind trace(e.kind);
      const Prop* water = e.props.find("water"_h);
      if (water == nullptr) continue;
      // Only the presence of "water" decides whether a terrain counts. The water level is that
      // number added to the terrain's placed height.
      level = e.props.num("water"_h, 0);
    }
    Mat34 placement;
    if (!scene.placed(e, placement)) continue;
    w.terrain[w.count] = static_cast<i32>(e.id);
    w.level[w.count] = wrapAdd(placement.t.y, level);
    ++w.count;
  }
  return w;
}

// Every vehicle is gathered before any is stepped. This lets getIn see them all, and a change of
// seat takes effect in this same tick's stepOne.
void step(Space& scene, u16 pressed) {
  Gathered gathered[kMaxVehicles];
  int count = 0;
  bool hover = false;
  for (i32 i = scene.nextOf(Space::kSoughtVehicles, -1); i >= 0;
       i = scene.nextOf(Space::kSoughtVehicles, i)) {
    Entity& e = scene.slots[i];
    if (e.live == 0) continue;
    Type type = kNotVehicle;
    {
      const TraceKind trace(e.kind);
      // The fall runs before the type check and the cap, so entities past kMaxVehicles still fall
      // but are not stepped.
      fall(scene, e);
      type = typeOf(e.props);
    }
    if (type == kNotVehicle || count == kMaxVehicles) continue;
    gathered[count++] = {&e, type};
    hover = hover || type == kHover;
  }
  if (count == 0) return;
  if ((pressed & kTriangle) != 0) takeTurns(scene, gathered, count);
  // Waters are gathered only when some vehicle hovers.
  const Waters waters = hover ? watersOf(scene) : Waters{};
  for (int g = 0; g < count; ++g) {
    const TraceKind trace(gathered[g].vehicle->kind);
    stepOne(scene, *gathered[g].vehicle, gathered[g].type, waters, pressed);
  }
}

// Takes one to four numbers. If the property already holds the same values, no set is made.
void write(Space& scene, Entity& entity, u32 key, const Num* values, int count) {
  if (count < 1 || count > 4) return;
  const Prop* old = entity.props.find(key);
  if (old != nullptr && old->type == kPropNumbers && old->words() == static_cast<u32>(count)) {
    bool same = true;
    for (int i = 0; i < count && same; ++i) same = old->nums()[i] == values[i];
    if (same) return;
  }
  // The values sit right after the head in one record, which is passed on through the head.
  struct {
    Prop head;
    Num values[4];
  } record;
  record.head.key = key;
  record.head.count = static_cast<u8>(count);
  record.head.type = kPropNumbers;
  for (int i = 0; i < count; ++i) record.values[i] = values[i];
  setOnce(scene, entity, record.head);
}

// Unlike write, this always sets the property, even when the value is unchanged.
void writeName(Space& scene, Entity& entity, u32 key, u32 value) {
  struct {
    Prop head;
    u32 value;
  } record;
  record.head.key = key;
  record.head.count = 1;
  record.head.type = kPropNames;
  record.value = value;
  setOnce(scene, entity, record.head);
}

}  // namespace vk::drive
