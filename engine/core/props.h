// An entity's properties: one packed buffer of records that travel unchanged inside
// compiled scenes and operations. Kinds read them through typed readers that take a
// default and never fail; writers replace or add one record and fail only for room.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/fixed.h"
#include "engine/core/hash.h"

namespace vk {

enum PropType : u8 { kPropNumbers = 0, kPropNames = 1, kPropText = 2 };

// The records are read and written as the little-endian bytes they travel as.
static_assert(std::endian::native == std::endian::little);

// One record: an 8-byte header, then count + 256 * countHigh words of 4 bytes. The typed
// readers see only `count` values; long lists and long text also use `countHigh`.
struct Prop {
  u32 key = 0;  // name hash; 0 marks a removed record
  u8 count = 0;
  u8 type = kPropNumbers;
  u16 countHigh = 0;

  u32 words() const { return count + 256u * countHigh; }
  u32 size() const { return 8u + 4u * words(); }
  const u8* payload() const { return reinterpret_cast<const u8*>(this) + 8; }
  u8* payload() { return reinterpret_cast<u8*>(this) + 8; }
  const Num* nums() const { return reinterpret_cast<const Num*>(payload()); }
  const u32* names() const { return reinterpret_cast<const u32*>(payload()); }
};
static_assert(sizeof(Prop) == 8);

// Lets a tool learn which properties each kind reads. `kind` is the kind whose code is
// running (0 outside kind code); nothing in the engine installs `hook`.
struct PropTrace {
  void (*hook)(u32 kind, u32 key) = nullptr;
  u32 kind = 0;
};
extern PropTrace propTrace;

// Where the record of a key was last found in one buffer, for a reader or writer that comes
// back to the same property tick after tick: taken under one layout of one buffer, it is
// trusted only while both are unchanged, and otherwise found again.
struct PropHint {
  const u8* bytes = nullptr;
  u32 layout = 0;
  u32 key = 0;
  u32 offset = 0;
};

// The bit of a key in `Props::keys`: the key's top six bits, which a name hash mixes well.
constexpr u64 keyBit(u32 key) {
  return u64{1} << (key >> 26);
}

// The keys by which a scene lists the entities its own machinery seeks every tick: vehicles,
// falling stages, joints and played things. A record of one of them added to any buffer
// raises `soughtAdded`, and every scene then takes its lists afresh.
inline constexpr u32 kSoughtKeys[] = {fnv1a("drive"), fnv1a("dropped"), fnv1a("joint"),
                                      fnv1a("player")};
extern u64 soughtAdded;

// The places a property buffer keeps of its records last found, and the place a key's
// record is kept in: a key's bits mixed so that the few keys a kind reads seldom share one.
inline constexpr int kPropPlaces = 4;
constexpr u32 placeOf(u32 key) {
  return (key * 0x9E3779B1u) >> 30;
}
static_assert(kPropPlaces == 4, "placeOf gives two bits");

struct Props {
  u8* bytes = nullptr;  // arena memory owned by the scene
  u16 used = 0;
  u16 capacity = 0;
  // Raised whenever records move, are added or go; a write in place leaves it.
  u32 layout = 0;
  // The `keyBit` of every key the records may hold, so that a lookup of an absent key, the
  // most common lookup of a tick, seldom walks the records. It may hold bits of keys that
  // have gone; every bit is set while unknown, as for a buffer laid out by hand.
  u64 keys = ~u64{0};
  // Where records were last found, so that a kind reading the same few properties every tick
  // walks the records once: for each group of keys (`placeOf`), one more than the offset of
  // the record a walk last found for a key of that group, 0 for none. Only a walk fills a
  // place, and whatever moves, adds or drops records empties them all, so a place is always
  // the start of a record of the present layout; a lookup takes it only when that record has
  // the key sought. Not part of the scene: snapshots leave the places out.
  mutable u16 places[kPropPlaces] = {};

  const Prop* find(u32 key) const;
  // As find, through a hint that it refreshes.
  const Prop* find(u32 key, PropHint& hint) const;
  Num num(u32 key, Num otherwise) const;
  // The first number of a numbers record, when there is one: for readers that change a
  // value only when the entity says so.
  bool number(u32 key, Num& out) const;
  int integer(u32 key, int otherwise) const;
  Vec3 vec3(u32 key, Vec3 otherwise) const;
  void rgb(u32 key, u8* out) const;
  u32 name(u32 key, u32 otherwise) const;
  Num at(u32 key, int index, Num otherwise) const;
  u32 nameAt(u32 key, int index, u32 otherwise) const;
  const char* text(u32 key, int index = 0) const;
  int texts(u32 key) const;
  int count(u32 key) const;

  // Writes a whole record (header and payload back to back): in place when a record of
  // its key has the same count, else moved to the end. False, changing nothing, when the
  // buffer has no room.
  bool set(const Prop& record);
  // As set, in place at the hinted record when it is still there.
  bool set(const Prop& record, PropHint& hint);
  // As that set, for a record of 1 to 4 numbers given by its parts: a write of the same
  // bytes, without building the record when the hint holds.
  bool setNumbers(u32 key, const Num* values, u8 count, PropHint& hint);
  bool clear(u32 key);
  // Sets `keys` to exactly the keys of the records a lookup can reach.
  void learnKeys();
  // Empties the places, as every change of where records lie must.
  void forgetPlaces() const { std::memset(places, 0, sizeof places); }

