// The built-in functions at run time, and the calls a script makes out of itself: calls to
// the service written to the scene's outbox, and the world's and the saved values. The
// interpreter runs these for its builtin, serverCall, worldGet and worldSet operations.
#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/script/run.h"

namespace vk::script {

namespace {

using namespace literals;

constexpr char kShared[] = "screen { } code can't change what's shared";
constexpr int kMaxCallBytes = 512;
constexpr int kMaxCallName = 504;
constexpr Num kDefaultMoveRadius = 1229;  // 0.3 m

// The rows of `kBuiltins` that change what is shared: screen code may not run them.
constexpr int kSharedRows[] = {14, 15, 16, 22, 24, 26, 35, 36, 38, 40, 41, 42};

bool sharedRow(int row) {
  for (int r : kSharedRows) {
    if (r == row) return true;
  }
  return false;
}

Num whole(i32 k) {
  return wrapShl(k, 12);
}

i32 indexOf(Num n) {
  return n >> 12;
}

// The next random number from 0 up to 1: the state's 32-bit xorshift, its top 12 bits.
Num nextRandom(Machine& m) {
  u32 s = m.random;
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  m.random = s;
  return static_cast<Num>(s >> 20);
}

u32 hashOf(const Run& r, const Value& v) {
  char buffer[kNumberTextBytes];
  int length = 0;
  const u8* bytes = r.asWords(v, buffer, length);
  return fnv1a(bytes, static_cast<std::size_t>(length));
}

struct CallWriter {
  u8 bytes[kMaxCallBytes] = {};
  int used = 0;
  bool fits(int n) const { return used + n <= kMaxCallBytes; }
  void put(u32 v, int n) {
    for (int i = 0; i < n; ++i) bytes[used++] = static_cast<u8>(v >> (8 * i));
  }
  void putBytes(const u8* from, int n) {
    if (n > 0) std::memcpy(bytes + used, from, static_cast<std::size_t>(n));
    used += n;
  }
};

}  // namespace

void Run::builtin(int row, const Value* a, int count) {
  if (screen && sharedRow(row)) return fail(kShared);
  Machine& m = *machine;
  const Num x = number(a[0]), y = number(a[1]), z = number(a[2]);
  Value result{};
  switch (row) {
    case 0:  // min
      result.payload = x < y ? x : y;
      break;
    case 1:  // max
      result.payload = x > y ? x : y;
      break;
    case 2:  // clamp: the lower bound first
      result.payload = x < y ? y : x > z ? z : x;
      break;
    case 3:  // mix: b - a wraps, the product is 64 bits
      result.payload = wrapAdd(x, low32((static_cast<i64>(wrapSub(y, x)) * z) >> 12));
      break;
    case 4:  // step
      result.payload = y >= x ? 1 : 0;
      break;
    case 5: {  // smooth
      if (y == x) {
        result.payload = z >= x ? 1 : 0;
        break;
      }
      const Num t = divClamp(wrapSub(z, x), wrapSub(y, x), 0, kOne);
      result.payload = static_cast<Num>(((((i64{t} * t) >> 12) * (12288 - 2 * i64{t})) >> 12));
      break;
    }
    case 6:  // sin, in turns: the low 16 bits of turns * 16
      result.payload = vk::sin(static_cast<Angle>(static_cast<u32>(x) * 16u & 0xffffu));
      break;
    case 7:
      result.payload = vk::sin(static_cast<Angle>((static_cast<u32>(x) * 16u + 16384u) & 0xffffu));
      break;
    case 8:
      result.payload = noise(x);
      break;
    case 9:  // floor
      result.payload = x & ~0xfff;
      break;
    case 10:
      result.payload = remainder(x, y);
      break;
    case 11:  // abs, on the unsigned value so the most negative number stays itself
      result.payload = x < 0 ? wrapNeg(x) : x;
      break;
    case 12:
      result.payload = x < 0 ? 0 : vk::sqrt(x);
      break;
    case 13:  // round, halves up
      result.payload = wrapAdd(x, 2048) & ~0xfff;
      break;
    case 14: {  // send
      if (space == nullptr || entity == nullptr) break;
      Space::Outgoing& out = space->outgoing;
      out.entity = entity->id;
      out.action = hashOf(*this, a[0]);
      out.count = static_cast<u32>(count > 1 ? count - 1 : 0);
      out.values[0] = y;
      out.values[1] = z;
      break;
    }
    case 15:
      result = make(a[0]);
      break;
    case 16:
      remove(a[0]);
      break;
    case 17: {  // exists: live and not hidden
      const Entity* e = a[0].type == kThing && space ? space->find(idOf(a[0])) : nullptr;
      result.payload = e != nullptr && e->live && e->props.num("hidden"_h, 0) == 0 ? 1 : 0;
      break;
    }
    case 18:
      result = Value{kThing, static_cast<i32>(hashOf(*this, a[0]))};
      break;
    case 19: {  // text
      char buffer[kNumberTextBytes];
      int length = 0;
      const u8* bytes = asWords(a[0], buffer, length);
      result = scratchWord(bytes, length, nullptr, 0);
      break;
    }
    case 21:
      result.payload = atan2Turns(x, y);
      break;
    case 22:
      result.payload = nextRandom(m);
      break;
    case 23: {  // dist
      const u32 from = a[0].type == kThing ? idOf(a[0]) : 0;
      const u32 to = a[1].type == kThing ? idOf(a[1]) : 0;
      result.payload = vk::length(wrapSub(whereIs(to), whereIs(from)));
      break;
    }
    case 25:
      result.payload = m.rayDistance;
      break;
    case 26: {  // move
      const u32 id = a[0].type == kThing ? idOf(a[0]) : 0;
      const Num radius = count > 4 ? number(a[4]) : kDefaultMoveRadius;
      result.payload = move(id, Vec3{y, z, number(a[3])}, radius) ? 1 : 0;
      break;
    }
    case 27: {  // sound
      if (space == nullptr) break;
      const Num loudness = count > 1 ? y : kOne;
      if (count > 2 && a[2].type == kThing) {
        const Vec3 at = whereIs(idOf(a[2]));
        space->cue(hashOf(*this, a[0]), loudness, &at);
      } else {
        space->cue(hashOf(*this, a[0]), loudness, nullptr);
      }
      break;
    }
    case 34:
      result.payload = whole(m.rayPart);
      break;
    case 39:
      result.payload = m.pathLength;
      break;
    case 51: {  // player(n): player1..player16, else player0
      const i32 n = indexOf(x);
      char name[9] = "player0";
      int length = 7;
      if (n >= 1 && n <= 16) {
        if (n >= 10)
          name[length - 1] = '1', name[length++] = static_cast<char>('0' + n - 10);
        else
          name[length - 1] = static_cast<char>('0' + n);
      }
      result = Value{kThing, static_cast<i32>(fnv1a(name, static_cast<std::size_t>(length)))};
      break;
    }
    default:
      // The rows whose services the scene does not offer yet find nothing: 0.
      break;
  }
  if (!failed) push(result);
}

void Run::serverCall(int count, i32 name, const Value* arguments) {
  if (screen) return fail(kShared);
  const Words title = words(name);
  constexpr char kTooBig[] = "a call to the server too big (512 bytes)";
  if (title.length > kMaxCallName) return fail(kTooBig);
  CallWriter w;
  w.put(0x31514b56u, 4);  // "VKQ1" little-endian
  w.put(0, 2);
  w.put(static_cast<u32>(title.length), 1);
  w.put(static_cast<u32>(count), 1);
  w.putBytes(title.bytes, title.length);
  for (int i = 0; i < count; ++i) {
    const Value& v = arguments[i];
    if (v.type == kThing) {
      if (!w.fits(5)) return fail(kTooBig);
      w.put(1, 1);
      w.put(idOf(v), 4);
    } else if (v.type == kWords) {
      const Words t = words(v.payload);
      if (!w.fits(3 + t.length)) return fail(kTooBig);
      w.put(2, 1);
      w.put(static_cast<u32>(t.length), 2);
      w.putBytes(t.bytes, t.length);
    } else {
      if (!w.fits(5)) return fail(kTooBig);
      w.put(0, 1);
      w.put(static_cast<u32>(v.type == kNumber ? v.payload : 0), 4);
    }
  }
  w.bytes[4] = static_cast<u8>(w.used);
  w.bytes[5] = static_cast<u8>(w.used >> 8);
  if (space != nullptr && space->outboxUsed + w.used <= Space::kOutboxBytes) {
    std::memcpy(space->outbox + space->outboxUsed, w.bytes, static_cast<std::size_t>(w.used));
    space->outboxUsed = static_cast<u16>(space->outboxUsed + w.used);
  }
  push(Value{});
}

void Run::worldGet(int saved, i32 name) {
  const Words n = words(name);
  const u32 h = fnv1a(n.bytes, static_cast<std::size_t>(n.length));
  const u32 holder = saved ? "saved"_h : "world"_h;
  const Entity* e = space != nullptr ? space->find(holder) : nullptr;
  if (e != nullptr && e->live) {
    const Value v = property(Value{kThing, static_cast<i32>(holder)}, h, 0);
    if (!failed) push(v);
    return;
  }
  // The world's own values arrive with the world link; until then no scene is in a world.
  push(Value{});
}

void Run::worldSet(int saved, i32 name, const Value& v) {
  const Words n = words(name);
  const u32 h = fnv1a(n.bytes, static_cast<std::size_t>(n.length));
  const u32 holder = saved ? "saved"_h : "world"_h;
  const Entity* e = space != nullptr ? space->find(holder) : nullptr;
  if (e != nullptr && e->live) return setProperty(Value{kThing, static_cast<i32>(holder)}, h, 0, v);
  fail(saved ? "saved.x: this scene isn't in a world" : "world.x: this scene isn't in a world");
}

}  // namespace vk::script
