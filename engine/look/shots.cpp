// The shot planner. Nothing is kept between ticks besides the camera's state block: the shot
// lists are rebuilt from the scene each tick and every value is worked out from the scene's
// tick, so a replay, a jump or another screen lands on the same shot and value.
#include "engine/look/shots.h"

#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/look/cameras.h"
#include "engine/look/eased.h"

namespace vk {

using namespace literals;

namespace {

// Bounds the override set that overrides() gathers and keepAside() keeps aside; names past it are
// dropped.
constexpr int kMaxSaved = CameraState::kMaxSaved;
// Once a dissolve or wipe into the next shot is this close, changes() writes the ticks left into
// dissolveHold: 4 ticks before the cut, it writes 4.
constexpr i32 kMostHold = 6;                // ticks a held last picture is kept
// Caps a transitionSeconds given by a shot or camera. shotChange takes the lesser, so 12 s plays
// as 10 s, which is 600 ticks.
constexpr Num kMostTransition = 10 * kOne;  // seconds
// In Num units. depthOf returns kOne for a shorter eye-to-target distance before dividing by that
// distance, so the division never meets zero.
constexpr Num kLeastLength = 5;             // an eye this close to its target has no depth

// Properties a shot says that are about the shot itself, never the camera's to override.
constexpr u32 kNotOverridden[] = {
    "transitionSeconds"_h,
    "overlay"_h,
    "rotation"_h,
    "moving"_h,
    "dipColour"_h,
    "by"_h,
    "at"_h,
    "tilt"_h,
    "irisOn"_h,
    "seconds"_h,
    "begin"_h,
    "pin"_h,
    "scale"_h,
    "facing"_h,
    "beat"_h,
    "turn"_h,
    "transition"_h,
    "shot"_h,
    "flash"_h,
    "solid"_h,
    "turnTo"_h,
    "dissolve"_h,
    "loop"_h,
    "flashColour"_h,
    "dip"_h,
    "hidden"_h,
};

// The camera's state block. When it is null, cameraShots does nothing and vec and resolved skip
// the saved values.
CameraState* shotsStateOf(const Entity& camera) {
  return static_cast<CameraState*>(camera.state);
}

// True for any name not in kNotOverridden, found by a linear search of that list.
bool overridable(u32 name) {
  for (u32 n : kNotOverridden) {
    if (n == name) return false;
  }
  return true;
}

// A record that is not text and has at least one value.
bool usable(const Prop* r) {
  return r != nullptr && r->type != kPropText && r->words() >= 1;
}

// Copies at most four words of the record, so a longer numbers list is cut to its first four.
ShotValue valueOf(const Prop& r) {
  ShotValue v;
  v.type = r.type;
  v.count = static_cast<u8>(r.words() < 4 ? r.words() : 4);
  std::memcpy(v.values, r.payload(), 4u * v.count);
  return v;
}

// Copies all four slots, whatever the saved count.
ShotValue valueOf(const CameraState::Saved& s) {
  ShotValue v;
  v.type = s.type;
  v.count = s.count;
  std::memcpy(v.values, s.values, sizeof v.values);
  return v;
}

// Writes the value into the camera; a full property buffer keeps its last value.
void write(Entity& camera, u32 name, const ShotValue& v) {
  // A Prop header followed by room for four values, zeroed first, so set() sees header and payload
  // as one record. The header declares only v.count of the values.
  struct {
    Prop head;
    Num values[4];
  } record = {};
  record.head = {name, v.count, v.type, 0};
  std::memcpy(record.values, v.values, sizeof record.values);
  camera.props.set(record.head);
}

// A saved record's value as it goes back: its own, else the kind's with the saved count.
ShotValue putBack(const CameraState::Saved& s) {
  return s.own != 0 ? valueOf(s) : cameraDefault(s.name, s.count);
}

// x clamped to 0..1, then 3x^2 - 2x^3.
Num smooth(i64 x) {
  // Nums are 1/4096ths. smooth(2048) gives c2 = 1024, then 3·1024 − 2·1024·2048/4096 = 2048, so
  // the midpoint stays put. Any x below 0 gives 0 and any x above kOne gives kOne.
  const i64 c = x < 0 ? 0 : x > kOne ? kOne : x;
  const i64 c2 = (c * c) >> 12;
  return static_cast<Num>((3 * c2) - ((2 * c2 * c) >> 12));
}

// a / b as a Num fraction, in 64 bits.
i64 fraction(i64 a, i64 b) {
  // A zero divisor gives 0, so a zero-length move or transition reads as its start. For example,
  // fraction(30, 60) is 2048, one half.
  return b == 0 ? 0 : a * kOne / b;
}

// Any word without a case, "glide" and "cut" included, is linear; moved() handles those two itself
// before easing.
u8 easeCode(u32 by) {
  switch (by) {
    case "in"_h:
      return kEaseIn;
    case "out"_h:
      return kEaseOut;
    case "inout"_h:
      return kEaseSmooth;
    case "anticipate"_h:
      return kEaseAnticipate;
    case "overshoot"_h:
      return kEaseOvershoot;
    case "spring"_h:
      return kEaseSpring;
    default:
      return kEaseLinear;
  }
}

// The value at slot i of a value that has fewer: its last.
Num slot(const ShotValue& v, int i) {
  // With count 1 every slot reads values[0], so one number stands for all three components. With
  // count 2, slot 2 reads values[1].
  const int last = v.count > 1 ? v.count - 1 : 0;
  return v.values[i < last ? i : last];
}

// A shot's duration property in ticks. A missing one is 0 ticks, which leaves that effect off in
// changes().
i32 seconds(const Props& props, u32 name) {
  return secondsToTicks(props.num(name, 0));
}

// The entity the last live light's style gives a "look" change.
u32 lookOf(const Space& space, Num& seconds) {
  // Every live light is visited and each overwrites style, so the last in slot order decides.
  // Paper gives a tear of 3277 (0.8 s), cartoon an iris of one second, and anything else, or no
  // light at all, a dissolve of 2048 (0.5 s).
  u32 style = 0;
  for (int i = 0; i < space.count; ++i) {
    const Entity& e = space.slots[i];
    if (e.live == 0 || e.kind != "light"_h) continue;
    const TraceKind trace(e.kind);
    style = e.props.name("style"_h, 0);
  }
  if (style == "paper"_h) {
    seconds = 3277;
    return "tear"_h;
  }
  if (style == "cartoon"_h) {
    seconds = kOne;
    return "iris"_h;
  }
  seconds = 2048;
  return "dissolve"_h;
}

}  // namespace

// Rounds to the nearest tick at 60 a second. For 4 s, 16384 × 60 + 2048 = 985088, and shifting
// down by 12 gives 240. Negative seconds give 0.
i32 secondsToTicks(Num seconds) {
  const i64 ticks = (i64{seconds} * 60 + 2048) >> 12;
  return ticks < 0 ? 0 : static_cast<i32>(ticks);
}

// The camera kind's default for a property. count is clamped to 1..4; each slot up to it gets the
// default and the rest get 0. eye, target and streakColour always come back as three numbers. A
// name with no case defaults to zeros.
ShotValue cameraDefault(u32 name, int count) {
  ShotValue v;
  v.count = static_cast<u8>(count < 1 ? 1 : count > 4 ? 4 : count);
  Num all = 0;
  switch (name) {
    case "gain"_h:
    case "contrast"_h:
    case "gamma"_h:
    case "saturation"_h:
      all = kOne;
      break;
    case "focal"_h:
      all = 7094;
      break;
    case "near"_h:
      all = 1024;
      break;
    case "far"_h:
      all = 64 * kOne;
      break;
    case "eye"_h:
    case "target"_h:
    case "streakColour"_h: {
      const Vec3 p = name == "eye"_h      ? kCameraEye
                     : name == "target"_h ? kCameraTarget
                                          : Vec3{150 * kOne, 180 * kOne, 255 * kOne};
      v.count = 3;
      v.values[0] = p.x;
      v.values[1] = p.y;
      v.values[2] = p.z;
      return v;
    }
    default:
      break;
  }
  for (int i = 0; i < 4; ++i) v.values[i] = i < v.count ? all : 0;
  return v;
}

// Collects this camera's live child shots, at most kMaxShots, in the order the space's shot index
// yields them, and lays them end to end. Each lasts its seconds (4 s, or 240 ticks, when unset)
// and moves over the lesser of moving and that length. Shots of 4 s and 2 s start at 0 and 240,
// with a total of 360. A shot of 0 s takes no time.
void Shots::gather(const Space& space, const Entity& cam) {
  scene = &space;
  camera = &cam;
  count = 0;
  total = 0;
  placed = space.placed(cam, placement);
  const TraceKind trace("shot"_h);
  for (i32 i = space.nextOf(Space::kSoughtShots, -1); i >= 0 && count < kMaxShots;
       i = space.nextOf(Space::kSoughtShots, i)) {
    const Entity& e = space.slots[i];
    if (e.live == 0 || e.kind != "shot"_h || e.parent != cam.id) continue;
    const i32 length = secondsToTicks(e.props.num("seconds"_h, 4 * kOne));
    Num moving = -1;
    i32 moveTicks = length;
    if (e.props.number("moving"_h, moving) && moving >= 0) {
      moveTicks = secondsToTicks(moving);
      if (moveTicks > length) moveTicks = length;
    }
    shot[count] = &e;
    ticks[count] = length;
    move[count] = moveTicks;
    start[count] = static_cast<i32>(total);
    by[count] = e.props.name("by"_h, "cut"_h);
    total += length;
    ++count;
  }
}

// Eye and target are carried by the camera's placement, then the subject's position is projected
// onto the eye-to-target line, with kCameraLeastDepth as the least result. Eye (0,0,0), target
// (0,0,10 m) and a subject at (3 m,0,4 m) give 4 m. With no subject, or a dead or unplaced one,
// the result is the eye-to-target distance.
Num Shots::depthOf(u32 id, Vec3 eye, Vec3 target) const {
  const Vec3 e = placed ? apply(placement, eye) : eye;
  const Vec3 t = placed ? apply(placement, target) : target;
  const i64 dx = i64{t.x} - e.x, dy = i64{t.y} - e.y, dz = i64{t.z} - e.z;
  const u64 squared = static_cast<u64>(dx * dx + dy * dy + dz * dz);
  const i64 along = static_cast<i64>(isqrt64(squared));
  if (along < kLeastLength) return kOne;
  const Entity* subject = id != 0 ? scene->find(id) : nullptr;
  Mat34 at;
  if (subject == nullptr || subject->live == 0 || !scene->placed(*subject, at)) {
    return static_cast<Num>(along > kNumMax ? kNumMax : along);
  }
  const i64 px = i64{at.t.x} - e.x, py = i64{at.t.y} - e.y, pz = i64{at.t.z} - e.z;
  const i64 depth = (px * dx + py * dy + pz * dz) / along;
  return depth < kCameraLeastDepth ? kCameraLeastDepth
                                   : static_cast<Num>(depth > kNumMax ? kNumMax : depth);
}

// Looks for the latest shot at or before i with at least three numbers, else the camera's own kept
// value, else the camera's property. The kept value comes first because, while a name is
// overridden, the property holds what cameraShots wrote.
Vec3 Shots::vec(int i, u32 name) const {
  {
    const TraceKind trace("shot"_h);
    for (int j = i; j >= 0; --j) {
      const Prop* r = shot[j]->props.find(name);
      if (r != nullptr && r->type == kPropNumbers && r->count >= 3) {
        return {r->nums()[0], r->nums()[1], r->nums()[2]};
      }
    }
  }
  const CameraState* state = shotsStateOf(*camera);
  for (int k = 0; state != nullptr && k < state->savedCount; ++k) {
    const CameraState::Saved& s = state->saved[k];
    if (s.name != name || s.own == 0 || s.type != kPropNumbers) continue;
    const ShotValue v = valueOf(s);
    return {slot(v, 0), slot(v, 1), slot(v, 2)};
  }
  const Vec3 fallback = name == "eye"_h      ? kCameraEye
                        : name == "target"_h ? kCameraTarget
                        : name == "near"_h   ? Vec3{1024, 1024, 1024}
                                             : Vec3{};
  return camera->props.vec3(name, fallback);
}

// The value in force at shot i: the nearest shot at or before it that says it, else the kept
// value, else the default. An i of -1 skips the shots, giving the value before the first shot. For
// focus, each shot's focusOn is checked before its focus. Failing both, a distance is worked out
// from the saved focusOn, or to the target.
ShotValue Shots::resolved(int i, u32 name) const {
  if (i >= count) i = count - 1;
  {
    const TraceKind trace("shot"_h);
    for (int j = i; j >= 0; --j) {
      const Props& p = shot[j]->props;
      if (name == "focus"_h) {
        const u32 on = p.name("focusOn"_h, 0);
        if (on != 0) {
          ShotValue v;
          v.values[0] = depthOf(on, vec(j, "eye"_h), vec(j, "target"_h));
          return v;
        }
      }
      const Prop* r = p.find(name);
      if (usable(r)) return valueOf(*r);
    }
  }
  const CameraState* state = shotsStateOf(*camera);
  const CameraState::Saved* saved = nullptr;
  const CameraState::Saved* savedOn = nullptr;
  for (int k = 0; state != nullptr && k < state->savedCount; ++k) {
    if (state->saved[k].name == name) saved = &state->saved[k];
    if (state->saved[k].name == "focusOn"_h) savedOn = &state->saved[k];
  }
  if (name == "focus"_h) {
    if (saved != nullptr && saved->own != 0) return valueOf(*saved);
    const u32 on = savedOn != nullptr && savedOn->own != 0 && savedOn->type == kPropNames
                       ? static_cast<u32>(savedOn->values[0])
                       : 0;
    ShotValue v;
    v.values[0] = depthOf(on, vec(i, "eye"_h), vec(i, "target"_h));
    return v;
  }
  if (saved != nullptr) return putBack(*saved);
  return cameraDefault(name, 1);
}

namespace parts {

// The shot's transition word and seconds win over the camera's. Each known word has its own
// length; dip is 2458, which is 36 ticks, and look picks its word by light style. Given seconds
// replace the length, capped at kMostTransition. An unknown word, or a length under half a tick,
// returns 0 with ticks 0.
u32 shotChange(const Space& space, const Entity& camera, const Entity& shot, int& ticks) {
  ticks = 0;
  u32 name = 0;
  Num given = 0;
  bool hasSeconds = false;
  {
    const TraceKind trace("shot"_h);
    name = shot.props.name("transition"_h, 0);
    Num s = 0;
    if (shot.props.number("transitionSeconds"_h, s) && s >= 0) {
      given = s;
      hasSeconds = true;
    }
  }
  {
    const TraceKind trace("camera"_h);
    if (name == 0) name = camera.props.name("transition"_h, 0);
    if (!hasSeconds) hasSeconds = camera.props.number("transitionSeconds"_h, given);
  }
  Num length = 0;
  switch (name) {
    case "iris"_h:
      length = kOne;
      break;
    case "slide"_h:
    case "dip"_h:
      length = 2458;  // 0.6 s
      break;
    case "whip"_h:
      length = 1638;  // 0.4 s
      break;
    case "tear"_h:
      length = 3277;  // 0.8 s
      break;
    case "dissolve"_h:
      length = 2048;
      break;
    case "look"_h:
      name = lookOf(space, length);
      break;
    default:
      return 0;
  }
  if (hasSeconds) length = given < kMostTransition ? given : kMostTransition;
  ticks = secondsToTicks(length);
  if (ticks <= 0) {
    ticks = 0;
    return 0;
  }
  return name;
}

}  // namespace parts

namespace {

// The override set: every name a shot says, but those about the shot itself and text; focus
// and focusOn come in together.
int overrides(const Shots& shots, u32* names) {
  // Walks each shot's raw records, each size() bytes long, and stops at one that claims more than
  // is left. Zero keys, text and the shot's own words are skipped. Each name is kept once, up to
  // kMaxSaved. focus and focusOn join as a pair because resolved() works focus out from either.
  int n = 0;
  auto add = [&](u32 name) {
    for (int k = 0; k < n; ++k) {
      if (names[k] == name) return;
    }
    if (n < kMaxSaved) names[n++] = name;
  };
  for (int i = 0; i < shots.count; ++i) {
    const Props& p = shots.shot[i]->props;
    u32 off = 0;
    while (off + 8u <= p.used) {
      const auto* r = reinterpret_cast<const Prop*>(p.bytes + off);
      const u32 size = r->size();
      if (size > p.used - off) break;
      off += size;
      if (r->key == 0 || r->type == kPropText || !overridable(r->key)) continue;
      if (r->key == "focus"_h || r->key == "focusOn"_h) {
        add("focus"_h);
        add("focusOn"_h);
      } else {
        add(r->key);
      }
    }
  }
  return n;
}

// Puts back what no shot overrides now and keeps aside the camera's own value of each newly
// overridden name.
void keepAside(const Shots& shots, Entity& camera, CameraState& state, const u32* names, int n) {
  // Works in two passes, in this order so freed places can take new names. First, each kept name
  // no longer overridden is written back and its place filled by the last entry; k stays put so
  // the moved entry is checked too. Then each new name gets an entry: the camera's usable value
  // with own set, else a names entry for focusOn, else the type and count of the first shot that
  // says it.
  auto listed = [&](u32 name) {
    for (int k = 0; k < n; ++k) {
      if (names[k] == name) return true;
    }
    return false;
  };
  for (int k = 0; k < state.savedCount;) {
    if (listed(state.saved[k].name)) {
      ++k;
      continue;
    }
    write(camera, state.saved[k].name, putBack(state.saved[k]));
    state.saved[k] = state.saved[--state.savedCount];
  }
  for (int k = 0; k < n && state.savedCount < kMaxSaved; ++k) {
    bool kept = false;
    for (int j = 0; j < state.savedCount && !kept; ++j) kept = state.saved[j].name == names[k];
    if (kept) continue;
    CameraState::Saved& s = state.saved[state.savedCount++];
    s = {};
    s.name = names[k];
    s.type = kPropNumbers;
    s.count = 1;
    const Prop* own = camera.props.find(names[k]);
    if (usable(own)) {
      const ShotValue v = valueOf(*own);
      s.own = 1;
      s.type = v.type;
      s.count = v.count;
      std::memcpy(s.values, v.values, sizeof s.values);
    } else if (names[k] == "focusOn"_h) {
      s.type = kPropNames;
    } else {
      const TraceKind trace("shot"_h);
      for (int i = 0; i < shots.count; ++i) {
        const Prop* r = shots.shot[i]->props.find(names[k]);
        if (!usable(r)) continue;
        s.type = r->type;
        s.count = static_cast<u8>(r->words() < 4 ? r->words() : 4);
        break;
      }
    }
  }
}

// The value of an overridden property at local time o of shot u.
ShotValue moved(const Shots& shots, u32 name, int u, i32 o, bool looping, i64 rounds) {
  // to is shot u's value, and it stands for names, for a cut, or once the move has run its m
  // ticks. from is the previous shot's value: the last shot's in a later loop round, else the
  // camera's own. Otherwise the two are eased; from 0 to 4096 over m = 60 at o = 30, linear, gives
  // 2048. A shorter value repeats its last slot.
  const ShotValue to = shots.resolved(u, name);
  const i32 inShot = o < shots.ticks[u] ? o : shots.ticks[u];
  const u32 by = shots.by[u];
  const i32 m = shots.move[u];
  if (to.type == kPropNames || by == "cut"_h || m == 0 || inShot >= m) return to;
  const int last = shots.count - 1;
  const int p = u > 0 ? u - 1 : looping && rounds > 0 ? last : -1;
  const ShotValue from = shots.resolved(p, name);
  if (from.type == kPropNames) return to;
  const i64 f = fraction(inShot, m);
  ShotValue v;
  v.type = kPropNumbers;
  v.count = from.count > to.count ? from.count : to.count;
  if (by != "glide"_h) {
    const i64 e = eased(static_cast<Num>(f), easeCode(by));
    for (int i = 0; i < v.count; ++i) {
      const i64 a = slot(from, i), b = slot(to, i);
      v.values[i] = low32(a + (((b - a) * e) >> 12));
    }
    return v;
  }
  // A Hermite curve through the run of glides, with Catmull-Rom tangents scaled by the
  // moves' lengths so that the speed carries across each join.
  auto gliding = [&](int k) {
    // A shot belongs to a glide run only if it glides over its whole length, so its ends meet its
    // neighbours' moves.
    return k >= 0 && shots.by[k] == "glide"_h && shots.move[k] > 0 &&
           shots.move[k] == shots.ticks[k];
  };
  ShotValue before = from, after = to;
  i64 sIn = 0, sOut = 0;
  if (gliding(p)) {
    const int q = p >= 1 ? p - 1 : looping && rounds > 0 ? last : -1;
    before = shots.resolved(q, name);
    // The incoming tangent is scaled by this move's share of the two moves; equal moves give 2048.
    sIn = fraction(m, i64{m} + shots.move[p]);
  }
  const int next = u + 1 < shots.count ? u + 1 : looping ? 0 : -1;
  // An outgoing tangent is used only when the next shot glides and this one moves for its whole
  // length, so the join falls at its end.
  if (gliding(next) && m == shots.ticks[u]) {
    after = shots.resolved(next, name);
    sOut = fraction(m, i64{m} + shots.move[next]);
  }
  // At f = 2048: f2 is 1024 and f3 is 512, so h00 and h01 are 2048, h10 is 512 and h11 is −512.
  // With both tangents 0, this is a smoothstep from a to b.
  const i64 f2 = (f * f) >> 12, f3 = (f2 * f) >> 12;
  const i64 h00 = 2 * f3 - 3 * f2 + kOne, h01 = 3 * f2 - 2 * f3;
  const i64 h10 = f3 - 2 * f2 + f, h11 = f3 - f2;
  for (int i = 0; i < v.count; ++i) {
    const i64 a = slot(from, i), b = slot(to, i);
    const i64 in = ((b - slot(before, i)) * sIn) >> 12;
    const i64 out = ((slot(after, i) - a) * sOut) >> 12;
    v.values[i] =
        low32(((a * h00) >> 12) + ((b * h01) >> 12) + ((in * h10) >> 12) + ((out * h11) >> 12));
  }
  return v;
}

// The colour of a dip or flash: three bytes of the shot's colour property, else the default.
void colourOf(const Entity& shot, u32 name, u8 fallback, u8* out) {
  // The fallback is written first and the shot's property is read over it; 0 gives a black dip and
  // 255 a white flash.
  out[0] = out[1] = out[2] = fallback;
  const TraceKind trace("shot"_h);
  shot.props.rgb(name, out);
}

// The iris centre named by the shot, else by the camera; 0 when neither names one.
u32 irisOn(const Entity& camera, const Entity& shot) {
  u32 on = 0;
  {
    const TraceKind trace("shot"_h);
    on = shot.props.name("irisOn"_h, 0);
  }
  if (on != 0) return on;
  const TraceKind trace("camera"_h);
  return camera.props.name("irisOn"_h, 0);
}

// The picture's change at local time o of shot u.
void changes(const Space& space, const Shots& shots, const Entity& camera, CameraState& state,
             int u, i32 o, bool looping, i64 rounds) {
  // a is the strongest veil so far and colour is its colour. Only the strongest of the dip, the
  // next shot's dip, the flash and a dip transition becomes the fade.
  i64 a = 0;
  u8 colour[3] = {0, 0, 0};
  const Entity& shot = *shots.shot[u];
  const i32 left = shots.ticks[u] - o;
  // The next shot that takes time, at most once round.
  int w = -1;
  // w is the next shot that has length. The search goes at most once round and wraps only when
  // looping, so zero-length shots never own the coming change.
  for (int k = 1; k < shots.count; ++k) {
    int n = u + k;
    if (n >= shots.count) {
      if (!looping) break;
      n -= shots.count;
    }
    if (shots.ticks[n] > 0) {
      w = n;
      break;
    }
  }
  const Entity* next = w >= 0 ? shots.shot[w] : nullptr;
  i32 dip = 0, flash = 0, dissolve = 0, nextDip = 0, nextDissolve = 0;
  {
    const TraceKind trace("shot"_h);
    dip = seconds(shot.props, "dip"_h);
    flash = seconds(shot.props, "flash"_h);
    dissolve = seconds(shot.props, "dissolve"_h);
    if (next != nullptr) {
      nextDip = seconds(next->props, "dip"_h);
      nextDissolve = next->props.num("dissolve"_h, 0) > 0 ? 1 : 0;
    }
  }
  auto veil = [&](i64 x, const Entity& from, u32 name, u8 fallback) {
    if (x <= a) return;
    a = x;
    colourOf(from, name, fallback, colour);
  };
  // A dip clears over the first half of its time. A 60-tick dip at o = 15 gives smooth(4096 −
  // 2048) = 2048, half strength.
  if (dip > 0 && 2 * i64{o} < dip) {
    a = smooth(kOne - fraction(2 * i64{o}, dip));
    colourOf(shot, "dipColour"_h, 0, colour);
  }
  // The next shot's dip closes in over the last half of its time before the cut.
  if (left > 0 && next != nullptr && nextDip > 0 && nextDip >= 2 * i64{left}) {
    veil(smooth(kOne - fraction(2 * i64{left}, nextDip)), *next, "dipColour"_h, 0);
  }
  // A flash fades as the square of the share left; half way through it is 1024, a quarter.
  if (flash > 0 && o < flash) {
    const i64 x = kOne - fraction(o, flash);
    veil((x * x) >> 12, shot, "flashColour"_h, 255);
  }

  int lu = 0, lw = 0;
  const u32 into = parts::shotChange(space, camera, shot, lu);
  const u32 after = next != nullptr ? parts::shotChange(space, camera, *next, lw) : 0;
  // A transition into this shot plays only when a shot came before it, so the very first shot
  // opens plainly.
  const bool before = u > 0 || (looping && rounds > 0);
  auto wiping = [](u32 t) {
    return t == "tear"_h ? 1 : t == "slide"_h ? 2 : t == "whip"_h ? 3 : 0;
  };
  if (o < lu && before) {
    const i64 g = fraction(o, lu);
    const int kind = wiping(into);
    if (kind != 0) {
      state.wipeKind = static_cast<u8>(kind);
      const i64 progress = 255 * i64{o} / lu;
      state.wipeProgress = static_cast<u8>(progress > 255 ? 255 : progress);
      // The variation is (rounds·61 + u·157 + 23) & 0xff, so each shot and loop round gets its own
      // wipe; shot 1 in round 0 gives 180.
      const i32 variation =
          wrapAdd(wrapAdd(wrapMul(static_cast<i32>(rounds), 61), wrapMul(u, 157)), 23);
      state.wipeVariation = static_cast<u8>(variation & 0xff);
    } else if (into == "dissolve"_h) {
      const i64 amount = ((kOne - smooth(g)) * 255) >> 12;
      if (amount > state.dissolveAmount) state.dissolveAmount = static_cast<u8>(amount);
    }
  }
  // A dissolve or wipe out of this shot reports the ticks left once they are within kMostHold.
  if ((after == "dissolve"_h || wiping(after) != 0) && left <= kMostHold) {
    state.dissolveHold = static_cast<u8>(left < 0 ? 0 : left);
  }
  // For an iris, the larger amount is kept, ties going to the later call, and the centre comes
  // from the shot the iris belongs to. A dip goes through veil.
  auto closing = [&](u32 t, i64 x, const Entity& from) {
    if (t == "iris"_h) {
      const i64 amount = (255 * x) >> 12;
      if (amount >= state.irisAmount) {
        state.irisAmount = static_cast<u8>(amount > 255 ? 255 : amount);
        state.irisCentre = irisOn(camera, from);
      }
    } else if (t == "dip"_h) {
      veil(x, from, "dipColour"_h, 0);
    }
  };
  // An iris or dip into this shot opens from full over the first half of its length.
  if ((into == "iris"_h || into == "dip"_h) && 2 * i64{o} < lu) {
    closing(into, smooth(kOne - fraction(2 * i64{o}, lu)), shot);
  }
  if (next != nullptr && (after == "iris"_h || after == "dip"_h) && lw >= 2 * i64{left}) {
    closing(after, smooth(kOne - fraction(2 * i64{left}, lw)), *next);
  }
  if (a > 0) {
    std::memcpy(state.fadeColour, colour, 3);
    const i64 amount = (255 * a) >> 12;
    state.fadeAmount = static_cast<u8>(amount > 255 ? 255 : amount);
  }
  // A shot's own dissolve replaces any amount set above, rather than keeping the larger as a
  // dissolve transition does.
  if (dissolve > 0 && o < dissolve && before) {
    state.dissolveAmount = static_cast<u8>(((kOne - smooth(fraction(o, dissolve))) * 255) >> 12);
  }
  if (left <= kMostHold && next != nullptr && nextDissolve != 0) {
    state.dissolveHold = static_cast<u8>(left < 0 ? 0 : left);
  }
}

// The index is written as a Num, so shot 2 is written as 8192; -1 means no shot.
void writeShot(Entity& camera, i32 index) {
  ShotValue v;
  v.values[0] = wrapMul(index, kOne);
  write(camera, "shot"_h, v);
}

}  // namespace

// Clears the per-picture outputs, rebuilds the shots, then puts back and keeps aside overridden
// names. After that it writes each overridden value for the current time. The picture changes are
// worked out last, over the fields cleared here.
void cameraShots(Space& space, Entity& camera) {
  CameraState* state = shotsStateOf(camera);
  if (state == nullptr) return;
  std::memset(state->fadeColour, 0, sizeof state->fadeColour);
  state->fadeAmount = state->dissolveAmount = state->dissolveHold = 0;
  state->wipeKind = state->wipeProgress = state->wipeVariation = state->irisAmount = 0;
  state->irisCentre = 0;
  state->shotCut = 0;

  Shots shots;
  shots.gather(space, camera);
  state->hasShots = shots.count > 0 ? 1 : 0;
  u32 names[kMaxSaved];
  const int n = overrides(shots, names);
  keepAside(shots, camera, *state, names, n);

  const Props& props = camera.props;
  const i64 begin = secondsToTicks(props.num("begin"_h, 0));
  i64 t = i64{space.tick} - begin;
  state->waiting = t < 0 && shots.count > 0 ? 1 : 0;
  // Before begin, or with no shots, every kept value goes back to the camera. Shot -1 is written
  // only when there are shots or a shot property to clear.
  if (shots.count == 0 || t < 0) {
    for (int k = 0; k < state->savedCount; ++k) {
      write(camera, state->saved[k].name, putBack(state->saved[k]));
    }
    if (shots.count > 0 || props.find("shot"_h) != nullptr) writeShot(camera, -1);
    state->shotCut = state->shotIndex != -1 ? 1 : 0;
    state->shotIndex = -1;
    return;
  }
  // A loop needs a total of at least one tick, since t is divided by it.
  const bool looping = props.num("loop"_h, 0) != 0 && shots.total >= 1;
  i64 rounds = 0;
  if (looping) {
    rounds = t / shots.total;
    t %= shots.total;
  }
  // u is the first shot whose end lies past t. Past the end of a run that does not loop it stays
  // the last, with o beyond its length. With starts 0 and 240, lengths 240 and 120 and t = 300, u
  // = 1 and o = 60.
  int u = shots.count - 1;
  for (int i = 0; i < shots.count; ++i) {
    if (i64{shots.start[i]} + shots.ticks[i] > t) {
      u = i;
      break;
    }
  }
  const i64 local = t - shots.start[u];
  const i32 o = static_cast<i32>(local > kNumMax ? kNumMax : local);

  for (int k = 0; k < state->savedCount; ++k) {
    const u32 name = state->saved[k].name;
    ShotValue v;
    if (name == "focusOn"_h) {
      v.type = kPropNames;  // the focus distance carries it
    } else {
      v = moved(shots, name, u, o, looping, rounds);
    }
    write(camera, name, v);
  }

  writeShot(camera, u);
  // A cut is flagged only when the shot changes by a cut or from no shot; a moving change is not a
  // cut.
  state->shotCut =
      u != state->shotIndex && (shots.by[u] == "cut"_h || state->shotIndex == -1) ? 1 : 0;
  state->shotIndex = u;
  changes(space, shots, camera, *state, u, o, looping, rounds);
}

}  // namespace vk