 private:
  const Prop* lookup(u32 key) const;
  const Prop* walk(u32 key) const;
};

// One entity of a scene. Slots are never reused or moved; deleting clears `live`.
struct Entity {
  u32 id = 0;      // never 0 for a made entity
  u32 kind = 0;    // kind name hash
  u32 parent = 0;  // 0 for none
  Props props;
  void* state = nullptr;  // the kind's state block, zeroed at make
  u32 seed = 1;
  u8 live = 0;
};

// Every reader of the scene looks properties up, many times an entity a tick: the lookup is
// inline, takes the record at its key's place when that is the one, and otherwise walks.
inline const Prop* Props::lookup(u32 key) const {
  if ((keys & keyBit(key)) == 0) return nullptr;
  // A place lies within `used` when it is taken; nothing shrinks `used` and keeps it.
  const u32 place = places[placeOf(key)];
  if (place != 0 && place + 7u <= used) {
    const auto* record = reinterpret_cast<const Prop*>(bytes + place - 1);
    if (record->key == key) return record;
  }
  return walk(key);
}

// The walk skips each record by its length without looking into it, and keeps the place of
// what it finds.
inline const Prop* Props::walk(u32 key) const {
  u32 off = 0;
  const u32 end = used;
  while (off + 8u <= end) {
    const auto* record = reinterpret_cast<const Prop*>(bytes + off);
    const u32 size = record->size();
    // A record that claims more bytes than are used is taken as absent, so that no reader
    // goes past `used`.
    if (size > end - off) return nullptr;
    if (record->key == key) {
      places[placeOf(key)] = static_cast<u16>(off + 1);
      return record;
    }
    off += size;
  }
  return nullptr;
}

inline const Prop* Props::find(u32 key) const {
  if (propTrace.hook != nullptr && propTrace.kind != 0) [[unlikely]] {
    propTrace.hook(propTrace.kind, key);
  }
  return lookup(key);
}

inline const Prop* Props::find(u32 key, PropHint& hint) const {
  if (hint.bytes == bytes && hint.layout == layout && hint.key == key && hint.offset + 8u <= used) {
    const auto* record = reinterpret_cast<const Prop*>(bytes + hint.offset);
    if (record->key == key && record->size() <= used - hint.offset) {
      if (propTrace.hook != nullptr && propTrace.kind != 0) [[unlikely]] {
        propTrace.hook(propTrace.kind, key);
      }
      return record;
    }
  }
  const Prop* record = find(key);
  if (record != nullptr) {
    hint = {bytes, layout, key, static_cast<u32>(reinterpret_cast<const u8*>(record) - bytes)};
  }
  return record;
}

// The ground grid's watch over the entities whose properties shape the ground: a write to
// a watched entity's properties invalidates the grid. Marks: 1 any property, 2 `ground`
// alone, 3 any property (a shape the grid holds). The scene points it at its arrays while it
// steps or builds its grid.
struct GroundWatch {
  const Entity* first = nullptr;
  const Entity* end = nullptr;
  const u8* marks = nullptr;
  u8* valid = nullptr;
};
extern GroundWatch groundWatch;

// Tells the ground grid to rebuild when a write of `key` to these properties may change it.
void watchMarked(const Props* props, u32 key);
// Most scenes have no ground grid, and so no marks to look at: a write then only tests.
inline void watchGround(const Props* props, u32 key) {
  if (groundWatch.marks != nullptr) [[unlikely]]
    watchMarked(props, key);
}

// Every running tween writes this way each tick.
inline bool Props::setNumbers(u32 key, const Num* values, u8 count, PropHint& hint) {
  // A record of this key and count, whose end lies within `used`, is the hinted one: its
  // header read whole, the type byte left out.
  if (hint.bytes == bytes && hint.layout == layout && hint.key == key &&
      hint.offset + 8u + 4u * count <= used) {
    u8* r = bytes + hint.offset;
    u64 head;
    std::memcpy(&head, r, 8);
    if ((head & 0xFFFF00FFFFFFFFFFull) == (key | u64{count} << 32)) {
      watchGround(this, key);
      r[5] = kPropNumbers;
      // Copies of a known size, which are a few moves, where one of a size known only at run
      // time is a loop.
      switch (count) {
        case 1:
          std::memcpy(r + 8, values, 4);
          break;
        case 2:
          std::memcpy(r + 8, values, 8);
          break;
        case 3:
          std::memcpy(r + 8, values, 12);
          break;
        case 4:
          std::memcpy(r + 8, values, 16);
          break;
        default:
          for (u32 k = 0; k < count; ++k) std::memcpy(r + 8 + 4 * k, values + k, 4);
      }
      return true;
    }
  }
  if (count <= 4) {
    struct {
      Prop head;
      Num values[4];
    } record = {{key, count, kPropNumbers, 0}, {}};
    for (u32 k = 0; k < count; ++k) record.values[k] = values[k];
    return set(record.head, hint);
  }
  // `set` reads the whole record its header names, so a longer one is laid out at its full
  // length (rare: every writer in the tick writes four or fewer).
  struct {
    Prop head;
    Num values[255];
  } record = {{key, count, kPropNumbers, 0}, {}};
  for (u32 k = 0; k < count; ++k) record.values[k] = values[k];
  return set(record.head, hint);
}

}  // namespace vk
