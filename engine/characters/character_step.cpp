// One tick of a character: its behaviour, who steers it, its walk, the motion state it is in,
// the clips it plays and blends, its feet, its look, its bone entities and its bust.
#include <algorithm>

#include "engine/characters/character.h"
#include "engine/characters/character_private.h"
#include "engine/characters/rng.h"
#include "engine/core/hash.h"
#include "engine/core/pad.h"
#include "engine/core/space.h"
#include "engine/physics/joints.h"
#include "engine/physics/player.h"

namespace vk {

using namespace literals;

using character::narrowed;
using character::stateOf;
using character::validClip;

namespace {

constexpr u16 kJumpButton = kPadA;
// Either shoulder button runs.
constexpr u16 kRunButtons = kPadR1 | kPadR2;
constexpr Num kArrived = 206;      // 0.05 m
constexpr i32 kFallAfter = 16;     // ticks in the air before a fall shows
constexpr i32 kLandCutAfter = 12;  // ticks of landing before moving cuts it short

// Scratch pose for the blend's source: main thread only, holding nothing between calls.
LocalPose gSource;

// The level part of v, made unit length; zero for a vertical v.
Vec3 levelUnit(Vec3 v) {
  v.y = 0;
  return normalize(v);
}

Num levelLength(Vec3 v) {
  v.y = 0;
  return length(v);
}

// v times s / d, each component formed in 64 bits.
Vec3 scaled(Vec3 v, i64 s, i64 d) {
  // A zero divisor gives a zero vector. Each component is held to the Num range.
  if (d == 0) return {};
  return {narrowed(v.x * s / d), narrowed(v.y * s / d), narrowed(v.z * s / d)};
}

// This is the same test the step uses for its controlled flag.
bool controllable(const Entity& e) {
  return e.props.num("control"_h, 0) != 0 || player::presetOf(e.props) != kPlayNone;
}

// The "goStuck" prop is written only when the flag changes, not every tick.
void writeStuck(Space& space, Entity& e, CharacterState& s, u8 stuck) {
  if (s.goStuck == stuck) return;
  s.goStuck = stuck;
  const Num value = stuck != 0 ? kOne : 0;
  space.set(e.id, "goStuck"_h, &value, 1);
}

// The steering switch: the scene takes the first controllable character, and l1 on the
// steered one hands it on to the next in entity order, once a tick.
void steerSwitch(Space& space, Entity& e, u16 pressed) {
  // With no live steered entity, whichever controllable character steps first claims the steering.
  const Entity* steered = space.steered != 0 ? space.find(space.steered) : nullptr;
  if (steered == nullptr || steered->live == 0) {
    space.steered = e.id;
    return;
  }
  // The steeredTick guard stops the receiver, stepping later in the same tick with l1 still
  // pressed, from passing the steering on again.
  if ((pressed & kPadL1) == 0 || space.steered != e.id || space.steeredTick == space.tick) return;
  i32 at = -1;
  for (i32 i = 0; i < space.count; ++i) {
    if (&space.slots[i] == &e) {
      at = i;
      break;
    }
  }
  if (at < 0) return;
  // The search wraps from the slot after this one, and k < count skips this one. If no other
  // character qualifies, the steering stays.
  for (i32 k = 1; k < space.count; ++k) {
    const Entity& other = space.slots[(at + k) % space.count];
    if (other.live == 0 || other.kind != kCharacterKind || !controllable(other)) continue;
    space.steered = other.id;
    space.steeredTick = space.tick;
    return;
  }
}

// The pad's wish for the steered character, in the camera's level terms. False when it
// asks nothing of a character without a preset, so "goTo" may steer it.
bool padIntent(Space& space, Entity& e, u16 pressed, Walk::Intent& intent) {
  space.played = e.id;
  // Forward is the negated camera back vector, flattened. Right is the camera right, flattened.
  const Vec3 forward = levelUnit({wrapNeg(space.eye.back.x), 0, wrapNeg(space.eye.back.z)});
  const Vec3 right = levelUnit(space.eye.right);
  const u16 held = space.pad.buttons;
  Num x = ((held & kPadRight) != 0 ? kOne : 0) - ((held & kPadLeft) != 0 ? kOne : 0);
  Num y = ((held & kPadUp) != 0 ? kOne : 0) - ((held & kPadDown) != 0 ? kOne : 0);
  const i32 sx = space.pad.leftX, sy = space.pad.leftY;
  // The stick counts only beyond a radius of 24 out of 127. It then adds to the d-pad and is
  // clamped.
  if (sx * sx + sy * sy > 576) {
    x = std::clamp(x + sx * kOne / 127, -kOne, kOne);
    y = std::clamp(y + sy * kOne / 127, -kOne, kOne);
  }
  // The level move is right times x plus forward times y, in Q12.
  intent.move = {narrowed((i64{right.x} * x + i64{forward.x} * y) >> 12), 0,
                 narrowed((i64{right.z} * x + i64{forward.z} * y) >> 12)};
  intent.running = (held & kRunButtons) != 0 ? 1 : 0;
  intent.jumpPressed = (pressed & kJumpButton) != 0 ? 1 : 0;
  const player::Preset preset = player::presetOf(e.props);
  if (preset != kPlayNone) {
    player::direct(space, e, preset, y, x, pressed, intent);
    // A character with a preset is always taken by the pad, so "goTo" never steers it.
    return true;
  }
  return x != 0 || y != 0 || intent.jumpPressed != 0;
}

// Walking to "goTo", round what the walk grid knows of.
void goToIntent(Space& space, Entity& e, CharacterState& s, Walk::Intent& intent) {
  const Props& props = e.props;
  if (props.find("goTo"_h) != nullptr) {
    const Vec3 goal = props.vec3("goTo"_h, {});
    const Vec3 at = props.vec3("at"_h, {});
    const Vec3 d = {wrapSub(goal.x, at.x), 0, wrapSub(goal.z, at.z)};
    const Num L = length(d);
    if (L < kArrived) {
      if (s.goStuck == 1) writeStuck(space, e, s, 0);
    } else {
      // Within half a metre the move shrinks. At 0.25 m, slow is 2048 and the move has half
      // length.
      const i64 slow = std::min<i64>(2 * i64{L}, kOne);
      intent.move = scaled(d, slow, L);
      if (s.walker == 1) {
        // The climb the path may take is 1843/4096 of the hip height.
        const Num climb = narrowed((1843 * i64{s.walk.hipHeight}) >> 12);
        const Vec3 p = nav::headFor(space, s.way, at, goal, climb);
        const Vec3 toP = {wrapSub(p.x, at.x), 0, wrapSub(p.z, at.z)};
        const Num toL = length(toP);
        // A waypoint other than the goal, farther than 41, replaces the straight heading at the
        // same strength.
        if ((p.x != goal.x || p.z != goal.z) && toL > 41) intent.move = scaled(toP, slow, toL);
        if (s.way.goalCell == -1) {
          if (s.goStuck == 1) writeStuck(space, e, s, 0);
        } else {
          // Stuck is raised only while the path has a goal cell it cannot reach.
          writeStuck(space, e, s, s.way.reaches == 0 ? 1 : 0);
        }
      }
      if (props.find("goSpeed"_h) != nullptr) {
        // With "goSpeed", the move points straight at the goal at full length, ignoring waypoints.
        // Its wanted speed is at least 41 plus twice the distance left.
        intent.move = scaled(d, kOne, L);
        intent.wantSpeed = narrowed(std::max<i64>(props.num("goSpeed"_h, 0), 41) + 2 * i64{L});
      }
    }
    intent.running = props.num("goRun"_h, 0) != 0 ? 1 : 0;
  }
  if (props.find("face"_h) != nullptr) {
    const Vec3 face = props.vec3("face"_h, {});
    const Vec3 at = props.vec3("at"_h, {});
    intent.faceDir = {wrapSub(face.x, at.x), 0, wrapSub(face.z, at.z)};
  }
  const i32 jumps = props.integer("goJump"_h, 0);
  // Each change of the "goJump" count asks for exactly one jump. The count starts at 0.
  if (jumps != s.goJumps) {
    s.goJumps = jumps;
    intent.jumpPressed = 1;
  }
}

i32 blendTicksOf(Num seconds) {
  // Seconds in Q12 become ticks at 60 a second. The default blend of 1638 gives 23 ticks, and
  // there is never fewer than 1.
  return static_cast<i32>(clamp64((i64{seconds} * 60) >> 12, 1, kNumMax));
}

// A clip starts: from the frozen blended pose while a blend runs, else from what played.
void start(CharacterState& s, const Playing& next, Num seconds) {
  // Mid-blend, clipPose still holds last tick's blended result, and it is frozen as the source.
  // Otherwise the old playing keeps running underneath as a live source.
  if (s.blendLeft > 0) {
    s.fromPose = s.clipPose;
    s.fromLive = 0;
  } else {
    s.before = s.now;
    s.fromLive = 1;
  }
  s.now = next;
  s.now.time = 0;
  s.now.mix = 0;
  s.now.done = 0;
  s.blendLeft = s.blendTicks = blendTicksOf(seconds);
}

// One tick of a playing's clock.
void advance(const Model& model, Playing& p) {
  if (!validClip(model, p.clip)) return;
  const ModelAnim& anim = model.anim(p.clip);
  const i64 frames = anim.frames;
  if (frames <= 0) return;
  // The rate per tick is fps / 60 frames in Q12. A 30 fps clip advances 2048, half a frame, a
  // tick.
  i64 rate = (i64{anim.fps} * kOne / 30) / 2;
  if (validClip(model, p.mixClip) && p.mix > 0) {
    const ModelAnim& mixed = model.anim(p.mixClip);
    if (mixed.frames > 0) {
      // The mixed clip's cycle is stretched onto this clip's frames, so both cycles end together.
      // For example, with a 30-frame walk and a 20-frame run, both at 30 fps, rate2 is 3072, and
      // the walk cycle takes the run's 40 ticks.
      const i64 rate2 = i64{mixed.fps} * frames * kOne / (i64{mixed.frames} * 60);
      rate += ((rate2 - rate) * p.mix) >> 12;
    }
  }
  const i64 cycle = frames * kOne;
  i64 t = i64{p.time} + ((rate * p.speed) >> 12);
  if (p.once == 0) {
    // A looping clip wraps both ways, so a negative speed plays backward round the cycle.
    t %= cycle;
    if (t < 0) t += cycle;
  } else {
    // A held clip's clock stops at its end, so it never wraps round to the start.
    t = std::min(t, cycle);
    // done is set once the clock is within a frame of the end.
    p.done = t >= (frames - 1) * kOne ? 1 : 0;
  }
  p.time = narrowed(t);
}

// The motion state by the air, the landing and the ground.
u8 commonState(const Space& space, const Entity& e, const CharacterState& s, bool airborne,
               i32 landedAfter, bool moving, i32 jumpClip, i32 fallClip, i32 landClip) {
  const u8 ground = moving ? u8{kMoving} : u8{kStanding};
  // Landing lasts until its clip is done. Moving cuts it short only after kLandCutAfter ticks of
  // landing.
  const u8 onGround = s.motion == kLanding && s.now.done == 0
                          ? (moving && s.motionTicks >= kLandCutAfter ? u8{kMoving} : u8{kLanding})
                          : ground;
  // Unease overrides every other state.
  if (space.unease > 205 && e.props.find("uneasy"_h) != nullptr) return kUneasy;
  if (airborne) {
    if (jumpClip >= 0 && s.wentUp == 1) return kJumping;
    if (fallClip >= 0 && s.airborneTicks >= kFallAfter) return kFalling;
    if (s.motion == kJumping || s.motion == kFalling) return s.motion;
    // A short hop with no jump start or fall long enough keeps the ground state.
    return onGround;
  }
  // landedAfter is the air time that just ended. A drop without going up shows a landing only
  // after more than 15 ticks in the air.
  if (landedAfter >= 1 && landClip >= 0 && (s.wentUp == 1 || landedAfter > 15)) return kLanding;
  return onGround;
}

void pickIdle(Entity& e, CharacterState& s, i32 count, Num speed) {
  const Props& props = e.props;
  const Model& model = s.model;
  Rng rng{e.seed};
  const u32 first = rng.step();
  // The top bits of the first draw pick the idle's index among the "idles" names.
  const i32 idle =
      clipNamed(model, props.nameAt("idles"_h, static_cast<int>((first >> 8) % u32(count)), 0));
  const i64 lo = props.at("idleEvery"_h, 0, 8 * kOne);
  // "idleEvery" bounds the wait in seconds, by default 8 to 16 s, which is 480 to 960 ticks.
  const i64 hi = props.at("idleEvery"_h, 1, narrowed(2 * lo));
  const u32 second = rng.step();
  e.seed = rng.state;
  const i64 wait = ((lo + ((i64{second >> 20} * (hi - lo)) >> 12)) * 60) >> 12;
  s.idleWait = static_cast<i32>(clamp64(wait, 1, kNumMax));
  // The same idle already looping plainly goes on without a restart.
  if (idle != s.now.clip || s.now.mixClip >= 0 || s.now.once == 1) {
    Playing next;
    next.clip = idle;
    next.speed = speed;
    start(s, next, s.idleBlend);
  }
  // The idle just started blended over the stored idleBlend, which the standing switch sets to its
  // own seconds. Later idles use "blend".
  s.idleBlend = props.num("blend"_h, 1638);
}

// Every bone but the bust and what hangs from it collapses to the bust's position.
void keepBust(CharacterState& s) {
  const Model& model = s.model;
  const int count = std::min<int>(model.boneCount(), s.pose.count);
  if (s.bustBone < 0 || s.bustBone >= count) return;
  bool kept[kMaxBones] = {};
  for (int b = 0; b < count; ++b) {
    const int parent = model.bone(b).parent;
    // The test relies on parents coming before their children. A bone whose parent index is not
    // lower is not kept.
    kept[b] = b == s.bustBone || (parent >= 0 && parent < b && kept[parent]);
  }
  const Vec3 at = s.pose.bones[s.bustBone].t;
  for (int b = 0; b < count; ++b) {
    if (kept[b]) continue;
    Mat34& m = s.pose.bones[b];
    // A zeroed matrix collapses the bone to a point at the bust.
    for (Num& v : m.m) v = 0;
    m.t = at;
  }
}

}  // namespace

void characterStep(Space& space, Entity& e, u16 pressed) {
  // Every later step reads the model, so the tick stops while it is not ready.
  if (!characterKeep(space, e)) return;
  CharacterState& s = stateOf(e);
  const Props& props = e.props;
  const Model& model = s.model;
  const i64 hip = s.walk.hipHeight;

  // Behaviour writes where to go before anything reads it.
  if (s.walker == 1 && props.find("behave"_h) != nullptr)
    nav::behave(space, e, s.behave, narrowed((1843 * hip) >> 12), narrowed(2 * hip));

  const player::Preset preset = player::presetOf(props);
  const bool controlled = props.num("control"_h, 0) != 0 || preset != kPlayNone;
  // A tactical preset or "seated" leaves the walk unsteered, and without control only "goTo"
  // steers it.
  const bool steeredBranch = s.walker == 1 && props.num("seated"_h, 0) == 0 &&
                             preset != kPlayTactical &&
                             (controlled || props.find("goTo"_h) != nullptr);
  bool walked = false, airborne = false;
  i32 landedAfter = 0;
  if (steeredBranch) {
    player::tune(s.walk, props);
    Walk::Intent intent;
    // The jump button defaults to held.
    intent.jumpHeld = 1;
    if (controlled) steerSwitch(space, e, pressed);
    const bool byPad = controlled && space.steered == e.id && padIntent(space, e, pressed, intent);
    if (!byPad) goToIntent(space, e, s, intent);
    s.walk.step(space, e, intent);
    // c is the air time before this tick.
    const i32 c = s.airborneTicks;
    if (s.walk.grounded != 0) {
      s.airborneTicks = 0;
    } else if (c == 0) {
      // Going up is judged once, on the first airborne tick, from the rise speed.
      s.wentUp = s.walk.riseSpeed > 0 ? 1 : 0;
      s.airborneTicks = 1;
    } else {
      s.airborneTicks = c + 1;
    }
    walked = true;
    airborne = s.walk.grounded == 0;
    // landedAfter is nonzero on the tick the walk lands. While still airborne it is not read.
    landedAfter = c;
  } else {
    if (s.walker == 1) {
      const Num radius = narrowed((i64{s.walk.reachAhead} + s.walk.halfWidth) / 2);
      // An unsteered walker still registers its body at "at" for others to meet.
      space.body(e.id, props.vec3("at"_h, {}), radius, narrowed(2 * hip));
    }
    // Leaving the steered branch mid-air gives one landing check, then the air time is cleared.
    landedAfter = s.airborneTicks;
    s.airborneTicks = 0;
  }

  const i32 walkClip = clipNamed(model, props.name("walkClip"_h, "walk"_h));
  const i32 runClip = clipNamed(model, props.name("runClip"_h, "run"_h));
  const i32 jumpClip = clipNamed(model, props.name("jumpClip"_h, "jump-start"_h));
  const i32 fallClip = clipNamed(model, props.name("fallClip"_h, "fall"_h));
  const i32 landClip = clipNamed(model, props.name("landClip"_h, "jump-land"_h));
  const Num speed = props.num("speed"_h, kOne);

  // Starting takes more speed than keeping going.
  const Num velocity = levelLength(s.walk.velocity);
  // Moving needs 614/4096 of the walk speed to start but only 328/4096 to keep. At a 4915 walk
  // speed that is 736 to start and 393 to keep.
  const i64 least = (i64{s.motion == kMoving ? 328 : 614} * s.walk.walkSpeed) >> 12;
  const bool moving = walked && velocity > least;

  // The motion state, and whether its clip restarts.
  const u32 onceName = props.name("once"_h, 0);
  const i32 onces = props.integer("onces"_h, 0);
  const i32 onceClip = clipNamed(model, onceName);
  bool restart = false, onceRule = false;
  i32 h = -1;
  // An unmatched once name is only recorded. Matching the same name later does not restart it
  // unless "onces" changes.
  if (onceClip < 0) {
    s.onceName = onceName;
    s.onceCount = onces;
  } else if (onceName == s.onceName) {
    // Bumping the "onces" count replays the same clip.
    restart = onces != s.onceCount;
    s.onceCount = onces;
    if (s.motion == kOnce) {
      onceRule = true;
    } else if (restart) {
      h = kOnce;
    }
  } else {
    s.onceName = onceName;
    s.onceCount = onces;
    restart = true;
    h = kOnce;
  }
  // A finished once clip, not held and not restarted, hands back to the common states.
  if (onceRule) h = s.now.done == 1 && props.num("onceHold"_h, 0) == 0 && !restart ? -1 : kOnce;
  if (h < 0)
    h = commonState(space, e, s, airborne, landedAfter, moving, jumpClip, fallClip, landClip);
  // wentUp is cleared only after commonState has read it.
  if (!airborne) s.wentUp = 0;

  // The clip of the state.
  const i32 l = clipNamed(model, props.name("clip"_h, 0));
  const Prop* idles = props.find("idles"_h);
  const i32 idleCount = idles != nullptr && idles->type == kPropNames ? idles->count : 0;
  const Num blend = props.num("blend"_h, 1638);
  bool changes = true;
  Num seconds = props.num("moveBlend"_h, 1024);
  // An unchanged state restarts only while standing with a changed "clip". Otherwise it just
  // counts its ticks.
  if (h == s.motion && !restart) {
    changes = h == kStanding && l != s.lastClip;
    seconds = blend;
    if (!changes) s.motionTicks += 1;
  }
  if (changes) {
    Playing next;
    next.once = 1;
    next.speed = speed;
    bool starts = true;
    switch (h) {
      case kMoving:
        next.clip = walkClip >= 0 ? walkClip : runClip;
        if (walkClip >= 0) next.mixClip = runClip;
        // The run is offset so its leading foot falls where the walk's does, wrapped into 0..1.
        next.mixPhase = s.runPhase - s.walkPhase;
        if (next.mixPhase < 0) next.mixPhase += kOne;
        next.once = 0;
        break;
      case kJumping: {
        next.clip = jumpClip;
        seconds = 410;
        const Num air = s.walk.airTime();
        if (air >= 411 && validClip(model, jumpClip) && model.anim(jumpClip).fps != 0) {
          const ModelAnim& anim = model.anim(jumpClip);
          const i64 length = i64{anim.frames} * kOne / anim.fps;
          // The jump start is sped up or slowed so its length fits the air time, between 0.75 and
          // 2.5 times. A 1 s clip with 0.5 s of air plays at twice the rate.
          const i64 q = std::clamp<i64>(length * kOne / air, 3072, 10240);
          next.speed = narrowed((q * speed) >> 12);
        }
        break;
      }
      case kFalling:
        next.clip = fallClip;
        seconds = 819;
        next.once = 0;
        break;
      case kLanding:
        next.clip = landClip;
        seconds = 328;
        break;
      case kUneasy:
        next.clip = clipNamed(model, props.name("uneasy"_h, 0));
        seconds = blend;
        next.once = 0;
        break;
      case kOnce:
        next.clip = onceClip;
        seconds = 410;
        break;
      default:
        if (l < 0 && idleCount > 0) {
          // No clip is started here. The idle block below picks one this same tick, blending over
          // these seconds.
          s.idleWait = 0;
          s.idleBlend = seconds;
          starts = false;
        } else {
          next.clip = l;
          next.once = 0;
        }
        break;
    }
    if (starts) start(s, next, seconds);
    s.lastClip = l;
    s.motion = static_cast<u8>(h);
    s.motionTicks = 1;
  }

  // Idles, while standing with no clip of its own.
  if (s.motion == kStanding && l < 0 && idleCount > 0) {
    const i32 wait = s.idleWait;
    s.idleWait = wrapSub(wait, 1);
    if (wait <= 1) pickIdle(e, s, idleCount, speed);
  }

  // The walk and run mix, and the clip's pace with the actual speed.
  if (s.motion == kMoving) {
    const Walk& w = s.walk;
    i64 pace;
    // A single clip paces by its own speed: the run speed for the run clip, else the walk speed.
    if (s.now.mixClip < 0) {
      s.now.mix = 0;
      pace = s.now.clip == runClip ? w.runSpeed : w.walkSpeed;
    } else {
      const i64 d = i64{w.runSpeed} - w.walkSpeed;
      // With run and walk speeds under 42 apart, there is no usable mix.
      if (d < 42) {
        s.now.mix = 0;
        pace = w.walkSpeed;
      } else {
        s.now.mix =
            static_cast<Num>(std::clamp<i64>((velocity - i64{w.walkSpeed}) * kOne / d, 0, kOne));
        pace = w.walkSpeed + ((d * s.now.mix) >> 12);
      }
    }
    // Playback follows the actual speed against the pace, held to 0.5 to 1.5. A velocity of 1.8
    // against a pace of 1.2 gives 6144.
    const i64 rate = std::clamp<i64>(i64{velocity} * kOne / std::max<i64>(pace, 41), 2048, 6144);
    s.now.speed = narrowed((rate * speed) >> 12);
  }

  advance(model, s.now);
  const bool liveBlend = s.blendLeft > 0 && s.fromLive == 1;
  if (liveBlend) advance(model, s.before);
  samplePlaying(model, s.now, s.clipPose);

  if (s.blendLeft > 0) {
    if (liveBlend) {
      samplePlaying(model, s.before, gSource);
    } else {
      gSource = s.fromPose;
    }
    s.blendLeft -= 1;
    // t rises to kOne on the blend's last tick.
    const i64 t = kOne - i64{s.blendLeft} * kOne / std::max(s.blendTicks, 1);
    // The smoothstep 3t^2 - 2t^3, so the blend eases in and out.
    const i64 weight = (((t * t) >> 12) * (3 * kOne - 2 * t)) >> 12;
    blendLocal(gSource, s.clipPose, static_cast<Num>(weight), model.boneCount());
    // clipPose keeps the blended result, which is what start() freezes if a new clip interrupts.
    s.clipPose = gSource;
  }

  // Dressing works on a copy, so clipPose stays the clips' own pose.
  s.localPose = s.clipPose;
  characterDress(space, e, s);
  toModel(model, s.localPose, s.pose);

  // Feet on the ground.
  Mat34 placement;
  const bool placed = space.placed(e, placement);
  if (walked && placed) {
    if (s.legsByClip == 1) {
      s.walk.meet(space, model, s.localPose, s.pose, placement);
    } else {
      s.walk.reach(model, s.localPose, s.pose, placement);
    }
  } else if (s.walker == 1 && props.num("plant"_h, 0) != 0 && placed) {
    // A planted character stands on a copy of its walk, so the steering state is untouched.
    Walk standing = s.walk;
    standing.position = placement.t;
    standing.grounded = 1;
    standing.meet(space, model, s.localPose, s.pose, placement);
  }

  // The look, eased toward its target.
  const i32 bone = model.findBone(props.name("lookBone"_h, "head"_h));
  const Quat g = characterGaze(space, e, s, bone);
  // Once posed, the look eases 246/4096 of the way each tick. The first tick snaps to it.
  s.gaze = s.posed == 1 ? nlerp(s.gaze, g, 246) : g;
  if (bone >= 0) {
    s.localPose.rotations[bone] = s.gaze * s.localPose.rotations[bone];
    // The pose is rebuilt so the look turn carries down to the bones below the look bone.
    toModel(model, s.localPose, s.pose);
  }

  if (joints::rigged(space, e.id)) joints::pose(space, e, model, s.pose);
  // posed tells the draw the step has run. Before that, the draw lays on its own look.
  s.posed = 1;
  // The collapse comes last, after any joints have posed the bones.
  keepBust(s);
}

}  // namespace vk
