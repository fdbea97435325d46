// The played thing: choosing it, its look, the simple mover for things that are neither
// characters nor vehicles, its camera, the crosshair and the phone layout. The tactical
// mover is in player_tactical.cpp.
#include "engine/physics/player.h"

#include "engine/characters/figure.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/pad.h"
#include "engine/physics/carriers.h"
#include "engine/physics/drive.h"
#include "engine/physics/joints.h"
#include "engine/physics/player_private.h"

namespace vk::player {

using namespace literals;

namespace {

constexpr Num kTick = 68;           // 1/60 s
constexpr Num kDeadZone = 577;      // 24 of 127, squared
constexpr Num kLookSpeed = 573440;  // 140 degrees a second
constexpr Num kWholeTurn = 360 * kOne;
constexpr Num kThirdPersonStart = -49152;  // 12 degrees down

// The simple mover's body.
constexpr Num kRadius = 1229;     // 0.3 m
constexpr Num kStepUp = 1843;     // 0.45 m
constexpr Num kClearance = 6963;  // 1.7 m
constexpr Num kClimb = 82;        // a rise of 2 cm counts as going up
constexpr Num kTwoG = 80282;      // 2 x 9.8
constexpr Num kGravity = 666;     // 9.8 m/s a second, a tick
// Three times kGravity. It applies while a jump is still rising and the jump button is released,
// which cuts the jump short.
constexpr Num kLetGoGravity = 1998;
constexpr Num kSlideTick = 204;  // 3 m/s downhill
constexpr Num kLeastLevel = 41;
// A jump pressed within this many airborne ticks, if the thing walked off rather than jumped,
// still jumps.
constexpr u8 kCoyoteTicks = 6;
// A jump pressed in the air that cannot be taken is held this many ticks and taken on the first
// grounded tick.
constexpr u8 kJumpMemory = 8;

// The camera.
constexpr Num kThingHeight = 6963;  // 1.7 m
constexpr Num kThingEye = 6554;     // 1.6 m
constexpr Num kTacticalEye = 6660;  // 1.626 m
// The eye moves from its full height toward eye times this fraction as the scene's duck goes from
// 0 to one.
constexpr Num kCrouchedEye = 1919;  // of the eye height, fully crouched
constexpr Num kLookAhead = 4 * kOne;

constexpr u8 kCrosshair[3] = {235, 235, 230};
constexpr i16 kLastOfAll = static_cast<i16>(0x8300);
constexpr Num kCrosshairAhead = 1442;  // 0.352 m

Num clampTo(Num v, Num lo, Num hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// Clamps in 64 bits before narrowing, so an out-of-range sum ends at a bound instead of wrapping.
Num clamp64To(i64 v, Num lo, Num hi) {
  return static_cast<Num>(clamp64(v, lo, hi));
}

Vec3 scaled(Vec3 v, Num k) {
  return {mulNum(v.x, k), mulNum(v.y, k), mulNum(v.z, k)};
}

Vec3 level(Vec3 v) {
  return {v.x, 0, v.z};
}

// The sum of the three absolute differences, as blending measures a jump.
u32 stepBetween(Vec3 a, Vec3 b) {
  const Vec3 d = wrapSub(a, b);
  auto magnitude = [](i32 v) { return v < 0 ? 0u - static_cast<u32>(v) : static_cast<u32>(v); };
  return magnitude(d.x) + magnitude(d.y) + magnitude(d.z);
}

// Whether the entity can be played: live, with a preset.
Preset playable(const Entity* e) {
  if (e == nullptr || e->live == 0) return kPlayNone;
  const TraceKind trace(e->kind);
  return presetOf(e->props);
}

// step only marks such characters as pad-moved, and steers their heading when driving; it does not
// move them.
bool readyCharacter(const Entity& e) {
  return e.kind == "character"_h && parts::characterSize(e) > 0;
}

bool lookPreset(Preset p) {
  return p == kPlayFirstPerson || p == kPlayThirdPerson || p == kPlayTactical;
}

// Yaw kept within -360..360 degrees: whole turns off, into (0, 360] from above and
// [-360, 0) from below.
Num folded(Num yaw) {
  // Example, in degrees: 400 becomes 40, 720 becomes 360 (not 0), and -720 becomes -360.
  const i64 y = yaw;
  if (y > kWholeTurn) return static_cast<Num>(y - kWholeTurn * ((y - 1) / kWholeTurn));
  if (y < -kWholeTurn) return static_cast<Num>(y + kWholeTurn * ((-y - 1) / kWholeTurn));
  return yaw;
}

// The turn of one tick from a stick axis at lookSpeed degrees a second.
Num stickTurn(i8 axis, Num lookSpeed) {
  // At full stick (127) r is one, so the default 140 degrees a second gives about 2.33 degrees a
  // tick.
  const Num r = axis * kOne / 127;
  return mulNum(mulNum(r, lookSpeed), kTick);
}

// Sets the pitch range for each look preset; any other preset leaves the look untouched. The mouse
// steers only in tactical play; otherwise the right stick does. Positive horizontal input lowers
// yaw, and positive vertical input raises pitch.
void look(Space& scene, Preset preset, Num lookSpeed, const Props& props) {
  Num low = 0, high = 0;
  if (preset == kPlayFirstPerson) {
    low = -85 * kOne;
    high = 85 * kOne;
  } else if (preset == kPlayThirdPerson) {
    low = -70 * kOne;
    high = 25 * kOne;
  } else if (preset == kPlayTactical) {
    low = -89 * kOne;
    high = 89 * kOne;
  } else {
    return;
  }
  const Pad& pad = scene.pad;
  if (preset == kPlayTactical && (pad.mouseX != 0 || pad.mouseY != 0)) {
    // A count is a quarter point: a point turns 0.022 degrees times the sensitivity.
    const Num k = clampTo(props.num("sensitivity"_h, 10240), 205, 204800) * 90 >> 14;
    scene.lookYaw = wrapSub(scene.lookYaw, k * pad.mouseX);
    scene.lookPitch = clamp64To(i64{scene.lookPitch} + i64{k} * pad.mouseY, low, high);
  } else {
    scene.lookYaw = wrapSub(scene.lookYaw, stickTurn(pad.rightX, lookSpeed));
    scene.lookPitch = clamp64To(i64{scene.lookPitch} + stickTurn(pad.rightY, lookSpeed), low, high);
  }
  scene.lookYaw = folded(scene.lookYaw);
}

// Where the pad points for the preset.
Vec3 moveFor(const Space& scene, Preset preset, Num a, Num s) {
  switch (preset) {
    case kPlayFirstPerson:
    case kPlayThirdPerson:
    case kPlayTactical: {
      const Angle h = degrees(scene.lookYaw);
      const Num sn = sin(h), cs = cos(h);
      return {wrapSub(mulNum(sn, a), mulNum(cs, s)), 0, wrapAdd(mulNum(cs, a), mulNum(sn, s))};
    }
    case kPlayPlatformer:
      return {s, 0, 0};
    case kPlayTopDown:
      return {s, 0, wrapNeg(a)};
    case kPlayDriving: {
      const Angle h = degrees(scene.heading);
      const Num t = a > -2048 ? a : -2048;
      return {mulNum(sin(h), t), 0, mulNum(cos(h), t)};
    }
    default:
      return {};
  }
}

Vec3 ahead(Num d) {
  const Angle a = degrees(d);
  return {sin(a), 0, cos(a)};
}

// ---- The simple mover ----------------------------------------------------------------------

struct Simple {
  Space& scene;
  u32 id;
  Num steepest;

  // Whether the level move from f to t runs into a wall, a slope too steep or a body.
  bool blocked(Vec3 f, Vec3 t) const {
    const Vec3 d = {wrapSub(t.x, f.x), 0, wrapSub(t.z, f.z)};
    const Num l = length(d);
    if (l == 0) return false;
    const Num k = divNum(kRadius, l);
    const Vec3 probe = {wrapAdd(t.x, mulNum(d.x, k)), f.y, wrapAdd(t.z, mulNum(d.z, k))};
    bool wall = false;
    Vec3 n{0, kOne, 0};
    const Num h = scene.groundAt(probe, kStepUp, &wall, kClearance, &n, nullptr, id);
    if (wall) return true;
    // A steepest of 0 turns the slope test off.
    if (steepest > 0 && h > wrapAdd(f.y, kClimb) && n.y < steepest) return true;
    return scene.bumps(id, f, t, kRadius, nullptr);
  }
};

// Off a slope too steep to stand on, downhill.
void slide(Num steepest, Vec3 n, Vec3& p) {
  // Moves only on a slope too steep to stand on. A slope whose level part of the normal is no
  // longer than kLeastLevel is left alone, since it has no clear downhill.
  if (steepest <= 0 || n.y >= steepest) return;
  const Vec3 h = {n.x, 0, n.z};
  if (length(h) <= kLeastLevel) return;
  p = wrapAdd(p, scaled(normalize(h), kSlideTick));
}

// Works in a fixed order: carry along with the support, read the pad, update velocity, make the
// level move, resolve rise and fall, write "at", face, and register the body. Jump and ground
// state live on the scene.
void moveSimple(Space& scene, Entity& e, Preset preset, u16 pressed) {
  const Props& props = e.props;
  const bool driving = preset == kPlayDriving;
  const bool platformer = preset == kPlayPlatformer;
  Vec3 p = props.vec3("at"_h, {});
  const Num speed = props.num("moveSpeed"_h, driving ? 57344 : 18432);
  const Num air = clampTo(props.num("airControl"_h, platformer ? 2458 : 1229), 0, kOne);
  const Num jumpHeight = props.num("jumpHeight"_h, platformer ? 5734 : kOne);
  const Simple mover{scene, e.id, steepestUp(props)};

  // Along with what it stood on.
  p = apply(carried(scene, e.id), p);

  Num a = 0, s = 0;
  padInput(scene.pad, a, s);

  if (driving) {
    // Stick forward plus right trigger minus left trigger, clamped to -one..one.
    const Num q = clampTo(
        a + scene.pad.rightTrigger * kOne / 255 - scene.pad.leftTrigger * kOne / 255, -kOne, kOne);
    const Num ds = scene.driveSpeed;
    // Throttle against the present speed brakes, at twice the acceleration.
    const bool braking = (q > 0 && ds < 0) || (q < 0 && ds > 0);
    const Num accel = q * (braking ? 16 : 8);
    Num v = wrapAdd(ds, mulNum(accel, kTick));
    // Drag takes a fixed fraction of the speed each tick, so speed settles where drag equals
    // acceleration. The reverse cap is a fraction of the forward speed.
    v = wrapSub(v, mulNum(mulNum(v, 2458), kTick));
    v = clampTo(v, wrapNeg(mulNum(speed, 1434)), speed);
    scene.driveSpeed = v;
    const i64 magnitude = v < 0 ? -i64{v} : i64{v};
    // Steering fades in with speed, reaching full at a quarter of one. Its sign flips when
    // reversing, and a car at rest does not turn.
    const Num f = static_cast<Num>(magnitude >> 2 < kOne ? magnitude >> 2 : kOne);
    const Num turn = mulNum(mulNum(f, s * 110), kTick);
    scene.heading = wrapSub(scene.heading, v > 0 ? turn : v < 0 ? wrapNeg(turn) : 0);
    const Angle h = degrees(scene.heading);
    scene.velocity = {mulNum(sin(h), v), 0, mulNum(cos(h), v)};
  } else {
    Vec3 m = moveFor(scene, preset, a, s);
    if (length(m) > kOne) m = normalize(m);
    // On the ground, velocity closes a fixed fraction of the gap to the wanted velocity each tick.
    // In the air, the fraction is scaled by airControl.
    const Num k = scene.grounded != 0 ? 1229 : mulNum(air, 819);
    Vec3& v = scene.velocity;
    v.x = wrapAdd(v.x, mulNum(wrapSub(mulNum(m.x, speed), v.x), k));
    v.z = wrapAdd(v.z, mulNum(wrapSub(mulNum(m.z, speed), v.z), k));
    // Vertical motion lives in riseSpeed, not in velocity.
    v.y = 0;
  }

  // The level move, sliding along one axis or stopping against a wall.
  Vec3& v = scene.velocity;
  const Vec3 t = {wrapAdd(p.x, mulNum(v.x, kTick)), p.y, wrapAdd(p.z, mulNum(v.z, kTick))};
  // Tries the full move first, then X alone (dropping Z speed), then Z alone (dropping X speed).
  // If all three block, it stops and negates a fraction of driveSpeed as a bounce.
  if (!mover.blocked(p, t)) {
    p = t;
  } else if (const Vec3 alongX = {t.x, p.y, p.z}; !mover.blocked(p, alongX)) {
    p = alongX;
    v.z = 0;
  } else {
    v.x = 0;
    const Vec3 alongZ = {p.x, p.y, t.z};
    if (!mover.blocked(p, alongZ)) {
      p = alongZ;
    } else {
      v = {};
      scene.driveSpeed = mulNum(scene.driveSpeed, -819);
    }
  }

  // Up and down.
  Vec3 n{0, kOne, 0};
  u32 piece = 0;
  const Num g = scene.groundAt(p, kStepUp, nullptr, kClearance, &n, &piece, e.id);
  const bool held = (scene.pad.buttons & kJump) != 0;
  // A fresh press, or a remembered one once grounded. Driving never jumps.
  const bool want =
      !driving && ((pressed & kJump) != 0 || (scene.grounded != 0 && scene.jumpBuffer != 0));
  // The memory counts down every tick, pressed or not.
  if (scene.jumpBuffer != 0) scene.jumpBuffer -= 1;
  // Launch speed is sqrt(2 g h), with the height floored at 205.
  const Num vJ = sqrt(mulNum(jumpHeight > 205 ? jumpHeight : 205, kTwoG));
  bool flight = true;
  if (scene.grounded != 0) {
    if (want) {
      scene.riseSpeed = vJ;
      scene.grounded = 0;
      scene.jumping = 1;
      scene.airTicks = 0;
      scene.jumpBuffer = 0;
    } else if (g < wrapSub(p.y, kStepUp)) {
      scene.grounded = 0;
      scene.jumping = 0;
      scene.riseSpeed = 0;
      scene.airTicks = 0;
    } else {
      // Snaps to ground within a step, up or down.
      p.y = g;
      slide(mover.steepest, n, p);
      flight = false;
    }
  } else if (want) {
    // Coyote time: a fall that began without a jump allows one jump for kCoyoteTicks.
    if (scene.jumping == 0 && scene.airTicks < kCoyoteTicks) {
      scene.riseSpeed = vJ;
      scene.jumping = 1;
    } else {
      scene.jumpBuffer = kJumpMemory;
    }
  }
  if (flight) {
    // Stops at 255 rather than wrapping back to 0, which would reopen coyote time.
    if (scene.airTicks != 255) scene.airTicks += 1;
    const bool letGo = scene.riseSpeed > 0 && scene.jumping != 0 && !held;
    scene.riseSpeed = wrapSub(scene.riseSpeed, letGo ? kLetGoGravity : kGravity);
    p.y = wrapAdd(p.y, mulNum(scene.riseSpeed, kTick));
    // Lands only while falling or level, so a rising jump passes up through ledges.
    if (scene.riseSpeed <= 0 && p.y <= g) {
      scene.riseSpeed = 0;
      scene.grounded = 1;
      scene.jumping = 0;
      scene.airTicks = 0;
      p.y = g;
      slide(mover.steepest, n, p);
    }
  }

  // The support piece counts only while grounded; in the air it is cleared with 0.
  standsOn(scene, e.id, scene.grounded != 0 ? piece : 0);
  const Num at[3] = {p.x, p.y, p.z};
  scene.set(e.id, "at"_h, at, 3);

  // Facing.
  Num turn = 0;
  bool turns = true;
  if (preset == kPlayFirstPerson || preset == kPlayThirdPerson) {
    turn = scene.lookYaw;
  } else if (driving) {
    turn = scene.heading;
  } else if (length(level(v)) > 819) {
    const Vec3 d = normalize(level(v));
    turn = joints::atan2Degrees(d.x, d.z);
  } else {
    turns = false;
  }
  if (turns) scene.set(e.id, "turn"_h, &turn, 1);

  // Registered after the move so other bodies meet the new position.
  scene.body(e.id, p, kRadius, kClearance);
  scene.padMoved = e.id;
}

// ---- The camera ----------------------------------------------------------------------------

// The first live camera following the played thing: one whose "follow" is empty,
// "steered" or the played entity.
u32 followingCamera(const Space& scene, u32 played) {
  // Walks slots in order, so the lowest-slot match wins.
  for (i32 i = 0; i < scene.count; ++i) {
    const Entity& c = scene.slots[i];
    if (c.live == 0 || c.kind != "camera"_h) continue;
    const TraceKind trace(c.kind);
    const u32 follow = c.props.name("follow"_h, 0);
    if (follow == 0 || follow == "steered"_h || follow == played) return c.id;
  }
  return 0;
}

// How far a camera stays from its pivot along d: `most`, or short of what the ray meets.
Num backedOff(const Space& scene, Vec3 from, Vec3 d, Num most, u32 played, Num close, Num near,
              Num shortBy) {
  Num r = 0;
  // A miss keeps `most`. A hit nearer than `close` jumps to `near`; otherwise the camera stops
  // `shortBy` before the hit.
  if (scene.ray(from, d, most, played, &r, nullptr, nullptr) == 0) return most;
  return r < close ? near : wrapSub(r, shortBy);
}

void placeCamera(Space& scene, const Entity& e, Preset preset, Num distance, Num eyeHeight) {
  // 1. The following camera.
  scene.followingCamera =
      e.props.name("playerCamera"_h, 0) == "none"_h ? 0 : followingCamera(scene, e.id);
  Mat34 placement;
  if (scene.followingCamera == 0 || !scene.placed(e, placement)) return;
  const Vec3 P = placement.t;

  // 2. Heights.
  Num h = kThingHeight;
  Num eye = eyeHeight > 0 ? eyeHeight : kThingEye;
  if (preset == kPlayTactical) {
    eye = eyeHeight > 0 ? eyeHeight : kTacticalEye;
    eye = wrapAdd(eye, mulNum(wrapSub(mulNum(eye, kCrouchedEye), eye), scene.duck));
  } else if (e.kind == "character"_h) {
    const Num size = parts::characterSize(e);
    if (size > 0) {
      // A sized character sets the height to twice its size, and the default eye from that size.
      h = wrapMul(size, 2);
      eye = eyeHeight > 0 ? eyeHeight : mulNum(size, 7578);
    }
  }

  // 3. The look.
  const Angle y = degrees(scene.lookYaw), pt = degrees(scene.lookPitch);
  // Unit look direction from yaw and pitch: +Z at yaw 0 and pitch 0, with positive pitch looking
  // up.
  const Vec3 L = {mulNum(sin(y), cos(pt)), sin(pt), mulNum(cos(y), cos(pt))};
  const Num d0 = distance > 0 ? distance : 0;

  // 4. Eye and target by preset.
  Vec3 E, T;
  switch (preset) {
    case kPlayFirstPerson:
    case kPlayTactical:
      E = {P.x, wrapAdd(P.y, eye), P.z};
      T = wrapAdd(E, scaled(L, kLookAhead));
      break;
    case kPlayThirdPerson: {
      // Defaults to a multiple of the height, no less than 10240. The camera backs off along -L
      // from a pivot part way up the body, pulling in when the ray meets something.
      Num d = d0 > 0 ? d0 : mulNum(h, 10650) > 10240 ? mulNum(h, 10650) : 10240;
      const Vec3 Q = {P.x, wrapAdd(P.y, mulNum(h, 3277)), P.z};
      d = backedOff(scene, Q, wrapSub({}, L), d, e.id, 2663, 1638, 1024);
      E = wrapSub(Q, scaled(L, d));
      T = Q;
      break;
    }
    case kPlayPlatformer: {
      const i64 six = i64{h} * 6;
      // Six heights back on +Z, no less than 24576, raised in proportion. The multiply is in 64
      // bits and clamped, so a tall thing cannot overflow.
      const Num d = d0 > 0 ? d0 : static_cast<Num>(six > 24576 ? clamp64(six, 0, kNumMax) : 24576);
      T = {P.x, wrapAdd(P.y, static_cast<Num>(i64{h} * 3 / 4)), P.z};
      E = {P.x, wrapAdd(T.y, mulNum(d, 737)), wrapAdd(P.z, d)};
      break;
    }
    case kPlayTopDown: {
      const i64 eight = i64{h} * 8;
      const Num d =
          d0 > 0 ? d0 : static_cast<Num>(eight > 40960 ? clamp64(eight, 0, kNumMax) : 40960);
      T = P;
      E = {P.x, wrapAdd(P.y, mulNum(d, 3768)), wrapAdd(P.z, mulNum(d, 1556))};
      break;
    }
    case kPlayDriving: {
      drive::View v;
      if (drive::drives(e) && drive::view(scene, e, v)) {
        const Vec3 F = v.flies != 0 ? v.forward : ahead(scene.heading);
        // A cockpit view sets eye and target directly and returns before any smoothing.
        if (v.cockpit != 0) {
          scene.playerEye = v.eye;
          scene.playerTarget = wrapAdd(v.eye, scaled(F, 6 * kOne));
          scene.cameraSet = 1;
          return;
        }
        const Vec3 U = v.flies != 0 ? v.up : Vec3{0, kOne, 0};
        Num d = d0 > 0 ? d0 : v.distance;
        const Vec3 Q = wrapAdd(wrapAdd(v.position, scaled(F, 3 * kOne)), scaled(U, v.height));
        const Vec3 D = normalize(wrapSub(scaled(U, 1434), F));
        d = backedOff(scene, Q, D, d, e.id, 4507, 3277, 1229);
        E = wrapAdd(Q, scaled(D, d));
        T = Q;
      } else {
        // Without a drive view, a chase camera sits behind the heading and slightly above, backed
        // off against obstacles.
        const Vec3 F = ahead(scene.heading);
        const i64 chase = i64{h} * 7 / 2;
        Num d = d0 > 0 ? d0 : static_cast<Num>(chase > 20480 ? clamp64(chase, 0, kNumMax) : 20480);
        const Vec3 D = normalize({wrapNeg(F.x), wrapSub(1638, F.y), wrapNeg(F.z)});
        const Vec3 Q = {wrapAdd(P.x, wrapMul(F.x, 2)),
                        wrapAdd(wrapAdd(P.y, low32((i64{h} * 1229) >> 11)), wrapMul(F.y, 2)),
                        wrapAdd(P.z, wrapMul(F.z, 2))};
        d = backedOff(scene, Q, D, d, e.id, 3688, 2458, 1229);
        E = wrapAdd(Q, scaled(D, d));
        T = Q;
      }
      break;
    }
    default:
      return;
  }

  // 5. Kept, at once or smoothed.
  if (scene.cameraSet == 0 || preset == kPlayFirstPerson || preset == kPlayTactical) {
    scene.playerEye = E;
    scene.playerTarget = T;
    scene.cameraSet = 1;
    return;
  }
  const bool third = preset == kPlayThirdPerson;
  const Num k1 = third ? 1434 : 614, k2 = third ? 2048 : 1228;
  scene.playerEye = wrapAdd(scene.playerEye, scaled(wrapSub(E, scene.playerEye), k1));
  scene.playerTarget = wrapAdd(scene.playerTarget, scaled(wrapSub(T, scene.playerTarget), k2));
}

}  // namespace

// ---- Presets, tuning and directing ------------------------------------------------------------

Preset presetOf(const Props& props) {
  // Compares the stored name hash with fnv1a of each preset name; an unknown name gives kPlayNone.
  const u32 name = props.name("player"_h, 0);
  if (name == 0) return kPlayNone;
  for (const PresetName& p : kPresets) {
    if (fnv1a(p.name) == name) return p.preset;
  }
  return kPlayNone;
}

void tune(Walk& walk, const Props& props) {
  const Preset preset = presetOf(props);
  // Without a preset the jump height defaults to 0 and air control to 82. The preset branch scales
  // airControl by the same factor moveSimple uses.
  if (preset == kPlayNone) {
    walk.jumpHeight = props.num("jumpHeight"_h, 0);
    walk.airControl = 82;
  } else {
    const bool platformer = preset == kPlayPlatformer;
    walk.jumpHeight = props.num("jumpHeight"_h, platformer ? mulNum(walk.hipHeight, 5734) : 0);
    const Num air = clampTo(props.num("airControl"_h, platformer ? 2458 : 1229), 0, kOne);
    walk.airControl = mulNum(air, 819);
  }
  walk.steepestCos = steepestUp(props);
}

// Driving runs past half throttle. Other presets run on the run button or on a stick past 3687.
// First person with almost no move faces the look.
void direct(Space& scene, Entity&, Preset preset, Num a, Num s, u16 pressed, Walk::Intent& intent) {
  intent.move = moveFor(scene, preset, a, s);
  if (preset == kPlayDriving) {
    intent.running = a >= 2049 ? 1 : 0;
  } else {
    intent.running = (scene.pad.buttons & kRun) != 0 || length(intent.move) >= 3687 ? 1 : 0;
  }
  intent.jumpPressed = (pressed & kJump) != 0 && preset != kPlayDriving ? 1 : 0;
  intent.jumpHeld = (scene.pad.buttons & kJump) != 0 ? 1 : 0;
  if (preset == kPlayFirstPerson && length(intent.move) <= 409) {
    const Angle h = degrees(scene.lookYaw);
    intent.faceDir = {sin(h), 0, cos(h)};
  }
}

void padInput(const Pad& pad, Num& a, Num& s) {
  const u16 b = pad.buttons;
  a = (((b & kPadUp) != 0 ? 1 : 0) - ((b & kPadDown) != 0 ? 1 : 0)) * kOne;
  s = (((b & kPadRight) != 0 ? 1 : 0) - ((b & kPadLeft) != 0 ? 1 : 0)) * kOne;
  // The stick is tested in raw units against the squared dead zone. Past it, the stick adds to the
  // d-pad and the sum is clamped, so both together never exceed one.
  if (pad.leftX * pad.leftX + pad.leftY * pad.leftY >= kDeadZone) {
    a += pad.leftY * kOne / 127;
    s += pad.leftX * kOne / 127;
  }
  a = clampTo(a, -kOne, kOne);
  s = clampTo(s, -kOne, kOne);
}

// ---- The step --------------------------------------------------------------------------------

void reset(Space& scene) {
  scene.played = 0;
  scene.followingCamera = 0;
  scene.playMode = kPlayNone;
  scene.cameraSet = 0;
  // Starts grounded so a fresh thing does not fall on its first tick or take coyote time.
  scene.grounded = 1;
  scene.jumping = 0;
  scene.airTicks = 0;
  scene.jumpBuffer = 0;
  scene.lookYaw = scene.lookPitch = scene.heading = 0;
  scene.driveSpeed = scene.riseSpeed = 0;
  scene.velocity = scene.playerEye = scene.playerTarget = {};
  scene.duck = 0;
  scene.ducked = 0;
  scene.stamina = 0;
}

void step(Space& scene, u16 pressed) {
  // 1. The played entity: the present one while it stays valid (a character gives way to
  // another steered one), else the steered character, else the first with a preset.
  Entity* e = scene.played != 0 ? scene.find(scene.played) : nullptr;
  Preset preset = playable(e);
  // A character that is no longer the steered one gives way, and the search below starts over.
  if (preset != kPlayNone && e->kind == "character"_h && scene.steered != 0 &&
      scene.steered != e->id) {
    preset = kPlayNone;
  }
  if (preset == kPlayNone) {
    e = scene.steered != 0 ? scene.find(scene.steered) : nullptr;
    preset = playable(e);
  }
  for (i32 i = scene.nextOf(Space::kSoughtPlayers, -1); preset == kPlayNone && i >= 0;
       i = scene.nextOf(Space::kSoughtPlayers, i)) {
    e = &scene.slots[i];
    preset = playable(e);
  }
  // With nothing playable, all player state is cleared and no camera is placed.
  if (preset == kPlayNone) {
    reset(scene);
    return;
  }
  Entity& played = *e;
  const TraceKind trace(played.kind);
  const Props& props = played.props;

  // 2-3.
  const bool ready = readyCharacter(played);
  const Num lookSpeed = props.num("lookSpeed"_h, kLookSpeed);
  const Num distance = props.num("cameraDistance"_h, 0);
  const Num eyeHeight = props.num("eyeHeight"_h, 0);
  const Num turn = props.num("turn"_h, 0);

  // 4. A new played thing or preset starts afresh, looking where it faces.
  if (scene.played != played.id || scene.playMode != preset) {
    reset(scene);
    scene.played = played.id;
    scene.playMode = preset;
    scene.heading = scene.lookYaw = turn;
    // Third person starts looking slightly down; other presets start level.
    scene.lookPitch = preset == kPlayThirdPerson ? kThirdPersonStart : 0;
  }

  // 5.
  if (lookPreset(preset)) look(scene, preset, lookSpeed, props);

  // 6. The move, by what it is.
  if (preset == kPlayTactical && !drive::drives(played)) {
    moveTactical(scene, played, pressed);
  } else if (preset != kPlayTactical && ready) {
    scene.padMoved = played.id;
    if (preset == kPlayDriving) {
      // Steering reverses when backing.
      Num a = 0, s = 0;
      padInput(scene.pad, a, s);
      const Num t = s * 8160;
      if (a > 0) {
        scene.heading = wrapSub(scene.heading, t >> 12);
      } else if (a < 0) {
        scene.heading = wrapAdd(scene.heading, (t & ~0xFFF) >> 12);
      }
    }
  } else if (drive::drives(played)) {
    scene.padMoved = played.id;
    drive::View v;
    // A forward too close to vertical keeps the old heading.
    if (drive::view(scene, played, v) && length(level(v.forward)) >= 206) {
      const Vec3 n = normalize(level(v.forward));
      scene.heading = joints::atan2Degrees(n.x, n.z);
    }
  } else {
    moveSimple(scene, played, preset, pressed);
  }

  // 7.
  placeCamera(scene, played, preset, distance, eyeHeight);
}

// ---- The camera, the marks and the layout -----------------------------------------------------

bool view(const Space& scene, u32 cameraId, Vec3& eye, Vec3& target) {
  // Answers only for the following camera, and only once placeCamera has set it.
  if (cameraId == 0 || cameraId != scene.followingCamera || scene.cameraSet == 0) return false;
  eye = scene.playerEye;
  target = scene.playerTarget;
  // After a replay's jump, the eye eases in from where it was kept, as placements do.
  const Space::Blend* b = scene.blending();
  // Blends only when the jump moved the eye by at least 16383 summed units; larger jumps cut.
  // Tactical shifts the target by the eye's move, keeping its aim, while other presets blend the
  // target too.
  if (b != nullptr && b->placed == 1 && b->played == scene.played &&
      stepBetween(eye, b->eye) <= 16383) {
    const Vec3 was = eye;
    eye = wrapAdd(b->eye, scaled(wrapSub(eye, b->eye), b->amount));
    if (scene.playMode == kPlayTactical) {
      target = wrapAdd(target, wrapSub(eye, was));
    } else {
      target = wrapAdd(b->target, scaled(wrapSub(target, b->target), b->amount));
    }
  }
  return true;
}

void draw(Space& scene, Frame& frame, Arena& arena) {
  // Only first person and tactical, with a set following camera, draw the crosshair.
  if (scene.playMode != kPlayFirstPerson && scene.playMode != kPlayTactical) return;
  if (scene.followingCamera == 0 || scene.cameraSet != 1) return;
  Dyn mesh;
  // When the arena has no room, no crosshair is drawn that frame.
  if (!mesh.begin(arena, 8, 4)) return;
  const Vec3 R = scene.eye.right, U = scene.eye.up;
  auto corner = [&](Num r, Num u) { return wrapAdd(scaled(R, r), scaled(U, u)); };
  // Two thin quads in the eye's right/up plane, one flat and one upright, forming a plus. The
  // instance is placed kCrosshairAhead in front of the eye, since eye.back points behind it.
  mesh.quad(corner(-31, 3), corner(31, 3), corner(31, -3), corner(-31, -3), kCrosshair, kCrosshair);
  mesh.quad(corner(-3, 31), corner(3, 31), corner(3, -31), corner(-3, -31), kCrosshair, kCrosshair);
  Instance* in = addInstance(frame);
  if (in == nullptr) return;
  in->vertices = mesh.vertices;
  in->triangles = mesh.faces;
  in->vertexCount = mesh.vertexCount;
  in->triangleCount = mesh.faceCount;
  in->flags = 1;
  in->bias = kLastOfAll;
  in->placement = Mat34{};
  in->placement.t = wrapSub(scene.eye.point, scaled(scene.eye.back, kCrosshairAhead));
}

const char* layout(const Space& scene) {
  switch (scene.playMode) {
    case kPlayFirstPerson:
    case kPlayThirdPerson:
    case kPlayTactical:
      return "twin-stick";
    case kPlayPlatformer:
    case kPlayTopDown:
      return "stick";
    case kPlayDriving: {
      const Entity* e = scene.played != 0 ? scene.find(scene.played) : nullptr;
      if (e != nullptr && drive::drives(*e)) return drive::layout(*e);
      return "stick";
    }
    default:
      // No layout without a preset.
      return nullptr;
  }
}

// ---- Shared rules ------------------------------------------------------------------------------

Num steepestUp(const Props& props) {
  // The default is 50 degrees. 89 or more gives 0, which callers read as no slope limit, and
  // anything under one degree counts as one.
  const Num steepest = props.num("steepest"_h, 50 * kOne);
  if (steepest >= 89 * kOne) return 0;
  return cos(degrees(steepest > kOne ? steepest : kOne));
}

// 745654 is 65536 * 4096 / 360 (per degree, in 12 fraction bits); 32 bits overflow above
// 0.7 degrees, so the product takes 64.
Angle degrees(Num degrees) {
  // Example: 90 degrees is 368640 in 12 fraction bits; times 745654, shifted right 24, gives
  // 16384, a quarter of the 65536-step turn.
  return static_cast<Angle>(low32((static_cast<i64>(degrees) * 745654) >> 24) & 0xFFFF);
}

}  // namespace vk::player
