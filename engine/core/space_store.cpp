// The scene's store: making entities, finding them by id, deleting orphans, presses,
// snapshots for rewinding, calming and the occluder direction.
#include <cstring>
#include <type_traits>

#include "engine/art/machines.h"
#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/games/replay.h"
#include "engine/script/script.h"
#include "engine/shapes/hull.h"

namespace vk {

using namespace literals;

// A snapshot copies the block byte for byte.
static_assert(std::is_trivially_copyable_v<Space>);
static_assert(std::is_standard_layout_v<Space>);

namespace {

// Spare property bytes every entity gets besides its kind's.
constexpr u32 kSpaceStoreSpareBytes = 96;
constexpr u32 kMaxRoom = 8192;
constexpr u32 kSpaceStoreMaxPropBytes = 65535;

// The first slot an id probes in the index.
u32 probe(u32 id, u32 mask) {
  return ((id ^ (id >> 15)) * 0x9e3779b1u) & mask;
}

}  // namespace

Entity* Space::make(const EntityDef& def, const Prop* first) {
  // 1. Room for a slot, and an id no live entity has.
  if (count >= capacity || def.id == 0 || find(def.id) != nullptr || arena == nullptr) {
    return nullptr;
  }

  // 2. The kind ("hull" is found as "hard-surface").
  const Kind* kind = findKind(def.kind);
  if (kind == nullptr) return nullptr;

  // 3. The property buffer: the records, the kind's spare or the scene's `room`, and a
  // little more.
  const auto* records = reinterpret_cast<const u8*>(first);
  u64 propBytes = 0;
  u32 room = 0;
  bool roomSeen = false;
  for (u32 i = 0; i < def.records; ++i) {
    Prop head;
    std::memcpy(&head, records + propBytes, sizeof head);
    if (!roomSeen && head.key == "room"_h) {
      roomSeen = true;
      if (head.type == kPropNumbers && head.count >= 1) {
        Num v;
        std::memcpy(&v, records + propBytes + sizeof head, sizeof v);
        const i32 whole = v >> 12;
        room = whole < 0 ? 0 : whole > i32{kMaxRoom} ? kMaxRoom : static_cast<u32>(whole);
      }
    }
    propBytes += sizeof(Prop) + 4 * (u64{head.count} + 256 * u64{head.countHigh});
  }
  const u64 spare = kind->spare > room ? kind->spare : room;
  const u64 bufferBytes = propBytes + spare + kSpaceStoreSpareBytes;
  if (bufferBytes > kSpaceStoreMaxPropBytes) return nullptr;

  // 4. The buffer, then the zeroed state block.
  auto* buffer = static_cast<u8*>(arena->take(bufferBytes, 4));
  if (buffer == nullptr) return nullptr;
  void* state = nullptr;
  if (kind->stateBytes > 0) {
    state = arena->take(kind->stateBytes, 8);
    if (state == nullptr) return nullptr;
    std::memset(state, 0, kind->stateBytes);
  }

  // 5. The slot.
  if (propBytes > 0) std::memcpy(buffer, records, propBytes);
  groundValid = 0;
  Entity& e = slots[count];
  e = Entity();
  e.id = def.id;
  e.kind = kind->id;
  e.parent = def.parent;
  e.props = {buffer, static_cast<u16>(propBytes), static_cast<u16>(bufferBytes)};
  e.props.learnKeys();
  e.state = state;
  e.live = 1;
  noteId(count);
  if (steppers != nullptr && kind->step != nullptr) {
    steppers[count >> 6] |= u64{1} << (count & 63);
  }
  count += 1;
  return &e;
}

const Entity* Space::find(u32 id) const {
  if (id == 0) return nullptr;
  if (index != nullptr) {
    for (u32 h = probe(id, mask); index[h] != -1; h = (h + 1) & mask) {
      const Entity& e = slots[index[h]];
      if (e.id == id) return e.live != 0 ? &e : nullptr;
    }
    return nullptr;
  }
  for (i32 i = 0; i < count; ++i) {
    if (slots[i].id == id && slots[i].live != 0) return &slots[i];
  }
  return nullptr;
}

Entity* Space::find(u32 id) {
  return const_cast<Entity*>(static_cast<const Space*>(this)->find(id));
}

void Space::noteId(int slot) {
  if (index == nullptr || slot < 0 || slot >= capacity) return;
  const u32 id = slots[slot].id;
  u32 h = probe(id, mask);
  while (index[h] != -1 && slots[index[h]].id != id) h = (h + 1) & mask;
  index[h] = slot;
}

bool Space::everHad(u32 id) const {
  if (index != nullptr) {
    for (u32 h = probe(id, mask); index[h] != -1; h = (h + 1) & mask) {
      if (slots[index[h]].id == id) return true;
    }
    return false;
  }
  for (i32 i = 0; i < count; ++i) {
    if (slots[i].id == id) return true;
  }
  return false;
}

namespace {

// The newest slot made with the id, or -1.
i32 newestSlot(const Space& s, u32 id) {
  if (s.index != nullptr) {
    for (u32 h = probe(id, s.mask); s.index[h] != -1; h = (h + 1) & s.mask) {
      if (s.slots[s.index[h]].id == id) return s.index[h];
    }
    return -1;
  }
  for (i32 i = s.count; i-- > 0;) {
    if (s.slots[i].id == id) return i;
  }
  return -1;
}

// An id whose newest entity is deleted; an id made again since counts as live.
bool deletedId(const Space& s, u32 id) {
  const i32 slot = newestSlot(s, id);
  return slot >= 0 && s.slots[slot].live == 0;
}

}  // namespace

void Space::deleteOrphans() {
  // With the index and room: children chained by their parent's bucket, and a stack of
  // deleted ids whose children are still to be looked at.
  const u64 mark = arena != nullptr ? arena->mark() : 0;
  i32* heads = nullptr;
  i32* next = nullptr;
  u32* stack = nullptr;
  if (index != nullptr && arena != nullptr) {
    const u64 buckets = u64{mask} + 1;
    const u64 need = 4 * buckets + 8 * static_cast<u64>(count) + 16;
    if (need <= arena->room()) {
      heads = static_cast<i32*>(arena->take(4 * buckets, 4));
      next = static_cast<i32*>(arena->take(4 * static_cast<u64>(count) + 4, 4));
      stack = static_cast<u32*>(arena->take(4 * static_cast<u64>(count) + 4, 4));
    }
  }

  if (heads != nullptr && next != nullptr && stack != nullptr) {
    std::memset(heads, 0xFF, 4 * (u64{mask} + 1));
    int top = 0;
    for (i32 i = 0; i < count; ++i) {
      const Entity& e = slots[i];
      if (e.live != 0 && e.parent != 0) {
        const u32 b = probe(e.parent, mask);
        next[i] = heads[b];
        heads[b] = i;
      }
      // Each deleted id once: from its newest slot.
      if (e.live == 0 && newestSlot(*this, e.id) == i) stack[top++] = e.id;
    }
    while (top > 0) {
      const u32 gone = stack[--top];
      for (i32 i = heads[probe(gone, mask)]; i != -1; i = next[i]) {
        Entity& child = slots[i];
        if (child.live == 0 || child.parent != gone) continue;
        child.live = 0;
        stack[top++] = child.id;
      }
    }
    arena->reset(mark);
    return;
  }
  if (arena != nullptr) arena->reset(mark);

  // Otherwise pass after pass until nothing more goes.
  for (bool changed = true; changed;) {
    changed = false;
    for (i32 i = 0; i < count; ++i) {
      Entity& e = slots[i];
      if (e.live != 0 && e.parent != 0 && deletedId(*this, e.parent)) {
        e.live = 0;
        changed = true;
      }
    }
  }
}

Entity* Space::firstOf(u32 kind) {
  for (i32 i = 0; i < count; ++i) {
    if (slots[i].live != 0 && slots[i].kind == kind) return &slots[i];
  }
  return nullptr;
}

int Space::entities() const {
  int n = 0;
  for (i32 i = 0; i < count; ++i) n += slots[i].live != 0;
  return n;
}

void Space::pressFrom(u32 id) {
  if (recorder != nullptr && depth == 0) recorder->press(*this, id);
  pressed.entity = id;
  pressed.tick = tick;
  const Entity* e = find(id);
  if (e == nullptr) return;
  TraceKind trace("panel"_h);
  u32 action = e->props.name("link"_h, 0);
  const u32 own = e->props.name("action"_h, 0);
  if (own != 0) action = own;
  if (action == 0) {
    const char* text = e->props.text("pressed"_h);
    action = text != nullptr ? fnv1a(text) : 0;
  }
  pressed.action = action;
}

u64 Space::snapshotBytes() const {
  const u64 used = arena != nullptr ? arena->position - loadMark : 0;
  return sizeof(u64) + sizeof(Space) + used;
}

namespace {

// The slots' property places in a copy of the arena from the load mark: where the records
// were last found is no part of the scene, so a snapshot holds none and a restored scene
// finds every record afresh.
void forgetPlacesIn(u8* copy, const Arena& arena, u64 from, u64 to, const Entity* slots,
                    i32 capacity) {
  const auto first = reinterpret_cast<std::uintptr_t>(slots);
  const auto base = reinterpret_cast<std::uintptr_t>(arena.base);
  if (slots == nullptr || capacity <= 0 || first < base + from) return;
  const u64 at = first - base - from;
  if (at > to - from || (to - from - at) / sizeof(Entity) < static_cast<u64>(capacity)) return;
  for (i32 i = 0; i < capacity; ++i) {
    const u64 props = at + static_cast<u64>(i) * sizeof(Entity) + offsetof(Entity, props);
    std::memset(copy + props + offsetof(Props, places), 0, sizeof(Props::places));
  }
}

}  // namespace

bool Space::snapshot(u8* buffer, u64 size) const {
  if (arena == nullptr || buffer == nullptr || size < snapshotBytes()) return false;
  const u64 position = arena->position;
  std::memcpy(buffer, &position, sizeof position);
  std::memcpy(buffer + sizeof position, this, sizeof(Space));
  u8* copy = buffer + sizeof position + sizeof(Space);
  std::memcpy(copy, arena->base + loadMark, position - loadMark);
  forgetPlacesIn(copy, *arena, loadMark, position, slots, capacity);
  return true;
}

bool Space::restore(const u8* buffer, u64 size) {
  constexpr u64 kHead = sizeof(u64) + sizeof(Space);
  if (buffer == nullptr || size < kHead || arena == nullptr) return false;
  u64 position;
  Arena* storedArena;
  u64 storedMark;
  std::memcpy(&position, buffer, sizeof position);
  std::memcpy(&storedArena, buffer + sizeof(u64) + offsetof(Space, arena), sizeof storedArena);
  std::memcpy(&storedMark, buffer + sizeof(u64) + offsetof(Space, loadMark), sizeof storedMark);
  Arena* const a = arena;
  const u64 mark = loadMark;
  if (storedArena != a || storedMark != mark) return false;
  if (position < mark || position > a->capacity) return false;
  if (size - kHead < position - mark) return false;

  std::memcpy(static_cast<void*>(this), buffer + sizeof(u64), sizeof(Space));
  std::memcpy(a->base + mark, buffer + kHead, position - mark);
  a->position = position;
  // The records lie as they did then; what was found since is forgotten.
  forgetPlacesIn(a->base + mark, *a, mark, position, slots, capacity);
  return true;
}

void Space::calm() {
  if (recorder != nullptr && depth == 0) recorder->calm(*this);
  depth += 1;
  for (i32 i = 0; i < count; ++i) {
    Entity& e = slots[i];
    if (e.live == 0) continue;
    const Kind* kind = findKind(e.kind);
    if (kind == nullptr || kind->calm == nullptr) continue;
    TraceKind trace(e.kind);
    kind->calm(*this, e);
  }
  depth -= 1;
}

Vec3 Space::occluder() const {
  // Swings from the east toward the west as the unease runs out; in 64 bits whatever the
  // suite writes.
  const i64 left = uneaseTicks;
  const i64 b = 4096 + (left * 4096) / -1320;
  const Num x = low32(2540 - ((b * 4915) >> 12));
  const Num y = low32(((b * 328) >> 12) + 2048);
  return normalize({x, y, 3031});
}

bool Space::queueCall(const void* frame, u32 length) {
  if (frame == nullptr || length == 0 || length > u32{kOutboxBytes} - outboxUsed) return false;
  std::memcpy(outbox + outboxUsed, frame, length);
  outboxUsed = static_cast<u16>(outboxUsed + length);
  return true;
}

bool Space::names(u32 name) const {
  for (i32 i = 0; i < count; ++i) {
    const Entity& e = slots[i];
    if (e.live == 0) continue;
    if (entityNames(e, name) || script::says(e, name) || parts::hullNames(e, name) ||
        parts::machineNames(e, name)) {
      return true;
    }
  }
  return false;
}

}  // namespace vk
