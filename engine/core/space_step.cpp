// One tick of a scene and what it leaves for the suite: notes, sayings, cues, MIDI events
// and raised cues. Also the entity's own rotation as the tick and placement read it, and
// the ancestor test.
#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/library.h"
#include "engine/core/line.h"
#include "engine/core/space.h"
#include "engine/games/replay.h"
#include "engine/look/cameras.h"
#include "engine/physics/drive.h"
#include "engine/physics/joints.h"
#include "engine/physics/player.h"
#include "engine/words/ui.h"

namespace vk {

using namespace literals;

namespace {

constexpr u8 kNoteOn = 0x90;
constexpr u8 kNoteOff = 0x80;
constexpr u8 kNoteOffVelocity = 64;
// Beyond this distance (2 metres) a cue falls off as 2 / distance.
constexpr Num kNearCue = 8192;
// Closer than about a centimetre a cue has no side.
constexpr Num kPanFrom = 42;

// The kind rows met during one tick. Finding a row walks the whole registry, and a scene
// holds many entities of few kinds.
struct KindCache {
  static constexpr u32 kSize = 32;
  u32 kinds[kSize] = {};
  const Kind* rows[kSize] = {};

  const Kind* find(u32 kind) {
    const u32 at = kind % kSize;
    if (kinds[at] != kind || rows[at] == nullptr) {
      kinds[at] = kind;
      rows[at] = findKind(kind);
    }
    return rows[at];
  }
};

}  // namespace

void Space::step(const Pad& input, u16 down, const Moment& given) {
  // 1. The recorder hears of every tick, nested or not.
  if (recorder != nullptr) recorder->step(*this, input, down);

  // 2. Ground writes during the tick go to this scene's grid.
  depth += 1;
  const GroundWatch kept = groundWatch;
  groundWatch = {slots, slots + capacity, groundMarks, &groundValid};
  stepping = 1;

  // 3. The pad; the pointer only for a tactical player.
  pad = input;
  if (playMode != kPlayTactical) pad.mouseX = pad.mouseY = 0;

  // 4-5.
  padMoved = 0;
  listening = 0;
  std::memcpy(bodiesBefore, bodies, sizeof(Body) * static_cast<u32>(bodyCount));
  bodyBeforeCount = bodyCount;
  bodyCount = 0;

  // 6. The cameras set the eye.
  parts::lookThroughCameras(*this);

  // 7-8. Time: a recorded scene keeps the replay's calendar.
  tick += 1;
  moment = recorder != nullptr ? replay::clockAt(recorder->start, tick) : given;
  clock += 1;

  // 9. The last tick's outputs go.
  noteCount = sayingCount = cueCount = midiCount = 0;
  std::memcpy(heard, raised, sizeof raised);
  heardCount = raisedCount;
  raisedCount = 0;

  // 10. Due note-offs, stamped in the tick before, as note-ons are.
  for (int i = 0; i < noteOffCount;) {
    const NoteOff off = noteOffs[i];
    if (off.due > tick) {
      ++i;
      continue;
    }
    if (midiCount < kMaxMidi) {
      sound::MidiEvent& e = midi[midiCount++];
      e = sound::MidiEvent();
      e.status = off.status;
      e.data1 = off.note & 0x7F;
      e.data2 = kNoteOffVelocity;
      e.length = 3;
      e.target = off.target;
      e.tick = tick - 1;
    }
    noteOffs[i] = noteOffs[--noteOffCount];
  }

  // 11. The slots the suite reads after a tick.
  goRequest = 0;
  fire = wind = crickets = purr = catPresent = 0;

  // 12-14. The scene's own machinery.
  stepTweens();
  joints::step(*this);
  drive::step(*this, down);

  // 15. The outgoing press, which the kinds below may fill again.
  outgoing.entity = outgoing.action = outgoing.count = 0;

  // 16. Every live entity with a step hook in slot order; the count is read after each, so
  // entities made on the way step in this same tick.
  KindCache kinds;
  for (i32 i = nextStepper(0); i < count; i = nextStepper(i + 1)) {
    Entity& e = slots[i];
    if (e.live == 0) continue;
    const Kind* kind = kinds.find(e.kind);
    if (kind == nullptr || kind->step == nullptr) continue;
    TraceKind trace(e.kind);
    kind->step(*this, e, down);
  }

  // 17-18. The played thing, then the panels.
  player::step(*this, down);
  ui::navigate(*this, down);

  // 19.
  stepping = 0;
  groundWatch = kept;
  depth -= 1;
}

void Space::steppingForTests(bool on) {
  stepping = on ? 1 : 0;
  groundWatch =
      on ? GroundWatch{slots, slots + capacity, groundMarks, &groundValid} : GroundWatch{};
}

// ---- Rotation ------------------------------------------------------------------------------

namespace {

Num dot(const Quat& a, const Quat& b) {
  return wrapAdd(wrapAdd(mulNum(a.x, b.x), mulNum(a.y, b.y)),
                 wrapAdd(mulNum(a.z, b.z), mulNum(a.w, b.w)));
}

Quat negated(const Quat& q) {
  return {wrapNeg(q.x), wrapNeg(q.y), wrapNeg(q.z), wrapNeg(q.w)};
}

// The unit rule: each component divided by the length; the identity for no length.
Quat unit(const Quat& q) {
  const Num s = sqrt(dot(q, q));
  if (s <= 0) return {};
  return {divNum(q.x, s), divNum(q.y, s), divNum(q.z, s), divNum(q.w, s)};
}

// Yaw, pitch and roll in degrees, as many as given, multiplied in that order.
Quat fromDegrees(const Num* values, int n) {
  const Num y = n > 0 ? values[0] : 0, p = n > 1 ? values[1] : 0, r = n > 2 ? values[2] : 0;
  return yaw(toAngle(y)) * pitch(toAngle(p)) * roll(toAngle(r));
}

// From a toward b by a Num fraction, each component on its own.
Quat toward(const Quat& a, const Quat& b, Num f) {
  return {wrapAdd(a.x, mulNum(wrapSub(b.x, a.x), f)), wrapAdd(a.y, mulNum(wrapSub(b.y, a.y), f)),
          wrapAdd(a.z, mulNum(wrapSub(b.z, a.z), f)), wrapAdd(a.w, mulNum(wrapSub(b.w, a.w), f))};
}

const Prop* numbers(const Entity& e, u32 key, u32 least) {
  const Prop* r = e.props.find(key);
  return r != nullptr && r->type == kPropNumbers && r->count >= least ? r : nullptr;
}

}  // namespace

Quat Space::turnOf(const Entity& e) const {
  Quat result;
  const Tween* running = nullptr;
  // Most scenes tween no turn: the running tweens are looked through only when one might.
  for (int i = 0; turnTweens > 0 && i < tweenCount && running == nullptr; ++i) {
    const Tween& t = tweens[i];
    if (t.id == e.id && (t.key == "rotation"_h || t.key == "turn"_h)) running = &t;
  }

  if (running != nullptr) {
    // 1. A running rotation or turn tween, eased as the tween eases.
    const Tween& t = *running;
    Quat a, b;
    if (t.key == "rotation"_h && t.count == 4) {
      a = unit({t.from[0], t.from[1], t.from[2], t.from[3]});
      b = unit({t.to[0], t.to[1], t.to[2], t.to[3]});
    } else {
      a = fromDegrees(t.from, t.count);
      b = fromDegrees(t.to, t.count);
    }
    if (dot(a, b) < 0) b = negated(b);
    result = unit(toward(a, b, t.progress(tick)));
  } else if (const Prop* r = numbers(e, "rotation"_h, 4)) {
    // 2. A whole rotation.
    result = unit({r->nums()[0], r->nums()[1], r->nums()[2], r->nums()[3]});
  } else if (const Prop* d = numbers(e, "turn"_h, 1)) {
    // 3. Degrees.
    result = fromDegrees(d->nums(), d->count);
  } else {
    // 4. A facing and a tilt. Most entities have neither: their turn is worked out once.
    static const Quat level = yaw(toAngle(0)) * pitch(toAngle(0));
    const Num facing = e.props.num("facing"_h, 0), tilt = e.props.num("tilt"_h, 0);
    result = facing == 0 && tilt == 0 ? level : yaw(toAngle(facing)) * pitch(toAngle(tilt));
  }

  // 5. The swing toward `turnTo` and back, once every beat. The period and phase are
  // formed in 64 bits: a beat above about 9 minutes overflows 32.
  const Prop* to = numbers(e, "turnTo"_h, 1);
  const Num beat = to != nullptr ? e.props.num("beat"_h, 0) : 0;
  if (to != nullptr && beat > 0) {
    Quat goal = fromDegrees(to->nums(), to->count);
    i64 period = (i64{beat} * 60) >> 12;
    if (period < 1) period = 1;
    const i64 phase = (static_cast<i64>(tick % static_cast<u64>(period)) * 65536) / period;
    const Num s = sin(static_cast<Angle>(phase + 0x4000));
    const Num w = (kOne - s) >> 1;
    if (dot(result, goal) < 0) goal = negated(goal);
    result = unit(toward(result, goal, w));
  }
  return result;
}

bool Space::within(const Entity& e, u32 id) const {
  if (e.id == id) return true;
  const Entity* at = &e;
  for (int k = 0; k < kMaxAncestors; ++k) {
    if (at->parent == 0) return false;
    at = find(at->parent);
    if (at == nullptr) return false;
    if (at->id == id) return true;
  }
  return false;
}

// ---- Sound ----------------------------------------------------------------------------------

bool Space::cue(const Saying& saying, Num loudness, const Vec3* where) {
  // 1.
  if (cueCount >= kMaxCues || saying.samples == nullptr || saying.count < 2) return false;

  // 2-3. Fainter beyond two metres, and to the side it sounds on.
  u32 d = static_cast<u32>(loudness < 0 ? 0 : loudness > kOne ? kOne : loudness);
  i32 pan = 0;
  if (where != nullptr) {
    const Vec3 v = wrapSub(*where, eye.point);
    const Num h = length(v);
    if (h > kNearCue) {
      const u32 away = static_cast<u32>(h);
      d = away <= 0x7FFFF ? (d * 8192) / away : (2 * d) / (away >> 12);
    }
    if (h >= kPanFrom) {
      const Num side = wrapAdd(wrapAdd(mulNum(v.x, eye.right.x), mulNum(v.y, eye.right.y)),
                               mulNum(v.z, eye.right.z));
      pan = divClamp(side, h, -kOne, kOne) >> 6;
    }
  }

  // 4.
  Cue& c = cues[cueCount++];
  c.saying = saying;
  c.loudness = static_cast<u8>((d * 255) >> 12);
  c.pan = static_cast<i8>(pan);
  return true;
}

bool Space::cue(u32 name, Num loudness, const Vec3* where) {
  if (cueCount >= kMaxCues || library == nullptr) return false;
  const Asset* asset = library->find(name);
  Line line;
  if (asset == nullptr || !line.open(asset->bytes, asset->size)) return false;
  return cue(Saying{line.sound, line.sampleCount, line.soundRate}, loudness, where);
}

bool Space::emit(const sound::MidiEvent& e) {
  const bool sounding = (e.status & 0xF0) == kNoteOn && e.data2 != 0;
  if (midiCount >= (sounding ? kMaxSounding : kMaxMidi)) return false;
  midi[midiCount++] = e;
  return true;
}

bool Space::noteFor(u16 target, u8 channel, u8 note, u8 velocity, u32 ticks) {
  if (noteOffCount >= kMaxNoteOffs) return false;
  if (midiCount >= ((velocity & 0x7F) != 0 ? kMaxSounding : kMaxMidi)) return false;
  sound::MidiEvent& e = midi[midiCount++];
  e = sound::MidiEvent();
  e.status = static_cast<u8>(kNoteOn | (channel & 0x0F));
  e.data1 = note & 0x7F;
  e.data2 = velocity & 0x7F;
  e.length = 3;
  e.target = target;
  e.tick = tick == 0 ? 0 : tick - 1;
  // The channel is masked as the note-on's is, so a channel of 16 or more still ends the
  // note rather than starting another.
  noteOffs[noteOffCount++] = {tick + (ticks > 1 ? ticks : 1), target,
                              static_cast<u8>(kNoteOff | (channel & 0x0F)), note};
  return true;
}

void Space::raiseCue(u32 name) {
  for (int i = 0; i < raisedCount; ++i) {
    if (raised[i] == name) return;
  }
  if (raisedCount < kMaxRaised) raised[raisedCount++] = name;
}

bool Space::cueHeard(u32 name) const {
  for (int i = 0; i < heardCount; ++i) {
    if (heard[i] == name) return true;
  }
  return false;
}

}  // namespace vk
