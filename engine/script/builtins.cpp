// The built-in functions at run time, and the calls a script makes out of itself: calls to
// the service written to the scene's outbox, and the world's and the saved values. The
// interpreter runs these for its builtin, serverCall, worldGet and worldSet operations.
#include <cstring>

#include "engine/characters/nav.h"
#include "engine/characters/numbers.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/games/keys.h"
#include "engine/physics/joints.h"
#include "engine/physics/rigid.h"
#include "engine/script/run.h"
#include "engine/shapes/sockets.h"
#include "engine/suite/world_state.h"
#include "engine/world/levels.h"

namespace vk::script {

namespace {

using namespace literals;

// Runs a script's built-in functions by table row, its calls out to the server, and its reads and
// writes of world and saved values, all against the Run's space and machine. Built-ins, server
// calls and world reads end by pushing one result value unless the run has failed, while worldSet
// pushes nothing. Screen code is refused anything that changes shared state. The machine carries
// state between calls: the random state, the last ray's distance and part, the last path length
// and a per-tick count of path searches. World and saved values are looked up first on a live
// "world" or "saved" entity, and only otherwise in the scene's world state.
constexpr char kShared[] = "screen { } code can't change what's shared";
constexpr int kMaxCallBytes = 512;
// A server call is at most 512 bytes, and 504 leaves room for the 8-byte header ahead of the name.
constexpr int kMaxCallName = 504;
constexpr Num kDefaultMoveRadius = 1229;  // 0.3 m
constexpr Num kDefaultClimb = 1843;       // 0.45 m
constexpr int kMaxPathSearches = 16;      // a tick, by one script
constexpr int kMaxSockets = 32;
// At most 39 bytes of an unknown scene's name go into go's error message.
constexpr int kGoNameShown = 39;
constexpr Num kHeightFrom = 16384000;  // 4000 m, above any ground
constexpr Num kHeightClear = 8192;     // 2 m

// The rows of `kBuiltins` that change what is shared: screen code may not run them.
constexpr int kSharedRows[] = {14, 15, 16, 22, 24, 26, 35, 36, 38, 40, 41, 42};

// A linear check of kSharedRows. Those rows are send, make, remove, random, ray, move, smash, go,
// pathTo, reachable, hurt and heal, so inserting a row into kBuiltins shifts them and this list
// must move with it.
bool sharedRow(int row) {
  for (int r : kSharedRows) {
    if (r == row) return true;
  }
  return false;
}

// Numbers are fixed point with 12 fraction bits: whole(3) is 12288, and the shift wraps instead of
// overflowing.
Num whole(i32 k) {
  return wrapShl(k, 12);
}

// The whole part, rounded toward minus infinity by the arithmetic shift: 10240 (2.5) gives 2, and
// -10240 gives -3.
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
  // s >> 20 keeps 12 bits, 0..4095, so the result is at least 0 and below kOne. The state is
  // written back so that each call advances the sequence.
  return static_cast<Num>(s >> 20);
}

// Hashes the bytes asWords gives for any value, using the local buffer when it has to write them.
// send, sound and entity all name actions or things this way.
u32 hashOf(const Run& r, const Value& v) {
  char buffer[kNumberTextBytes];
  int length = 0;
  const u8* bytes = r.asWords(v, buffer, length);
  return fnv1a(bytes, static_cast<std::size_t>(length));
}

// A component 0..2 of a vector, the index clamped.
Num component(Vec3 v, i32 axis) {
  // Example: axis -1 gives x, and axis 7 gives z.
  return axis <= 0 ? v.x : axis == 1 ? v.y : v.z;
}

// The world a scene is in, or null when it is in none.
WorldState* worldOf(Space* space) {
  // A world with no scene slots counts as none, so go, world and saved take their paths for a
  // scene outside a world.
  WorldState* w = space != nullptr ? space->worldState : nullptr;
  return w != nullptr && w->slotCount > 0 ? w : nullptr;
}

// Builds one server call as little-endian bytes. put and putBytes don't check bounds, so every
// caller checks fits, or the name limit, first.
struct CallWriter {
  u8 bytes[kMaxCallBytes] = {};
  int used = 0;
  bool fits(int n) const { return used + n <= kMaxCallBytes; }
  void put(u32 v, int n) {
    // Writes the low n bytes of v, lowest first: put(0x0102, 2) writes 02 and then 01.
    for (int i = 0; i < n; ++i) bytes[used++] = static_cast<u8>(v >> (8 * i));
  }
  void putBytes(const u8* from, int n) {
    if (n > 0) std::memcpy(bytes + used, from, static_cast<std::size_t>(n));
    used += n;
  }
};

// The thing id of an argument: 0, naming nothing, for anything but a thing.
u32 thingId(const Run& r, const Value& v) {
  return v.type == kThing ? r.idOf(v) : 0;
}

// Counts one path search of this tick; false, failing the run, past the tick's limit.
bool pathSearch(Run& r, const char* who) {
  Machine& m = *r.machine;
  // The count belongs to the machine and resets when the scene's tick moves on, so the limit
  // applies per tick.
  if (m.pathTick != r.space->tick) {
    m.pathTick = r.space->tick;
    m.pathCount = 0;
  }
  // The 17th search in a tick fails the run, with who as the start of the message.
  if (m.pathCount >= kMaxPathSearches) {
    r.fail(who, "at most 16 ways a tick");
    return false;
  }
  ++m.pathCount;
  return true;
}

// Asks to move to another scene of the world; the first ask of a tick holds.
bool go(Run& r, const Value& name) {
  if (name.type != kWords) {
    r.fail("go takes a scene's name, in words");
    return false;
  }
  WorldState* w = worldOf(r.space);
  if (w == nullptr) {
    r.fail("go: this scene isn't in a world");
    return false;
  }
  const Words n = r.words(name.payload);
  const u32 h = fnv1a(n.bytes, static_cast<std::size_t>(n.length));
  // Only the first kMaxScenes slots are read, even when slotCount says more.
  const int listed = w->slotCount < WorldState::kMaxScenes ? w->slotCount : WorldState::kMaxScenes;
  for (int i = 0; i < listed; ++i) {
    // Scenes are matched by the hash of their name, not by its text.
    if (w->slots[i] != h) continue;
    // goTo is set only while it is 0, so once it is set a later go returns true without changing
    // it.
    if (w->goTo == 0) w->goTo = h;
    return true;
  }
  // The zeroed buffer keeps the copied name null-terminated, and a name longer than 39 bytes is
  // cut.
  char shown[kGoNameShown + 1] = {};
  const int k = n.length < kGoNameShown ? n.length : kGoNameShown;
  if (k > 0) std::memcpy(shown, n.bytes, static_cast<std::size_t>(k));
  r.fail("go: this world has no scene called ", shown);
  return false;
}

// The entity a joint built-in works on: the thing's bone of that name when a bone is named,
// else the thing itself.
Entity* jointOf(Run& r, const Value& thing, const Value* bone) {
  if (r.space == nullptr) return nullptr;
  const u32 id = thingId(r, thing);
  // With no bone, the thing itself is looked up. A non-thing gives id 0 and so null.
  if (bone == nullptr) return id != 0 ? r.space->find(id) : nullptr;
  char buffer[kNumberTextBytes];
  int length = 0;
  const u8* name = r.asWords(*bone, buffer, length);
  const u32 h = fnv1a(name, static_cast<std::size_t>(length));
  // Scans every slot for a live bone entity whose parent is the thing and whose bone property
  // equals the name's hash. The first match wins.
  for (i32 i = 0; i < r.space->count; ++i) {
    Entity& e = r.space->slots[i];
    if (e.live == 0 || e.kind != "bone"_h || e.parent != id) continue;
    const TraceKind traced(e.kind);
    if (e.props.name("bone"_h, 0) == h) return &e;
  }
  return nullptr;
}

// Sets a movable joint: its motor's goal, or where it is, within its limits, at rest.
bool setJoint(Run& r, const Value& thing, const Value* bone, Num value) {
  Entity* e = jointOf(r, thing, bone);
  if (e == nullptr) return false;
  const TraceKind traced(e->kind);
  joints::Def def;
  // Joint types 0 and 1 are refused, as are entities whose props don't read as a joint.
  if (!joints::read(e->props, def) || def.type <= 1) return false;
  // A joint with a motor gets only its goal, and the goal is not clamped.
  if (def.motor != 0) {
    parts::writeNumber(*e, "goal"_h, 0, value);
    return true;
  }
  // Without a motor the joint is placed directly. It is clamped to lo..hi when limited (lo 0, hi
  // 4096 and value 5000 give 4096), and its speed is zeroed.
  if (def.limited) value = value < def.lo ? def.lo : value > def.hi ? def.hi : value;
  parts::writeNumber(*e, "jointAt"_h, 0, value);
  parts::writeNumber(*e, "jointSpeed"_h, 0, 0);
  return true;
}

// Pushes a rigid body, or else adds to a body entity's velocity.
bool pushBody(Run& r, const Value* a, int count) {
  if (r.space == nullptr) return false;
  const u32 id = thingId(r, a[0]);
  const Vec3 by{r.number(a[1]), r.number(a[2]), r.number(a[3])};
  const Vec3 point{r.number(a[4]), r.number(a[5]), r.number(a[6])};
  // A rigid body takes the push, applied at the point only when five or more arguments were given.
  // Otherwise the thing must be a live body entity.
  if (rigid::pushThing(*r.space, id, by, count >= 5 ? &point : nullptr)) return true;
  Entity* e = id != 0 ? r.space->find(id) : nullptr;
  if (e == nullptr || e->live == 0 || e->kind != "body"_h) return false;
  const TraceKind traced(e->kind);
  // The push is added straight to the velocity with wrapping adds, and the point is ignored.
  const Vec3 v = e->props.vec3("velocity"_h, {});
  parts::writeNumber(*e, "velocity"_h, 0, wrapAdd(v.x, by.x));
  parts::writeNumber(*e, "velocity"_h, 1, wrapAdd(v.y, by.y));
  parts::writeNumber(*e, "velocity"_h, 2, wrapAdd(v.z, by.z));
  return true;
}

}  // namespace

