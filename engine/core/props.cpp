// The property store: lookups walk the records from the start; writes rewrite in place when
// the size matches (the common per-tick case) and otherwise compact and append.
#include "engine/core/props.h"

#include <cstring>

#include "engine/core/hash.h"

namespace vk {

PropTrace propTrace;
GroundWatch groundWatch;
u64 soughtAdded = 0;

namespace {

constexpr u32 kGround = fnv1a("ground");

}  // namespace

// The entity is found from the address of its `props` inside the watched array.
void watchMarked(const Props* props, u32 key) {
  const GroundWatch& w = groundWatch;
  if (w.first == nullptr || w.marks == nullptr || w.valid == nullptr) return;
  const auto at = reinterpret_cast<std::uintptr_t>(props) - offsetof(Entity, props);
  const auto first = reinterpret_cast<std::uintptr_t>(w.first);
  const auto end = reinterpret_cast<std::uintptr_t>(w.end);
  if (at < first || at >= end || (at - first) % sizeof(Entity) != 0) return;
  const u8 mark = w.marks[(at - first) / sizeof(Entity)];
  if (mark == 1 || mark == 3 || (mark == 2 && key == kGround)) *w.valid = 0;
}

Num Props::num(u32 key, Num otherwise) const {
  const Prop* r = find(key);
  return r != nullptr && r->type == kPropNumbers && r->count >= 1 ? r->nums()[0] : otherwise;
}

bool Props::number(u32 key, Num& out) const {
  const Prop* r = find(key);
  if (r == nullptr || r->type != kPropNumbers || r->count < 1) return false;
  out = r->nums()[0];
  return true;
}

int Props::integer(u32 key, int otherwise) const {
  const Prop* r = find(key);
  return r != nullptr && r->type == kPropNumbers && r->count >= 1 ? r->nums()[0] >> 12 : otherwise;
}

Vec3 Props::vec3(u32 key, Vec3 otherwise) const {
  const Prop* r = find(key);
  if (r == nullptr || r->type != kPropNumbers || r->count < 3) return otherwise;
  return {r->nums()[0], r->nums()[1], r->nums()[2]};
}

void Props::rgb(u32 key, u8* out) const {
  const Prop* r = find(key);
  if (r == nullptr || r->type != kPropNumbers || r->count < 3) return;
  for (int i = 0; i < 3; ++i) {
    const int v = r->nums()[i] >> 12;
    out[i] = static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

u32 Props::name(u32 key, u32 otherwise) const {
  const Prop* r = find(key);
  return r != nullptr && r->type == kPropNames && r->count >= 1 ? r->names()[0] : otherwise;
}

Num Props::at(u32 key, int index, Num otherwise) const {
  const Prop* r = find(key);
  if (r == nullptr || r->type != kPropNumbers || index < 0 || index >= r->count) return otherwise;
  return r->nums()[index];
}

u32 Props::nameAt(u32 key, int index, u32 otherwise) const {
  const Prop* r = find(key);
  if (r == nullptr || r->type != kPropNames || index < 0 || index >= r->count) return otherwise;
  return r->names()[index];
}

const char* Props::text(u32 key, int index) const {
  const Prop* r = find(key);
  if (r == nullptr || r->type != kPropText || index < 0) return nullptr;
  const char* p = reinterpret_cast<const char*>(r->payload());
  const char* end = p + 4u * r->words();
  for (int skip = 0; skip < index; ++skip) {
    const void* nul = std::memchr(p, 0, static_cast<std::size_t>(end - p));
    if (nul == nullptr) return nullptr;
    p = static_cast<const char*>(nul) + 1;
  }
  // The string must end inside the payload, so that a reader following it to its zero
  // byte stays within the record.
  if (p >= end || *p == 0 || std::memchr(p, 0, static_cast<std::size_t>(end - p)) == nullptr) {
    return nullptr;
  }
  return p;
}

int Props::texts(u32 key) const {
  int n = 0;
  while (text(key, n) != nullptr) ++n;
  return n;
}

int Props::count(u32 key) const {
  const Prop* r = find(key);
  return r != nullptr ? r->count : 0;
}

namespace {

// A few words read whole, then stored: right even when the two overlap. A copy of a known
// size is a few moves, where one of a size known only at run time is a string instruction
// that costs more than the rest of a write.
template <u32 N>
void moveWords(u8* to, const u8* from) {
  u8 values[4 * N];
  std::memcpy(values, from, sizeof values);
  std::memcpy(to, values, sizeof values);
}

// The payload of a record of the same key and size written over the old one's.
void rewrite(Prop& r, const Prop& record) {
  r.type = record.type;
  // The common writes of a few numbers.
  switch (r.words()) {
    case 0:
      return;
    case 1:
      return moveWords<1>(r.payload(), record.payload());
    case 2:
      return moveWords<2>(r.payload(), record.payload());
    case 3:
      return moveWords<3>(r.payload(), record.payload());
    case 4:
      return moveWords<4>(r.payload(), record.payload());
    default:
      std::memmove(r.payload(), record.payload(), 4u * r.words());
  }
}

}  // namespace

bool Props::set(const Prop& record, PropHint& hint) {
  if (hint.bytes == bytes && hint.layout == layout && hint.key == record.key &&
      hint.offset + 8u <= used) {
    auto* r = reinterpret_cast<Prop*>(bytes + hint.offset);
    if (r->key == record.key && r->size() <= used - hint.offset && r->count == record.count &&
        r->countHigh == record.countHigh) {
      watchGround(this, record.key);
      rewrite(*r, record);
      return true;
    }
  }
  if (!set(record)) return false;
  const Prop* r = lookup(record.key);
  if (r != nullptr) {
    hint = {bytes, layout, record.key, static_cast<u32>(reinterpret_cast<const u8*>(r) - bytes)};
  }
  return true;
}

namespace {

// The rest of a write, out of line so that the common write in place stays short: finds the
// record by walking, then compacts and appends when its size changes.
[[gnu::noinline]] bool setWalking(Props& p, const Prop& record) {
  // 1. The record of the key, written in place when of the same size.
  u32 off = 0, keep = 0;
  Prop* old = nullptr;
  while (off + 8u <= p.used) {
    auto* r = reinterpret_cast<Prop*>(p.bytes + off);
    const u32 size = r->size();
    if (size > p.used - off) break;
    if (r->key == record.key) {
      if (r->count == record.count && r->countHigh == record.countHigh) {
        // Readers find the first record of a key, so only the first is kept as its place.
        if (old == nullptr) p.places[placeOf(record.key)] = static_cast<u16>(off + 1);
        rewrite(*r, record);
        return true;
      }
      old = r;
    } else if (r->key != 0) {
      keep += size;
    }
    off += size;
  }
  const u32 walked = off;

  // 2. Room for every other live record and this one.
  const u64 needed = static_cast<u64>(keep) + record.size();
  if (needed > p.capacity) return false;

  // 3. Drop the old record and every removed one, keeping order. What stays is every key
  // the buffer then holds.
  if (old != nullptr) old->key = 0;
  u64 present = keyBit(record.key);
  u32 to = 0;
  // A buffer laid out by hand may hold the key twice; readers then find the one that stays.
  bool twin = false;
  off = 0;
  while (off < walked) {
    auto* r = reinterpret_cast<Prop*>(p.bytes + off);
    const u32 size = r->size();
    if (r->key != 0) {
      present |= keyBit(r->key);
      twin = twin || r->key == record.key;
      if (to != off) std::memmove(p.bytes + to, p.bytes + off, size);
      to += size;
    }
    off += size;
  }

  // 4. Append. A key the scenes seek by, new to this buffer, sends them looking again.
  if (old == nullptr) {
    for (const u32 sought : kSoughtKeys) soughtAdded += sought == record.key ? 1 : 0;
  }
  std::memmove(p.bytes + to, &record, record.size());
  p.used = static_cast<u16>(to + record.size());
  p.layout += 1;
  p.keys = present;
  // Records moved: every place goes but the written record's, which the writer reads next.
  p.forgetPlaces();
  if (!twin) p.places[placeOf(record.key)] = static_cast<u16>(to + 1);
  return true;
}

}  // namespace

bool Props::set(const Prop& record) {
  // The grid must hear of the write whether or not it finds room.
  watchGround(this, record.key);

  // 1. Same key, same size: rewrite in place, at the key's place when it holds the record.
  // The whole record must lie within `used`, as a walk would find it.
  const u32 place = places[placeOf(record.key)];
  if (place != 0 && place - 1u + record.size() <= used) {
    auto* r = reinterpret_cast<Prop*>(bytes + place - 1);
    if (r->key == record.key && r->count == record.count && r->countHigh == record.countHigh) {
      rewrite(*r, record);
      return true;
    }
  }
  return setWalking(*this, record);
}

void Props::learnKeys() {
  u64 present = 0;
  u32 off = 0;
  while (off + 8u <= used) {
    const auto* record = reinterpret_cast<const Prop*>(bytes + off);
    const u32 size = record->size();
    if (size > used - off) break;
    present |= keyBit(record->key);
    off += size;
  }
  keys = present;
}

bool Props::clear(u32 key) {
  const Prop* r = lookup(key);
  if (r == nullptr) return false;
  const u32 off = static_cast<u32>(reinterpret_cast<const u8*>(r) - bytes);
  const u32 size = r->size();
  std::memmove(bytes + off, bytes + off + size, used - off - size);
  used = static_cast<u16>(used - size);
  layout += 1;
  forgetPlaces();
  return true;
}

}  // namespace vk
