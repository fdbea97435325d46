// Reading numbers by name and writing them back. The special first names stand for the
// scene's input and players only while no entity bears that name, so a scene can always
// reach its own entities; everything reads 0 when it resolves to nothing.
#include "engine/characters/numbers.h"

#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/look/camera_fit.h"
#include "engine/script/words.h"

namespace vk::parts {

using namespace literals;

namespace {

// One named pad button and the bit it holds in `pad.buttons`; `padOf` looks names up here only
// after its stick and trigger names.
struct Button {
  u32 name;
  u16 bit;
};
// The bits agree with the ones `padOf` tests directly: "up" 0x1 and "down" 0x2 back the y axis,
// "left" 0x4 and "right" 0x8 back the x axis, and "l2" 0x1000 and "r2" 0x2000 back the triggers.
constexpr Button kButtons[] = {
    {"up"_h, 0x1},    {"down"_h, 0x2},  {"left"_h, 0x4},    {"right"_h, 0x8},
    {"a"_h, 0x10},    {"b"_h, 0x20},    {"c"_h, 0x40},      {"d"_h, 0x80},
    {"l1"_h, 0x100},  {"r1"_h, 0x200},  {"start"_h, 0x400}, {"select"_h, 0x800},
    {"l2"_h, 0x1000}, {"r2"_h, 0x2000}, {"l3"_h, 0x4000},   {"r3"_h, 0x8000},
};

struct Gesture {
  u32 name;
  u8 bit;
};
// Each gesture reads `kOne` while its bit is set in `Touch::gestures` and 0 otherwise.
constexpr Gesture kGestures[] = {
    {"swipeup"_h, 1}, {"swipedown"_h, 2},  {"swipeleft"_h, 4}, {"swiperight"_h, 8},
    {"tap"_h, 16},    {"doubletap"_h, 32}, {"hold"_h, 64},
};

// Entry n-1 holds the name of player n, so "player3" resolves to `space.players[2]`.
constexpr u32 kPlayers[Space::kMaxPlayers] = {
    "player1"_h,  "player2"_h,  "player3"_h,  "player4"_h,  "player5"_h,  "player6"_h,
    "player7"_h,  "player8"_h,  "player9"_h,  "player10"_h, "player11"_h, "player12"_h,
    "player13"_h, "player14"_h, "player15"_h, "player16"_h,
};

constexpr u32 kText = "text"_h;

// The drive kind's state begins with its flicker and then its result.
struct DriveHead {
  i32 flicker;
  // `exprRead` casts a drive's state to this head and reads `result`, so this layout must match
  // the start of `DriveState` (flicker, then result).
  Num result;
};

// Every yes/no name reads as `kOne` or 0 through this.
Num flag(bool on) {
  return on ? kOne : 0;
}

// A stick axis over 127 as a Num, toward zero.
Num axis(i8 v) {
  // For example, 127 gives 4096 and 64 gives 262144/127 = 2064, because the division truncates.
  return (v * kOne) / 127;
}

Num aspectOf(const Space& space) {
  return space.aspect;
}

// Twice the half width or half height of the first live camera's view at its target.
Num screenSize(const Space& space, bool width) {
  // Slots are scanned in order, so the first live camera decides; with no live camera the size
  // reads 0.
  for (i32 i = 0; i < space.count; ++i) {
    const Entity& e = space.slots[i];
    if (e.live == 0 || e.kind != "camera"_h) continue;
    const TraceKind traced("camera"_h);
    // A camera without "eye" is measured at distance `kOne`. With one, the eye-to-target length is
    // used, and a missing target falls back to its default.
    Num distance = kOne;
    if (e.props.find("eye"_h) != nullptr) {
      const Vec3 eye = e.props.vec3("eye"_h, {0, 6554, 3 * kOne});
      const Vec3 target = e.props.vec3("target"_h, {0, kOne, 0});
      distance = length(wrapSub(target, eye));
    }
    const CameraFit fit = fitCamera(e.props, distance, aspectOf(space));
    // The half size is doubled with a wrapping shift: a half width of 8192 reads 16384.
    return wrapShl(width ? fit.halfWidth : fit.halfHeight, 1);
  }
  return 0;
}

// The fixed members are tried first, then the gesture bits; any other member reads 0.
Num touchValue(const Touch& t, u32 member) {
  switch (member) {
    case "fingers"_h:
      // For example, two fingers read 8192.
      return t.fingers * kOne;
    case "down"_h:
      return flag(t.fingers > 0);
    case "x"_h:
      return t.x;
    case "y"_h:
      return t.y;
    case "pinch"_h:
      return t.pinch;
    case "twist"_h:
      return t.twist;
    default:
      break;
  }
  for (const Gesture& g : kGestures) {
    if (g.name == member) return flag((t.gestures & g.bit) != 0);
  }
  return 0;
}

// `n` counts from 1, so slot `n - 1` is read. "number" and "in" answer even for an absent player;
// every other member reads 0 until `in` is 1. Members not named here go to that player's own pad.
Num playerValue(const Space& space, int n, u32 member, bool local) {
  const PlayerSlot& p = space.players[n - 1];
  if (member == "number"_h) return n * kOne;
  if (member == "in"_h) return flag(p.in == 1);
  if (p.in != 1) return 0;
  switch (member) {
    case "local"_h:
      // This is true only for a local read of a player on the scene's own screen.
      return flag(local && p.screen == space.screen);
    case "team"_h:
      return p.team * kOne;
    case "screen"_h:
      return p.screen * kOne;
    default:
      return padOf(p.pad, member);
  }
}

// The value of a special first name; false when the target is none of them.
bool special(const Space& space, u32 target, u32 member, bool local, Num& out) {
  // Zeroing first lets a known target with an unknown member, such as "screen.foo", still return
  // true with 0. Returning true stops `exprRead` from looking further.
  out = 0;
  switch (target) {
    case "pad"_h:
      out = padOf(space.pad, member);
      return true;
    case "screen"_h:
      if (member == "width"_h || member == "height"_h) {
        out = screenSize(space, member == "width"_h);
      } else if (member == "aspect"_h) {
        out = aspectOf(space);
      }
      return true;
    case "touch"_h:
      out = touchValue(space.touch, member);
      return true;
    case "players"_h: {
      if (member == "count"_h) {
        int in = 0;
        // Counts the slots whose `in` is 1.
        for (const PlayerSlot& p : space.players) in += p.in == 1;
        out = in * kOne;
      } else if (member == "most"_h) {
        // This is the capacity, not the count: `kMaxPlayers * kOne`.
        out = Space::kMaxPlayers * kOne;
      }
      return true;
    }
    case "here"_h:
      // "here" answers only for a local reader; otherwise it reads 0.
      if (local && member == "team"_h) out = space.team * kOne;
      if (local && member == "screen"_h) out = space.screen * kOne;
      return true;
    default:
      break;
  }
  // Player names are checked after the switch: "player16" stops at n = 16.
  for (int n = 1; n <= Space::kMaxPlayers; ++n) {
    if (kPlayers[n - 1] != target) continue;
    out = playerValue(space, n, member, local);
    return true;
  }
  return false;
}

}  // namespace

// A null context or space reads 0.
Num exprRead(const void* context, const expr::Ref& ref) {
  const auto* c = static_cast<const ReadContext*>(context);
  if (c == nullptr || c->space == nullptr) return 0;
  const Space& space = *c->space;
  const Entity* e = nullptr;
  // Target 0 is the reader itself, with no lookup and no special names.
  if (ref.target == 0) {
    e = c->reader;
  } else {
    e = space.find(ref.target);
    Num value;
    // Special names are consulted only when no entity has that id, so a scene entity named "pad"
    // shadows the pad. When `special` returns false, `e` stays null and the read gives 0.
    if (e == nullptr && special(space, ref.target, ref.property, c->local, value)) return value;
  }
  // A dead entity reads 0, like a missing one.
  if (e == nullptr || e->live == 0) return 0;
  if (ref.property != 0) {
    const TraceKind untraced(0);
    // The final 0 is passed to `props.at` as its last argument, besides the property and
    // component.
    return e->props.at(ref.property, ref.component, 0);
  }
  // With property 0, only a drive that has state gives a number (its result); every other kind
  // reads 0.
  if (e->kind == "drive"_h && e->state != nullptr) {
    return static_cast<const DriveHead*>(e->state)->result;
  }
  return 0;
}

Num readNumber(const Space& space, const Entity& reader, u32 target, u32 property, u8 component,
               bool local) {
  const ReadContext context{&space, &reader, local};
  // The reader's own id is turned into 0, so it reads the reader directly even when `space.find`
  // would return another entity.
  const expr::Ref ref{target == reader.id ? 0 : target, property, component};
  return exprRead(&context, ref);
}

Num padOf(const Pad& pad, u32 name) {
  const auto held = [&pad](u16 bit) { return (pad.buttons & bit) != 0; };
  switch (name) {
    case "lx"_h:
    case "x"_h:
      // The stick wins when it is off centre; otherwise the digital buttons give right alone
      // `kOne`, left alone `-kOne`, and both or neither 0.
      if (pad.leftX != 0) return axis(pad.leftX);
      return held(0x8) == held(0x4) ? 0 : held(0x8) ? kOne : -kOne;
    case "ly"_h:
    case "y"_h:
      if (pad.leftY != 0) return axis(pad.leftY);
      // Up counts as positive y.
      return held(0x1) == held(0x2) ? 0 : held(0x1) ? kOne : -kOne;
    case "rx"_h:
      return axis(pad.rightX);
    case "ry"_h:
      return axis(pad.rightY);
    case "lt"_h:
      // An analog trigger scales over 255, so 128 gives 524288/255 = 2056. At 0 the trigger falls
      // back to the l2 button reading `kOne` while held.
      return pad.leftTrigger != 0 ? pad.leftTrigger * kOne / 255 : flag(held(0x1000));
    case "rt"_h:
      return pad.rightTrigger != 0 ? pad.rightTrigger * kOne / 255 : flag(held(0x2000));
    default:
      break;
  }
  for (const Button& b : kButtons) {
    if (b.name == name) return flag(held(b.bit));
  }
  return 0;
}

bool setNumber(Entity& entity, u32 property, u8 component, Num value) {
  // A fresh hint means the property is found by a plain search.
  PropHint hint;
  return setNumber(entity, property, component, value, hint);
}

bool setNumber(Entity& entity, u32 property, u8 component, Num value, PropHint& hint) {
  constexpr int kMost = 16;
  struct {
    Prop head;
    // The record is a `Prop` head followed by up to 16 numbers. It is zero-initialised, so any
    // components it grows by read 0.
    Num values[kMost];
  } record = {};
  if (property == kText) {
    char text[script::kNumberTextBytes];
    const int n = script::numberText(value, text);
    // The bytes, their zero byte and zeros to a whole word.
    record.head = {kText, static_cast<u8>((n + 4) / 4), kPropText, 0};
    std::memcpy(record.values, text, static_cast<std::size_t>(n));
    return entity.props.set(record.head);
  }
  // Component 3 needs 4 numbers. A longer existing record keeps its own length.
  u32 count = component + 1u;
  // The record found is written through its hint, in place when its size stays, rather than
  // found a second time.
  {
    const TraceKind untraced(0);
    const Prop* old = entity.props.find(property, hint);
    // Only an existing numbers record keeps its values; names or text there are replaced by zeros
    // plus the new value.
    if (old != nullptr && old->type == kPropNumbers) {
      if (old->words() > count) count = old->words();
      if (count <= kMost) std::memcpy(record.values, old->nums(), 4u * old->words());
    }
  }
  // Past 16 numbers nothing is written and false is returned; for example, component 20 needs 21.
  if (count > kMost) return false;
  record.values[component] = value;
  record.head = {property, static_cast<u8>(count), kPropNumbers, 0};
  return entity.props.set(record.head, hint);
}

void writeNumber(Entity& entity, u32 property, u8 component, Num value) {
  // The result of `setNumber` is discarded.
  setNumber(entity, property, component, value);
}

Num secondsIn(const Space& space) {
  const u32 t = space.tick;
  // There are 60 ticks a second. Whole seconds wrap at 345600 and become 4096 each, and the
  // leftover ticks add the fraction: tick 150 gives 8192 + 30*4096/60 = 10240, which is 2.5 s. The
  // largest value, 345599*4096 + 4095, stays below 2^31.
  return static_cast<Num>(((t / 60) % 345600) * 4096 + (t % 60) * 4096 / 60);
}

}  // namespace vk::parts
