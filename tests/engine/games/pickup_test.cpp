// The pickup kind: its gift texts, what a taker wants, taking and coming back,
// keys, the world's values it keeps counts in, its takers, and its spin and
// bob.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/games/keys.h"
#include "engine/games/pieces.h"
#include "engine/suite/world_state.h"
#include "tests/engine/games/piece_scene.h"
#include "tools/writers/props_writer.h"

namespace vk::pickup_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::nums;
using writers::operator+;
using writers::texts;

// Fixture for one pickup named "p". It adds a world state the scene can be bound to, plus reads by
// entity name.
struct Pickups : piece_scene::PieceScene {
  // Left unbound until inWorld() or a test points space().worldState at it. Its slotCount decides
  // whether pickups write values into it at all.
  WorldState world;

  // True only when "taken" is exactly kOne; a missing value reads as 0 and so counts as not taken.
  bool taken() const { return number("p", "taken"_h, 0) == kOne; }
  // Sets one slot before binding: writes_nothing_to_the_world_outside_one shows that a bound state
  // with no slots gets no values.
  void inWorld() {
    world.slotCount = 1;
    space().worldState = &world;
  }
  // Collects the entity's "keys" texts in order. A null text comes back as an empty string, so the
  // vector's length still matches the text count.
  std::vector<std::string> keys(std::string_view name) const {
    std::vector<std::string> out;
    const Entity& e = get(name);
    for (int i = 0; i < e.props.texts("keys"_h); ++i) {
      const char* k = e.props.text("keys"_h, i);
      out.emplace_back(k != nullptr ? k : "");
    }
    return out;
  }
};

