// The "pickup" kind: something to walk over and take. It spins and bobs about
// its rest place, and the first of its takers to touch it while wanting what it
// gives takes it: counts, keys or health, kept on the taker and, inside a
// world, in the world's values. Doors and zones share its `takers`.
#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/games/keys.h"
#include "engine/games/kinds.h"
#include "engine/games/pieces.h"
#include "engine/suite/world_state.h"

namespace vk::schema {

constexpr char kPickupHelp[] =
    "Something to walk over and take: health, ammo, "
    "a key, coins or any count by name. It "
    "spins and bobs, and looks like its children.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kPickup[kPickupRows] = {
    {"gives", kTypeTexts, 0, 0, "", "coins 1",
     "What it gives, gifts split by commas: NAME [AMOUNT [MOST]] (\"ammo 10 "
     "50\"), "
     "\"health N\" or \"key NAME\"."},
    {"by", kTypeNames, 0, 0, "player|any", "player",
     "Who takes it: the player, any thing with health, or these ids."},
    {"near", kTypeNumber, 0, 0, "", "0.9", "How near, in metres, counts as touching."},
    {"spin", kTypeNumber, 0, 0, "", "90", "Degrees a second it turns; 0: still."},
    {"bob", kTypeNumber, 0, 0, "", "0.08", "Metres it rises and falls; 0: still."},
    {"always", kTypeFlag, 0, 0, "", "0", "Taken even when nothing in it is wanted."},
    {"respawn", kTypeNumber, 0, 0, "", "", "Seconds after taking that it is back; none: never."},
    {"keep", kTypeChoice, 0, 0, "world|saved|scene", "world",
     "Where counts are also kept, besides on the taker: for this visit of the "
     "world, across "
     "visits, or nowhere."},
    {"sound", kTypeChoice, 0, 0, "", "", "A sound when it is taken."},
    {"send", kTypeChoice, 0, 0, "", "", "An action told to the server when it is taken."},
    {"taken", kTypeFlag, 0, 0, "", "0", "Written: 1 while taken."},
    {"takenBy", kTypeChoice, 0, 0, "", "", "Written: who took it."},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;

namespace {

constexpr u32 kHealth = "health"_h;
constexpr u32 kKeyGift = "key"_h;
constexpr u32 kKeys = "keys"_h;
constexpr Num kPickupNear = 3686;   // 0.9 m
constexpr Num kSpin = 368640;       // 90 degrees a second
constexpr Num kBob = 328;           // 0.08 m
constexpr Num kRespawn = 40960;     // 10 s, when `respawn` holds no number
constexpr Num kReach = 8192;        // a taker may stand 2 m further below than above
constexpr Num kPickupMoved = 5;     // units `at` may stray before it counts as moved
constexpr u32 kSceneTicks = 21600;  // the pickup's clock repeats every 6 minutes
constexpr i64 kBobRate = 52432;     // one bob every 1.25 s
constexpr int kMaxKeys = 8;         // keys kept besides a new one
constexpr int kMaxKeyBytes = 252;   // the `keys` texts with their zero bytes
constexpr int kMaxJoinedKeys = 256;
constexpr int kMaxWord = 255;  // the longest name a world value holds

struct PickupState {
  u8 homeSet = 0;
  u8 taken = 0;
  u8 seeded = 0;
  Vec3 home;   // its `at` without the bob
  Vec3 shown;  // the `at` it last wrote
  u32 takenAt = 0;
};
static_assert(sizeof(PickupState) == kPickupStateBytes);

u64 pickupMagnitude(i64 v) {
  return static_cast<u64>(v < 0 ? -v : v);
}

bool same(const char* a, int length, const char* b) {
  return static_cast<int>(std::strlen(b)) == length && std::memcmp(a, b, length) == 0;
}

// A decimal word: [-]digits[.digits]. Any other character, or no digit, leaves
// out as it was.
void decimal(const char* word, int length, Num& out) {
  constexpr u32 kPowers[4] = {1, 10, 100, 1000};
  int i = 0;
  const bool negative = length > 0 && word[0] == '-';
  if (negative) i = 1;
  u32 whole = 0, fraction = 0;
  int places = 0;
  bool digit = false, point = false;
  for (; i < length; ++i) {
    const char c = word[i];
    if (c >= '0' && c <= '9') {
      digit = true;
      const u32 d = static_cast<u32>(c - '0');
      if (!point) {
        // Digits past six are dropped, so no count of digits runs away.
        if (whole <= 99999) whole = whole * 10 + d;
      } else if (places < 3) {
        fraction = fraction * 10 + d;
        ++places;
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return;
    }
  }
  if (!digit) return;
  // 32-bit, as every screen forms it: six digits times 4096 wrap.
  const u32 value = whole * 4096u + fraction * 4096u / kPowers[places];
  out = static_cast<Num>(negative ? 0u - value : value);
}

// The world store a pickup keeps counts in, or null outside a world or with
// keep "scene".
Values<64, 4096>* storeOf(Space& space, u32 keep) {
  WorldState* world = space.worldState;
  if (keep == "scene"_h || world == nullptr || world->slotCount == 0) return nullptr;
  return keep == "saved"_h ? &world->saved : &world->world;
}

// A word copied out of a property buffer, which the writes that follow may
// move.
struct Word {
  char bytes[kMaxWord + 1] = {};
  const char* text = nullptr;
  int length = 0;
  Word(const char* from, int n) : text(from), length(n) {
    if (n <= kMaxWord) {
      std::memcpy(bytes, from, static_cast<std::size_t>(n));
      text = bytes;
    }
  }
};

// Calls f for every gift of every text of the pickup's `gives`, or of "coins 1"
// when it has none. Each text is found again by its index after every gift,
// since handing a gift over may write to the pickup itself when it is its own
// taker.
template <typename F>
void eachGift(const Entity& pickup, bool orCoins, F f) {
  const int texts = pickup.props.texts("gives"_h);
  if (texts == 0) {
    if (!orCoins) return;
    const char* cursor = "coins 1";
    parts::Gift gift;
    while (parts::nextGift(cursor, gift)) f(gift);
    return;
  }
  for (int i = 0; i < texts; ++i) {
    std::size_t at = 0;
    for (;;) {
      const char* text = pickup.props.text("gives"_h, i);
      if (text == nullptr || at > std::strlen(text)) break;
      const char* cursor = text + at;
      parts::Gift gift;
      if (!parts::nextGift(cursor, gift)) break;
      at = static_cast<std::size_t>(cursor - text);
      f(gift);
    }
  }
}

}  // namespace

namespace parts {

bool nextGift(const char*& cursor, Gift& gift) {
  gift = {};
  const char* p = cursor;
  while (*p == ' ' || *p == ',') ++p;
  if (*p == 0) {
    cursor = p;
    return false;
  }
  const char* words[3] = {};
  int lengths[3] = {};
  int n = 0;
  while (*p != 0 && *p != ',') {
    while (*p == ' ') ++p;
    if (*p == 0 || *p == ',') break;
    const char* start = p;
    while (*p != 0 && *p != ',' && *p != ' ') ++p;
    // Words past the third are read past.
    if (n < 3) {
      words[n] = start;
      lengths[n] = static_cast<int>(p - start);
      ++n;
    }
  }
  cursor = p;
  gift.name = words[0];
  gift.nameLength = lengths[0];
  if (same(gift.name, gift.nameLength, "key")) {
    if (n >= 2) {
      gift.key = words[1];
      gift.keyLength = lengths[1];
    }
    return true;
  }
  if (n >= 2) decimal(words[1], lengths[1], gift.amount);
  if (n >= 3) decimal(words[2], lengths[2], gift.most);
  return true;
}

int takers(const Space& space, const Entity& piece, u32 out[kMaxTakers]) {
  int n = 0;
  const auto add = [&](u32 id) {
    if (id == 0 || n >= kMaxTakers) return;
    for (int i = 0; i < n; ++i) {
      if (out[i] == id) return;
    }
    out[n++] = id;
  };
  const int named = piece.props.count("by"_h);
  if (named == 0) {
    add(playerOf(space));
    return n;
  }
  for (int k = 0; k < named; ++k) {
    const u32 name = piece.props.nameAt("by"_h, k, 0);
    if (name == "player"_h) {
      add(playerOf(space));
    } else if (name == "any"_h) {
      const TraceKind health(kHealth);
      for (i32 i = 0; i < space.count; ++i) {
        const Entity& e = space.slots[i];
        if (e.live != 0 && e.kind == kHealth && e.props.num("dead"_h, 0) == 0) add(thingOf(e));
      }
    } else {
      add(name);
    }
  }
  return n;
}

void giveKey(Space& space, Entity& taker, const char* name, int length, u32 keep) {
  {
    const TraceKind other(0);
    if (length < 0 || hasKey(space, taker.id, name, length)) return;
  }

  // The first eight keys and the new one, when they fit; else the list stays as
  // it was.
  struct {
    Prop head;
    char bytes[kMaxKeyBytes];
  } record = {};
  int used = 0;
  bool fits = true;
  {
    const TraceKind other(0);
    const int held = taker.props.texts(kKeys);
    for (int i = 0; i < held && i < kMaxKeys && fits; ++i) {
      const char* key = taker.props.text(kKeys, i);
      const int n = key != nullptr ? static_cast<int>(std::strlen(key)) : 0;
      fits = used + n + 1 <= kMaxKeyBytes;
      if (fits && n > 0) std::memcpy(record.bytes + used, key, static_cast<std::size_t>(n));
      used += n + 1;
    }
  }
  fits = fits && used + length + 1 <= kMaxKeyBytes;
  if (fits) {
    std::memcpy(record.bytes + used, name, static_cast<std::size_t>(length));
    used += length + 1;
    const int words = (used + 3) / 4;
    record.head = {kKeys, static_cast<u8>(words), kPropText, 0};
    putRecord(space, taker, record.head);
  }

  // The list in the world, joined by spaces.
  Values<64, 4096>* store = storeOf(space, keep);
  if (store == nullptr) return;
  char joined[kMaxJoinedKeys];
  int n = 0;
  {
    const TraceKind other(0);
    const int held = taker.props.texts(kKeys);
    for (int i = 0; i < held && n < kMaxJoinedKeys; ++i) {
      const char* key = taker.props.text(kKeys, i);
      if (i > 0) joined[n++] = ' ';
      for (const char* c = key; c != nullptr && *c != 0 && n < kMaxJoinedKeys; ++c)
        joined[n++] = *c;
    }
  }
  const bool kept = store->set(kKeys, "keys", 4, 0, joined, n, 0);
  if (keep == "saved"_h && kept &&
      !space.worldState->toSave.set(kKeys, "keys", 4, 0, joined, n, 0)) {
    space.worldState->toSave.clear();
  }
}

bool give(Space& space, Entity& pickup, Entity& taker, bool apply) {
  const u32 keep = pickup.props.name("keep"_h, "world"_h);
  const u32 pickupId = pickup.id;
  bool wanted = false;
  eachGift(pickup, true, [&](const parts::Gift& gift) {
    const u32 name = fnv1a(gift.name, static_cast<std::size_t>(gift.nameLength));
    if (name == kKeyGift && same(gift.name, gift.nameLength, "key")) {
      // A key: wanted while not held. Without a name it gives nothing.
      if (gift.key == nullptr) return;
      const Word key(gift.key, gift.keyLength);
      bool held = false;
      {
        const TraceKind other(0);
        held = hasKey(space, taker.id, key.text, key.length);
      }
      if (!held) wanted = true;
      if (apply) giveKey(space, taker, key.text, key.length, keep);
      return;
    }
    if (same(gift.name, gift.nameLength, "health")) {
      // Health: wanted unless the taker's piece is full; a taker without one
      // wants it.
      const Entity* piece = healthOf(space, taker.id);
      if (piece == nullptr) {
        wanted = true;
      } else {
        const TraceKind health(kHealth);
        if (currentOf(*piece) < mostOf(*piece)) wanted = true;
      }
      if (apply) hurt(space, taker.id, wrapNeg(gift.amount), pickupId);
      return;
    }
    // A count by name, up to its most when it has one.
    Num count = 0;
    {
      const TraceKind other(0);
      count = taker.props.num(name, 0);
    }
    if (gift.most <= 0 || count < gift.most) wanted = true;
    if (!apply) return;
    // 64 bits: a count near the largest number plus a gift would wrap in 32.
    i64 added = i64{count} + gift.amount;
    if (gift.most > 0 && added > gift.most) added = gift.most;
    const Num now = static_cast<Num>(clamp64(added, -kNumMax - 1, kNumMax));
    const Word word(gift.name, gift.nameLength);
    putNumber(space, taker, name, now);
    Values<64, 4096>* store = storeOf(space, keep);
    if (store == nullptr || word.length < 1 || word.length > kMaxWord) return;
    store->set(name, word.text, word.length, now, nullptr, 0, 0);
    if (keep == "saved"_h &&
        !space.worldState->toSave.set(name, word.text, word.length, now, nullptr, 0, 0)) {
      space.worldState->toSave.clear();
    }
  });
  return wanted;
}

}  // namespace parts

void pickupMake(Space&, Entity& e) {
  *static_cast<PickupState*>(e.state) = {};
}

void pickupStep(Space& space, Entity& e, u16) {
  PickupState& s = *static_cast<PickupState*>(e.state);
  const Props& props = e.props;

  // Its rest place: where it stands, or where someone moved it.
  const Vec3 at = props.vec3("at"_h, {});
  if (s.homeSet == 0 || length(wrapSub(at, s.shown)) >= kPickupMoved) {
    s.home = at;
    s.homeSet = 1;
  }

  // Taken: back after its wait, when it comes back at all.
  if (s.taken != 0) {
    if (props.find("respawn"_h) == nullptr) return;
    Num seconds = kRespawn;
    props.number("respawn"_h, seconds);
    u32 wait = parts::ticksOf(seconds, 60);
    if (wait < 1) wait = 1;
    // A plain comparison of ticks, as every screen makes it.
    if (space.tick < s.takenAt + wait) return;
    s.taken = 0;
    parts::putNumber(space, e, "taken"_h, 0);
    parts::putNumber(space, e, "hidden"_h, 0);
  }

  // Spin and bob by the scene's clock, in seconds.
  const i64 t = i64{space.tick % kSceneTicks} * 4096 / 60;
  const Num spin = props.num("spin"_h, kSpin);
  if (spin != 0) {
    const i64 tenths = (((t * spin) >> 12) * 10 >> 12) % 3600;
    parts::putComponent(space, e, "turn"_h, 0, static_cast<Num>(tenths * 4096 / 10));
  }
  const Num bob = props.num("bob"_h, kBob);
  Num y = s.home.y;
  if (bob != 0) {
    const Angle a = static_cast<Angle>(((t * kBobRate) >> 12) & 0xfff0);
    y = wrapAdd(y, static_cast<Num>((i64{bob} * sin(a)) >> 12));
  }
  s.shown = {s.home.x, y, s.home.z};
  parts::putVec3(space, e, "at"_h, s.shown);

  // Who may take it, from where it rests.
  u32 ids[parts::kMaxTakers];
  const int n = parts::takers(space, e, ids);
  Mat34 placement;
  if (!space.placed(e, placement)) return;
  Vec3 base = placement.t;
  base.y = wrapSub(wrapAdd(base.y, s.home.y), y);
  const Num near = props.num("near"_h, kPickupNear);
  const i64 nearSquared = (i64{near} * near) >> 12;
  const u32 player = parts::playerOf(space);

  for (int i = 0; i < n; ++i) {
    Entity* taker = space.find(ids[i]);
    if (taker == nullptr) continue;

    // Once in its life, the player's counts come from the world.
    if (s.seeded == 0 && ids[i] == player) {
      s.seeded = 1;
      const u32 keep = props.name("keep"_h, "world"_h);
      if (const Values<64, 4096>* store = storeOf(space, keep)) {
        eachGift(e, false, [&](const parts::Gift& gift) {
          if (same(gift.name, gift.nameLength, "key") ||
              same(gift.name, gift.nameLength, "health")) {
            return;
          }
          const u32 name = fnv1a(gift.name, static_cast<std::size_t>(gift.nameLength));
          const u8* item = store->find(name);
          if (item == nullptr || Values<64, 4096>::textLength(item) >= 0) return;
          bool has = false;
          {
            const TraceKind other(0);
            has = taker->props.find(name) != nullptr;
          }
          if (!has) parts::putNumber(space, *taker, name, Values<64, 4096>::numberOf(item));
        });
        const u8* keys = store->find(kKeys);
        bool hasKeys = false;
        {
          const TraceKind other(0);
          hasKeys = taker->props.find(kKeys) != nullptr;
        }
        if (keys != nullptr && Values<64, 4096>::textLength(keys) >= 0 && !hasKeys) {
          const char* text = reinterpret_cast<const char*>(Values<64, 4096>::textOf(keys));
          const int length = Values<64, 4096>::textLength(keys);
          for (int at = 0; at < length;) {
            while (at < length && (text[at] == ' ' || text[at] == 0)) ++at;
            const int start = at;
            while (at < length && text[at] != ' ' && text[at] != 0) ++at;
            if (at > start) parts::giveKey(space, *taker, text + start, at - start, "scene"_h);
          }
        }
      }
    }

    // Touching: near enough across, and from a little above to two metres
    // below.
    Vec3 where;
    if (!parts::worldAt(space, *taker, where)) continue;
    // Squares of differences of up to 2^32 need all 64 bits unsigned.
    const u64 dx = pickupMagnitude(i64{where.x} - base.x),
              dz = pickupMagnitude(i64{where.z} - base.z);
    const u64 across = ((dx * dx) >> 12) + ((dz * dz) >> 12);
    const i64 below = i64{base.y} - where.y;
    if (across > static_cast<u64>(nearSquared) || below < -i64{near} ||
        below > i64{near} + kReach) {
      continue;
    }
    if (!parts::give(space, e, *taker, false) && props.integer("always"_h, 0) == 0) continue;

    // Taking it.
    parts::give(space, e, *taker, true);
    s.taken = 1;
    s.takenAt = space.tick;
    parts::putNumber(space, e, "taken"_h, kOne);
    parts::putName(space, e, "takenBy"_h, ids[i]);
    parts::putNumber(space, e, "hidden"_h, kOne);
    parts::cue(space, e, "sound"_h, &base);
    const u32 send = props.name("send"_h, 0);
    if (send != 0) space.outgoing = {e.id, send, 0, {}};
    return;
  }
}

}  // namespace vk