void Run::builtin(int row, const Value* a, int count) {
  // Screen code calling a shared row fails before any argument is read, and nothing is pushed.
  if (screen && sharedRow(row)) return fail(kShared);
  Machine& m = *machine;
  // The first three arguments are read as numbers up front for the many rows that use them. Rows
  // taking things or words read a[] themselves.
  const Num x = number(a[0]), y = number(a[1]), z = number(a[2]);
  // The result starts as the empty value. Rows that find nothing leave it so, and yes/no rows set
  // its payload to 1 or 0.
  Value result{};
  switch (row) {
    case 0:  // min
      result.payload = x < y ? x : y;
      break;
    case 1:  // max
      result.payload = x > y ? x : y;
      break;
    case 2:  // clamp: the lower bound first
      // Example: clamp(5, 10, 2) is 10, because the lower bound is tested first.
      result.payload = x < y ? y : x > z ? z : x;
      break;
    case 3:  // mix: b - a wraps, the product is 64 bits
      // Example: mix(0, 2, 0.5) is 0 + (8192 * 2048 >> 12) = 4096, that is 1.
      result.payload = wrapAdd(x, low32((static_cast<i64>(wrapSub(y, x)) * z) >> 12));
      break;
    case 4:  // step
      result.payload = y >= x ? 1 : 0;
      break;
    case 5: {  // smooth
      // Equal edges would divide by zero, so the result is a plain step at x.
      if (y == x) {
        result.payload = z >= x ? 1 : 0;
        break;
      }
      // t is (z - x) / (y - x) clamped to 0..kOne, and the result is t*t*(3 - 2t) with 12288 as 3.
      // For example, t = 2048 gives 1024 * 8192 >> 12 = 2048.
      const Num t = divClamp(wrapSub(z, x), wrapSub(y, x), 0, kOne);
      result.payload = static_cast<Num>(((((i64{t} * t) >> 12) * (12288 - 2 * i64{t})) >> 12));
      break;
    }
    case 6:  // sin, in turns: the low 16 bits of turns * 16
      // A turn is 4096 here and 65536 as an Angle, so 0.25 turn (1024) becomes 16384.
      result.payload = vk::sin(static_cast<Angle>(static_cast<u32>(x) * 16u & 0xffffu));
      break;
    case 7:
      // cos is sin shifted by a quarter turn, 16384.
      result.payload = vk::sin(static_cast<Angle>((static_cast<u32>(x) * 16u + 16384u) & 0xffffu));
      break;
    case 8:
      result.payload = noise(x);
      break;
    case 9:  // floor
      // Clearing the fraction bits floors toward minus infinity: -2.5 (-10240) becomes -3
      // (-12288).
      result.payload = x & ~0xfff;
      break;
    case 10:
      result.payload = remainder(x, y);
      break;
    case 11:  // abs, on the unsigned value so the most negative number stays itself
      result.payload = x < 0 ? wrapNeg(x) : x;
      break;
    case 12:
      // A negative input gives 0 without calling sqrt.
      result.payload = x < 0 ? 0 : vk::sqrt(x);
      break;
    case 13:  // round, halves up
      // 2.5 (10240) becomes 12288, which is 3, and -2.5 becomes -2.
      result.payload = wrapAdd(x, 2048) & ~0xfff;
      break;
    case 14: {  // send
      // send needs both a scene and a running entity. Without them it does nothing and yields the
      // empty value.
      if (space == nullptr || entity == nullptr) break;
      // The scene holds one outgoing slot, and each send overwrites it.
      Space::Outgoing& out = space->outgoing;
      out.entity = entity->id;
      out.action = hashOf(*this, a[0]);
      // The number of values after the action: one argument sends none, two send y, and three send
      // y and z.
      out.count = static_cast<u32>(count > 3 ? 2 : count > 1 ? count - 1 : 0);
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
      // A hidden thing counts as not existing, even while it is live.
      result.payload = e != nullptr && e->live && e->props.num("hidden"_h, 0) == 0 ? 1 : 0;
      break;
    }
    case 18:
      // The id is the hash of the argument's words or text, and whether such a thing exists isn't
      // checked here.
      result = Value{kThing, static_cast<i32>(hashOf(*this, a[0]))};
      break;
    case 19: {  // text
      char buffer[kNumberTextBytes];
      int length = 0;
      const u8* bytes = asWords(a[0], buffer, length);
      // The bytes come back as a words value made by scratchWord.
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
      // A non-thing argument passes id 0 to whereIs. The distance is the length of the wrapped
      // difference.
      result.payload = vk::length(wrapSub(whereIs(to), whereIs(from)));
      break;
    }
    case 25:
      // Reads what the last ray stored in the machine, which is 0 after a miss.
      result.payload = m.rayDistance;
      break;
    case 26: {  // move
      const u32 id = a[0].type == kThing ? idOf(a[0]) : 0;
      const Num radius = count > 4 ? number(a[4]) : kDefaultMoveRadius;
      // The target's x, y and z are arguments 2 to 4, and the radius defaults to 0.3 m.
      result.payload = move(id, Vec3{y, z, number(a[3])}, radius) ? 1 : 0;
      break;
    }
    case 27: {  // sound
      if (space == nullptr) break;
      // Loudness defaults to 1. A thing as the third argument places the cue at its position, and
      // anything else plays the cue with no position.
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
      // The last ray's part, as a whole number. A miss stored -1, which comes back as -4096.
      result.payload = whole(m.rayPart);
      break;
    case 39:
      result.payload = m.pathLength;
      break;
    case 51: {  // player(n): player1..player16, else player0
      const i32 n = indexOf(x);
      char name[9] = "player0";
      int length = 7;
      // Example: 12 gives player12 and 5 gives player5, while 0, 17 or a negative number keep
      // player0.
      if (n >= 1 && n <= 16) {
        if (n >= 10)
          name[length - 1] = '1', name[length++] = static_cast<char>('0' + n - 10);
        else
          name[length - 1] = static_cast<char>('0' + n);
      }
      // The thing's id is the hash fnv1a gives for the built name.
      result = Value{kThing, static_cast<i32>(fnv1a(name, static_cast<std::size_t>(length)))};
      break;
    }
    case 24: {  // ray
      if (space == nullptr) break;
      // An eighth argument that is a thing is skipped by the ray, so the caster can leave itself
      // out.
      const u32 skip = count > 7 && a[7].type == kThing ? idOf(a[7]) : 0;
      Num distance = 0;
      int part = -1;
      const u32 hit = space->ray(Vec3{x, y, z}, Vec3{number(a[3]), number(a[4]), number(a[5])},
                                 number(a[6]), skip, &distance, nullptr, &part);
      // Distance and part are kept in the machine for rayDistance and rayPart, reset to 0 and -1
      // on a miss. A miss returns the empty value.
      m.rayDistance = hit != 0 ? distance : 0;
      m.rayPart = hit != 0 ? part : -1;
      if (hit != 0) result = Value{kThing, static_cast<i32>(hit)};
      break;
    }
    case 28:  // parts
      // The count comes back as a whole number, so 3 parts is 12288.
      if (space != nullptr) result.payload = whole(generatedCount(*space, thingId(*this, a[0])));
      break;
    case 29:  // partX, partY, partZ, partSize, partKind
    case 30:
    case 31:
    case 32:
    case 33: {
      Vec3 centre, size;
      int kind = 0;
      if (space == nullptr ||
          !generatedPart(*space, thingId(*this, a[0]), indexOf(y), centre, size, kind))
        break;
      // Rows 29 to 31 pick the centre's x, y and z, and partSize's third argument picks the size's
      // axis. A missing part leaves the empty value.
      result.payload = row == 32   ? component(size, indexOf(z))
                       : row == 33 ? whole(kind)
                                   : component(centre, row - 29);
      break;
    }
    case 35:  // smash
      // smash takes the thing, a point from arguments 2 to 4 and a fifth number. The result is 1
      // only when smashBuilt reports true.
      result.payload = space != nullptr && smashBuilt(*space, thingId(*this, a[0]),
                                                      Vec3{y, z, number(a[3])}, number(a[4]))
                           ? 1
                           : 0;
      break;
    case 36:
      result.payload = go(*this, a[0]) ? 1 : 0;
      break;
    case 37: {  // loaded
      const WorldState* w = space != nullptr ? space->worldState : nullptr;
      // 1 when the world state's savedArrived flag is set, and 0 without a world state.
      result.payload = w != nullptr && w->savedArrived ? 1 : 0;
      break;
    }
    case 38: {  // pathTo
      // The search counts against the tick's limit before it runs, and past the limit the run
      // fails.
      if (space == nullptr || !pathSearch(*this, "pathTo: ")) break;
      const Num climb = count > 4 ? number(a[4]) : kDefaultClimb;
      Num length = 0;
      // Searches from the thing's position. pathLength later reads the length stored here, which
      // is stored even when no way is found.
      const bool way = nav::search(*space, whereIs(thingId(*this, a[0])), Vec3{y, z, number(a[3])},
                                   climb, length);
      m.pathLength = length;
      result.payload = way ? 1 : 0;
      break;
    }
    case 40: {  // reachable
      if (space == nullptr || !pathSearch(*this, "reachable: ")) break;
      // The same search as pathTo but between two points, and its length is not stored.
      const Num climb = count > 6 ? number(a[6]) : kDefaultClimb;
      Num length = 0;
      result.payload = nav::search(*space, Vec3{x, y, z},
                                   Vec3{number(a[3]), number(a[4]), number(a[5])}, climb, length)
                           ? 1
                           : 0;
      break;
    }
    case 41:  // hurt and heal: only a positive amount does anything
    case 42:
      // heal sends the negated amount through the same hurt call. Zero or negative amounts leave
      // the empty value.
      if (space != nullptr && y > 0) {
        result.payload =
            parts::hurt(*space, thingId(*this, a[0]), row == 41 ? y : wrapNeg(y), 0) ? 1 : 0;
      }
      break;
    case 43: {  // hasKey
      char buffer[kNumberTextBytes];
      int length = 0;
      const u8* key = asWords(a[1], buffer, length);
      result.payload = space != nullptr && parts::hasKey(*space, thingId(*this, a[0]),
                                                         reinterpret_cast<const char*>(key), length)
                           ? 1
                           : 0;
      break;
    }
    case 44: {  // rooms
      // A negative room count from levelRooms becomes 0.
      const int rooms = space != nullptr ? levelRooms(*space, thingId(*this, a[0])) : 0;
      result.payload = whole(rooms > 0 ? rooms : 0);
      break;
    }
    case 45:  // roomX, roomY, roomZ, roomSize, roomKind
    case 46:
    case 47:
    case 48:
    case 49: {
      LevelRoom room;
      if (space == nullptr || !levelRoom(*space, thingId(*this, a[0]), indexOf(y), room)) break;
      // Laid out like the part rows: rows 45 to 47 give the centre, roomSize's third argument
      // picks the axis, and roomKind comes back as a whole number.
      result.payload = row == 48   ? component(room.size, indexOf(z))
                       : row == 49 ? whole(room.kind)
                                   : component(room.centre, row - 45);
      break;
    }
    case 50:  // heightAt: the ground under a point far above any
      if (space != nullptr) {
        // x and y are the horizontal x and z, and the probe starts at 4000 m.
        result.payload =
            space->groundAt(Vec3{x, kHeightFrom, y}, 0, nullptr, kHeightClear, nullptr, nullptr, 0);
      }
      break;
    case 52: {  // jointAngle
      // Two arguments name a bone of the thing, and one argument means the thing itself.
      const Entity* joint = jointOf(*this, a[0], count == 2 ? &a[1] : nullptr);
      if (joint == nullptr) break;
      const TraceKind traced(joint->kind);
      // Reads the joint's stored jointAt, with 0 passed as the default.
      result.payload = joint->props.at("jointAt"_h, 0, 0);
      break;
    }
    case 53: {  // setJoint: the value is the last argument read
      // Example: setJoint(door, 0.5) has count 2, so the value is a[1] and there is no bone. With
      // three arguments, a[1] is the bone and a[2] is the value.
      const int last = (count < kMaxArguments ? count : kMaxArguments) - 1;
      const Num value = last >= 0 ? number(a[last]) : 0;
      result.payload = setJoint(*this, a[0], count == 3 ? &a[1] : nullptr, value) ? 1 : 0;
      break;
    }
    case 54:  // socketX, socketY, socketZ, socketWay, socketUp
    case 55:
    case 56:
    case 57:
    case 58: {
      char buffer[kNumberTextBytes];
      int length = 0;
      const u8* name = asWords(a[1], buffer, length);
      SocketAt socket;
      if (space == nullptr || !socketNamed(*space, thingId(*this, a[0]),
                                           reinterpret_cast<const char*>(name), length, socket)) {
        break;
      }
      // socketWay and socketUp take the axis from the third argument, and rows 54 to 56 give the
      // position's x, y and z.
      result.payload = row == 57   ? component(socket.forward, indexOf(z))
                       : row == 58 ? component(socket.up, indexOf(z))
                                   : component(socket.position, row - 54);
      break;
    }
    case 59:
      result.payload = pushBody(*this, a, count) ? 1 : 0;
      break;
    case 60:    // sockets
    case 61: {  // socketAt
      if (space == nullptr) break;
      SocketAt list[kMaxSockets];
      char buffer[kNumberTextBytes];
      int length = 0;
      // An optional second argument filters by the hash of a role. A missing or empty one passes
      // role 0.
      const u8* name = count > 1 ? asWords(a[1], buffer, length) : nullptr;
      const u32 role = length > 0 ? fnv1a(name, static_cast<std::size_t>(length)) : 0;
      int n = socketsOf(*space, thingId(*this, a[0]), role, list, kMaxSockets);
      // A negative count becomes 0, and the count never goes past the 32 entries of the local
      // list.
      n = n < 0 ? 0 : n > kMaxSockets ? kMaxSockets : n;
      if (row == 60) {
        result.payload = whole(n);
        break;
      }
      const i32 at = indexOf(z);
      if (at < 0 || at >= n) break;
      // Fields 0 to 2 are the position's axes and 3 and above the forward axes, so 5 or more gives
      // forward z.
      const i32 field = indexOf(number(a[3]));
      const SocketAt& s = list[at];
      result.payload = field <= 2 ? component(s.position, field) : component(s.forward, field - 3);
      break;
    }
    default:  // past the table
      break;
  }
  // No result is pushed after a failure.
  if (!failed) push(result);
}

void Run::serverCall(int count, i32 name, const Value* arguments) {
  // Screen code can't call out.
  if (screen) return fail(kShared);
  const Words title = words(name);
  constexpr char kTooBig[] = "a call to the server too big (512 bytes)";
  // 8 header bytes plus a 504-byte name fill the 512 bytes, so the name itself needs no fits
  // check.
  if (title.length > kMaxCallName) return fail(kTooBig);
  CallWriter w;
  w.put(0x31514b56u, 4);  // "VKQ1" little-endian
  // These two bytes hold the total length and are filled in once all arguments are written.
  w.put(0, 2);
  // The name's length and the argument count take one byte each.
  w.put(static_cast<u32>(title.length), 1);
  w.put(static_cast<u32>(count), 1);
  w.putBytes(title.bytes, title.length);
  for (int i = 0; i < count; ++i) {
    const Value& v = arguments[i];
    // Each argument is a one-byte tag and its value: 1 and a 4-byte id for a thing, 2 with a
    // 2-byte length and the bytes for words, and 0 with a 4-byte number otherwise.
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
      // A value that is neither a thing, words nor a number goes as the number 0.
      w.put(static_cast<u32>(v.type == kNumber ? v.payload : 0), 4);
    }
  }
  // Example: the name "hi" with one number makes 8 + 2 + 5 = 15 bytes, stored as 15, 0.
  w.bytes[4] = static_cast<u8>(w.used);
  w.bytes[5] = static_cast<u8>(w.used >> 8);
  // A call that doesn't fit the rest of the outbox is not written, and the script still receives
  // the empty value.
  if (space != nullptr && space->outboxUsed + w.used <= Space::kOutboxBytes) {
    std::memcpy(space->outbox + space->outboxUsed, w.bytes, static_cast<std::size_t>(w.used));
    space->outboxUsed = static_cast<u16>(space->outboxUsed + w.used);
  }
  // The script gets no reply here: the only value pushed is the empty one.
  push(Value{});
}

