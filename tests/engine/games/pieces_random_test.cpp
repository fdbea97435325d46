// Random scenes of game pieces: health pieces, pickups, doors, zones and spawners with random
// properties (0, negative, the largest numbers, 600-value lists, 1000-byte gift texts, names
// of one another), their takers moved about at random, each stepped 600 ticks. Run in the
// sanitizer tree, where any fault of memory or arithmetic is reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::pieces_random_tests {
namespace {

using writers::Bytes;

// Scenes are seeded 0 to 999, and each is stepped this many ticks.
constexpr int kScenes = 1000;
constexpr u32 kTicks = 600;

// A 64-bit linear congruential generator. next() returns the top 31 bits of the state, 0 to 2^31 −
// 1, so a seed always rebuilds the same scene.
struct Rng {
  u64 state;
  u32 next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<u32>(state >> 33);
  }
  // The modulo gives 0 to n − 1; n must be positive.
  int below(int n) { return static_cast<int>(next() % static_cast<u32>(n)); }
};

// A piece kind and the property names its random records may use.
struct KindProps {
  const char* kind;
  std::vector<const char*> props;
};

// putRandom draws names from these lists, so each kind gets only its own property names, but with
// any record type under them.
const KindProps kPieces[] = {
    {"health",
     {"of", "amount", "most", "grace", "dies", "clip", "respawnAfter", "lives", "hurtBy",
      "hurtSound", "dieSound", "dead", "out", "hits"}},
    {"pickup",
     {"gives", "by", "near", "spin", "bob", "always", "respawn", "keep", "sound", "send", "taken",
      "takenBy"}},
    {"door",
     {"opens", "open", "key", "switch", "near", "by", "move", "slideBy", "angle", "seconds",
      "stays", "unlocked", "sound", "shutSound", "lockedSound", "amount", "opened", "locked"}},
    {"zone",
     {"does", "size", "by", "once", "damage", "every", "push", "sound", "send", "inside", "entered",
      "who", "won", "reached"}},
    {"spawner",
     {"copies", "every", "first", "most", "total", "points", "near", "sound", "made", "alive"}},
};

// Words the pieces know, and names of the scene's entities.
const char* const kWords[] = {"player", "any",   "remove",  "once",       "respawn", "nothing",
                              "world",  "saved", "scene",   "near",       "switch",  "script",
                              "slide",  "swing", "trigger", "checkpoint", "hurt",    "win",
                              "climb",  "swim",  "push",    "death-01",   "you",     "t1",
                              "t2",     "p0",    "p1",      "p2",         "p3",      "p4"};
// Fragments of gift texts: names, well- and ill-formed numbers, separators and stray characters,
// joined at random.
const char* const kGiftWords[] = {"coins",    "ammo",   "health", "key",  "red", "1.5",  "-2",
                                  "99999999", "0.0001", "50",     ",",    " ",   "gems", "-",
                                  ".",        "7",      "1.2.3",  "keys", "x9",  ",,"};

// Seven outcomes: 0, kNumMax, −kNumMax, a negative down to −399999, a raw next() value, and in the
// two remaining cases 0 to 99999.
Num randomNumber(Rng& r) {
  switch (r.below(7)) {
    case 0:
      return 0;
    case 1:
      return kNumMax;
    case 2:
      return -kNumMax;
    case 3:
      return -static_cast<Num>(r.next() % 400000);
    case 4:
      return static_cast<Num>(r.next());
    default:
      return static_cast<Num>(r.next() % 100000);
  }
}

