// The build kind: making a build from its plan in two passes, telling its first mistake,
// smashing blocks out by the `smash` list, what falls when it is no longer joined to the
// ground, and the debris that flies, lands and shrinks away or comes loose as rigid bodies.
#include "engine/shapes/build.h"

#include <cstring>

#include "engine/characters/rng.h"
#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/core/stats.h"
#include "engine/physics/rigid_world.h"
#include "engine/shapes/build_text.h"

namespace vk::build {

using namespace literals;

namespace {

// The six face directions as one-cell steps; `flood` adds each to a cell to reach the cells that
// share a face with it.
constexpr i8 kNormals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// The property records `madeFrom` passes over: moving, smashing or telling never remakes.
bool unhashed(u32 key) {
  // Returns false for the listed keys, and for key 0, so that `madeFrom` leaves those records out
  // of its hash; any other key returns true and is hashed.
  switch (key) {
    case 0:
    case "at"_h:
    case "turn"_h:
    case "rotation"_h:
    case "scale"_h:
    case "tilt"_h:
    case "facing"_h:
    case "hidden"_h:
    case "smash"_h:
    case "problem"_h:
    case "blast"_h:
    case "linger"_h:
      return false;
    default:
      return true;
  }
}

// One step of the entity's random state, written back.
u32 draw(Entity& e) {
  // The random state lives in the entity's seed and is written back after each step, so successive
  // calls give successive values from that seed.
  Rng random{e.seed};
  const u32 s = random.step();
  e.seed = random.state;
  return s;
}

}  // namespace

// The numbers of `smash` and how many whole groups of four (at most 256) they hold.
int smashGroups(const Entity& e, const Num*& numbers) {
  // `numbers` is cleared first, so a caller that gets 0 back, because `smash` is missing or is not
  // a list of numbers, also gets a null pointer.
  numbers = nullptr;
  const Prop* p = e.props.find("smash"_h);
  if (p == nullptr || p->type != kPropNumbers) return 0;
  numbers = p->nums();
  // A partial trailing group is dropped: 10 words give 2 groups, and the last two numbers are
  // ignored.
  const u32 groups = p->words() / 4;
  return static_cast<int>(groups > kMaxSmashes ? kMaxSmashes : groups);
}

// Walks the raw property records in order and chains FNV-1a over the whole bytes of each hashed
// record. A record needs at least 8 bytes left to be read, and the walk stops at a record whose
// size runs past the used bytes.
u32 madeFrom(const Entity& e) {
  u32 hash = kFnv32Basis;
  const u32 used = e.props.used;
  u32 off = 0;
  while (off + 8 <= used) {
    const auto* record = reinterpret_cast<const Prop*>(e.props.bytes + off);
    const u32 size = record->size();
    if (size > used - off) break;
    if (unhashed(record->key)) hash = fnv1a(record, size, hash);
    off += size;
  }
  return hash;
}

const State* stateOf(const Entity& e) {
  // Null unless the entity is live, is of the build kind and has a state.
  if (e.live == 0 || e.kind != "build"_h || e.state == nullptr) return nullptr;
  return static_cast<const State*>(e.state);
}

void colourOf(const Entity& e, const State& s, const Piece& p, u8 out[3]) {
  // `vary` is clamped to 0..2048 and defaults to 164; it sets how far each block's shade strays
  // from its palette colour.
  Num a = e.props.num("vary"_h, 164);
  a = a < 0 ? 0 : a > 2048 ? 2048 : a;
  const u32 hv = static_cast<u32>(p.x) * 31u + static_cast<u32>(p.z);
  // Mixes the block's lowest-corner cell into one value, so a block at the same cell gets the same
  // shade on every make.
  u32 v = (hv * 0x9e3779b1u) ^ ((hv << 6) + static_cast<u32>(p.y) + (hv >> 2) + 0x7f4a7c15u);
  v ^= v >> 15;
  v *= 0x2c1b3c6du;
  v ^= v >> 12;
  // f lands in 4096-a..4096+a, a 12-bit fixed multiplier. With a=164 that is about ±4%: a channel
  // of 200 times f=4260, shifted right by 12, gives 208.
  const u32 f = v % (2u * static_cast<u32>(a) + 1u) - static_cast<u32>(a) + 4096u;
  for (int i = 0; i < 3; ++i) {
    // The palette index is masked to 0..63 so it stays within the 64 palette rows.
    const u32 c = (s.palette[p.colour & 63][i] * f) >> 12;
    out[i] = static_cast<u8>(c > 255 ? 255 : c);
  }
}

void lifetimes(const Entity& e, int& thrown, int& rigid) {
  const Prop* p = e.props.find("linger"_h);
  const bool given = p != nullptr && p->type == kPropNumbers && p->count > 0;
  // Takes only the whole seconds of the first `linger` number, after the 12-bit shift; with no
  // `linger` the default is 4 seconds.
  const i64 seconds = given ? (p->nums()[0] >> 12) : 4;
  i64 ticks = seconds * 60;
  // Clamped to 30..1800 ticks at 60 a second. The default 4 s gives 240 ticks, and a `linger` of
  // 0.25 gives 0 s, which becomes 30.
  ticks = ticks < 30 ? 30 : ticks > 1800 ? 1800 : ticks;
  thrown = static_cast<int>(ticks);
  // Rigid pieces get an age limit only when `linger` is given; otherwise 0 keeps them.
  rigid = given ? thrown : 0;
}

namespace {

void tell(Space& space, Entity& e, const char* text, const char* where, const char* message) {
  const char* now = e.props.text("problem"_h, 0);
  // With no message the problem text is reset to a single space, and it is written only when it is
  // not already that, so clean remakes set no new text.
  if (message == nullptr) {
    if (now != nullptr && !(now[0] == ' ' && now[1] == 0)) space.setText(e.id, "problem"_h, " ");
    return;
  }
  // Builds "line N: message", cut to kProblemBytes characters, with one more byte for the
  // terminator.
  char out[kProblemBytes + 1];
  int n = 0;
  auto put = [&](char c) {
    if (n < kProblemBytes) out[n++] = c;
  };
  for (const char* p = "line "; *p != 0; ++p) put(*p);
  char digits[12];
  int count = 0;
  for (u32 v = static_cast<u32>(lineOf(text, where)); count == 0 || v != 0; v /= 10) {
    digits[count++] = static_cast<char>('0' + v % 10);
  }
  while (count > 0) put(digits[--count]);
  put(':');
  put(' ');
  for (const char* p = message; *p != 0; ++p) put(*p);
  out[n] = 0;
  // Written only when the text differs from what is stored.
  if (now == nullptr || std::strcmp(now, out) != 0) space.setText(e.id, "problem"_h, out);
}

// Gives `mark` to every block reached from `start` through shared faces, using an explicit stack
// of floodStack's size. Blocks that already have a nonzero mark are not entered, so grounded
// blocks and earlier groups stay apart.
void flood(State& s, u16 start, u8 mark) {
  int top = 0;
  const int room = 4 * s.blockCapacity + 8;
  s.blocks[start].mark = mark;
  s.floodStack[top++] = start;
  while (top > 0) {
    const u16 b = s.floodStack[--top];
    const Piece p = s.blocks[b];
    for (i32 z = p.z; z < p.z + p.d; ++z) {
      for (i32 y = p.y; y < p.y + p.h; ++y) {
        for (i32 x = p.x; x < p.x + p.w; ++x) {
          // Cells stored under another owner are passed over, so a block spreads only from the
          // cells it holds.
          if (storedOwner(s, x, y, z) != b) continue;
          for (const auto& n : kNormals) {
            const int o = ownerAt(s, x + n[0], y + n[1], z + n[2]);
            // Pushes stop once the stack holds `room` entries, and a neighbour passed over that
            // way stays unmarked.
            if (o < 0 || s.blocks[o].mark != 0 || top >= room) continue;
            s.blocks[o].mark = mark;
            s.floodStack[top++] = static_cast<u16>(o);
          }
        }
      }
    }
  }
}

void launch(Entity& e, State& s, const Piece& p, Vec3 centre, Num blast, u8 group) {
  // Nothing is launched before buildStep has taken the debris array. A full array only counts the
  // shortfall in stats.
  if (s.debris == nullptr) return;
  if (s.debrisCount >= kMaxDebris) {
    stats.debrisShort += 1;
    return;
  }
  Flyer& f = s.debris[s.debrisCount++];
  f = {};
  const i64 unit = s.unit;
  f.half[0] = static_cast<i32>(p.w * unit / 2);
  f.half[1] = static_cast<i32>(p.h * unit / 2);
  f.half[2] = static_cast<i32>(p.d * unit / 2);
  // Half sizes are in 1/1024 m, and the position is the piece's centre scaled by 4 into Num. With
  // unit 256, x=3 and w=2: half 256, and (768+256)*4 = 4096.
  f.position[0] = static_cast<i32>((p.x * unit + f.half[0]) * 4);
  f.position[1] = static_cast<i32>((p.y * unit + f.half[1]) * 4);
  f.position[2] = static_cast<i32>((p.z * unit + f.half[2]) * 4);
  f.group = group;
  f.ball = p.shape == kBall ? 1 : 0;
  f.body = -1;
  colourOf(e, s, p, f.colour);
  const u32 s1 = draw(e), s2 = draw(e);
  f.axis = static_cast<u8>((s1 >> 8) % 3);
  f.spin = static_cast<i32>((s2 >> 8) % 60000) - 30000;
  // Pieces of a loose group start with no velocity and spin about no angle, so they simply drop.
  if (group != 0) return;
  const Vec3 dir = {wrapSub(f.position[0], centre.x), wrapSub(f.position[1], centre.y),
                    wrapSub(f.position[2], centre.z)};
  const Num len = length(dir);
  i64 u[3] = {0, 4096, 0};
  // Below a length of 42 the direction is taken as straight up. Otherwise k is about
  // 4096*4096/len, split into whole and remainder parts so the shift cannot overflow. With len
  // 8192 that gives k=2048, so u comes out as dir/2, a unit vector.
  if (len >= 42) {
    const i64 r = len <= 0x7ffff ? ((4096 % len) << 12) / len : (4096 % len) / (len >> 12);
    const i64 k = ((4096 / len) << 12) + r;
    u[0] = (dir.x * k) >> 12;
    u[1] = (dir.y * k) >> 12;
    u[2] = (dir.z * k) >> 12;
  }
  i64 a[6];
  // Each value is the top 12 bits of a draw, 0..4095.
  for (i64& v : a) v = draw(e) >> 20;
  // The sum of two draws gives spread a peaked spread of 820..4095, about 0.2 to 1.0 of the blast
  // and centred near 0.6. 6709248 is 4096*1638, which centres it.
  const i64 spread = (((a[0] + a[1]) * 1638 - 6709248) >> 12) + 2458;
  const i64 b = blast;
  // Horizontal speed also gets a jitter of about ±4096 from two more draws. Vertical speed instead
  // gets a fixed lift of 1638/4096 of the blast.
  f.velocity[0] = low32(((((u[0] * b) >> 12) * spread) >> 12) + a[2] + a[3] - 4096);
  f.velocity[1] = low32(((((u[1] * b) >> 12) * spread) >> 12) + ((b * 1638) >> 12));
  f.velocity[2] = low32(((((u[2] * b) >> 12) * spread) >> 12) + a[4] + a[5] - 4096);
}

}  // namespace

// For each `smash` entry from `first`, knocks out the alive blocks that the sphere reaches. When
// `fall` is set, it then drops the loose groups next to the hit that are no longer joined through
// faces to a block at ground height. It ends with smashesApplied equal to the group count, even
// for an empty build.
void smashFrom(Entity& e, State& s, u32 first, bool launching) {
  const Num* numbers = nullptr;
  const int n = smashGroups(e, numbers);
  const int fall = e.props.integer("fall"_h, 1);
  for (int entry = static_cast<int>(first); entry < n; ++entry) {
    const Num blast = e.props.num("blast"_h, 6 * kOne);
    if (s.blockCount == 0) continue;
    const Num* sphere = numbers + 4 * entry;
    for (int i = 0; i < s.blockCount; ++i) s.blocks[i].touched = 0;
    // The Num sphere is shifted right by 2 into 1/1024 m to match cell times unit. The launch
    // centre keeps Num with its low two bits cleared.
    const i64 cx = sphere[0] >> 2, cy = sphere[1] >> 2, cz = sphere[2] >> 2, rr = sphere[3] >> 2;
    const Vec3 centre = {sphere[0] & ~3, sphere[1] & ~3, sphere[2] & ~3};
    const i64 unit = s.unit;
    bool any = false;
    for (int i = 0; i < s.blockCount; ++i) {
      Piece& p = s.blocks[i];
      if (p.alive == 0) continue;
      // The distance from the centre to the block's box on one axis, 0 when the centre lies inside
      // that span.
      auto gap = [](i64 c, i64 lo, i64 hi) { return c < lo ? lo - c : c > hi ? c - hi : 0; };
      const i64 dx = gap(cx, p.x * unit, (p.x + p.w) * unit);
      const i64 dy = gap(cy, p.y * unit, (p.y + p.h) * unit);
      const i64 dz = gap(cz, p.z * unit, (p.z + p.d) * unit);
      // Each gap is below 2^31, so the sum of squares stays within 64 bits unsigned.
      const u64 d2 =
          static_cast<u64>(dx * dx) + static_cast<u64>(dy * dy) + static_cast<u64>(dz * dz);
      if (d2 > static_cast<u64>(rr * rr)) continue;
      p.alive = 0;
      p.mark = 2;
      any = true;
      if (launching) launch(e, s, p, centre, blast, 0);
    }
    if (!any || fall == 0) continue;
    // Sets `touched` on every block with a cell in the one-cell shell around a smashed block.
    for (int i = 0; i < s.blockCount; ++i) {
      const Piece& p = s.blocks[i];
      if (p.alive != 0 || p.mark != 2) continue;
      for (i32 z = p.z - 1; z <= p.z + p.d; ++z) {
        for (i32 y = p.y - 1; y <= p.y + p.h; ++y) {
          for (i32 x = p.x - 1; x <= p.x + p.w; ++x) {
            const int o = ownerAt(s, x, y, z);
            if (o >= 0) s.blocks[o].touched = 1;
          }
        }
      }
    }
    // The marks are cleared before flooding, so mark 1 means grounded and 2..255 number the loose
    // groups. Groups past 254 share 255.
    for (int i = 0; i < s.blockCount; ++i) s.blocks[i].mark = 0;
    for (int i = 0; i < s.blockCount; ++i) {
      const Piece& p = s.blocks[i];
      // Blocks reaching down to the lowest row are the ground; everything joined to them is marked
      // 1.
      if (p.alive != 0 && p.mark == 0 && p.y <= s.ground) flood(s, static_cast<u16>(i), 1);
    }
    int g = 1;
    for (int i = 0; i < s.blockCount; ++i) {
      const Piece& p = s.blocks[i];
      if (p.alive == 0 || p.mark != 0) continue;
      g = g < 255 ? g + 1 : 255;
      flood(s, static_cast<u16>(i), static_cast<u8>(g));
    }
    bool falls[256] = {};
    for (int i = 0; i < s.blockCount; ++i) {
      const Piece& p = s.blocks[i];
      // Only loose groups with a touched block fall. Mark 1 is never set here, and loose groups
      // away from the hit stay where they are.
      if (p.alive != 0 && p.mark >= 2 && p.touched != 0) falls[p.mark] = true;
    }
    for (int i = 0; i < s.blockCount; ++i) {
      Piece& p = s.blocks[i];
      if (p.alive == 0 || !falls[p.mark]) continue;
      p.alive = 0;
      // Group ids are offset by groupBase, so pieces that fall in different smashes keep different
      // groups.
      if (launching) launch(e, s, p, centre, blast, static_cast<u8>((p.mark + s.groupBase) & 255));
    }
    if (launching) s.groupBase = static_cast<u8>((s.groupBase + g) & 255);
  }
  s.smashesApplied = static_cast<u32>(n);
}

namespace {

// Builds in two passes. A counting read sizes the blocks and the cell table, and only then does
// the writing read fill them. On a failed allocation it reports "no room" and returns before
// writing any blocks.
void make(Space& space, Entity& e) {
  State& s = *static_cast<State*>(e.state);
  const char* text = e.props.text("plan"_h, 0);
  if (text == nullptr) text = "";
  s.madeFrom = madeFrom(e);
  s.makes += 1;
  // Rigid bodies from earlier debris are removed before the debris count is cleared.
  if (s.debrisCount > 0) rigid::removeAll(space, e.id);
  s.blockCount = 0;
  s.debrisCount = 0;
  s.tileCount = 0;
  s.smashesApplied = 0;
  s.unit = readUnit(text);

  Reader counting;
  counting.state = &s;
  counting.text = text;
  counting.counting = 1;
  counting.run(text, Place{}, 0);
  const int blocks = counting.pieces;
  const int cells = counting.cells;

  auto noRoom = [&] { tell(space, e, "", "", "no room for it on this screen"); };
  Arena* arena = space.arena;
  if (blocks > s.blockCapacity) {
    // Capacity doubles up to 4096 and then jumps to kMaxBlocks, and it is never less than
    // `blocks`. From 100 with 300 blocks it becomes 300.
    const int grown = s.blockCapacity <= 4096 ? 2 * s.blockCapacity : kMaxBlocks;
    const int capacity = blocks > grown ? blocks : grown;
    auto* array =
        arena != nullptr ? static_cast<Piece*>(arena->take(u64{16} * capacity, 2)) : nullptr;
    auto* stack =
        array != nullptr ? static_cast<u16*>(arena->take(u64{2} * (4 * capacity + 8), 2)) : nullptr;
    if (stack == nullptr) {
      noRoom();
      return;
    }
    s.blocks = array;
    s.floodStack = stack;
    s.blockCapacity = static_cast<u16>(capacity);
  }
  u32 size = 16;
  while (size < 2u * static_cast<u32>(cells) + 16u) size *= 2;
  if (size > s.cellSize) {
    auto* keys = arena != nullptr ? static_cast<u32*>(arena->take(u64{4} * size, 4)) : nullptr;
    auto* owners = keys != nullptr ? static_cast<u16*>(arena->take(u64{2} * size, 2)) : nullptr;
    if (owners == nullptr) {
      noRoom();
      return;
    }
    s.cellKeys = keys;
    s.cellOwners = owners;
    s.cellSize = size;
  }
  // Key 0 marks an empty slot; `cellKey` adds 1, so a stored key is never 0.
  std::memset(s.cellKeys, 0, sizeof(u32) * s.cellSize);

  s.socketCount = 0;
  Reader writing;
  writing.state = &s;
  writing.text = text;
  writing.run(text, Place{}, 0);

  s.minX = s.minY = s.minZ = s.maxX = s.maxY = s.maxZ = 0;
  for (int i = 0; i < s.blockCount; ++i) {
    const Piece& p = s.blocks[i];
    // The first block seeds the bounds, so the origin is not counted in them; with no blocks they
    // stay all zero.
    if (i == 0) {
      s.minX = s.maxX = p.x;
      s.minY = s.maxY = p.y;
      s.minZ = s.maxZ = p.z;
    }
    s.minX = p.x < s.minX ? p.x : s.minX;
    s.minY = p.y < s.minY ? p.y : s.minY;
    s.minZ = p.z < s.minZ ? p.z : s.minZ;
    s.maxX = p.x + p.w > s.maxX ? p.x + p.w : s.maxX;
    s.maxY = p.y + p.h > s.maxY ? p.y + p.h : s.maxY;
    s.maxZ = p.z + p.d > s.maxZ ? p.z + p.d : s.maxZ;
  }
  s.ground = s.minY;
  // Replays every smash entry without debris, so a remade build shows the damage already done.
  smashFrom(e, s, 0, false);
  mesh(space, e, s);
  tell(space, e, text, writing.where, writing.message);
}

}  // namespace

void buildMake(Space& space, Entity& e) {
  if (e.state == nullptr) return;
  auto& s = *static_cast<State*>(e.state);
  // Clears the whole state, including pointers to earlier arrays, before the first make.
  s = State{};
  make(space, e);
}

void buildStep(Space& space, Entity& e, u16) {
  if (e.state == nullptr) return;
  State& s = *static_cast<State*>(e.state);
  if (madeFrom(e) != s.madeFrom) {
    TraceKind trace("build"_h);
    make(space, e);
  }
  const Num* numbers = nullptr;
  const u32 n = static_cast<u32>(smashGroups(e, numbers));
  // A shortened `smash` list remakes the build, which replays only the entries that remain.
  if (n < s.smashesApplied) {
    make(space, e);
  } else if (n > s.smashesApplied && s.makes > 0) {
    if (s.debris == nullptr && space.arena != nullptr) {
      // The debris array is taken once, on the first smash after a make.
      s.debris = static_cast<Flyer*>(space.arena->take(sizeof(Flyer) * kMaxDebris, 4));
    }
    const u16 old = s.debrisCount;
    smashFrom(e, s, s.smashesApplied, true);
    Mat34 m;
    // With `rigid` set and the build placed, each new falling piece becomes a rigid body in world
    // space. Thrown pieces, group 0, stay plain flyers.
    if (e.props.integer("rigid"_h, 0) != 0 && s.debrisCount > old && space.placed(e, m)) {
      const Quat q = rigid::turnOfMatrix(m);
      for (int i = old; i < s.debrisCount; ++i) {
        Flyer& f = s.debris[i];
        if (f.group == 0) continue;
        rigid::BodyDef def;
        def.shape = f.ball != 0 ? rigid::kBall : rigid::kBox;
        // half*8 is twice the half size in Num.
        def.size = {f.half[0] * 8, f.half[1] * 8, f.half[2] * 8};
        def.position = apply(m, {f.position[0], f.position[1], f.position[2]});
        def.rotation = q;
        def.velocity = rotate(m, {f.velocity[0], f.velocity[1], f.velocity[2]});
        def.density = kOne;
        def.mass = 0;
        def.friction = 2867;
        def.bounce = 410;
        def.gravity = {0, -40141, 0};
        def.fixed = 0;
        def.sleeps = 1;
        def.asleep = 0;
        // i+1 is passed to `rigid::add` beside the entity id. If adding fails, the remaining
        // pieces stay grouped flyers.
        const int body = rigid::add(space, e.id, static_cast<u16>(i + 1), def);
        if (body < 0) break;
        f.body = static_cast<i16>(body);
        f.group = 0;
      }
    }
    mesh(space, e, s);
  }
  if (s.debrisCount == 0) return;
  rigid::step(space);
  int thrown = 0, kept = 0;
  lifetimes(e, thrown, kept);
  // The ground row in Num: cells times unit times 4.
  const i64 floor = i64{s.ground} * s.unit * 4;
  for (int i = 0; i < s.debrisCount;) {
    Flyer& f = s.debris[i];
    bool gone = false;
    if (f.body >= 0) {
      if (kept != 0) {
        f.age += 1;
        if (f.age > kept) {
          rigid::remove(space, f.body);
          gone = true;
        }
      }
    } else {
      // Each tick speed drops by 666, which at 60 ticks is close to the rigid gravity of 40141 a
      // second. Position then moves by velocity*68/4096, about a sixtieth of a second.
      f.velocity[1] = wrapSub(f.velocity[1], 666);
      for (int a = 0; a < 3; ++a) {
        f.position[a] = wrapAdd(f.position[a], low32((i64{f.velocity[a]} * 68) >> 12));
      }
      if (f.group == 0) f.angle = wrapAdd(f.angle, f.spin / 60);
      const i64 lift = i64{f.half[1]} * 4;
      if (f.position[1] - lift < floor) {
        f.position[1] = saturate(floor + lift);
        // When one piece of a loose group lands, every piece in that group becomes a thrown piece.
        // Each gets a random sideways speed of about ±6554, and its upward speed is reversed at
        // 1229/4096.
        if (f.group != 0) {
          const u8 group = f.group;
          for (int j = 0; j < s.debrisCount; ++j) {
            Flyer& o = s.debris[j];
            if (o.group != group) continue;
            const i64 a = draw(e) >> 20, b = draw(e) >> 20, c = draw(e) >> 20, d = draw(e) >> 20;
            o.group = 0;
            o.velocity[0] = low32(((a + b) * 6554 - 26845184) >> 12);
            o.velocity[1] = low32((-i64{o.velocity[1]} * 1229) >> 12);
            o.velocity[2] = low32(((c + d) * 6554 - 26845184) >> 12);
          }
        } else {
          // A thrown piece bounces with 2458/4096 of its sideways speed and 1434/4096 of its
          // reversed upward speed, and its spin is halved.
          f.velocity[0] = low32((i64{f.velocity[0]} * 2458) >> 12);
          f.velocity[1] = low32((-i64{f.velocity[1]} * 1434) >> 12);
          f.velocity[2] = low32((i64{f.velocity[2]} * 2458) >> 12);
          f.spin /= 2;
        }
      }
      f.age += 1;
      gone = f.age > thrown;
    }
    if (gone) {
      // The last flyer is moved into this slot and i stays put, so the moved flyer is still
      // stepped this tick.
      s.debrisCount -= 1;
      s.debris[i] = s.debris[s.debrisCount];
    } else {
      ++i;
    }
  }
}

bool buildBounds(const Space&, const Entity& e, Vec3& low, Vec3& high) {
  const State* s = stateOf(e);
  if (s == nullptr || s->blockCount == 0) return false;
  // Cells times unit times 4 gives Num, saturated to i32; the call returns false while there are
  // no blocks.
  const i64 k = i64{s->unit} * 4;
  low = {saturate(s->minX * k), saturate(s->minY * k), saturate(s->minZ * k)};
  high = {saturate(s->maxX * k), saturate(s->maxY * k), saturate(s->maxZ * k)};
  return true;
}

}  // namespace vk::build