void Run::worldGet(int saved, i32 name) {
  const Words n = words(name);
  const u32 h = fnv1a(n.bytes, static_cast<std::size_t>(n.length));
  // The holder's id is the hash of "saved" or "world", and the name's hash is the property read.
  const u32 holder = saved ? "saved"_h : "world"_h;
  const Entity* e = space != nullptr ? space->find(holder) : nullptr;
  // A live holder entity takes precedence, and its property is read as any thing's would be.
  if (e != nullptr && e->live) {
    const Value v = property(Value{kThing, static_cast<i32>(holder)}, h, 0);
    if (!failed) push(v);
    return;
  }
  const WorldState* w = worldOf(space);
  // Without a world, or without the name in the chosen store, the result is the empty value.
  const u8* item = w == nullptr ? nullptr : saved ? w->saved.find(h) : w->world.find(h);
  if (item == nullptr) return void(push(Value{}));
  using Store = Values<64, 4096>;
  const int text = Store::textLength(item);
  // A negative text length marks a number item.
  if (text < 0) return void(push(Value{kNumber, Store::numberOf(item)}));
  // Text longer than kMaxWordBytes is cut to that length.
  const int shown = text < kMaxWordBytes ? text : kMaxWordBytes;
  const Value v = scratchWord(Store::textOf(item), shown, nullptr, 0);
  if (!failed) push(v);
}