// Writes one record under the name: numbers in one draw of five, names in two, texts in two.
void putRandom(Rng& r, Bytes& out, const char* name) {
  const u32 key = fnv1a(name);
  switch (r.below(5)) {
    case 0: {  // a few numbers, or 600
      // One draw in four makes a 600-value list; otherwise 1 to 4 values.
      const u32 n = r.below(4) == 0 ? 600 : 1 + r.below(4);
      std::vector<Num> values(n);
      for (Num& v : values) v = randomNumber(r);
      writers::putRecord(out, key, kPropNumbers, values.data(), n);
      break;
    }
    case 1:
    case 2: {  // names: words, entities and anything
      const u32 n = 1 + r.below(4);
      std::vector<u32> values(n);
      // One name in five is a raw 32-bit value that matches none of the words; the rest hash one
      // of the 30 words.
      for (u32& v : values) v = r.below(5) == 0 ? r.next() : fnv1a(kWords[r.below(30)]);
      writers::putRecord(out, key, kPropNames, values.data(), n);
      break;
    }
    default: {  // texts of gift words, up to 1000 bytes, one to three of them
      std::string payload;
      const int texts = 1 + r.below(3);
      for (int t = 0; t < texts; ++t) {
        // One text in three is 1000 bytes long, the rest 40.
        const std::size_t most = r.below(3) == 0 ? 1000 : 40;
        std::string text;
        // Words are added until the text reaches its size, then it is cut to exactly that size,
        // which can split a word.
        while (text.size() < most) {
          text += kGiftWords[r.below(20)];
          if (r.below(2) == 0) text += ' ';
        }
        text.resize(most);
        payload += text;
        payload.push_back('\0');
      }
      while (payload.size() % 4 != 0) payload.push_back('\0');
      writers::putRecord(out, key, kPropText, payload.data(), static_cast<u32>(payload.size() / 4));
      break;
    }
  }
}

// x and z in whole metres from −4 to 4; y is 0, 0.5 or 1 m.
Bytes at(Rng& r) {
  return writers::nums(
      "at", {r.below(9) * kOne - 4 * kOne, r.below(3) * kOne / 2, r.below(9) * kOne - 4 * kOne});
}

// Builds the three takers first, then 5 to 12 pieces named from p0 up. Each piece gets a random
// place, kind, up to 7 records and parent.
std::vector<writers::EntityRow> randomRows(Rng& r) {
  std::vector<writers::EntityRow> rows;
  // Takers: "you" and two more, some children of pieces.
  rows.push_back({"you", r.below(4) == 0 ? "character" : "group"});
  rows.push_back({"t1", "group"});
  // p0 always exists, since there are at least five pieces.
  rows.push_back({"t2", "group", r.below(3) == 0 ? "p0" : ""});
  const int pieces = 5 + r.below(8);
  static const char* const kNames[] = {"p0", "p1", "p2", "p3",  "p4",  "p5", "p6",
                                       "p7", "p8", "p9", "p10", "p11", "p12"};
  // Three empty entries in seven leave a piece at the top level; the rest hang it under a taker or
  // a piece name.
  static const char* const kParents[] = {"", "", "", "you", "t1", "p0", "p1"};
  for (int i = 0; i < pieces; ++i) {
    const KindProps& k = kPieces[r.below(5)];
    Bytes p = at(r);
    const int n = r.below(8);
    for (int j = 0; j < n; ++j) putRandom(r, p, k.props[r.below(static_cast<int>(k.props.size()))]);
    rows.push_back({kNames[i], k.kind, kParents[r.below(7)], std::move(p)});
  }
  return rows;
}

TEST(PiecesRandom, random_scenes_step_without_fault) {
  for (int seed = 0; seed < kScenes; ++seed) {
    // The seed times a prime, plus 1, gives each seed its own repeatable start; seed 0 starts at
    // 1.
    Rng r{static_cast<u64>(seed) * 7919 + 1};
    const std::vector<writers::EntityRow> rows = randomRows(r);
    fixtures::Scene scene(u64{1} << 20, 1 << 12);
    // Rows the loader refuses are skipped, not failed.
    if (!scene.load(rows, 64)) continue;
    Space& space = *scene.space;
    // Half the scenes mark "you" as the player.
    if (r.below(2) == 0) space.played = writers::id("you");
    const u32 takers[3] = {writers::id("you"), writers::id("t1"), writers::id("t2")};
    for (u32 tick = 0; tick < kTicks; ++tick) {
      // Now and then a taker jumps somewhere else on the field.
      if (tick % 10 == 0) {
        // A spot on the ground, with x and z from −4 to 4 m.
        const Num to[3] = {r.below(9) * kOne - 4 * kOne, 0, r.below(9) * kOne - 4 * kOne};
        space.set(takers[r.below(3)], fnv1a("at"), to, 3);
      }
      Pad pad;
      // Random buttons and a random stick on every tick, so the pad-driven paths get arbitrary
      // input.
      pad.buttons = static_cast<u16>(r.next());
      pad.leftY = static_cast<i8>(r.next());
      space.step(pad, 0, space.moment);
    }
    // Passes only if each step added exactly one tick from tick 0. The seed is reported so a
    // failing scene can be rebuilt.
    ASSERT_EQ(space.tick, kTicks) << "seed " << seed;
  }
}

}  // namespace
}  // namespace vk::pieces_random_tests
