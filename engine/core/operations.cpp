// Operation messages "VKO1": every change to a loaded scene from outside its kinds (the
// service, scripts, spawners, replays, shared presence) makes, sets, tweens, deletes or
// appends through here, and the direct setters of texts and names sit beside them. A
// failing operation counts one problem; a malformed message stops where it breaks.
#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/copy_message.h"
#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/space.h"
#include "engine/core/stats.h"
#include "engine/games/replay.h"

namespace vk {

using namespace literals;

namespace {

constexpr u64 kMessageHead = 12;
constexpr u64 kOpHead = sizeof(SpaceOp);
// The longest text a single record of the scene's own writers holds: 255 words with at
// least one zero byte.
constexpr u32 kMaxTextWords = 255;
constexpr u32 kMaxTextBytes = 4 * kMaxTextWords;
constexpr u32 kMaxPropBytes = 65535;
constexpr u32 kMaxGrownBytes = 65439;
constexpr u32 kSpareBytes = 96;

// The length of a text up to its first zero byte or `room`, whichever comes first.
// Reads no byte past the zero, so a short text in a small buffer is safe.
u64 textLength(const char* text, u64 room) {
  u64 n = 0;
  while (n < room && text[n] != 0) ++n;
  return n;
}

u64 recordSize(const u8* at) {
  Prop head;
  std::memcpy(&head, at, sizeof head);
  return sizeof(Prop) + 4 * (u64{head.count} + 256 * u64{head.countHigh});
}

// A record of a message as an aligned `Prop`: in place when the message keeps records on
// 4 bytes, else copied to scratch room in the arena that the caller gives back.
const Prop* asRecord(const u8* at, u64 size, Arena* arena) {
  if (reinterpret_cast<std::uintptr_t>(at) % alignof(Prop) == 0) {
    return reinterpret_cast<const Prop*>(at);
  }
  void* scratch = arena != nullptr ? arena->take(size, alignof(Prop)) : nullptr;
  if (scratch == nullptr) return nullptr;
  std::memcpy(scratch, at, size);
  return static_cast<const Prop*>(scratch);
}

// A numbers record of up to 255 values, built on the stack.
struct NumbersRecord {
  Prop head;
  Num values[255];
  NumbersRecord(u32 key, const Num* from, int n) {
    head.key = key;
    head.count = static_cast<u8>(n);
    head.type = kPropNumbers;
    head.countHigh = 0;
    std::memcpy(values, from, sizeof(Num) * static_cast<u32>(n));
  }
};

// A text record of at most 255 words, zero-filled past the text.
struct TextRecord {
  Prop head;
  char text[kMaxTextBytes] = {};
};

bool isPlacementKey(u32 key) {
  return key == "at"_h || key == "turn"_h || key == "scale"_h || key == "rotation"_h;
}

// What a tween of a missing placement property starts from.
Num placementDefault(u32 key, int k) {
  if (key == "scale"_h) return kOne;
  if (key == "rotation"_h && k == 3) return kOne;
  return 0;
}

// Every record of an entity that will stay beside a new record of `key`.
u64 bytesBeside(const Props& p, u32 key) {
  u64 total = 0;
  u32 off = 0;
  while (off + 8u <= p.used) {
    const auto* r = reinterpret_cast<const Prop*>(p.bytes + off);
    const u32 size = r->size();
    if (size > p.used - off) break;
    if (r->key != 0 && r->key != key) total += size;
    off += size;
  }
  return total;
}

}  // namespace

bool Space::apply(const void* bytes, u64 size) {
  // 1. The header; nothing is counted for a message that is not one.
  const auto* p = static_cast<const u8*>(bytes);
  if (p == nullptr || size < kMessageHead || std::memcmp(p, "VKO1", 4) != 0) return false;
  if (readU16(p + 4) != 1) return false;
  const u32 n = readU16(p + 6);
  const u64 total = readU32(p + 8);
  if (size < total) return false;

  // 2. The recorder hears of outside messages only.
  if (recorder != nullptr && depth == 0) recorder->ops(*this, p, total);

  // 3-5. Each operation in order; a malformed one stops the message.
  depth += 1;
  bool ok = true;
  u64 off = kMessageHead;
  for (u32 i = 0; i < n; ++i) {
    if (off > total || total - off < kOpHead) {
      ok = false;
      break;
    }
    SpaceOp op;
    std::memcpy(&op, p + off, sizeof op);
    if (op.bytes < kOpHead || op.bytes > total - off ||
        !recordsFit(p + off + kOpHead, op.bytes - kOpHead, op.records)) {
      ok = false;
      break;
    }
    if (!applyOne(op, p + off + kOpHead)) {
      problems += 1;
      ok = false;
    }
    off += op.bytes;
  }
  depth -= 1;
  return ok;
}

bool Space::applyOne(const SpaceOp& op, const u8* records) {
  if (op.op == kOpMake) {
    const EntityDef def = {op.id, op.kind, op.parent, op.records,
                           static_cast<u16>(op.bytes - kOpHead + sizeof(EntityDef))};
    Entity* e = make(def, reinterpret_cast<const Prop*>(records));
    if (e == nullptr) return false;
    e->seed = mixSeed(tick ^ 0x5eedu, e->id);
    const Kind* kind = findKind(e->kind);
    if (kind != nullptr && kind->make != nullptr) {
      TraceKind trace(e->kind);
      kind->make(*this, *e);
    }
    return true;
  }

  Entity* e = find(op.id);
  if (e == nullptr) return false;
  if (op.op == kOpDelete) {
    groundValid = 0;
    e->live = 0;
    deleteOrphans();
    return true;
  }
  if (op.op != kOpSet && op.op != kOpTween && op.op != kOpAppend) return false;

  bool ok = true;
  u64 off = 0;
  for (u32 i = 0; i < op.records; ++i) {
    const u64 size = recordSize(records + off);
    const u64 mark = arena != nullptr ? arena->mark() : 0;
    const Prop* r = asRecord(records + off, size, arena);
    const u64 scratchEnd = arena != nullptr ? arena->mark() : 0;
    off += size;
    if (r == nullptr) {
      ok = false;
      continue;
    }
    bool done = false;
    switch (op.op) {
      case kOpSet:
        done = setRecord(*e, *r);
        break;
      case kOpTween:
        done = startTween(*e, *r, op.ease, op.ticks);
        break;
      default:
        done = append(*e, *r);
        break;
    }
    ok = ok && done;
    // The scratch copy goes back unless a grown property buffer now lies after it.
    if (arena != nullptr && arena->position == scratchEnd) arena->reset(mark);
  }
  return ok;
}

bool Space::setRecord(Entity& e, const Prop& r) {
  // A record without values removes the property and stops its tweens for good.
  if (r.words() == 0) {
    e.props.clear(r.key);
    for (int i = 0; i < tweenCount;) {
      if (tweens[i].id == e.id && tweens[i].key == r.key) {
        tweens[i] = tweens[--tweenCount];
      } else {
        ++i;
      }
    }
    groundValid = 0;
    return true;
  }
  if (e.props.set(r)) return true;
  // Long plans and notes may outgrow the room an entity was made with, once.
  const bool grows = (r.key == "plan"_h || r.key == "notes"_h) && r.type == kPropText;
  return grows && moreRoom(e, r) && e.props.set(r);
}

bool Space::startTween(Entity& e, const Prop& r, u8 ease, u16 ticks) {
  // Reading the property reports it to the trace as the tween's.
  const Prop* have = e.props.find(r.key);
  if (have == nullptr) {
    // Placement properties start from their defaults.
    if (r.type != kPropNumbers || r.words() == 0 || r.words() > 4 || !isPlacementKey(r.key)) {
      return false;
    }
    Num defaults[4];
    for (u32 k = 0; k < r.words(); ++k) defaults[k] = placementDefault(r.key, static_cast<int>(k));
    const NumbersRecord start(r.key, defaults, static_cast<int>(r.words()));
    if (!e.props.set(start.head)) return false;
    have = e.props.find(r.key);
    if (have == nullptr) return false;
  }
  if (have->type != kPropNumbers || r.type != kPropNumbers || have->countHigh != 0 ||
      r.countHigh != 0 || have->count != r.count || r.count == 0 || r.count > 4) {
    return false;
  }

  int slot = 0;
  while (slot < tweenCount && !(tweens[slot].id == e.id && tweens[slot].key == r.key)) ++slot;
  if (slot == tweenCount) {
    if (tweenCount >= kMaxTweens) {
      stats.tweensShort += 1;
      return false;
    }
    tweenCount += 1;
    if (r.key == "rotation"_h || r.key == "turn"_h) turnTweens += 1;
  }
  Tween& t = tweens[slot];
  t.id = e.id;
  t.key = r.key;
  t.count = r.count;
  t.ease = ease;
  t.ticks = ticks == 0 ? 1 : ticks;
  t.start = tick;
  for (int k = 0; k < 4; ++k) {
    t.from[k] = k < r.count ? have->nums()[k] : 0;
    t.to[k] = k < r.count ? r.nums()[k] : 0;
  }
  groundValid = 0;
  return true;
}

namespace {

// A whole one-operation message of one numbers record, as `set` and `tween` send it.
struct OneOperation {
  alignas(4) u8 bytes[kMessageHead + kOpHead + sizeof(Prop) + 4 * 255] = {};
  u32 size = 0;
  OneOperation(u8 code, u32 id, u32 key, const Num* values, int n, u16 ticks, u8 ease) {
    size = static_cast<u32>(kMessageHead + kOpHead + sizeof(Prop)) + 4 * static_cast<u32>(n);
    u8* p = bytes;
    std::memcpy(p, "VKO1", 4);
    const u16 version = 1, ops = 1;
    std::memcpy(p + 4, &version, 2);
    std::memcpy(p + 6, &ops, 2);
    std::memcpy(p + 8, &size, 4);
    const SpaceOp op = {code, ease, static_cast<u16>(size - kMessageHead), id, 0, 0, ticks, 1};
    std::memcpy(p + kMessageHead, &op, sizeof op);
    const NumbersRecord record(key, values, n);
    std::memcpy(p + kMessageHead + kOpHead, &record, sizeof(Prop) + 4 * static_cast<u32>(n));
  }
};

}  // namespace

u32 copyMessage(const Props& props, u8 code, u32 id, u32 kind, u32 parent, u8* out, u64 room) {
  u64 bytes = 0;
  u32 records = 0;
  for (u32 off = 0; off + 8u <= props.used;) {
    const auto* r = reinterpret_cast<const Prop*>(props.bytes + off);
    if (r->size() > props.used - off) break;
    if (r->key != 0) {
      bytes += r->size();
      ++records;
    }
    off += r->size();
  }
  const u64 total = kMessageHead + kOpHead + bytes;
  if (total > room || total > 65535) return 0;
  const u16 version = 1, ops = 1;
  const u32 size = static_cast<u32>(total);
  std::memcpy(out, "VKO1", 4);
  std::memcpy(out + 4, &version, 2);
  std::memcpy(out + 6, &ops, 2);
  std::memcpy(out + 8, &size, 4);
  SpaceOp op;
  op.op = code;
  op.bytes = static_cast<u16>(kOpHead + bytes);
  op.id = id;
  op.kind = kind;
  op.parent = parent;
  op.records = static_cast<u16>(records);
  std::memcpy(out + kMessageHead, &op, sizeof op);
  u64 to = kMessageHead + kOpHead;
  for (u32 off = 0; off + 8u <= props.used;) {
    const auto* r = reinterpret_cast<const Prop*>(props.bytes + off);
    if (r->size() > props.used - off) break;
    if (r->key != 0) {
      std::memcpy(out + to, r, r->size());
      to += r->size();
    }
    off += r->size();
  }
  return size;
}

bool Space::set(u32 id, u32 key, const Num* values, int count) {
  if (count < 1 || count > 255 || values == nullptr) return false;
  const OneOperation message(kOpSet, id, key, values, count, 0, 0);
  return apply(message.bytes, message.size);
}

bool Space::tween(u32 id, u32 key, const Num* values, int count, u16 ticks, u8 ease) {
  if (count < 1 || count > 255 || values == nullptr) return false;
  const OneOperation message(kOpTween, id, key, values, count, ticks, ease);
  return apply(message.bytes, message.size);
}

bool Space::setText(u32 id, u32 key, const char* text) {
  Entity* e = find(id);
  if (e == nullptr || text == nullptr) return false;
  // Room for the text and at least one zero byte in 255 words.
  const u32 n = static_cast<u32>(textLength(text, kMaxTextBytes));
  if (n + 4 > kMaxTextBytes + 3) return false;
  TextRecord r;
  r.head = {key, static_cast<u8>((n + 4) >> 2), kPropText, 0};
  std::memcpy(r.text, text, n);
  if (recorder != nullptr && depth == 0) recorder->prop(*this, kOpSet, id, r.head);
  return e->props.set(r.head);
}

bool Space::setName(u32 id, u32 key, u32 name) {
  Entity* e = find(id);
  if (e == nullptr) return false;
  struct {
    Prop head;
    u32 name;
  } r = {{key, 1, kPropNames, 0}, name};
  if (recorder != nullptr && depth == 0) recorder->prop(*this, kOpSet, id, r.head);
  return e->props.set(r.head);
}

bool Space::moreRoom(Entity& e, const Prop& record) {
  const u64 needed = bytesBeside(e.props, record.key) + record.size();
  if (needed > kMaxPropBytes || arena == nullptr) return false;
  const u64 grown = needed + needed / 2;
  const u64 bytes = (grown < kMaxGrownBytes ? grown : kMaxGrownBytes) + kSpareBytes;
  // The used bytes move across whole; a buffer whose old value of the key was far larger
  // than the new one would not hold them.
  if (e.props.used > bytes) return false;
  auto* buffer = static_cast<u8*>(arena->take(bytes, 4));
  if (buffer == nullptr) return false;
  std::memcpy(buffer, e.props.bytes, e.props.used);
  e.props.bytes = buffer;
  e.props.capacity = static_cast<u16>(bytes);
  return true;
}

bool Space::append(Entity& e, const Prop& record) {
  if (record.type != kPropText) return false;
  // Reading the old text reports the key to the trace as the appender's.
  const Prop* old = e.props.find(record.key);
  const char* existing = nullptr;
  u32 had = 0;
  if (old != nullptr && old->type == kPropText && old->words() > 0 && old->payload()[0] != 0) {
    existing = reinterpret_cast<const char*>(old->payload());
    had = static_cast<u32>(textLength(existing, 4 * u64{old->words()}));
  }
  const auto* added = reinterpret_cast<const char*>(record.payload());
  const u64 n = textLength(added, 4 * u64{record.words()});
  if (had + n + 4 > kMaxTextBytes + 3) return false;

  TextRecord r;
  r.head = {record.key, static_cast<u8>((had + n + 4) >> 2), kPropText, 0};
  if (had > 0) std::memcpy(r.text, existing, had);
  std::memcpy(r.text + had, added, n);
  if (recorder != nullptr && depth == 0) recorder->prop(*this, kOpAppend, e.id, record);
  return e.props.set(r.head);
}

}  // namespace vk
