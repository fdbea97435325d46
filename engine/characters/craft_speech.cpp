// Speaking and listening. While a character speaks it beats on stressed words, raises its hands
// a little, settles its head at stops, tilts it and darts its eyes; while another head speaks
// to it, it looks toward the speaker, nods at the speaker's stops and blinks. The memory moves
// on once per scene tick and every number comes from the state's own counter, so every screen
// draws the same gestures at the same ticks.
#include <algorithm>
#include <cstring>

#include "engine/characters/craft_private.h"
#include "engine/core/model.h"
#include "engine/core/space.h"

namespace vk::craft {

namespace {

// Shares of 2^32 a random number is compared with.
constexpr u32 kBelow30 = 0x4cd00000u;
constexpr u32 kBelow35 = 0x59a00000u;
constexpr u32 kCraftSpeechBelow40 = 0x66600000u;
constexpr u32 kBelow60 = 0x99a00000u;
constexpr u32 kBelow70 = 0xb3300000u;
constexpr i32 kBeatSpacing = 15;
constexpr i32 kQuietBeatSpacing = 19;
constexpr Num kQuiet = 818;  // 0.2
constexpr Num kLoud = 1843;  // 0.45

// The numbers of one tick: the first from the counter's seed, each further one a step on.
struct Draws {
  u32& counter;
  u32 x = 0;
  bool first = true;

