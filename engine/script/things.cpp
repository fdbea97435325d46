// What a running script does to the scene: reading and writing things' properties, making
// copies of a thing and hiding them again, walking a thing over the ground, where a thing
// is, and the value noise and arc tangent that built-ins share.
#include <cstring>
#include <utility>

#include "engine/characters/numbers.h"
#include "engine/core/copy_message.h"
#include "engine/core/hash.h"
#include "engine/core/schema.h"
#include "engine/core/space.h"
#include "engine/physics/carriers.h"
#include "engine/physics/player.h"
#include "engine/script/run.h"

namespace vk::script {

using namespace literals;

namespace {

constexpr u32 kHidden = "hidden"_h;
constexpr u32 kAt = "at"_h;
constexpr u32 kText = "text"_h;  // a number written to it is written as words

// A walking thing: how high it steps up, how tall it is, and the radii it may have.
constexpr Num kStepUp = 1843;       // 0.45 m
constexpr Num kBodyHeight = 6963;   // 1.7 m
constexpr Num kStandClear = 8192;   // 2 m
constexpr Num kSlopeRise = 41;      // 0.01 m
constexpr Num kLeastRadius = 205;   // 0.05 m
constexpr Num kMostRadius = 16384;  // 4 m

// ---- Helpers ------------------------------------------------------------------------------

bool liveBit(const MadeKind& k, u32 slot) {
  return (k.live[slot >> 3] >> (slot & 7)) & 1;
}
void setLive(MadeKind& k, u32 slot, bool on) {
  const u8 bit = static_cast<u8>(1u << (slot & 7));
  k.live[slot >> 3] = static_cast<u8>(on ? k.live[slot >> 3] | bit : k.live[slot >> 3] & ~bit);
}

// The slot where a place found still holds the live thing of that id, or null: below the
// scene's count and holding that id live, it is the slot the scene's lookup gives.
inline Entity* stillThere(const Run& r, const Run::Found& f, u32 id) {
  if (f.id != id || id == 0 || f.space != r.space || f.slot >= r.space->count) return nullptr;
  Entity& e = r.space->slots[f.slot];
  return e.id == id && e.live != 0 ? &e : nullptr;
}

// The thing of that id at the newer place found, tried inline so that reads and writes of one
// thing in a row cost no call; else as `Run::thingAgain` finds it.
inline Entity* newerThing(Run& r, u32 id) {
  Entity* e = stillThere(r, r.found[0], id);
  return e != nullptr ? e : r.thingAgain(id);
}

}  // namespace

u32 copyId(u32 templateId, u32 slot) {
  const u32 t = templateId;
  const u32 x = t * 0x9E3779B1u;
  const u32 y = (t << 6) + (t >> 2) + slot + 0xECABE77Au;
  u32 h = x ^ y;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h | 1u;
}

// ---- Properties ---------------------------------------------------------------------------

Entity* Run::thingOf(u32 id) {
  return newerThing(*this, id);
}

Entity* Run::thingAgain(u32 id) {
  if (Entity* e = stillThere(*this, found[1], id)) {
    std::swap(found[0], found[1]);
    return e;
  }
  Entity* e = space->find(id);
  if (e != nullptr) {
    found[1] = found[0];
    found[0] = Found{space, id, static_cast<i32>(e - space->slots)};
  }
  return e;
}

Value Run::property(const Value& target, u32 name, i32 item) {
  if (target.type == kList) {
    const List* list = listOf(target);
    if (list == nullptr) {
      fail("that isn't a list");
      return Value{};
    }
    if (name != "length"_h) {
      fail("lists have length, and [ ] for an item");
      return Value{};
    }
    int items = list->length;
    if (list->hasHoles) {
      items = 0;
      for (int i = 0; i < list->length; ++i) {
        items += machine->listItems[list->first + i].type != kHole;
      }
    }
    return Value{kNumber, items * kOne};
  }
  if (target.type != kThing) {
    fail("a property of something that isn't a thing");
    return Value{};
  }
  const u32 id = idOf(target);
  const Entity* thing = thingOf(id);
  // Only a player's name is read without a thing, so the player is looked for only then.
  const int player =
      item == 0 && name == "name"_h && thing == nullptr ? parts::playerNumber(id) : 0;
  if (player != 0) {
    const PlayerSlot& p = space->players[player - 1];
    const void* end = std::memchr(p.name, 0, sizeof p.name);
    const int length = p.in != 1        ? 0
                       : end != nullptr ? static_cast<int>(static_cast<const char*>(end) - p.name)
                                        : PlayerSlot::kNameBytes;
    return scratchWord(reinterpret_cast<const u8*>(p.name), length, nullptr, 0);
  }
  if (item == 0 && thing != nullptr) {
    const Prop* record = nullptr;
    {
      const TraceKind traced(thing->kind);
      record = thing->props.find(name, hintFor(name));
    }
    if (record != nullptr && record->type == kPropText) {
      const TraceKind traced(thing->kind);
      const char* text = thing->props.text(name, 0);
      const std::size_t length = text != nullptr ? std::strlen(text) : 0;
      const int taken = length < kMaxWordBytes ? static_cast<int>(length) : kMaxWordBytes;
      return scratchWord(reinterpret_cast<const u8*>(text), taken, nullptr, 0);
    }
    // A named property of a thing in the scene: what `readNumber` would find, read from the
    // record just found rather than looked up again. The script's own id is read from its
    // own entity there, so this holds only where that is the thing found.
    if (name != 0 && (id != entity->id || thing == entity)) {
      if (thing->live == 0) return Value{};
      const bool number = record != nullptr && record->type == kPropNumbers && record->count > 0;
      return Value{kNumber, number ? record->nums()[0] : 0};
    }
  }
  // Items past what a property can hold read 0, as missing components do.
  if (item < 0 || item > 255) return Value{};
  return Value{kNumber,
               parts::readNumber(*space, *entity, id, name, static_cast<u8>(item), screen != 0)};
}

void Run::setProperty(const Value& target, u32 name, i32 item, const Value& v) {
  if (target.type != kThing) {
    fail("a property of something that isn't a thing");
    return;
  }
  const u32 id = idOf(target);
  Entity* thing = thingOf(id);
  if (thing == nullptr || thing->live == 0) return;
  if (item < 0 || item > kMaxPropertyItem) {
    fail("a property's numbers go up to 15");
    return;
  }
  if (v.type == kWords) {
    const Words w = words(v.payload);
    // Words are at most 256 bytes; an entry claiming more is cut there.
    const int n = w.length < kMaxWordBytes ? w.length : kMaxWordBytes;
    char text[kMaxWordBytes + 1];
    std::memcpy(text, w.bytes, static_cast<std::size_t>(n));
    text[n] = 0;
    const TraceKind traced(thing->kind);
    const Prop* old = thing->props.find(name);
    if (schema::names(thing->kind, name) || (old != nullptr && old->type == kPropNames)) {
      space->setName(id, name, fnv1a(w.bytes, static_cast<std::size_t>(n)));
    } else {
      space->setText(id, name, text);
    }
    return;
  }
  if (v.type == kList) {
    const List* list = listOf(v);
    if (list == nullptr) {
      fail("that isn't a list");
      return;
    }
    int k = 0;
    for (int slot = 0; slot < list->length && k < kMaxPropertyItem + 1 - item; ++slot) {
      const Value& x = machine->listItems[list->first + slot];
      if (x.type == kHole) continue;
      parts::setNumber(*thing, name, static_cast<u8>(item + k), number(x), hintFor(name));
      ++k;
    }
    return;
  }
  parts::setNumber(*thing, name, static_cast<u8>(item), number(v), hintFor(name));
}

bool Run::numberOf(const Value& target, u32 name, u8 item, Num& out) {
  // A tool's property trace hears the reads in `property`'s own order.
  if (propTrace.hook != nullptr || name == 0 || entity == nullptr) return false;
  const u32 id = idOf(target);
  const Entity* thing = newerThing(*this, id);
  // The script's own id is read from its own entity, as `property` reads it.
  if (thing == nullptr || (id == entity->id && thing != entity)) return false;
  const Prop* record = thing->props.find(name, hintFor(name));
  if (record != nullptr && record->type == kPropText && item == 0) return false;
  const bool number = record != nullptr && record->type == kPropNumbers && item < record->count;
  out = number ? record->nums()[item] : 0;
  return true;
}

bool Run::setNumberOf(const Value& target, u32 name, u8 item, Num value) {
  if (propTrace.hook != nullptr || item > kMaxPropertyItem || name == kText) return false;
  Entity* thing = newerThing(*this, idOf(target));
  if (thing == nullptr) return false;
  PropHint& hint = hintFor(name);
  const Prop* old = thing->props.find(name, hint);
  if (old == nullptr || old->type != kPropNumbers || old->countHigh != 0 || item >= old->count ||
      old->count > 4) {
    return false;
  }
  // The record's other numbers as they are, as `parts::setNumber` keeps them; its size stays,
  // so the write lands in place at the record the find has just taken as its hint. A single
  // number, the most common record, is written as it stands.
  if (old->count == 1) {
    thing->props.setNumbers(name, &value, 1, hint);
    return true;
  }
  Num values[4];
  for (u32 k = 0; k < old->count; ++k) values[k] = old->nums()[k];
  values[item] = value;
  thing->props.setNumbers(name, values, old->count, hint);
  return true;
}

// ---- Copies -------------------------------------------------------------------------------

Value Run::make(const Value& target) {
  u32 id = 0;
  if (target.type == kWords) {
    const Words w = words(target.payload);
    id = fnv1a(w.bytes, static_cast<std::size_t>(w.length));
  } else if (target.type == kThing) {
    id = idOf(target);
  }
  const Entity* model = space->find(id);
  if (model == nullptr) {
    fail("make(): no thing with that id to copy");
    return Value{};
  }
  Machine& m = *machine;
  MadeKind* kind = nullptr;
  for (int i = 0; i < m.madeCount; ++i) {
    if (m.made[i].templateId == id) kind = &m.made[i];
  }
  if (kind == nullptr) {
    if (m.madeCount == kMaxMadeKinds) {
      fail("too many kinds of thing made (at most 16)");
      return Value{};
    }
    kind = &m.made[m.madeCount++];
    *kind = MadeKind{id, 0, {}};
  }
  // A hidden copy is shown again before a new one is made.
  for (u32 slot = 0; slot < kind->count; ++slot) {
    if (liveBit(*kind, slot)) continue;
    const u32 copy = copyId(id, slot);
    if (space->find(copy) == nullptr) {
      fail("make(): there's no room for another thing");
      return Value{};
    }
    if (!copyOf(*model, copy, false)) return Value{};
    setLive(*kind, slot, true);
    if (Entity* shown = space->find(copy)) parts::writeNumber(*shown, kHidden, 0, 0);
    return Value{kThing, static_cast<i32>(copy)};
  }
  if (kind->count >= kMaxCopies) {
    fail("too many of one thing at once (at most 64)");
    return Value{};
  }
  const u32 slot = kind->count++;
  const u32 copy = copyId(id, slot);
  if (!copyOf(*model, copy, true)) return Value{};
  Entity* made = space->find(copy);
  if (made == nullptr) {
    fail("make(): there's no room for another thing");
    return Value{};
  }
  setLive(*kind, slot, true);
  parts::writeNumber(*made, kHidden, 0, 0);
  return Value{kThing, static_cast<i32>(copy)};
}

bool Run::copyOf(const Entity& model, u32 id, bool makeIt) {
  Machine& m = *machine;
  const u32 total =
      m.operations == nullptr
          ? 0
          : copyMessage(model.props, makeIt ? kOpMake : kOpSet, id, makeIt ? model.kind : 0,
                        makeIt ? model.parent : 0, m.operations, m.operationCapacity);
  if (total == 0) {
    fail("that thing's too big to make (4 KB)");
    return false;
  }
  return space->apply(m.operations, total);
}

void Run::remove(const Value& target) {
  if (target.type != kThing) return;
  const u32 id = idOf(target);
  Entity* thing = id != 0 ? space->find(id) : nullptr;
  if (thing == nullptr) return;
  parts::writeNumber(*thing, kHidden, 0, kOne);
  Machine& m = *machine;
  for (int i = 0; i < m.madeCount; ++i) {
    MadeKind& kind = m.made[i];
    for (u32 slot = 0; slot < kind.count && slot < kMaxCopies; ++slot) {
      if (copyId(kind.templateId, slot) == id) setLive(kind, slot, false);
    }
  }
  for (int k = 0; m.lists != nullptr && k < m.program.listCount; ++k) {
    List& list = m.lists[k];
    for (int slot = list.length - 1; slot >= 0; --slot) {
      const Value& x = m.listItems[list.first + slot];
      if (x.type == kThing && idOf(x) == id) removeAt(list, slot);
    }
  }
}

// ---- Where things are and how they walk -------------------------------------------------

Vec3 Run::whereIs(u32 id) const {
  const Entity* thing = id != 0 ? space->find(id) : nullptr;
  if (thing == nullptr) return {};
  Mat34 m;
  if (space->placed(*thing, m)) return m.t;
  return thing->props.vec3(kAt, {});
}

bool Run::move(u32 id, Vec3 step, Num radius) {
  Entity* thing = id != 0 ? space->find(id) : nullptr;
  if (thing == nullptr) return false;
  radius = radius < kLeastRadius ? kLeastRadius : radius > kMostRadius ? kMostRadius : radius;

  // Carried first by what it stood on in the tick before.
  const Mat34 carrier = player::carried(*space, id);
  const Vec3 at = thing->props.vec3(kAt, {});
  const Vec3 p = wrapAdd(rotate(carrier, at), carrier.t);
  const Num steepest = player::steepestUp(thing->props);

  // Whether a level move is stopped: by a wall one radius beyond it, by a slope too steep
  // to walk up, or by another body of the tick before.
  const auto blocked = [&](Vec3 from, Vec3 to) {
    const Vec3 d{wrapSub(to.x, from.x), 0, wrapSub(to.z, from.z)};
    const Num reach = length(d);
    if (reach == 0) return false;
    const Num q = divNum(radius, reach);
    const Vec3 probe{wrapAdd(to.x, mulNum(d.x, q)), from.y, wrapAdd(to.z, mulNum(d.z, q))};
    bool wall = false;
    Vec3 normal;
    const Num ground = space->groundAt(probe, kStepUp, &wall, kBodyHeight, &normal, nullptr, 0);
    if (wall) return true;
    if (steepest > 0 && ground > wrapAdd(from.y, kSlopeRise) && normal.y < steepest) return true;
    return space->bumps(id, from, to, radius, nullptr);
  };

  Vec3 to{wrapAdd(p.x, step.x), p.y, wrapAdd(p.z, step.z)};
  if (blocked(p, to)) {
    const Vec3 alongX{to.x, p.y, p.z};
    const Vec3 alongZ{p.x, p.y, to.z};
    to = !blocked(p, alongX) ? alongX : !blocked(p, alongZ) ? alongZ : p;
  }

  u32 piece = 0;
  const Num ground = space->groundAt(to, kStepUp, nullptr, kStandClear, nullptr, &piece, 0);
  const Num height = wrapAdd(p.y, step.y);
  const bool stands = height <= ground;
  to.y = stands ? ground : height;

  player::standsOn(*space, id, stands ? piece : 0);
  const Num values[3] = {to.x, to.y, to.z};
  space->set(id, kAt, values, 3);
  space->body(id, to, radius, kBodyHeight);
  return stands;
}

// ---- Numbers that built-ins share ---------------------------------------------------------

Num Run::noise(Num x) {
  const auto hash = [](u32 k) {
    u32 v = k * 0x9E3779B1u;
    v ^= v >> 15;
    v *= 0x85EBCA77u;
    v ^= v >> 13;
    return static_cast<i32>(v & 4095);
  };
  const i32 n = x >> 12;
  const i32 f = x & 4095;
  const i32 a = hash(static_cast<u32>(n)), b = hash(static_cast<u32>(n) + 1);
  const i32 w = ((12288 - 2 * f) * ((f * f) >> 12)) >> 12;
  return a + ((w * (b - a)) >> 12);
}

Num Run::atan2Turns(Num y, Num x) {
  if (x == 0 && y == 0) return 0;
  const u32 ax = x < 0 ? 0u - static_cast<u32>(x) : static_cast<u32>(x);
  const u32 ay = y < 0 ? 0u - static_cast<u32>(y) : static_cast<u32>(y);
  const u32 least = ax < ay ? ax : ay, most = ax < ay ? ay : ax;
  // The ratio by the Num quotient's rule; only |-2^31| does not fit its arguments.
  const i64 t = most <= 0x7fffffffu ? divNum64(static_cast<Num>(least), static_cast<Num>(most))
                                    : i64{least / most} * 4096 + (least % most) / (most >> 12);
  // atan(t) in radians: t - 0.3276t^3 + 0.1594t^5 - 0.0464t^7 in fixed point.
  const i64 u = (t * t) >> 12;
  const i64 a3 = 653 - ((190 * u) >> 12);
  const i64 b3 = ((a3 * u) >> 12) - 1342;
  const i64 c3 = (b3 * u) >> 12;
  i64 a = t + ((c3 * t) >> 12);
  if (ay > ax) a = 6434 - a;
  if (x < 0) a = 12868 - a;
  if (y < 0) a = -a;
  return static_cast<Num>((a * 652) >> 12);
}

}  // namespace vk::script