TEST(Gifts, read_names_amounts_and_mosts) {
  struct Case {
    const char* text;
    std::vector<std::string> names;  // "key:NAME" for a key gift
    std::vector<Num> amounts;
    std::vector<Num> mosts;
  };
  // Gifts are split on commas, with spaces and empty pieces skipped. Amounts are in units of kOne
  // (4096, as 1.5 giving 6144 shows). A missing amount is one whole unit and a missing most is 0.
  // The 958 matches 0.234 × 4096 = 958.46 truncated, so a fourth fraction digit is dropped, and
  // 1234567 reads as 123456. Words after a key's name and a third number are ignored.
  const Case cases[] = {
      {"ammo 10 50", {"ammo"}, {10 * kOne}, {50 * kOne}},
      {"coins", {"coins"}, {kOne}, {0}},
      {"gems 1.5", {"gems"}, {6144}, {0}},
      {"gems 1.2345", {"gems"}, {kOne + 958}, {0}},
      {"gems 1a", {"gems"}, {kOne}, {0}},
      {"gems - .", {"gems"}, {kOne}, {0}},
      {"gems 7", {"gems"}, {7 * kOne}, {0}},
      {"gems -2.5", {"gems"}, {-10240}, {0}},
      {"gems 1.2.3", {"gems"}, {kOne}, {0}},
      {"gems .5", {"gems"}, {2048}, {0}},
      {"gems 1234567", {"gems"}, {123456 * kOne}, {0}},
      // Six whole digits times 4096 pass 32 bits and wrap, as on every screen.
      {"gems 999999", {"gems"}, {static_cast<Num>(999999u * 4096u)}, {0}},
      {" , ,key  gold extra words,coins 3 9 9,",
       {"key:gold", "coins"},
       {kOne, 3 * kOne},
       {0, 9 * kOne}},
      {"key", {"key:"}, {kOne}, {0}},
      {"", {}, {}, {}},
      {" ,, ", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // nextGift moves this cursor past each gift it reads, so the loop walks the text once and
    // stops when it returns false.
    const char* cursor = c.text;
    parts::Gift gift;
    std::vector<std::string> got;
    std::vector<Num> amounts, mosts;
    while (parts::nextGift(cursor, gift)) {
      // The name is not NUL-terminated here, so it is copied by its length.
      std::string name(gift.name, static_cast<std::size_t>(gift.nameLength));
      // Key gifts are compared as "key:NAME"; a null key pointer gives "key:", as the bare "key"
      // case expects.
      if (name == "key") name += ":" + std::string(gift.key ? gift.key : "", gift.keyLength);
      got.push_back(name);
      amounts.push_back(gift.amount);
      mosts.push_back(gift.most);
    }
    EXPECT_EQ(got, c.names);
    EXPECT_EQ(amounts, c.amounts);
    EXPECT_EQ(mosts, c.mosts);
  }
}

// One pickup "p" at the origin and its taker "you" standing on it, stepped
// once.
TEST_F(Pickups, is_taken_only_when_wanted) {
  struct Case {
    const char* name;
    Bytes pickup;
    Bytes taker;
    bool withHealth;  // the taker has a full health piece
    bool taken;
    u32 count;  // the taker's count checked after
    Num expected;
  };
  // With ammo at 45 and most 50, "ammo 10" stops at 50, not 55. At 50 the gift adds nothing, so it
  // stays unless "always" is set. No "gives" at all defaults to coins 1. A held key adds nothing,
  // so "key gold" alone is refused, though with coins beside it the pickup is taken. A count of 0
  // means no count is checked.
  const Case cases[] = {
      {"ammo 10 50 at 45 gives 50", texts("gives", {"ammo 10 50"}), nums("ammo", {45 * kOne}),
       false, true, "ammo"_h, 50 * kOne},
      {"ammo 10 50 at 50 is not wanted", texts("gives", {"ammo 10 50"}), nums("ammo", {50 * kOne}),
       false, false, "ammo"_h, 50 * kOne},
      {"always takes it even so", texts("gives", {"ammo 10 50"}) + nums("always", {kOne}),
       nums("ammo", {50 * kOne}), false, true, "ammo"_h, 50 * kOne},
      {"coins 1 by default", {}, {}, false, true, "coins"_h, kOne},
      {"health at full health is refused", texts("gives", {"health 25"}), {}, true, false, 0, 0},
      {"health at full is taken with always",
       texts("gives", {"health 25"}) + nums("always", {kOne}),
       {},
       true,
       true,
       0,
       0},
      {"health is taken by a taker without a piece",
       texts("gives", {"health 25"}),
       {},
       false,
       true,
       0,
       0},
      {"a key held does not stop the coins", texts("gives", {"key gold, coins 2"}),
       texts("keys", {"gold"}), false, true, "coins"_h, 2 * kOne},
      {"a key held alone is not wanted", texts("gives", {"key gold"}), texts("keys", {"gold"}),
       false, false, 0, 0},
      {"a key without a name gives nothing", texts("gives", {"key"}), {}, false, false, 0, 0},
      {"two texts both give", texts("gives", {"a 2", "b 3"}), {}, false, true, "b"_h, 3 * kOne},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Scene fresh;
    std::vector<writers::EntityRow> rows = {{"you", "group", {}, c.taker},
                                            {"p", "pickup", {}, c.pickup}};
    // The health piece is a child of "you". A fresh piece is full, which is what makes "health 25"
    // unwanted.
    if (c.withHealth) rows.push_back({"life", "health", "you"});
    ASSERT_TRUE(fresh.load(rows, 256));
    fresh.step();
    // Read from the fresh scene directly, since the fixture's taken() looks at its own scene.
    EXPECT_EQ(fresh.find("p")->props.num("taken"_h, 0) == kOne, c.taken);
    if (c.count != 0) {
      EXPECT_EQ(fresh.find("you")->props.num(c.count, -1), c.expected);
    }
  }
}

TEST_F(Pickups, heals_its_taker_and_tells_the_server) {
  load({{"you", "group"},
        {"life", "health", "you"},
        {"p", "pickup", {}, texts("gives", {"health 25"}) + names("send", {"got-it"})},
        {"spikes", "group"}});
  // At full health the gift is not wanted, so the first step leaves the pickup in place.
  scene.step();
  EXPECT_FALSE(taken());
  // 40 off 100 leaves 60; the next step's 25 brings it to 85.
  ASSERT_TRUE(parts::hurt(space(), writers::id("you"), 40 * kOne, 0));
  scene.step();
  EXPECT_TRUE(taken());
  EXPECT_EQ(number("you", "health"_h), 85 * kOne);
  // A taken pickup is hidden and remembers who took it, and its "send" name goes out under the
  // pickup's own id.
  EXPECT_EQ(number("p", "hidden"_h), kOne);
  EXPECT_EQ(get("p").props.name("takenBy"_h, 0), writers::id("you"));
  EXPECT_EQ(space().outgoing.entity, writers::id("p"));
  EXPECT_EQ(space().outgoing.action, "got-it"_h);
}

TEST_F(Pickups, comes_back_after_its_wait) {
  struct Case {
    const char* name;
    Bytes pickup;
    int back;  // ticks after taking; 0 for never
  };
  // 0.5 s is 2048, half of 4096, and comes back after 30 ticks, so a second is 60 ticks. A respawn
  // holding a name instead of a number falls back to 600 ticks.
  const Case cases[] = {
      {"respawn 0 is back a tick after", nums("respawn", {0}), 1},
      {"respawn 0.5 is back 30 ticks after", nums("respawn", {2048}), 30},
      {"a respawn without a number waits 10 s", names("respawn", {"soon"}), 600},
      {"no respawn never comes back", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Scene fresh;
    // Taken by "you" at once, which then walks away so it is not taken again.
    ASSERT_TRUE(fresh.load({{"you", "group"}, {"p", "pickup", {}, c.pickup}}, 256));
    fresh.step();
    const Entity& p = *fresh.find("p");
    ASSERT_EQ(p.props.num("taken"_h, 0), kOne);
    const u32 at = fresh.space->tick;
    // Moved 100 m along x, so the pickup, once back, is not taken again and stays back.
    parts::putVec3(*fresh.space, *fresh.find("you"), "at"_h, {100 * kOne, 0, 0});
    // 700 steps run past the longest wait of 600, so the never-back case is watched longer than
    // any other wait.
    for (int i = 1; i <= 700; ++i) {
      fresh.step();
      const bool back = p.props.num("taken"_h, 0) == 0;
      // It must stay taken on every step before c.back and be back on each step from it on; back 0
      // means never.
      ASSERT_EQ(back, c.back != 0 && i >= c.back) << "tick " << fresh.space->tick - at;
      if (back) {
        // Coming back also clears hidden to 0 rather than leaving it unset.
        EXPECT_EQ(p.props.num("hidden"_h, -1), 0);
      }
    }
  }
}

TEST_F(Pickups, keeps_counts_and_keys_where_keep_says) {
  struct Case {
    const char* name;
    const char* keep;
    bool world, saved;
  };
  // "world" writes only to w.world; "saved" writes to w.saved and also lists the value in
  // w.toSave; "scene" writes to neither.
  const Case cases[] = {
      {"world", "world", true, false},
      {"saved", "saved", false, true},
      {"scene", "scene", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Scene fresh;
    ASSERT_TRUE(fresh.load(
        {{"you", "group"},
         {"p", "pickup", {}, texts("gives", {"key red, coins 3"}) + names("keep", {c.keep})}},
        256));
    // Bound after loading and before the first step, with one slot, so the taking in that step
    // sees a world.
    WorldState w;
    w.slotCount = 1;
    fresh.space->worldState = &w;
    fresh.step();
    ASSERT_EQ(fresh.find("p")->props.num("taken"_h, 0), kOne);
    const u8* worldKeys = w.world.find("keys"_h);
    const u8* savedKeys = w.saved.find("keys"_h);
    const u8* pending = w.toSave.find("keys"_h);
    EXPECT_EQ(worldKeys != nullptr, c.world);
    EXPECT_EQ(savedKeys != nullptr, c.saved);
    EXPECT_EQ(pending != nullptr, c.saved);
    EXPECT_EQ(w.world.find("coins"_h) != nullptr, c.world);
    EXPECT_EQ(w.saved.find("coins"_h) != nullptr, c.saved);
    EXPECT_EQ(w.toSave.find("coins"_h) != nullptr, c.saved);
    // Only checked for world or saved; for scene the item is null and nothing more is read.
    const u8* item = c.world ? worldKeys : savedKeys;
    if (item != nullptr) {
      // The stored text comes back by its length, so "red" is compared without a NUL.
      const int n = Values<64, 4096>::textLength(item);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(Values<64, 4096>::textOf(item)),
                            static_cast<std::size_t>(n)),
                "red");
      const u8* coins = c.world ? w.world.find("coins"_h) : w.saved.find("coins"_h);
      EXPECT_EQ((Values<64, 4096>::numberOf(coins)), 3 * kOne);
    }
  }
}

TEST_F(Pickups, writes_nothing_to_the_world_outside_one) {
  load({{"you", "group"}, {"p", "pickup", {}, texts("gives", {"key red, coins 3"})}});
  space().worldState = &world;  // bound, but no world's scenes
  scene.step();
  ASSERT_TRUE(taken());
  // The coins still reach the taker; only the world's values stay empty.
  EXPECT_EQ(world.world.count, 0);
  EXPECT_EQ(number("you", "coins"_h), 3 * kOne);
}

TEST_F(Pickups, seeds_the_players_counts_and_keys_from_the_world_once) {
  // The pickup stands 50 m away, so nothing is taken and any change to "you" comes from seeding.
  load({{"you", "group", {}, nums("gems", {kOne})},
        {"p",
         "pickup",
         {},
         texts("gives", {"coins 1 50, gems 2, key blue"}) + nums("at", {50 * kOne, 0, 0})}});
  inWorld();
  ASSERT_TRUE(world.world.set("coins"_h, "coins", 5, 12 * kOne, nullptr, 0, 0));
  ASSERT_TRUE(world.world.set("gems"_h, "gems", 4, 9 * kOne, nullptr, 0, 0));
  // Two spaces between the names, ten bytes in all. They read back as two keys, with no empty key
  // between them.
  ASSERT_TRUE(world.world.set("keys"_h, "keys", 4, 0, "red  green", 10, 0));
  scene.step();
  EXPECT_FALSE(taken());
  // Coins, which "you" did not have, come from the world; gems, which it had, stay at 1.
  EXPECT_EQ(number("you", "coins"_h), 12 * kOne);
  EXPECT_EQ(number("you", "gems"_h), kOne) << "its own count is kept";
  EXPECT_EQ(keys("you"), (std::vector<std::string>{"red", "green"}));
  // Seeded once in the pickup's life.
  ASSERT_TRUE(world.world.set("coins"_h, "coins", 5, 40 * kOne, nullptr, 0, 0));
  parts::putNumber(space(), get("you"), "coins"_h, 0);
  space().tick += 1;
  scene.step();
  EXPECT_EQ(number("you", "coins"_h), 0);
  // Seeding copies from the world and leaves its keys there.
  EXPECT_EQ(world.world.find("keys"_h) != nullptr, true);
}

TEST_F(Pickups, keys_keep_the_first_eight_and_the_new_one_within_252_bytes) {
  // 61 bytes, plus a one-letter ending and a NUL, make 63 bytes per key.
  const std::string long61(61, 'k');
  struct Case {
    const char* name;
    std::vector<std::string> held;
    std::vector<std::string> after;
  };
  std::vector<std::string> ten, firstEight;
  for (int i = 0; i < 10; ++i) ten.push_back("k" + std::to_string(i));
  // Ten held keys lose the last two and gain "new", nine in all.
  firstEight.assign(ten.begin(), ten.begin() + 8);
  firstEight.push_back("new");
  const std::vector<std::string> four = {long61 + "a", long61 + "b", long61 + "c", long61 + "d"};
  std::vector<std::string> fourAnd = {long61 + "a", long61 + "b", long61 + "c", "new"};
  // Three long keys and "new" take 3 × 63 + 4 = 193 bytes, within 252. "held already" gets no
  // second copy of "new".
  const Case cases[] = {
      {"none held", {}, {"new"}},
      {"ten held", ten, firstEight},
      {"held already", {"new", "x"}, {"new", "x"}},
      // 4 x 63 bytes is all 252; one more would pass it, so the list stays.
      {"a full list stays", four, four},
      {"three long ones and the new one fit", {four[0], four[1], four[2]}, fourAnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Scene fresh;
    Bytes payload;
    for (const std::string& k : c.held) {
      // Each key is copied with its NUL, the form the text record holds.
      payload.insert(payload.end(), k.c_str(), k.c_str() + k.size() + 1);
    }
    Bytes record;
    // With no keys held, no record is written, so the first case starts with no "keys" property at
    // all.
    if (!c.held.empty()) {
      while (payload.size() % 4 != 0) payload.push_back(0);
      writers::putRecord(record, "keys"_h, kPropText, payload.data(),
                         static_cast<std::uint32_t>(payload.size() / 4));
    }
    ASSERT_TRUE(fresh.load({{"you", "group", {}, record}}, 0));
    Entity& you = *fresh.find("you");
    parts::giveKey(*fresh.space, you, "new", 3, "world"_h);
    std::vector<std::string> got;
    for (int i = 0; i < you.props.texts("keys"_h); ++i)
      got.emplace_back(you.props.text("keys"_h, i));
    EXPECT_EQ(got, c.after);
  }
}

TEST_F(Pickups, is_taken_by_the_first_of_its_takers_in_touch) {
  load({{"you", "group", {}, nums("at", {50 * kOne, 0, 0})},
        {"a", "group", {}, nums("at", {kOne / 2, 0, 0})},
        {"b", "group", {}, nums("at", {0, 0, kOne / 2})},
        {"b-life", "health", "b"},
        {"p", "pickup", {}, names("by", {"player", "b", "any", "a"})},
        {"far", "pickup", {}, names("by", {"a"}) + nums("at", {kOne, 3 * kOne, 0})}});
  // Room for as many takers as takers() can write.
  u32 ids[parts::kMaxTakers];
  // The "by" list has four entries but three ids come back, in the list's order. "player" resolves
  // to "you" even though it is 50 m away.
  ASSERT_EQ(parts::takers(space(), get("p"), ids), 3);
  EXPECT_EQ(ids[0], writers::id("you"));
  EXPECT_EQ(ids[1], writers::id("b"));
  EXPECT_EQ(ids[2], writers::id("a"));
  scene.step();
  // "a" and "b" are both half a metre off and in touch; "b" takes it because it comes before "a"
  // among the takers.
  EXPECT_TRUE(taken());
  EXPECT_EQ(get("p").props.name("takenBy"_h, 0), writers::id("b"));
  // A pickup with no "gives" hands out one coin.
  EXPECT_EQ(number("b", "coins"_h), kOne);
  // A pickup 3 m above its taker is out of reach: 0.9 m and 2 m more at most.
  EXPECT_EQ(number("far", "taken"_h, 0), 0);
}

TEST_F(Pickups, spins_and_bobs_about_its_rest_place_and_a_new_one) {
  load({{"p", "pickup", {}, nums("at", {kOne, 2 * kOne, 0})}});
  space().tick = 59;  // the step makes it 60: one second
  scene.step();
  // 90 degrees a second; the bob's angle at one second is 52432 & 0xfff0.
  EXPECT_EQ(get("p").props.at("turn"_h, 0, -1), 90 * kOne);
  // 328 is the bob's height in units of kOne, about 0.08 m. The product is formed in 64 bits
  // before shifting back down by 12.
  const Num lift = static_cast<Num>((i64{328} * sin(52432 & 0xfff0)) >> 12);
  // The bob lifts only y; x and z stay at the rest place.
  EXPECT_EQ(get("p").props.vec3("at"_h, {}), (Vec3{kOne, 2 * kOne + lift, 0}));
  // Moved by a script: its new spot is its rest place.
  const Num moved[3] = {5 * kOne, 0, 0};
  // Written from outside, as a script would. The next step takes it as the new rest place rather
  // than pulling back to x = 1.
  ASSERT_TRUE(space().set(writers::id("p"), "at"_h, moved, 3));
  scene.step();
  EXPECT_EQ(get("p").props.at("at"_h, 0, -1), 5 * kOne);
  // y now bobs about 0, so it stays within one bob height of it.
  EXPECT_NEAR(get("p").props.at("at"_h, 1, -1), 0, 328);
}

}  // namespace
}  // namespace vk::pickup_tests
