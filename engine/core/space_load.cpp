// Loading a compiled scene "VKS1": the header, the entity slots and id index from the arena,
// each definition made in order, then every make hook in slot order. Every offset and
// length test is done in 64 bits, so no stated size can wrap past the end of the bytes.
#include <cstring>
#include <new>

#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/space.h"
#include "engine/physics/player.h"

namespace vk {

using namespace literals;

namespace {

constexpr u64 kSceneHead = 20;
constexpr u64 kDefHead = sizeof(EntityDef);

}  // namespace

u32 mixSeed(u32 seed, u32 id) {
  u32 h = (id + (seed << 6) + (seed >> 2) + 0x7f4a7c15u) ^ (seed * 0x9e3779b1u);
  if (h == 0) return 0x9e3779b9u;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return h;
}

bool recordsFit(const u8* records, u64 room, u32 count) {
  u64 off = 0;
  for (u32 i = 0; i < count; ++i) {
    if (room - off < sizeof(Prop)) return false;
    Prop head;
    std::memcpy(&head, records + off, sizeof head);
    const u64 size = sizeof(Prop) + 4 * (u64{head.count} + 256 * u64{head.countHigh});
    if (room - off < size) return false;
    // Readers follow a text to its zero byte.
    if (head.type == kPropText && size > sizeof(Prop) && records[off + size - 1] != 0) {
      return false;
    }
    off += size;
  }
  return true;
}

bool Space::load(Arena& a, const void* bytes, u64 size, const Library& lib, const Moment& m,
                 u32 seed, int extra) {
  // 1. The header.
  const auto* p = static_cast<const u8*>(bytes);
  if (p == nullptr || size < kSceneHead || std::memcmp(p, "VKS1", 4) != 0) return false;
  if (readU16(p + 4) != 1) return false;
  const u32 defs = readU16(p + 6);
  const u64 total = readU32(p + 8);
  if (size < total) return false;
  const u64 first = readU32(p + 16);

  // 2. A fresh start.
  arena = &a;
  loadMark = a.position;
  library = &lib;
  moment = m;
  recorder = nullptr;
  depth = 0;
  unease = uneaseTicks = 0;
  quiet = 0;
  sceneId = readU32(p + 12);
  tick = 0;
  musicLayoutTick = 0;
  clock = ((static_cast<u32>(m.hour) * 60 + static_cast<u32>(m.minute)) * 60 +
           static_cast<u32>(m.second)) *
          60;
  // The played thing starts afresh, and no mover meets the old scene's bodies.
  player::reset(*this);
  padMoved = steered = steeredTick = 0;
  carriers.count = 0;
  bodyCount = bodyBeforeCount = 0;
  tweenCount = turnTweens = noteCount = sayingCount = cueCount = noteOffCount = midiCount = 0;
  raisedCount = heardCount = 0;
  outboxUsed = 0;
  focusedPanel = 0;
  hasButtons = 0;
  problems = 0;
  nav = nullptr;
  navTick = navPlanTick = 0;
  rigid = nullptr;
  slots = nullptr;
  index = nullptr;
  steppers = nullptr;
  count = capacity = 0;
  mask = 0;
  census = Census();

  // 3. Capacity: each assembly may add up to 64 parts as entities.
  int assemblies = 0;
  for (u64 off = first, i = 0; i < defs && off <= total && total - off >= kDefHead; ++i) {
    const u16 defBytes = readU16(p + off + 14);
    if (defBytes < kDefHead) break;
    if (readU32(p + off + 4) == "assembly"_h) {
      assemblies = assemblies < kMaxAssemblyExtra - 64 ? assemblies + 64 : kMaxAssemblyExtra;
    }
    off += defBytes;
  }
  const u64 slotCount = u64{defs} + static_cast<u64>(extra > 0 ? extra : 0) + assemblies;

  // 4. The slots.
  auto* taken = static_cast<Entity*>(a.take(slotCount * sizeof(Entity), 8));
  if (taken == nullptr) return false;
  for (u64 i = 0; i < slotCount; ++i) new (&taken[i]) Entity();
  slots = taken;
  capacity = static_cast<i32>(slotCount);

  // 5. The ground grid starts afresh; the id index only when it costs little of the room.
  forgetGround();
  u64 m2 = 16;
  while (m2 < 2 * slotCount) m2 *= 2;
  if (4 * m2 <= a.room() / 8) {
    index = static_cast<i32*>(a.take(4 * m2, 4));
    if (index != nullptr) {
      std::memset(index, 0xFF, 4 * m2);
      mask = static_cast<u32>(m2 - 1);
    }
  }

  // The stepping slots' bits.
  const u64 stepperBytes = 8 * ((slotCount + 63) / 64);
  steppers = static_cast<u64*>(a.take(stepperBytes, 8));
  if (steppers != nullptr) std::memset(steppers, 0, stepperBytes);

  // 6. The definitions, in order.
  u64 off = first;
  for (u32 i = 0; i < defs; ++i) {
    if (off > total || total - off < kDefHead) return false;
    EntityDef def;
    std::memcpy(&def, p + off, sizeof def);
    if (def.bytes < kDefHead || def.bytes > total - off) return false;
    if (!recordsFit(p + off + kDefHead, def.bytes - kDefHead, def.records)) return false;
    if (findKind(def.kind) == nullptr) {
      problems += 1;
    } else {
      Entity* e = make(def, reinterpret_cast<const Prop*>(p + off + kDefHead));
      if (e == nullptr) return false;
      e->seed = mixSeed(seed, e->id);
    }
    off += def.bytes;
  }

  // 7. Make hooks, once every entity exists, so each may find the others (an entity an
  // earlier hook deleted is not made).
  const i32 made = count;
  for (i32 i = 0; i < made; ++i) {
    Entity& e = slots[i];
    if (e.live == 0) continue;
    const Kind* kind = findKind(e.kind);
    if (kind == nullptr || kind->make == nullptr) continue;
    TraceKind trace(e.kind);
    kind->make(*this, e);
  }
  return true;
}

}  // namespace vk