void Run::worldSet(int saved, i32 name, const Value& v) {
  if (screen) return fail(kShared);
  const Words n = words(name);
  const u32 h = fnv1a(n.bytes, static_cast<std::size_t>(n.length));
  const u32 holder = saved ? "saved"_h : "world"_h;
  const Entity* e = space != nullptr ? space->find(holder) : nullptr;
  // A live holder entity takes the value as a property, with no type check.
  if (e != nullptr && e->live) return setProperty(Value{kThing, static_cast<i32>(holder)}, h, 0, v);
  WorldState* w = worldOf(space);
  if (w == nullptr) {
    return fail(saved ? "saved.x: this scene isn't in a world"
                      : "world.x: this scene isn't in a world");
  }
  // Only numbers and words can be stored in the world state.
  if (v.type != kNumber && v.type != kWords) {
    return fail(saved ? "saved.x holds numbers and words" : "world.x holds numbers and words");
  }
  const auto* title = reinterpret_cast<const char*>(n.bytes);
  const Words t = v.type == kWords ? words(v.payload) : Words{};
  const auto* text = v.type == kWords ? reinterpret_cast<const char*>(t.bytes) : nullptr;
  const Num number = v.type == kNumber ? v.payload : 0;
  if (!saved) {
    // A full world store fails the run, and the value isn't kept.
    if (!w->world.set(h, title, n.length, number, text, t.length, 0)) {
      fail("world is full: that wasn't kept");
    }
    return;
  }
  // A saved value goes into saved and is also recorded in toSave.
  if (!w->saved.set(h, title, n.length, number, text, t.length, 0)) {
    return fail("saved is full: that wasn't saved");
  }
  // When toSave can't take the value, toSave is emptied and the run does not fail. saved already
  // holds the value.
  if (!w->toSave.set(h, title, n.length, number, text, t.length, 0)) {
    w->toSave.used = 0;
    w->toSave.count = 0;
  }
}

}  // namespace vk::script