  u32 next() {
    if (first) {
      x = 977u + counter * 0x9e3779b1u;
      if (x == 0) x = 0x9e3779b9u;
      first = false;
    }
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    counter += 1;
    return x;
  }
  // 0..1 from the top 12 bits.
  Num spread() { return static_cast<Num>(next() >> 20); }
  // -1..1.
  Num either() { return 2 * spread() - kOne; }
};

bool letterOrDigit(u8 c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool wordByte(u8 c) {
  return letterOrDigit(c) || c >= 128;
}

bool fullStop(u8 c) {
  return c == '.' || c == '!' || c == '?';
}

void beat(State& s, Num strength, u8 hand) {
  s.sinceBeat = 0;
  s.beatSpacing = 0;
  s.beatStrength = strength;
  s.beatHand = hand;
  s.beats += 1;
}

// A speaker's word starting at `at`: the whole word up to the next space, said or not.
void wordStart(State& s, Draws& draw, const char* text, i32 at, i32 length) {
  i32 end = at;
  while (end < length && text[end] != ' ') ++end;
  const i32 size = end - at;
  bool shout = false, capital = false;
  for (i32 i = at; i < end; ++i) {
    const char c = text[i];
    if (c == '!' || c == '?') shout = true;
    if (i > at && c >= 'A' && c <= 'Z') capital = true;
  }
  if (s.beatSpacing < kBeatSpacing) return;
  const bool stressed = shout || capital || size > 6 || (size > 3 && draw.next() < kBelow35);
  if (!stressed) return;
  const Num strength = shout || size > 8 ? kOne : 2662;
  const u8 alternate = static_cast<u8>(s.beats & 1);
  u8 hand = alternate;
  if (shout) hand = (draw.next() & 0x80000000u) != 0 ? alternate : 2;
  beat(s, strength, hand);
}

// What is newly said of the line: the stops and, for a speaker, the word starts, in order.
void read(State& s, Draws& draw, const Speech& speech, bool speaking) {
  const char* text = speech.text;
  // A line changed under a speech already running may be shorter than the length said.
  const i32 length =
      static_cast<i32>(strnlen(text, static_cast<std::size_t>(std::max(speech.length, 0))));
  const i32 said = std::clamp(speech.position, 0, length);
  if (speech.seed != s.line) {
    s.line = speech.seed;
    s.read = 0;
    s.tiltGoal = draw.either();
    if (speaking) beat(s, 3277, static_cast<u8>(s.beats & 1));
  }
  for (i32 i = std::max(s.read, 0); i < said; ++i) {
    const u8 c = static_cast<u8>(text[i]);
    if (!speaking) {
      if (!fullStop(c) || draw.next() >= kBelow70) continue;
      s.nodDelay = 8 + (static_cast<i32>(((draw.next() >> 19) & ~1u) * 5) >> 12);
      s.nodStrength = 2458 + static_cast<Num>(draw.next() >> 21);
      if ((draw.next() & 0x80000000u) == 0) s.untilBlink = 4 + static_cast<i32>(draw.next() >> 29);
      continue;
    }
    if (c == ',' || fullStop(c)) {
      s.nodTime = 0;
      s.nodStrength = c == ',' ? 1024 : 2048;
      if (c != ',') s.tiltGoal = draw.either();
    }
    if (wordByte(c) && (i == 0 || (static_cast<u8>(text[i - 1]) < 128 &&
                                   !letterOrDigit(static_cast<u8>(text[i - 1])))))
      wordStart(s, draw, text, i, length);
  }
  s.read = said;
}

// One tick of the speech memory.
void advance(State& s, const Speech& speech) {
  Draws draw{s.randomCounter};
  const bool speaking = speech.speaking != 0, listening = speech.otherSpeaks != 0;
  const Num amplitude = speaking ? 1843 : listening ? 1434 : 3277;
  const i32 dartBase = speaking ? 80 : 40;
  const i32 dartSpread = speaking ? 120 : 110;
  const Num rate = speaking ? 287 : 143;
  s.talk = wrapAdd(s.talk, mulNum(rate, wrapSub(speaking ? kOne : 0, s.talk)));
  s.listen = wrapAdd(s.listen, mulNum(205, wrapSub(listening ? kOne : 0, s.listen)));

  s.sinceBeat = older(s.sinceBeat, 1);
  s.beatSpacing = older(s.beatSpacing, 1);
  s.nodTime = older(s.nodTime, 1);
  s.blinkTime = older(s.blinkTime, 1);
  if (s.nodDelay > 0 && --s.nodDelay == 0) s.nodTime = 0;
  if (s.untilBlink > 0 && --s.untilBlink == 0) s.blinkTime = 0;

  const bool text = speech.text != nullptr && speech.length > 0;
  if (speaking && !text) {
    if (s.lastLoudness <= kQuiet && speech.level > kLoud && s.sinceBeat > kQuietBeatSpacing &&
        draw.next() < kBelow60)
      beat(s, 2867, static_cast<u8>(s.beats & 1));
  } else if ((speaking || listening) && text) {
    read(s, draw, speech, speaking);
  }
  s.lastLoudness = speech.level;

  if (--s.untilDart <= 0) {
    if (draw.next() < (speaking ? kCraftSpeechBelow40 : kBelow30)) {
      s.eyeGoalX = s.eyeGoalY = 0;
    } else {
      s.eyeGoalX = mulNum(draw.either(), amplitude);
      s.eyeGoalY = mulNum(draw.either(), amplitude) / 2;
    }
    s.untilDart = dartBase + ((draw.spread() * dartSpread) >> 12);
  }
  s.eyeX = wrapAdd(s.eyeX, mulNum(1843, wrapSub(s.eyeGoalX, s.eyeX)));
  s.eyeY = wrapAdd(s.eyeY, mulNum(1843, wrapSub(s.eyeGoalY, s.eyeY)));
  s.tilt = wrapAdd(s.tilt, mulNum(123, wrapSub(s.tiltGoal, s.tilt)));
}

// x squared times (3 - 2x), for x in 0..1.
Num craftSpeechSmoothstep(Num x) {
  return mulNum(mulNum(x, x), 3 * kOne - 2 * x);
}

Num beatCurve(i32 t) {
  if (t < 0) return 0;
  if (t <= 4) return mulNum(craftSpeechSmoothstep(t * kOne / 5), 1434);
  if (t <= 8) return 1434 - mulNum(5530, craftSpeechSmoothstep((t - 5) * kOne / 4));
  if (t <= 35) return craftSpeechSmoothstep((t - 9) * kOne / 27) - kOne;
  return 0;
}

Num nodCurve(i32 n) {
  if (n < 0) return 0;
  if (n <= 7) return 16 * n * n * (12 - n);
  if (n <= 29) return kOne - craftSpeechSmoothstep((n - 8) * kOne / 22);
  return 0;
}

// The sine of (phase mod period) / period of a turn.
Num wave(u32 phase, u32 period) {
  return sin(static_cast<Angle>((phase % period) * 65536u / period));
}

// The turn toward the other speaker's head, as far as the talk and listen levels go.
Quat lookTarget(const Call& call, const Vec3* otherHead) {
  const State& s = call.state;
  if (otherHead == nullptr || !present(call.out, s.head)) return {};
  const Num square = std::max(mulNum(call.scale, call.scale), 1);
  const Vec3 back = backTurned(call.placement, wrapSub(*otherHead, call.placement.t));
  const Vec3 local = {divNum(back.x, square), divNum(back.y, square), divNum(back.z, square)};
  const Vec3 d = unitOr(wrapSub(local, call.out.bones[s.head].t), {0, 0, kOne});
  if (d.z < -819) return {};
  const Num share = mulNum(wrapAdd(mulNum(3072, s.listen), mulNum(1843, s.talk)), call.acting);
  return nlerp(Quat{}, arc({0, 0, kOne}, d), share);
}

// The first bone whose parent is `bone`.
int firstChild(const Model& model, const Pose& pose, int bone) {
  const int n = std::min<int>(std::min<int>(model.boneCount(), pose.count), kMaxBones);
  for (int b = bone + 1; b < n; ++b)
    if (model.bone(b).parent == bone) return b;
  return -1;
}

// The blink clip's first frame laid over the pose by `weight`, bone by bone in its own frame.
void blink(const Call& call, Num weight) {
  const Model& model = call.model;
  const State& s = call.state;
  Pose& out = call.out;
  if (s.blinkClip < 0 || s.blinkClip >= model.animCount() || model.anim(s.blinkClip).frames == 0)
    return;
  const int n = std::min<int>(std::min<int>(model.boneCount(), out.count), kMaxBones);
  for (int b = 0; b < n; ++b) {
    const ModelBone& bone = model.bone(b);
    const ModelKey& key = model.key(s.blinkClip, 0, b);
    const Vec3 moved = {4 * (key.translation[0] - bone.translation[0]),
                        4 * (key.translation[1] - bone.translation[1]),
                        4 * (key.translation[2] - bone.translation[2])};
    const bool turns = key.rotation[0] != bone.rotation[0] || key.rotation[1] != bone.rotation[1] ||
                       key.rotation[2] != bone.rotation[2] || key.rotation[3] != bone.rotation[3];
    if (!turns && length(moved) <= 2) continue;
    const Quat restTurn = {-bone.rotation[0], -bone.rotation[1], -bone.rotation[2],
                           bone.rotation[3]};
    const Quat keyTurn = {key.rotation[0], key.rotation[1], key.rotation[2], key.rotation[3]};
    const Quat own = nlerp(Quat{}, restTurn * keyTurn, weight);
    const Mat34 before = out.bones[b];
    Mat34 after = before * compose(own, {});
    Vec3 by = {mulNum(moved.x, weight), mulNum(moved.y, weight), mulNum(moved.z, weight)};
    if (bone.parent >= 0 && bone.parent < b) by = rotate(out.bones[bone.parent], by);
    after.t = wrapAdd(before.t, by);
    // The change, carried to every bone below.
    const Mat34 change = after * inverse(before);
    u8 below[kMaxBones] = {};
    for (int c = b; c < n; ++c) {
      const int p = model.bone(c).parent;
      below[c] = c == b || (p >= b && p < c && below[p] != 0) ? 1 : 0;
      if (below[c] != 0) out.bones[c] = c == b ? after : change * out.bones[c];
    }
  }
}

}  // namespace

void act(Call& call, const Speech& speech, const Vec3* otherHead) {
  State& s = call.state;
  const Model& model = call.model;
  Pose& out = call.out;
  const Num acting = call.acting;

  for (i32 k = 0; k < call.advanced; ++k) advance(s, speech);
  const Quat target = lookTarget(call, otherHead);
  if (call.fresh) {
    s.look = target;
  } else {
    for (i32 k = 0; k < call.advanced; ++k) s.look = nlerp(s.look, target, 328);
  }

  Num engaged = std::max(s.talk, s.listen);
  if (speech.inConversation != 0) engaged = std::max(engaged, 2458);
  const Num e = mulNum(engaged, acting);
  const Num b = mulNum(mulNum(mulNum(acting, s.talk), s.beatStrength), beatCurve(s.sinceBeat));
  const u32 phase = call.space.tick + 7u * (call.entity.id & 4095u);

  // Chest, or the neck without one: a slow sway, lean in while talking, and the beat.
  const int chest = s.chest >= 0 ? s.chest : s.neck;
  if (present(out, chest)) {
    const Num sway = wrapAdd(mulNum(2867, wave(phase, 258)), mulNum(1229, wave(phase, 174)));
    const Num roll = mulNum(mulNum(7373, e), sway);
    const Num pitch = wrapSub(mulNum(mulNum(6144, s.talk), acting), mulNum(10240, b));
    turnAbout(model, out, chest, aboutZ(roll) * aboutX(pitch));
  }

  // Arms: the hands come up a little while talking, and beat.
  if (s.talk > 41) {
    for (int side = 0; side < 2; ++side) {
      const int upper = s.upperArms[side], fore = s.forearms[side];
      if (upper < 0 || fore < 0 || !present(out, upper)) continue;
      const Num sign = out.bones[upper].t.x >= 0 ? 1 : -1;
      const Num w = 2867 + mulNum(614, wave(phase + 61u * static_cast<u32>(side), 331));
      const Num mine = s.beatHand == side || s.beatHand == 2 ? b : mulNum(b, 1024);
      const Num base = mulNum(mulNum(s.talk, acting), w);
      const Num up = std::clamp(mulNum(1638, base) + mulNum(492, mine), -819, 2458);
      turnToward(model, out, upper, fore, normalize({1229 * sign, -3072, 2458}), up);
      const Num forward = std::clamp(mulNum(3277, base) + mulNum(1434, mine), -1434, kOne);
      turnToward(model, out, fore, firstChild(model, out, fore),
                 normalize({1024 * sign, 614, kOne}), forward);
    }
  }

  // Neck and head: the look, the darts as a yaw on a model without eyes, the tilt, the nod.
  const bool neck = present(out, s.neck);
  if (neck) turnAbout(model, out, s.neck, nlerp(Quat{}, s.look, 1638));
  if (present(out, s.head)) {
    const Quat look = neck ? nlerp(Quat{}, s.look, 2458) : s.look;
    const Num yaw = s.eyes[0] < 0 && s.eyes[1] < 0 ? mulNum(mulNum(3 * kOne, e), s.eyeX) : 0;
    const Num roll = mulNum(mulNum(4 * kOne, s.tilt), e);
    const Num nod = mulNum(mulNum(mulNum(6 * kOne, nodCurve(s.nodTime)), s.nodStrength), acting);
    const Num pitch = wrapSub(nod, mulNum(5 * kOne, b));
    turnAbout(model, out, s.head, look * aboutY(yaw) * aboutZ(roll) * aboutX(pitch));
  }

  // Eyes.
  for (int side = 0; side < 2; ++side) {
    if (!present(out, s.eyes[side])) continue;
    const Num x = mulNum(mulNum(14 * kOne, s.eyeX), e);
    const Num y = mulNum(mulNum(-9 * kOne, s.eyeY), e);
    turnAbout(model, out, s.eyes[side], aboutY(x) * aboutX(y));
  }

  // A listener's blink, ten ticks long.
  if (s.blinkClip >= 0 && s.blinkTime <= 9) {
    const Num weight = std::min<Num>(std::min(s.blinkTime, 10 - s.blinkTime) * kOne / 3, kOne);
    blink(call, mulNum(weight, acting));
  }
}

}  // namespace vk::craft
