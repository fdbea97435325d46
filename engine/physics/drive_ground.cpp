// Where a vehicle meets the ground: contact points on springs under its wheels and skids (or
// its footprint's corners), the tyre at each, the engine's push, and the ways wheels, tracks
// and hovers turn and drift.
#include "engine/characters/walk.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/physics/drive_private.h"
#include "engine/world/solid.h"

namespace vk::drive {

using namespace literals;

namespace {

// Works out how a vehicle meets the ground. buildContacts turns wheel and skid parts into contact
// points in f.contacts, or four footprint corners when there are none. groundForces then probes
// the ground under each point and adds up spring, damper and tyre forces and their torques about
// the centre of mass into f.a and f.alpha. For wheels, tracks and hovers it also updates f.w, and
// it may push f.p and f.v out of the ground directly. writeContacts afterwards writes each point's
// compression, height, steer angle and joint spin back to its part, so buildContacts must run
// before the other two.
constexpr Num kDriveGroundGravity = 40141;  // 9.8 m/s a second
constexpr Num kMostHoverLift = 120422;      // 29.4: three times the hover's share of gravity
constexpr Num kTwoPi = 25736;               // 6.2832
constexpr Num kRadiansPerDegree = 71;       // of 4096
// Degrees in a radian, times 4096.
constexpr Num kDegreesPerRadian = 234684;
constexpr Num kWheelRadius = 1434;  // 0.35 m
constexpr Num kSkidRadius = 205;    // 0.05 m
// Smallest contact radius allowed, about 0.02 m.
constexpr Num kLeastRadius = 82;
constexpr Num kCornerUp = 410;  // 0.1 m, also the corners' radius
// The steering midline sits this far (0.05 m) ahead of the middle between the front-most and
// rear-most points.
constexpr Num kAxleMid = 205;
// Points spanning less than 0.1 m front to back count as one axle.
constexpr Num kSingleAxle = 410;
constexpr Num kMassUp = 1229;  // the centre of mass above the mounts
constexpr Num kHoverMassUp = 819;
constexpr Num kHoverReach = 1229;
constexpr Num kProbeHeight = 8192;
// Floor of 0.5 on the up axis's y. The tilt correction therefore never stretches a distance more
// than twice.
constexpr Num kLeastCos = 2048;
constexpr Num kLeastInertia = 1229;
constexpr Num kMostPushOut = 819;  // 0.2 m a tick
// The fraction of spin or yaw rate lost per tick, about 0.8%.
constexpr Num kSpinDecay = 34;
// The fraction of pitch and roll rate lost per tick, about 1.3%.
constexpr Num kSettle = 54;
constexpr Num kLockedSide = 1843;  // 0.45 of the side grip
constexpr Num kSkidFriction = 1229;
constexpr Num kLeastAhead = 42;
// Rolling resistance when coasting: 0.4 plus 0.04 per unit of forward speed, shared among the
// points.
constexpr Num kRolling = 1638, kRollingPerSpeed = 164;
// Reverse drive is capped at 0.6 of power and fades out by 0.3 of top speed.
constexpr Num kReverseShare = 2458, kReverseSpeed = 1229;
// A plain integer factor: side force is 30 times the sideways slip speed, before sharing among the
// points.
constexpr Num kSideStiffness = 30;
constexpr Num kHoverSide = 10240;  // 2.5

Vec3 up(Vec3 v, Num by) {
  return {v.x, wrapAdd(v.y, by), v.z};
}

// 1 - speed / most, kept within 0..1.
Num share(Num speed, Num most) {
  return static_cast<Num>(clamp64(kOne - divNum64(speed, most), 0, kOne));
}

// The engine and brakes of the tick, per unit mass.
struct Engine {
  Num drive = 0;
  Num brake = 0;
};

// Boost multiplies the push by boostBy and raises the top speed by boostBy/2 + 0.5, so the default
// of 2 gives 1.5 times top speed. Drive in the direction of travel fades linearly to zero at that
// speed. With reverse demand, drive is held to at least -0.6 power and faded again toward 0.3 of
// top speed. Brake force is the brake control times the tuning's brakes.
Engine engineOf(const Frame& f) {
  const Tuning& t = f.tuning;
  const Controls& c = f.c;
  const Num pushMul = c.boost != 0 ? t.boostBy : kOne;
  const Num vmax = c.boost != 0 ? mulNum(t.topSpeed, wrapAdd(t.boostBy >> 1, 2048)) : t.topSpeed;
  const Num speed = magnitude(f.going0);
  Num drive = mulNum(mulNum(t.power, c.throttle), pushMul);
  if ((f.going0 > 0 && c.throttle > 0) || (f.going0 < 0 && c.throttle < 0)) {
    drive = mulNum(drive, share(speed, vmax));
  }
  if (c.throttle < 0) {
    const Num least = wrapNeg(mulNum(kReverseShare, t.power));
    const Num slow = mulNum(kReverseSpeed, vmax);
    drive = mulNum(drive < least ? least : drive, share(speed, slow));
  }
  return {drive, mulNum(c.brake, t.brakes)};
}

}  // namespace

// One contact per wheel or skid part, up to kMaxParts.
void buildContacts(Space& scene, Frame& f) {
  Entity& vehicle = *f.vehicle;
  const Tuning& t = f.tuning;
  const Quat unturn = yaw(toAngle(wrapNeg(t.forwardYaw)));
  int n = 0;
  for (int i = 0; i < f.partCount && n < kMaxParts; ++i) {
    const u8 role = f.parts[i].role;
    if (role != kWheel && role != kSkid) continue;
    Entity& part = scene.slots[f.parts[i].index];
    const TraceKind trace(part.kind);
    const Vec3 at = part.props.vec3("at"_h, {});
    // The part's first at is kept as its mount. Later writes of at that follow the suspension then
    // never move the mount.
    if (part.props.find("mount"_h) == nullptr) {
      const Num values[3] = {at.x, at.y, at.z};
      write(scene, part, "mount"_h, values, 3);
    }
    Contact& c = f.contacts[n++];
    c.part = f.parts[i].index;
    c.mount = part.props.vec3("mount"_h, at);
    Mat34 inside;
    if (part.parent != vehicle.id && inVehicle(scene, part, vehicle.id, inside)) {
      // For a part deeper in the tree, its offset through the parents between it and the vehicle
      // is added, so the mount is in vehicle space.
      c.mount = wrapAdd(c.mount, wrapSub(inside.t, at));
    }
    // Mounts are turned by -forwardYaw. turned(f.q, mount), with forwardYaw folded into f.q, then
    // lands them in world space.
    if (t.forwardYaw != 0) c.mount = turned(unturn, c.mount);
    const Num radius = part.props.num("wheelRadius"_h, role == kSkid ? kSkidRadius : kWheelRadius);
    c.radius = radius < kLeastRadius ? kLeastRadius : radius;
    c.compression = part.props.num("compression"_h, 0);
    c.spin = part.props.at("jointSpeed"_h, 0, 0);
    c.skid = role == kSkid ? 1 : 0;
  }
  // With no wheels or skids, the four footprint corners are used. They sit 0.1 m up (at 0 for
  // hovers), with a 0.1 m radius and compression from the vehicle's own four-value property. They
  // slide as skids except on hovers and tracks.
  f.corners = n == 0;
  if (f.corners) {
    const Num w = t.footprintWidth >> 1, l = t.footprintLength >> 1;
    const Num y0 = f.type == kHover ? 0 : kCornerUp;
    const Vec3 corners[4] = {
        {w, y0, l}, {wrapNeg(w), y0, l}, {w, y0, wrapNeg(l)}, {wrapNeg(w), y0, wrapNeg(l)}};
    for (int i = 0; i < 4; ++i) {
      Contact& c = f.contacts[n++];
      c = {};
      c.mount = corners[i];
      c.radius = kCornerUp;
      c.compression = vehicle.props.at("compression"_h, i, 0);
      c.skid = f.type == kHover || f.type == kTracks ? 0 : 1;
    }
  }
  f.contactCount = n;

  // Which points steer and which are driven, then what the parts say.
  Num most = f.contacts[0].mount.z, least = most;
  for (int i = 1; i < n; ++i) {
    most = f.contacts[i].mount.z > most ? f.contacts[i].mount.z : most;
    least = f.contacts[i].mount.z < least ? f.contacts[i].mount.z : least;
  }
  // Example: mounts at z = 1.5 m and -1.5 m put mid at 0.05 m, so the front axle steers and the
  // rear is driven. On a single axle every wheel is driven and, being behind mid, none steer.
  const Num mid = low32(((static_cast<i64>(most) + least) >> 1) + kAxleMid);
  const bool singleAxle = static_cast<i64>(most) - least < kSingleAxle;
  for (int i = 0; i < n; ++i) {
    Contact& c = f.contacts[i];
    const bool ahead = c.mount.z > mid;
    switch (f.type) {
      case kWheels:
        c.steers = ahead ? kOne : 0;
        c.driven = !ahead || singleAxle ? 1 : 0;
        break;
      case kTracks:
        c.driven = 1;
        break;
      case kFlight:
        c.steers = ahead ? kOne : 0;
        break;
      default:
        break;
    }
    // A part's own steers and driven properties override the defaults by type, and skids never
    // steer or drive whatever they say.
    if (c.part >= 0) {
      const Entity& part = scene.slots[c.part];
      const TraceKind trace(part.kind);
      c.steers = within(part.props.num("steers"_h, c.steers), -kOne, kOne);
      c.driven = part.props.integer("driven"_h, c.driven) != 0 ? 1 : 0;
    }
    if (c.skid != 0) {
      c.steers = 0;
      c.driven = 0;
    }
  }
}

void groundForces(Space& scene, Frame& f) {
  buildContacts(scene, f);
  const Tuning& t = f.tuning;
  // At least 1, so a vehicle with no contacts still divides safely.
  const int n = f.contactCount > 0 ? f.contactCount : 1;
  const bool hover = f.type == kHover;
  int driven = 0;
  for (int i = 0; i < f.contactCount; ++i) driven += f.contacts[i].driven;

  // The springs, per point.
  const Num w0 = mulNum(t.springRate, kTwoPi);
  const Num w0Squared = squared(w0);
  const Num k = within64(static_cast<i64>(w0Squared) / n);
  const Num damping = within64(((static_cast<i64>(2) * t.springDamping * w0) >> 12) / n);
  const Num sag = divNum(kDriveGroundGravity, w0Squared);
  f.halfTravel = t.travel >> 1;
  // With this rest, a point at mid travel pushes exactly its share of gravity: compression
  // halfTravel + rest = sag, and sag·k = g.
  const Num rest = wrapSub(sag, f.halfTravel);

  Vec3 com;
  // Without a set centre of mass, the mounts' average is used, raised 0.3 m (0.2 m for hovers).
  if (t.hasCentreOfMass != 0) {
    com = t.centreOfMass;
  } else {
    i64 sx = 0, sy = 0, sz = 0;
    for (int i = 0; i < f.contactCount; ++i) {
      sx += f.contacts[i].mount.x;
      sy += f.contacts[i].mount.y;
      sz += f.contacts[i].mount.z;
    }
    com = {low32(sx / n), wrapAdd(low32(sy / n), hover ? kHoverMassUp : kMassUp), low32(sz / n)};
  }
  const Vec3 p0 = f.p, v0 = f.v;
  const Vec3 comWorld = wrapAdd(p0, turned(f.q, com));
  // Angular velocity converted to radians a second in world space, for the velocity at each
  // contact.
  const Vec3 wr = turned(f.q, times(f.w, kRadiansPerDegree));
  const Vec3 upAxis = turned(f.q, {0, kOne, 0});
  const Vec3 forward = turned(f.q, {0, 0, kOne});
  const Engine engine = engineOf(f);
  const Controls& ctl = f.c;

  i64 force[3] = {0, 0, 0}, torque[3] = {0, 0, 0};
  for (int i = 0; i < f.contactCount; ++i) {
    Contact& c = f.contacts[i];
    // Wheels probe from their mount raised by half the travel, reaching radius plus half travel.
    // Hovers probe from the mount over a fixed 0.3 m.
    const Vec3 raised = wrapAdd(p0, turned(f.q, up(c.mount, hover ? 0 : f.halfTravel)));
    const Num reach = hover ? kHoverReach : wrapAdd(c.radius, f.halfTravel);
    Vec3 normal = {0, kOne, 0};
    Num g = scene.groundAt(raised, reach, nullptr, kProbeHeight, &normal, nullptr, f.vehicle->id);
    // For a hover, a water level above the ground, within reach and where terrainHeightAt finds
    // its terrain, replaces the ground with a flat surface.
    if (hover) {
      for (int w = 0; w < f.waters->count; ++w) {
        const Num level = f.waters->level[w];
        Num height = 0;
        if (level > g && level <= wrapAdd(raised.y, kHoverReach) &&
            terrainHeightAt(scene, static_cast<u32>(f.waters->terrain[w]), raised.x, raised.z,
                            height)) {
          g = level;
          normal = {0, kOne, 0};
        }
      }
    }
    // Dividing by the up axis's y measures the distance along the tilted suspension.
    const Num cosTilt = upAxis.y > kLeastCos ? upAxis.y : kLeastCos;
    const Num below = wrapSub(raised.y, g);
    const Num dist = divNum(hover ? below : wrapSub(below, c.radius), cosTilt);
    // Out of travel: no force, full extension, and the free wheel's spin decays.
    if (dist >= t.travel) {
      c.compression = 0;
      c.extension = hover ? dist : t.travel;
      c.spin = wrapSub(c.spin, mulNum(c.spin, kSpinDecay));
      continue;
    }
    const Num previous = c.compression;
    if (hover) {
      c.extension = dist;
      // A hover's compression is positive below its kept height and negative above it.
      c.compression = wrapSub(t.hoverHeight, dist);
    } else {
      c.extension = dist > 0 ? dist : 0;
      c.compression = wrapSub(t.travel, c.extension);
    }
    ++f.touching;
    // Rate of compression per second, for the damper.
    const Num speed = divNum(wrapSub(c.compression, previous), kTick);
    i64 lift = 0;
    if (hover) {
      // Hover lift is gravity's share plus spring plus damper, held between 0 and three times
      // gravity's share. It then fades linearly between one and two hover heights: at 0.8 m kept
      // height and 1.2 m distance, 2 - 1.5 gives half.
      lift = kDriveGroundGravity / n + static_cast<i64>(mulNum(c.compression, k)) +
             mulNum(speed, damping);
      lift = clamp64(lift, 0, kMostHoverLift / n);
      lift = (lift * clamp64(2 * kOne - divNum64(dist, t.hoverHeight), 0, kOne)) >> 12;
    } else {
      // Wheel springs only push. Sinking below the surface adds a stiff term of 4k per unit of
      // depth.
      lift = static_cast<i64>(mulNum(wrapAdd(c.compression, rest), k)) + mulNum(speed, damping);
      if (lift < 0) lift = 0;
      if (dist < 0) lift += (static_cast<i64>(wrapNeg(dist)) * 4 * k) >> 12;
    }
    const Num F = within64(lift);
    const Vec3 wheelAt = wrapAdd(p0, turned(f.q, c.mount));
    // The contact point lies below the mount, along the body's up axis, by the wheel's drop plus
    // its radius.
    const Num drop = hover ? c.extension : wrapAdd(wrapSub(c.extension, f.halfTravel), c.radius);
    const Vec3 contact = wrapSub(wheelAt, times(upAxis, drop));
    Vec3 push = times(normal, F);

    if (!hover) {
      // The tyre.
      const Angle steerAngle = toAngle(wrapNeg(mulNum(mulNum(c.steers, ctl.steer), t.steering)));
      const Vec3 heading = turned(f.q, {sin(steerAngle), 0, cos(steerAngle)});
      // Heading is flattened onto the ground plane. It falls back to the body's forward when
      // almost parallel to the normal.
      Vec3 ahead = wrapSub(heading, times(normal, dot(heading, normal)));
      ahead = length(ahead) >= kLeastAhead ? normalize(ahead) : forward;
      const Vec3 side = normalize(cross(normal, ahead));
      const Vec3 arm = wrapSub(contact, comWorld);
      // Tracks use the body's velocity alone, without the spin term.
      const Vec3 vc = f.type == kTracks ? v0 : wrapAdd(v0, cross(wr, arm));
      const Num vf = dot(vc, ahead);
      // Each resisting term is capped at what would stop the forward speed within one tick, so
      // brakes and friction cannot drive the point backwards.
      const Num limit = divNum(magnitude(vf), n * kTick);
      auto least = [limit](Num a) { return a < limit ? a : limit; };
      // Engine drive is split evenly among the driven points.
      i64 along = c.driven != 0 && driven > 0 ? engine.drive / driven : 0;
      if (ctl.brake > 0) along -= mulNum(sign(vf), least(engine.brake / n));
      if (ctl.throttle == 0) {
        const Num rolling = (kRolling + mulNum(kRollingPerSpeed, magnitude(vf))) / n;
        along -= mulNum(sign(vf), least(rolling));
      }
      // The handbrake locks non-steering points: full along-grip friction, no spin, and side grip
      // cut to 0.45.
      const bool locked = ctl.handbrake != 0 && c.steers == 0;
      if (locked) {
        along -= mulNum(sign(vf), least(mulNum(t.gripAlong, F)));
        c.spin = 0;
      } else if (c.skid != 0) {
        along -= mulNum(sign(vf), least(mulNum(kSkidFriction, F)));
      }
      Num alongNum = within64(along);
      Num lat = within64(-static_cast<i64>(kSideStiffness) * dot(vc, side) / n);
      const Num maxAlong = mulNum(t.gripAlong, F);
      const Num maxSide =
          locked ? mulNum(mulNum(t.gripAcross, F), kLockedSide) : mulNum(t.gripAcross, F);
      // Friction ellipse. If the squared shares of along and side grip add to more than 1, both
      // are scaled by 1/√e, e.g. shares 1.2 and 0.9 give e = 2.25 and a scale of 1/1.5. Zero grip
      // drops the tyre forces.
      if (maxAlong <= 0 || maxSide <= 0) {
        alongNum = lat = 0;
      } else {
        // A share beyond 2^22 alone squares past the largest Num, where e is held anyway;
        // held there, the squares stay within 64 bits however small the grip.
        constexpr i64 kMostShare = i64{1} << 22;
        const i64 ra = clamp64(divNum64(alongNum, maxAlong), -kMostShare, kMostShare);
        const i64 rs = clamp64(divNum64(lat, maxSide), -kMostShare, kMostShare);
        const i64 e = clamp64(((ra * ra) >> 12) + ((rs * rs) >> 12), 0, kNumMax);
        if (e >= kOne + 1) {
          const Num scale = divNum(kOne, sqrt(static_cast<Num>(e)));
          alongNum = mulNum(alongNum, scale);
          lat = mulNum(lat, scale);
        }
      }
      // Free wheels spin to match the ground: vf/radius in radians a second, turned into degrees.
      if (!locked && c.skid == 0) c.spin = mulNum(divNum(vf, c.radius), kDegreesPerRadian);
      push = wrapAdd(push, wrapAdd(times(ahead, alongNum), times(side, lat)));
    }
    force[0] += push.x;
    force[1] += push.y;
    force[2] += push.z;
    const Vec3 arm = wrapSub(contact, comWorld);
    const Vec3 turn = cross(arm, push);
    torque[0] += turn.x;
    torque[1] += turn.y;
    torque[2] += turn.z;
    // A wheel below the surface loses its velocity into the ground and pushes the body out by half
    // the depth, at most 0.2 m a tick.
    if (!hover && dist < 0) {
      const Num into = dot(f.v, normal);
      if (into < 0) f.v = wrapSub(f.v, times(normal, into));
      const Num out = wrapNeg(dist) >> 1;
      f.p = wrapAdd(f.p, times(normal, out < kMostPushOut ? out : kMostPushOut));
    }
  }

  // Inertia about the own axes, and the contacts' angular acceleration.
  i64 ix = 0, iy = 0, iz = 0;
  for (int i = 0; i < f.contactCount; ++i) {
    const Vec3 d = wrapSub(f.contacts[i].mount, com);
    const i64 x2 = (static_cast<i64>(d.x) * d.x) >> 12, y2 = (static_cast<i64>(d.y) * d.y) >> 12,
              z2 = (static_cast<i64>(d.z) * d.z) >> 12;
    ix += y2 + z2;
    iy += x2 + z2;
    iz += x2 + y2;
  }
  // Torque is turned into the body's frame so each axis divides by its own inertia, shared per
  // point with a floor of 0.3. The result is converted to degrees.
  const Quat back = conjugate(f.q);
  const Vec3 own = turned(back, {within64(torque[0]), within64(torque[1]), within64(torque[2])});
  auto perAxis = [n](Num value, i64 inertia) {
    const Num i = within64(inertia / n);
    return mulNum(divNum(value, i > kLeastInertia ? i : kLeastInertia), kDegreesPerRadian);
  };
  const Vec3 alpha = {perAxis(own.x, ix), perAxis(own.y, iy), perAxis(own.z, iz)};
  // falls acts as this type's gravity, and it is 0 for thrust by default.
  f.a = {within64(force[0]), wrapSub(within64(force[1]), t.falls), within64(force[2])};
  f.alpha = alpha;

  // The turning of each type.
  if (f.type != kWheels && f.type != kTracks && f.type != kHover) return;
  const Vec3 turn = times(alpha, kTick);
  f.w.x = wrapAdd(f.w.x, turn.x);
  f.w.z = wrapAdd(f.w.z, turn.z);
  if (f.type == kWheels) {
    // Wheels yaw only through tyre torque. Hovers always, and tracks when touching, steer the yaw
    // rate toward -steer·turnRate, moving at most 4·turnRate a second.
    f.w.y = wrapAdd(f.w.y, turn.y);
  } else if (f.type == kHover || f.touching > 0) {
    // In 64 bits: four times a turn rate of 131072 degrees a second or more passes 32.
    const Num step = static_cast<Num>((4 * i64{t.turnRate} * kTick) >> 12);
    const Num want = wrapSub(wrapNeg(mulNum(ctl.steer, t.turnRate)), f.w.y);
    f.w.y = wrapAdd(f.w.y, within(want, wrapNeg(step), step));
  }
  // Hover drive acts along the level forward. The drag coefficient power/topSpeed makes full
  // throttle balance drag exactly at top speed. A full brake quadruples drag, and sideways drag is
  // 2.5 times stronger.
  if (f.type == kHover) {
    const Vec3 level = normalize({forward.x, 0, forward.z});
    const Num pushMul = ctl.boost != 0 ? t.boostBy : kOne;
    f.a = wrapAdd(f.a, times(level, mulNum(mulNum(t.power, ctl.throttle), pushMul)));
    const Num cd = divNum(t.power, t.topSpeed);
    const Vec3 across = {level.z, 0, wrapNeg(level.x)};
    const Num drag = mulNum(mulNum(cd, wrapAdd(kOne, 3 * ctl.brake)), dot(f.v, level));
    f.a = wrapSub(f.a, times(level, drag));
    f.a = wrapSub(f.a, times(across, mulNum(mulNum(kHoverSide, cd), dot(f.v, across))));
  }
  // Pitch and roll rates settle every tick. Yaw decays only for an airborne non-hover.
  f.w.x = wrapSub(f.w.x, mulNum(f.w.x, kSettle));
  f.w.z = wrapSub(f.w.z, mulNum(f.w.z, kSettle));
  if (f.type != kHover && f.touching == 0) f.w.y = wrapSub(f.w.y, mulNum(f.w.y, kSpinDecay));
}

// Writes each part contact back. Hovers write only compression.
void writeContacts(Space& scene, Frame& f) {
  const Tuning& t = f.tuning;
  const bool hover = f.type == kHover;
  for (int i = 0; i < f.contactCount; ++i) {
    Contact& c = f.contacts[i];
    if (c.part < 0) continue;
    Entity& part = scene.slots[c.part];
    const TraceKind trace(part.kind);
    write(scene, part, "compression"_h, &c.compression, 1);
    if (hover) continue;
    const Vec3 mount = part.props.vec3("mount"_h, {});
    // The part rides up from its mount by halfTravel minus extension, so more compression lifts
    // it.
    const Num at[3] = {mount.x, wrapAdd(mount.y, wrapSub(f.halfTravel, c.extension)), mount.z};
    write(scene, part, "at"_h, at, 3);
    if (c.steers != 0) {
      const Num turn = mulNum(mulNum(c.steers, f.c.steer), wrapNeg(t.steering));
      write(scene, part, "turn"_h, &turn, 1);
    }
    if (part.props.find("joint"_h) == nullptr) continue;
    if (f.type == kTracks) {
      // Tracks add half of turnRate·steer to points on the +x side and take it from the -x side,
      // so the two sides counter-rotate.
      const Num share = mulNum(t.turnRate, f.c.steer) >> 1;
      if (c.mount.x > 0) c.spin = wrapAdd(c.spin, share);
      if (c.mount.x < 0) c.spin = wrapSub(c.spin, share);
    }
    i64 angle =
        (static_cast<i64>(part.props.at("jointAt"_h, 0, 0)) + mulNum(c.spin, kTick)) % (360 * kOne);
    if (angle > 180 * kOne) angle -= 360 * kOne;
    if (angle <= -180 * kOne) angle += 360 * kOne;
    const Num jointAt = static_cast<Num>(angle);
    write(scene, part, "jointAt"_h, &jointAt, 1);
    write(scene, part, "jointSpeed"_h, &c.spin, 1);
  }
  // Corner compressions go to the vehicle's own array, which buildContacts reads back next tick.
  if (f.corners) {
    const Num values[4] = {f.contacts[0].compression, f.contacts[1].compression,
                           f.contacts[2].compression, f.contacts[3].compression};
    write(scene, *f.vehicle, "compression"_h, values, 4);
  }
}

}  // namespace vk::drive
