// An entity's properties: one packed buffer of records that travel unchanged inside
// compiled scenes and operations. Kinds read them through typed readers that take a
// default and never fail; writers replace or add one record and fail only for room.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/fixed.h"

namespace vk {

enum PropType : u8 { kPropNumbers = 0, kPropNames = 1, kPropText = 2 };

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

struct Props {
  u8* bytes = nullptr;  // arena memory owned by the scene
  u16 used = 0;
  u16 capacity = 0;

  const Prop* find(u32 key) const;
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
  bool clear(u32 key);

 private:
  const Prop* lookup(u32 key) const;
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

// Lets a tool learn which properties each kind reads. `kind` is the kind whose code is
// running (0 outside kind code); nothing in the engine installs `hook`.
struct PropTrace {
  void (*hook)(u32 kind, u32 key) = nullptr;
  u32 kind = 0;
};
extern PropTrace propTrace;

// The ground grid's watch over the entities whose properties shape the ground: a write to
// a watched entity's properties invalidates the grid. Marks: 1 any property, 2 `ground`
// alone. The scene points it at its arrays while it steps or builds its grid.
struct GroundWatch {
  const Entity* first = nullptr;
  const Entity* end = nullptr;
  const u8* marks = nullptr;
  u8* valid = nullptr;
};
extern GroundWatch groundWatch;

}  // namespace vk
