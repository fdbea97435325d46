// What dresses a character's local pose after its clips: the held expression, the face a
// talking head gives it, its spoken "say" line with the jaw, breathing and blinking.
#include <algorithm>

#include "engine/characters/character.h"
#include "engine/characters/rng.h"
#include "engine/core/calendar.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/words/face.h"

namespace vk {

using namespace literals;

namespace {

// A blink lasts this many ticks. The weight at 500, min(q, 10 - q) / 3 capped at one, runs 1/3,
// 2/3, then full for five ticks, then 2/3, 1/3 as blinkLeft counts 9 down to 1.
constexpr int kBlinkTicks = 9;
// While the space's unease is above this, no blink is shown. The step's motion state uses the same
// literal for its uneasy test.
constexpr Num kUneasyAbove = 205;

// Degrees as a 16-bit turn, (d x 182) >> 12 in 64 bits with the low 16 bits kept.
Angle turnOf(i64 degrees) {
  // The degrees come as a Num. For example, 24 degrees is 98304, and (98304 x 182) >> 12 gives
  // 4368, which is about 24/360 of the 65536 turn.
  return static_cast<Angle>(((degrees * 182) >> 12) & 0xFFFF);
}

// The turn multiplies in front of whatever the clips left, so it adds to the bone's pose rather
// than replacing it.
void turnBone(LocalPose& local, int bone, Quat q) {
  local.rotations[bone] = q * local.rotations[bone];
}

// The share of the expression blend still to run, in kOne units. With 10 of 18 ticks left it is
// 2275. The max keeps a zero tick count from dividing.
Num weightLeft(const CharacterState& s) {
  return static_cast<Num>(i64{s.expressionLeft} * kOne / std::max(s.expressionTicks, 1));
}

// A missing or unmatched "expression" resolves to -1. A change starts a crossfade from the held
// expression to the new one, counted down once per call, and after it the new one is held at full
// weight.
void expression(const Entity& e, CharacterState& s) {
  const Model& model = s.model;
  const i32 x = e.props.find("expression"_h) != nullptr
                    ? clipNamed(model, e.props.name("expression"_h, 0))
                    : -1;
  LocalPose& local = s.localPose;
  if (x != s.expression) {
    s.expressionBefore = s.expression;
    s.expression = x;
    // Seconds become ticks at 60 a second. The default 1229 gives (1229 x 60) >> 12 = 18 ticks, so
    // expressionLeft starts at 17.
    const i64 ticks = (i64{e.props.num("expressionBlend"_h, 1229)} * 60) >> 12;
    s.expressionTicks = static_cast<i32>(clamp64(ticks, 1, kNumMax));
    s.expressionLeft = s.expressionTicks - 1;
  } else if (s.expressionLeft > 0) {
    s.expressionLeft -= 1;
  } else {
    holdLocal(model, s.expression, kOne, local);
    return;
  }
  // Early in the fade w is near kOne, so the old expression dominates. The two weights always sum
  // to kOne.
  const Num w = weightLeft(s);
  holdLocal(model, s.expressionBefore, w, local);
  holdLocal(model, s.expression, kOne - w, local);
}

// Runs only while the character takes a talking head's face. The given values drive the expression
// clips, the blink clip, the jaw, the mouth corners and a head turn.
void givenFace(const Entity& e, CharacterState& s) {
  const Model& model = s.model;
  LocalPose& local = s.localPose;
  const i16* f = s.face;
  i16 weights[face::kExpressionCount] = {};
  // Weight 0 is skipped, and weight k drives expressionClips[k - 1].
  face::readExpressions(f, weights);
  for (int k = 1; k < face::kExpressionCount; ++k)
    if (weights[k] > 0) holdLocal(model, s.expressionClips[k - 1], weights[k], local);
  const Num blink = i32{f[8]} + f[9];
  // The two values are summed and halved, and the blink is laid on only when their sum is above 1.
  if (s.blinkClip >= 0 && blink > 1) holdLocal(model, s.blinkClip, blink / 2, local);
  const int mouth = model.findBone(e.props.name("mouthBone"_h, "jaw"_h));
  if (mouth >= 0 && f[24] > 0)
    turnBone(local, mouth, pitch(turnOf((i64{e.props.num("mouthBy"_h, 24 * kOne)} * f[24]) >> 12)));
  const i32 stretch = (i32{f[45]} + f[46]) / 2;
  if (f[37] != 0 || stretch != 0) {
    // The corners move in opposite directions along x. The two stretch values widen the mouth and
    // f[37] narrows it.
    const Num u = ((stretch - f[37]) * 49) >> 12;
    const int left = model.findBone("mouth_l"_h), right = model.findBone("mouth_r"_h);
    if (left >= 0) local.translations[left].x = wrapAdd(local.translations[left].x, u);
    if (right >= 0) local.translations[right].x = wrapSub(local.translations[right].x, u);
  }
  const int look = model.findBone(e.props.name("lookBone"_h, "head"_h));
  if (look >= 0 && (f[14] != f[12] || f[16] != f[10])) {
    // Eye-side differences turn the look bone, by yaw from f[14] - f[12] and by pitch from f[10] -
    // f[16]. Equal pairs leave it untouched.
    const Quat y = yaw(static_cast<Angle>(((i32{f[14]} - f[12]) * 1000 / 4096) & 0xFFFF));
    const Quat p = pitch(static_cast<Angle>(((i32{f[10]} - f[16]) * 700 / 4096) & 0xFFFF));
    turnBone(local, look, y * p);
  }
}

// When the line starts, late screens part-way in; then how loud it is now, moving the jaw.
void say(Space& space, const Entity& e, CharacterState& s) {
  const Props& props = e.props;
  u32 seconds = 0, millis = 0;
  const char* at = props.text("sayAt"_h);
  // A missing or unreadable "sayAt" counts as no start time, so the line starts at once.
  if (at == nullptr || !unixMoment(at, seconds, millis)) seconds = millis = 0;
  const u32 name = props.name("say"_h, 0);
  bool starting;
  // The same line at the same time continues, and only a start still pending may begin. Any change
  // resets speaking and marks the new line pending.
  if (name == s.sayName && seconds == s.saySeconds && millis == s.sayMillis) {
    starting = s.sayPending == 1;
  } else {
    s.sayName = name;
    s.saySeconds = seconds;
    s.sayMillis = millis;
    s.speaking = 0;
    s.sayPending = name != 0 ? 1 : 0;
    starting = name != 0;
  }
  i64 late = 0;
  if (starting && seconds != 0) {
    late = millisSince(space.moment, seconds, millis);
    // A start in the future leaves sayPending set, so each later call checks again.
    if (late < 0) starting = false;  // not yet: it stays pending
  }
  if (starting) {
    s.sayPending = 0;
    if (space.library != nullptr && s.line.bind(*space.library, name)) {
      // A late screen starts where the others are; a line already over is not said.
      const i64 k = i64{s.line.soundRate} * late / 1000;
      // sayPending is already cleared here, so a line found already over is never retried.
      if (k >= 0 && k < s.line.sampleCount) {
        s.speaking = 1;
        // The start tick is backdated by the lateness, 30 ticks for 500 ms, so the loudness read
        // below lines up with the skipped samples.
        s.sayStarted = wrapSub(static_cast<i32>(space.tick), low32(late * 60 / 1000));
        // When the sayings are full, the sound is dropped but the jaw still moves.
        if (space.sayingCount < Space::kMaxSayings) {
          space.sayings[space.sayingCount++] = {
              s.line.sound + k, static_cast<u32>(s.line.sampleCount - k), s.line.soundRate};
        }
      }
    }
  }
  // A line whose asset has gone stops at once.
  if (s.speaking == 1 && (space.library == nullptr || !s.line.keep(*space.library))) s.speaking = 0;

  s.loudness = 0;
  if (s.speaking == 1) {
    Num loud = 0;
    // The line is read at the ticks since its start. A false result ends the speech and zeroes the
    // loudness.
    s.speaking =
        s.line.at(static_cast<u32>(wrapSub(static_cast<i32>(space.tick), s.sayStarted)), loud) ? 1
                                                                                               : 0;
    s.loudness = s.speaking == 1 ? loud : 0;
  }
  const int mouth = s.model.findBone(props.name("mouthBone"_h, "jaw"_h));
  // This turn stacks on any jaw turn a given face already made this tick.
  if (mouth >= 0 && s.loudness > 0)
    turnBone(s.localPose, mouth,
             pitch(turnOf((i64{props.num("mouthBy"_h, 24 * kOne)} * s.loudness) >> 12)));
}

void breathe(const Space& space, const Entity& e, CharacterState& s) {
  if (e.props.find("breathe"_h) == nullptr) return;
  const int bone = s.model.findBone(e.props.name("breathe"_h, 0));
  if (bone < 0) return;
  // The default 14336 gives a 210-tick breath. Each tick maps tick mod period onto a full 16-bit
  // turn for the sine.
  const i64 period = std::max<i64>(1, (i64{e.props.num("breatheEvery"_h, 14336)} * 60) >> 12);
  const i64 phase = (static_cast<i64>(space.tick % static_cast<u64>(period)) * 65536) / period;
  const Num rise = sin(static_cast<Angle>(phase));
  Vec3& t = s.localPose.translations[bone];
  t.y = wrapAdd(t.y, low32((i64{rise} * e.props.num("breatheBy"_h, 14)) >> 12));
}

void blink(const Space& space, Entity& e, CharacterState& s) {
  const Props& props = e.props;
  if (s.blinkLeft > 0) s.blinkLeft -= 1;
  const i32 wait = s.blinkWait;
  s.blinkWait = wrapSub(wait, 1);
  // blinkWait starts at 0, so the first call blinks at once. Each blink draws the wait to the next
  // one.
  if (wait <= 1) {
    s.blinkLeft = kBlinkTicks;
    const i64 lo = props.at("blinkEvery"_h, 0, 10240);
    const i64 hi =
        props.at("blinkEvery"_h, 1, static_cast<Num>(clamp64(3 * lo, -kNumMax, kNumMax)));
    Rng rng{e.seed};
    const u32 seed = rng.step();
    // The advanced seed is written back, so each entity's blinks follow their own repeatable
    // sequence.
    e.seed = seed;
    const i64 ticks = ((lo + ((i64{seed >> 20} * (hi - lo)) >> 12)) * 60) >> 12;
    s.blinkWait = static_cast<i32>(clamp64(ticks, 1, kNumMax));
  }
  const i32 q = s.blinkLeft;
  // The counters still run under a given face or unease, but nothing is laid on. A given face
  // carries its own blink.
  if (s.faceGiven != 0 || q <= 0 || space.unease > kUneasyAbove) return;
  if (s.blinkClip >= 0) {
    holdLocal(s.model, s.blinkClip, std::min(std::min(q, 10 - q) * kOne / 3, kOne), s.localPose);
    return;
  }
  // Without a blink clip, each bone named in "blink" moves back along z by "blinkBy".
  const Num by = props.num("blinkBy"_h, 164);
  const int names = props.count("blink"_h);
  for (int i = 0; i < names; ++i) {
    const int bone = s.model.findBone(props.nameAt("blink"_h, i, 0));
    if (bone < 0) continue;
    Vec3& t = s.localPose.translations[bone];
    t.z = wrapSub(t.z, by);
  }
}

}  // namespace

// The order matters. The expression lays its clips first, a given face adds its own, then speech
// turns the jaw on top, before breathing and blinking.
void characterDress(Space& space, Entity& e, CharacterState& s) {
  expression(e, s);
  if (s.faceGiven == 1) givenFace(e, s);
  say(space, e, s);
  breathe(space, e, s);
  blink(space, e, s);
}

}  // namespace vk
