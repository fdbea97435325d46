// Stepping an animation machine once a tick. The machine's values live in the entity's
// properties, so whatever sets one (a script, an operation, a listener) is seen on the next
// step; triggers hold for exactly the tick they fired in.
#include <cstring>

#include "engine/art/anim_run.h"
#include "engine/characters/numbers.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"

namespace vk::anim {
namespace {

// The keys of the two text properties where stateNames writes the first layer's state name and the
// list of every layer's state.
constexpr u32 kStateKey = fnv1a("state");
constexpr u32 kStatesKey = fnv1a("states");
// With kSpeedKey and kRiseKey, this names what boundRead answers from the machine's own smoothed
// motion when the space finds nothing under this name.
constexpr u32 kMotion = fnv1a("motion");
constexpr u32 kSpeedKey = fnv1a("speed");
constexpr u32 kRiseKey = fnv1a("rise");
// The cap on LayerNow::ticks, so counting ticks in stepLayer never wraps back to zero.
constexpr u32 kMostTicks = 0xFFFFFFF0u;
constexpr int kMaxStatesText = 199;
constexpr int kMaxText = 255;

// Compares in 64 bits before narrowing, so a product such as a displacement times 60 is limited
// before it can wrap as a Num.
Num clampNum(i64 v, i64 low, i64 high) {
  return static_cast<Num>(v < low ? low : v > high ? high : v);
}

// Writes a one-number property. When the first set fails and the space grants the entity more
// room, it tries exactly once more.
void putNumber(Space& space, Entity& e, u32 key, Num value) {
  const struct {
    Prop head;
    Num value;
  } r = {{key, 1, kPropNumbers, 0}, value};
  if (!e.props.set(r.head) && space.moreRoom(e, r.head)) e.props.set(r.head);
}

// Text is cut to 255 characters. An unchanged text is not written again, which keeps stateNames
// from rewriting the same names.
void putText(Space& space, Entity& e, u32 name, const char* text, int length) {
  if (length > kMaxText) length = kMaxText;
  const char* old = e.props.text(name);
  if (old && std::strlen(old) == static_cast<size_t>(length) &&
      std::memcmp(old, text, static_cast<size_t>(length)) == 0)
    return;
  struct {
    Prop head;
    char text[kMaxText + 1];
  } r = {};
  std::memcpy(r.text, text, static_cast<size_t>(length));
  // The count is in 4-byte words and includes the terminator. A 5-character text takes (5+4)/4 = 2
  // words, an empty one takes 1 and a 255-character one takes 64.
  r.head = {name, static_cast<u8>((length + 4) / 4), kPropText, 0};
  if (!e.props.set(r.head) && space.moreRoom(e, r.head)) e.props.set(r.head);
}

// Only a numbers property holding at least one entry qualifies, so callers may read nums()[0].
const Prop* numbersOf(const Entity& e, u32 key) {
  const Prop* p = e.props.find(key);
  return p && p->type == kPropNumbers && p->count > 0 ? p : nullptr;
}

// What boundRead needs, passed through expr::World's untyped context pointer.
struct Bound {
  const Space* space;
  const Entity* entity;
  const Machine* machine;
};

// A reference with no property that names a machine value gives that value's current number,
// including one an earlier expression set this step. "motion" gives the smoothed speed or rise, or
// 0 for any other property, but only while the space finds nothing named "motion". Everything else
// goes to parts::readNumber.
Num boundRead(const void* context, const expr::Ref& ref) {
  const Bound& b = *static_cast<const Bound*>(context);
  if (ref.property == 0) {
    for (int i = 0; i < b.machine->valueCount; ++i)
      if (b.machine->values[i].name == ref.target) return b.machine->values[i].now;
  }
  if (ref.target == kMotion && b.space->find(kMotion) == nullptr) {
    if (ref.property == kSpeedKey) return b.machine->groundSpeed;
    if (ref.property == kRiseKey) return b.machine->rise;
    return 0;
  }
  return parts::readNumber(*b.space, *b.entity, ref.target, ref.property, ref.component, false);
}

// Per-tick displacement times 60 gives units per second. The first placed step only records the
// place. Both speeds move a quarter of the way toward the new reading each tick: from 0 toward a
// speed of 16384 they read 4096 after one tick.
void motion(Machine& m, Space& space, const Entity& e) {
  Mat34 place;
  if (!space.placed(e, place)) return;
  if (m.placeKnown) {
    const i64 vx =
        clampNum((static_cast<i64>(place.t.x) - m.lastPlace.x) * 60, -500 * kOne, 500 * kOne);
    const i64 vz =
        clampNum((static_cast<i64>(place.t.z) - m.lastPlace.z) * 60, -500 * kOne, 500 * kOne);
    const i64 vy =
        clampNum((static_cast<i64>(place.t.y) - m.lastPlace.y) * 60, -1000 * kOne, 1000 * kOne);
    const i64 ground = length(Vec3{static_cast<Num>(vx), 0, static_cast<Num>(vz)});
    const Num speed = clampNum(ground, 0, 1000 * kOne);
    const Num rise = clampNum(vy, -1000 * kOne, 1000 * kOne);
    m.groundSpeed += static_cast<i32>((static_cast<i64>(speed) - m.groundSpeed) / 4);
    m.rise += static_cast<i32>((static_cast<i64>(rise) - m.rise) / 4);
  }
  m.lastPlace = place.t;
  m.placeKnown = 1;
}

// Every condition must hold, so a transition with none always holds. A condition or value index
// out of range makes it fail.
bool holds(const Machine& m, const Transition& t) {
  for (int i = 0; i < t.conditionCount; ++i) {
    if (t.firstCondition + i >= m.conditionCount) return false;
    const Condition& c = m.conditions[t.firstCondition + i];
    if (c.value >= m.valueCount) return false;
    const i64 v = m.values[c.value].now;
    const i64 n = c.number;
    const i64 gap = v > n ? v - n : n - v;
    bool ok = false;
    switch (c.test) {
      case kNotZero:
        ok = v != 0;
        break;
      case kZero:
        ok = v == 0;
        break;
      case kLess:
        ok = v < n;
        break;
      case kLessOrEqual:
        ok = v <= n;
        break;
      case kGreater:
        ok = v > n;
        break;
      case kGreaterOrEqual:
        ok = v >= n;
        break;
      case kEqual:
        // Equality allows a gap of 3 raw units, so v = 4096 and n = 4098 count as equal.
        ok = gap <= 3;
        break;
      case kNotEqual:
        ok = gap > 3;
        break;
      default:
        ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

// Positions keep whole passes above 32 fraction bits. An event is raised when its place lies in
// [from, to), and only the last five passes up to `to` are searched. With from in pass 2 and to in
// pass 10, passes 6 to 10 are searched.
void fire(const Machine& m, Space& space, const Entity& e, const Animation& a, u64 from, u64 to) {
  if (from >= to || a.eventCount == 0) return;
  const u64 last = to >> 32;
  const u64 first =
      (from >> 32) > (last >= 4 ? last - 4 : 0) ? (from >> 32) : (last >= 4 ? last - 4 : 0);
  Mat34 place;
  const bool placed = space.placed(e, place);
  for (int i = 0; i < a.eventCount && a.firstEvent + i < m.eventCount; ++i) {
    const Event& ev = m.events[a.firstEvent + i];
    const u64 whole = u64{1} << 32;
    // The event's time as a 32-bit fraction of the animation's length, at most one whole pass.
    u64 share = (static_cast<u64>(ev.time > 0 ? ev.time : 0) << 32) / static_cast<u64>(a.length);
    if (share > whole) share = whole;
    for (u64 c = first; c <= last; ++c) {
      if (a.mode == kOnce && c > 0) break;
      u64 place32 = share;
      // A looping event at the very end is placed at the next pass's start, so it is raised once,
      // not twice, at the seam.
      if (a.mode == kLoop && share == whole) place32 = 0;
      // Odd ping-pong passes run backward. Events at either end are skipped on them because the
      // neighbouring even pass already lands on that same point.
      if (a.mode == kPingpong && (c & 1)) {
        if (share == 0 || share == whole) continue;
        place32 = whole - share;
      }
      const u64 where = (c << 32) + place32;
      if (where < from || where >= to) continue;
      if (ev.sound)
        space.cue(ev.name, ev.volume, placed ? &place.t : nullptr);
      else
        space.raiseCue(ev.name);
    }
  }
}

// The per-tick step in 32 fraction bits, assuming 60 ticks a second. The length is floored at
// kShortest so the division never meets zero. A speed of kOne on a 2-second state gives 2^32/120,
// one pass every 120 ticks.
u64 advance(const Machine& m, const State& s, Num blend) {
  Num length = lengthOf(m, s, blend);
  if (length < kShortest) length = kShortest;
  return (static_cast<u64>(s.speed > 0 ? s.speed : 0) << 32) / (static_cast<u64>(length) * 60);
}

const Animation* eventsOf(const Machine& m, const State& s, Num blend) {
  if (s.type == kPlays && s.animation < m.animationCount) return &m.animations[s.animation];
  if (s.type == kBlends) {
    const int j = eventEntry(m, s, blend);
    if (j >= 0) return &m.animations[m.entries[s.firstEntry + j].animation];
  }
  return nullptr;
}

Num blendOf(const Machine& m, const State& s) {
  return s.type == kBlends && s.blendValue < m.valueCount ? m.values[s.blendValue].now : 0;
}

// On the first step, the layer starts in the first entry transition that holds. After that,
// transitions are tried in order and the first that passes wins.
void stepLayer(Machine& m, Space& space, const Entity& e, int index) {
  const Layer& layer = m.layers[index];
  LayerNow& now = m.now[index];
  if (!m.started) {
    now = {};
    now.previous = kNoState;
    for (int i = 0; i < layer.transitionCount; ++i) {
      const Transition& t = m.transitions[layer.firstTransition + i];
      if (t.from == kFromEntry && holds(m, t)) {
        now.current = t.to;
        break;
      }
    }
  } else {
    for (int i = 0; i < layer.transitionCount; ++i) {
      const Transition& t = m.transitions[layer.firstTransition + i];
      if (t.from == kFromEntry) continue;
      if (t.from >= 0 && t.from != now.current) continue;
      // A from-any transition never restarts the state it leads to.
      if (t.from == kFromAny && t.to == now.current) continue;
      // `after` is read in 4096ths of a pass (shifted by 20 into 32 fraction bits), so 2048 waits
      // until half a pass.
      if (t.after >= 0 &&
          (now.current >= layer.stateCount || now.position < (static_cast<u64>(t.after) << 20)))
        continue;
      if (!holds(m, t)) continue;
      // A crossfade keeps the old state's position and blend so it can keep advancing beside the
      // new one.
      if (t.blendTicks > 0 && now.current < layer.stateCount) {
        now.previous = now.current;
        now.previousPosition = now.position;
        now.previousBlend = now.blend;
      } else {
        now.previous = kNoState;
      }
      now.current = t.to;
      now.position = 0;
      now.ticks = 0;
      now.crossfadeTicks = t.blendTicks;
      break;
    }
  }
  if (now.current < layer.stateCount) {
    const State& s = m.states[layer.firstState + now.current];
    if (s.type == kBlends) now.blend = blendOf(m, s);
    const u64 old = now.position;
    now.position += advance(m, s, now.blend);
    // Events come only from the current state, never from the state being faded out. Because the
    // position was just reset, an event at time 0 is raised on the tick of the change.
    if (const Animation* a = eventsOf(m, s, now.blend)) fire(m, space, e, *a, old, now.position);
  }
  if (now.previous != kNoState) {
    if (now.previous < layer.stateCount) {
      const State& s = m.states[layer.firstState + now.previous];
      if (s.type == kBlends) now.previousBlend = blendOf(m, s);
      now.previousPosition += advance(m, s, now.previousBlend);
    }
    if (now.ticks < kMostTicks) ++now.ticks;
    // The fade ends once the ticks counted since the transition reach its blendTicks.
    if (now.ticks >= now.crossfadeTicks) now.previous = kNoState;
  } else if (now.ticks < kMostTicks) {
    ++now.ticks;
  }
}

// For a press, `other` is the part pressed on, and a part listener needs it to equal the released
// part. For over and leave, `other` is the part before or after. A partless listener hears those
// only when entering from or leaving to no part at all.
void listen(Machine& m, Space& space, Entity& e, u8 event, int part, int other) {
  if (part < 0) return;
  for (int i = 0; i < m.listenerCount; ++i) {
    const Listener& l = m.listeners[i];
    if (l.event != event || l.value >= m.valueCount) continue;
    bool fires = false;
    if (l.part >= 0)
      fires = l.part == part && (event != kPress || other == part);
    else if (event == kDown || event == kUp)
      fires = true;
    else if (event == kPress)
      fires = other >= 0;
    else
      fires = other == -1;
    if (!fires) continue;
    Value& v = m.values[l.value];
    // kSetOne and kSetNumber set the value. Any other action toggles it between 0 and kOne. The
    // property is written at once.
    v.now = l.action == kSetOne ? kOne : l.action == kSetNumber ? l.number : v.now == 0 ? kOne : 0;
    putNumber(space, e, v.name, v.now);
  }
}

// Works on the transitions between ticks: a new touch raises down and remembers the pressed part,
// hover changes raise leave then over, and release raises up, press and a final leave.
void pointer(Machine& m, Space& space, Entity& e, Target& target) {
  const bool held = space.touch.fingers > 0;
  if (held || m.held) {
    const int part = target.under(target.context, space.touch.x, space.touch.y);
    if (held) {
      if (!m.held) {
        listen(m, space, e, kDown, part, -1);
        m.pressed = static_cast<i16>(part);
      }
      if (part != m.hovered) {
        if (m.hovered >= 0) listen(m, space, e, kLeave, m.hovered, part);
        if (part >= 0) listen(m, space, e, kOver, part, m.hovered);
        m.hovered = static_cast<i16>(part);
      }
    } else {
      listen(m, space, e, kUp, part, -1);
      listen(m, space, e, kPress, part, m.pressed);
      if (m.hovered >= 0) listen(m, space, e, kLeave, m.hovered, -1);
      m.pressed = m.hovered = -1;
    }
  }
  m.held = held;
}

// The position comes from elapsed ticks, not accumulation. With a 1-second animation, speed kOne
// and 90 ticks elapsed, scaled = 90*kOne, which is 1 whole pass plus 30/60: position 1.5 passes.
void direct(Machine& m, Space& space, const Entity& e, int animation, u32 start, Num speed) {
  if (animation < 0 || animation >= m.animationCount) {
    m.direct = kNoState;
    return;
  }
  const Animation& a = m.animations[animation];
  const u64 length = static_cast<u64>(a.length < kShortest ? kShortest : a.length) * 60;
  const u64 elapsed = space.tick > start ? space.tick - start : 0;
  const u64 scaled = elapsed * static_cast<u64>(clampNum(speed, 0, 16 * kOne));
  const u64 position = ((scaled / length) << 32) + ((scaled % length) << 32) / length;
  if (m.direct == animation) {
    // A newly chosen animation raised its events up to one unit past its position, so an
    // event exactly there has been raised already.
    const u64 from = m.directFired == m.directPosition + 1 ? m.directFired : m.directPosition;
    // An unchanged position keeps the position+1 marker, so the next tick still starts past the
    // event that was already raised.
    if (position != m.directPosition) m.directFired = position;
    if (position > m.directPosition) fire(m, space, e, a, from, position);
  } else {
    fire(m, space, e, a, 0, position + 1);
    m.directFired = position + 1;
  }
  m.direct = static_cast<u8>(animation);
  m.directPosition = position;
}

// Copies the name without a terminator, cut to `room` characters, and returns how many were
// copied. kExit reads "exit", and a state out of range reads as empty.
int stateName(const Machine& m, const Layer& layer, u8 current, char* out, int room) {
  const char* text = "";
  int n = 0;
  if (current == kExit) {
    text = "exit";
    n = 4;
  } else if (current < layer.stateCount) {
    const State& s = m.states[layer.firstState + current];
    text = m.names + s.nameOffset;
    n = s.nameLength;
  }
  if (n > room) n = room;
  std::memcpy(out, text, static_cast<size_t>(n));
  return n;
}

void stateNames(Machine& m, Space& space, Entity& e) {
  u8 currents[kMaxLayers];
  for (int i = 0; i < m.layerCount; ++i) currents[i] = m.now[i].current;
  // The text is rebuilt only when some layer's current state changed since the last write.
  const u32 hash = fnv1a(currents, static_cast<size_t>(m.layerCount));
  if (hash == m.statesHash) return;
  m.statesHash = hash;
  char text[kMaxStatesText + 1];
  const int first = stateName(m, m.layers[0], currents[0], text, kMaxStatesText);
  putText(space, e, kStateKey, text, first);
  int n = 0;
  // Appends while room remains. The list reads "LAYER STATE, LAYER STATE".
  auto put = [&](const char* from, int count) {
    for (int i = 0; i < count && n < kMaxStatesText; ++i) text[n++] = from[i];
  };
  for (int i = 0; i < m.layerCount; ++i) {
    if (i > 0) put(", ", 2);
    put(m.names + m.layers[i].nameOffset, m.layers[i].nameLength);
    put(" ", 1);
    n += stateName(m, m.layers[i], currents[i], text + n, kMaxStatesText - n);
  }
  putText(space, e, kStatesKey, text, n);
}

}  // namespace

// Order matters: motion and values first, so expressions and transitions see this tick's inputs.
// Then the pointer, the layers and the direct animation. Finally triggers are cleared and values
// written back.
void step(Machine& m, Space& space, Entity& e, Target& target, int animation, u32 start, Num speed,
          u32 stamp) {
  const TraceKind trace(0);
  motion(m, space, e);
  for (int i = 0; i < m.valueCount; ++i) {
    Value& v = m.values[i];
    if (v.expression != kNoExpression) continue;
    if (const Prop* p = numbersOf(e, v.name)) {
      const Num n = p->nums()[0];
      // A bool or trigger property counts as kOne whenever it is non-zero.
      v.now = v.kind == kNumber ? n : n != 0 ? kOne : 0;
    } else {
      // A value with no property starts at its start number, or 0 for a trigger, and is written so
      // it exists from then on.
      v.now = v.kind == kTrigger ? 0 : v.start;
      putNumber(space, e, v.name, v.now);
    }
  }
  if (m.expressionCount > 0) {
    const Bound bound{&space, &e, &m};
    const Moment& t = space.moment;
    // Time of day in seconds: 01:00:30.500 gives 3630*kOne plus 500*kOne/1000.
    const expr::World world{parts::secondsIn(space),
                            static_cast<Num>((t.hour * 3600 + t.minute * 60 + t.second) * kOne +
                                             t.millisecond * kOne / 1000),
                            boundRead, &bound};
    // Expressions run in value order, so each sees the results of the ones before it.
    for (int i = 0; i < m.valueCount; ++i) {
      Value& v = m.values[i];
      if (v.expression >= m.expressionCount || !m.expressions[v.expression].ok) continue;
      const Num n = expr::run(m.expressions[v.expression], world);
      v.now = v.kind == kNumber ? n : n != 0 ? kOne : 0;
    }
  }
  if (m.listenerCount > 0 && target.under) pointer(m, space, e, target);
  for (int i = 0; i < m.layerCount; ++i) stepLayer(m, space, e, i);
  direct(m, space, e, animation, start, speed);
  m.started = 1;
  for (int i = 0; i < m.valueCount; ++i) {
    Value& v = m.values[i];
    // A trigger set this tick has been seen by the layers and is cleared here, so it lasts exactly
    // one tick.
    if (v.kind == kTrigger) v.now = 0;
    const Prop* p = numbersOf(e, v.name);
    if (!p || p->nums()[0] != v.now) putNumber(space, e, v.name, v.now);
  }
  if (m.layerCount > 0) stateNames(m, space, e);
  // The snapshot is taken after the first step under each stamp. Later steps with the same stamp
  // leave it as it was.
  if (!m.posed || stamp != m.stamp) {
    std::memcpy(m.snapshot.layers, m.now, sizeof m.now);
    m.snapshot.directPosition = m.directPosition;
    m.snapshot.direct = m.direct;
    m.stamp = stamp;
    m.posed = 1;
  }
}

}  // namespace vk::anim
