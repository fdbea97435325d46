// Shared presence: everyone else in the world made and steered as characters from the relayed
// records, the scene's own entities left alone, and the screen's own presence record.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/characters/character.h"
#include "engine/characters/figure.h"
#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/schema.h"
#include "engine/physics/joints.h"
#include "engine/suite/suite.h"
#include "engine/suite/wall.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/character_models.h"

namespace zoket::presence_tests {
namespace {

using fixtures::Bytes;
using vk::fnv1a;
using vk::i32;
using vk::Num;
using vk::u16;
using vk::u32;
using vk::u8;
using writers::names;
using writers::nums;
using writers::operator+;
using writers::text;

// Test positions are written in these metres; positions() turns them into record units.
constexpr Num kM = vk::kOne;  // a metre

// One position as the record carries it: record units are a quarter of a Num.
struct Position {
  // The presence id of the person; avatarId turns it into the entity id of their character.
  u32 id = 0;
  Num x = 0, y = 0, z = 0;  // metres as Num
  // A full turn spans the u16 range: 16384 becomes a turn of 90 degrees below.
  u16 heading = 0;
  // Flags 1 comes out as a goRun of one metre on the avatar in the tests below.
  u8 flags = 0;
  // The sender's count of take-offs, carried to the avatar's goJump.
  u8 jumps = 0;
};

// Welcome record: the magic, then the screen's own presence id, whose positions are then skipped.
Bytes welcome(u32 own) {
  Bytes b = {'V', 'R', 'W', '1'};
  writers::putU32(b, own);
  return b;
}

// Leave record: the magic, then the id whose entry is freed along with the character that entry
// made.
Bytes leave(u32 id) {
  Bytes b = {'V', 'R', 'L', '1'};
  writers::putU32(b, id);
  return b;
}

// A join whose length byte says `said`, padded with zeros to `size` bytes when that is more.
Bytes join(u32 id, const std::string& name, u8 said, std::size_t size = 0) {
  // Join layout: magic, id, one length byte, then the name bytes, a 9-byte head before the name.
  Bytes b = {'V', 'R', 'J', '1'};
  writers::putU32(b, id);
  b.push_back(said);
  b.insert(b.end(), name.begin(), name.end());
  // The first resize pads a short record with zeros; the second also cuts a longer one down, so
  // the length byte may claim more name than the record holds.
  if (b.size() < size) b.resize(size, 0);
  if (size != 0) b.resize(size);
  return b;
}

// An 8-byte head (magic, u16 count, u16 zero), then 20 bytes per entry: id, x, y, z, heading,
// flags, jumps.
Bytes positions(const std::vector<Position>& list) {
  Bytes b = {'V', 'R', 'P', '1'};
  writers::putU16(b, static_cast<u16>(list.size()));
  writers::putU16(b, 0);
  for (const Position& p : list) {
    writers::putU32(b, p.id);
    // Dividing by 4 gives record units; a negative value keeps its sign bits through the u32 cast.
    writers::putU32(b, static_cast<u32>(p.x / 4));
    writers::putU32(b, static_cast<u32>(p.y / 4));
    writers::putU32(b, static_cast<u32>(p.z / 4));
    writers::putU16(b, p.heading);
    b.push_back(p.flags);
    b.push_back(p.jumps);
  }
  return b;
}

// The entity id a person's character gets: the hash of "player-" and the decimal id, e.g.
// "player-7".
u32 avatarId(u32 presence) {
  return fnv1a("player-" + std::to_string(presence));
}

// A screen showing a scene with a together entity in world "w-1", the "pip" model received,
// and what the scene's own rows add.
struct World {
  fixtures::Screen screen;

  // The "pip" bundle is received before the scene so that characters made from positions find
  // their model; an empty world name puts the screen in no world.
  explicit World(std::vector<writers::EntityRow> rows = {}, const char* world = "w-1") {
    EXPECT_TRUE(screen.start());
    const Bytes pip = writers::writeBundle({{"pip", writers::writeModel(writers::crewSpec())}});
    EXPECT_EQ(screen.receive(pip).result, 0);
    rows.insert(rows.begin(), writers::EntityRow{"together", "together", "", text("world", world)});
    EXPECT_EQ(screen.receive(writers::writeScene(rows, fnv1a("presence"))).result, 0);
  }

  vk::Suite& suite() { return *screen.suite; }
  vk::Space& scene() { return screen.suite->openScene; }
  // The receive result; every test here expects 0, even for malformed records.
  vk::i32 send(const Bytes& record) { return screen.receive(record).result; }
  vk::Entity* avatar(u32 presence) { return scene().find(avatarId(presence)); }
  // Reads one Num of a property, -1 when absent; callers make sure the avatar exists first.
  Num prop(u32 presence, const char* name, int index = 0) {
    return avatar(presence)->props.at(fnv1a(name), index, -1);
  }
  vk::Vec3 at(u32 presence) { return avatar(presence)->props.vec3(fnv1a("at"), {}); }
};

// The property keys of an entity in their order, and the bytes they take.
std::vector<u32> keysOf(const vk::Entity& e, u32& bytes) {
  // Walks the property records from the start, stopping once fewer than 8 bytes of head remain.
  std::vector<u32> keys;
  bytes = 0;
  for (u32 off = 0; off + 8 <= e.props.used;) {
    const auto* r = reinterpret_cast<const vk::Prop*>(e.props.bytes + off);
    // Records with key 0 are stepped over but not counted, so bytes totals only live records.
    if (r->key != 0) {
      keys.push_back(r->key);
      bytes += r->size();
    }
    off += r->size();
  }
  return keys;
}

// The together kind is data only: no make, step or draw hook, and two schema rows, the second
// defaulting to "pip", with avatar named and world not.
TEST(Presence, the_together_kind_has_its_two_rows_and_no_hooks) {
  const vk::Kind* kind = vk::findKind(fnv1a("together"));
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->make, nullptr);
  EXPECT_EQ(kind->step, nullptr);
  EXPECT_EQ(kind->draw, nullptr);
  const vk::schema::KindRow* row = vk::schema::find("together");
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->count, 2);
  EXPECT_STREQ(row->rows[0].name, "world");
  EXPECT_STREQ(row->rows[1].defaultText, "pip");
  EXPECT_TRUE(vk::schema::names(fnv1a("together"), fnv1a("avatar")));
  EXPECT_FALSE(vk::schema::names(fnv1a("together"), fnv1a("world")));
}

TEST(Presence, on_the_wall_the_open_tiles_scene_is_in_the_world) {
  fixtures::Screen screen;
  // A Wall followed by 40 MiB of room behind it.
  std::vector<u8> wallMemory(sizeof(vk::Wall) + (vk::u64{40} << 20));
  screen.assets.brand = "brackenhall";
  screen.assets.wall = wallMemory.data();
  screen.assets.wallSize = wallMemory.size();
  ASSERT_TRUE(screen.start());
  vk::Suite& s = *screen.suite;
  screen.step(60);
  ASSERT_TRUE(s.wallMode());
  const Bytes pip = writers::writeBundle({{"pip", writers::writeModel(writers::crewSpec())}});
  ASSERT_EQ(screen.receive(pip).result, 0);
  const Bytes tile = writers::writeScene({{"together", "together", "", text("world", "w-9")}},
                                         fnv1a("tile-world"));
  // The tile's scene arrives in an envelope, but presenceWorld stays null until the VKN1 control
  // opens the tile.
  ASSERT_EQ(screen.receive(fixtures::envelope(1, 0, 1, tile)).result, 0);
  EXPECT_EQ(s.presenceWorld(), nullptr) << "no tile is open";
  ASSERT_EQ(screen.receive(fixtures::control("VKN1", 1, 0)).result, 0);
  ASSERT_TRUE(s.wallMode());
  ASSERT_NE(s.presenceWorld(), nullptr);
  EXPECT_STREQ(s.presenceWorld(), "w-9");
  // Once the tile is open, positions make avatars in tile 1's scene and not in the suite's open
  // scene.
  ASSERT_EQ(screen.receive(positions({{.id = 2, .x = kM}})).result, 0);
  EXPECT_NE(s.wall->at(1).scene.find(avatarId(2)), nullptr);
  EXPECT_EQ(s.openScene.find(avatarId(2)), nullptr);
}

TEST(Presence, the_four_records_are_answered_0_with_or_without_a_world) {
  // With world "" every record is still answered 0, but the welcome sets no own id.
  World none({}, "");
  World in;
  for (World* w : {&none, &in}) {
    EXPECT_EQ(w->send(welcome(1)), 0);
    EXPECT_EQ(w->send(join(2, "ann", 3)), 0);
    EXPECT_EQ(w->send(positions({{.id = 2}})), 0);
    EXPECT_EQ(w->send(leave(2)), 0);
    // Too short to say anything: still taken, and nothing comes of it.
    EXPECT_EQ(w->send(join(3, "", 0, 8)), 0);
  }
  EXPECT_EQ(none.suite().presenceWorld(), nullptr);
  EXPECT_EQ(none.suite().presence.own, 0u) << "an empty world takes no part";
  ASSERT_NE(in.suite().presenceWorld(), nullptr);
  EXPECT_STREQ(in.suite().presenceWorld(), "w-1");
  EXPECT_EQ(in.suite().presence.own, 1u);
  // The join for 2 made an entry that the leave freed, and the 8-byte join is shorter than its
  // 9-byte head, so the table ends empty.
  EXPECT_EQ(in.suite().presence.count, 0);
}

TEST(Presence, a_position_makes_player_and_its_id_with_the_operation_of_its_make) {
  struct Case {
    const char* name;
    u32 presence;
    bool legs;
    std::vector<const char*> keys;
    u32 bytes;  // of the make's property records: the message's 32-byte head before them
  };
  const std::vector<const char*> seven = {"model", "at",     "turn", "goTo",
                                          "goRun", "goJump", "idles"};
  std::vector<const char*> eight = seven;
  eight.push_back("legs");
  // Make messages of 140 and 152 bytes, less their 32-byte head; the legs property adds 12, and a
  // ten-digit id adds nothing, since only its hash is stored.
  const Case cases[] = {
      {"id 7", 7, false, seven, 140 - 32},
      {"ten digits", 4000000000u, false, seven, 140 - 32},
      {"the played entity's legs", 7, true, eight, 152 - 32},
  };
  for (const Case& c : cases) {
    std::vector<writers::EntityRow> rows;
    if (c.legs) {
      rows.push_back(
          {"me", "character", "",
           names("model", {"pip"}) + names("player", {"third-person"}) + names("legs", {"clip"})});
    }
    World w(rows);
    w.screen.step(2);  // the played entity is found as the scene steps
    // Only the legs case plays an entity, whose legs the made character copies.
    ASSERT_EQ(w.scene().played != 0, c.legs) << c.name;
    ASSERT_EQ(
        w.send(positions(
            {{.id = c.presence, .x = 2 * kM, .z = -kM, .heading = 16384, .flags = 1, .jumps = 3}})),
        0)
        << c.name;
    const std::string name = "player-" + std::to_string(c.presence);
    const vk::Entity* a = w.scene().find(fnv1a(name));
    ASSERT_NE(a, nullptr) << c.name;
    EXPECT_EQ(a->kind, fnv1a("character")) << c.name;
    // The first entry of the table records the made entity.
    EXPECT_EQ(w.suite().presence.avatars[0].entity, fnv1a(name)) << c.name;
    u32 bytes = 0;
    const std::vector<u32> keys = keysOf(*a, bytes);
    std::vector<u32> expected;
    for (const char* k : c.keys) expected.push_back(fnv1a(k));
    EXPECT_EQ(keys, expected) << c.name;
    EXPECT_EQ(bytes, c.bytes) << c.name;
    EXPECT_EQ(a->props.name(fnv1a("model"), 0), fnv1a("pip")) << c.name;
    EXPECT_EQ(a->props.vec3(fnv1a("at"), {}), (vk::Vec3{2 * kM, 0, -kM})) << c.name;
    EXPECT_EQ(a->props.vec3(fnv1a("goTo"), {}), (vk::Vec3{2 * kM, 0, -kM})) << c.name;
    EXPECT_EQ(a->props.num(fnv1a("turn"), 0), 90 * kM) << c.name << ": a quarter turn";
    EXPECT_EQ(a->props.num(fnv1a("goRun"), 0), kM) << c.name;
    EXPECT_EQ(a->props.integer(fnv1a("goJump"), 0), 3) << c.name;
    EXPECT_EQ(a->props.name(fnv1a("idles"), 0), fnv1a("idle")) << c.name;
    EXPECT_TRUE(vk::parts::characterReady(*a)) << c.name;
  }
  // Confirms that the second case's id really has ten digits.
  EXPECT_EQ(std::to_string(4000000000u).size(), 10u);
}

TEST(Presence, the_own_id_never_makes_a_character) {
  World w;
  // After the welcome, 7 is the screen's own id, so only 8 gets an entry and a character.
  ASSERT_EQ(w.send(welcome(7)), 0);
  ASSERT_EQ(w.send(positions({{.id = 7, .x = kM}, {.id = 8, .x = kM}})), 0);
  EXPECT_EQ(w.avatar(7), nullptr);
  EXPECT_NE(w.avatar(8), nullptr);
  EXPECT_EQ(w.suite().presence.count, 1);
}

// Ids 1 to 64 fill the table in order; the 65th position and a join for 66 find no room.
TEST(Presence, the_sixty_fifth_person_gets_none_until_a_leave_frees_an_entry) {
  World w;
  std::vector<Position> many;
  for (u32 id = 1; id <= 65; ++id) many.push_back({.id = id, .x = static_cast<Num>(id) * kM});
  ASSERT_EQ(w.send(positions(many)), 0);
  EXPECT_EQ(w.suite().presence.count, 64);
  EXPECT_NE(w.avatar(64), nullptr);
  EXPECT_EQ(w.avatar(65), nullptr);
  EXPECT_EQ(w.send(join(66, "late", 4)), 0);
  EXPECT_EQ(w.suite().presence.count, 64) << "a join finds no room either";

  // The leave frees one entry and deletes its character, so 65 then fits; a leave for an unknown
  // id changes nothing.
  ASSERT_EQ(w.send(leave(10)), 0);
  EXPECT_EQ(w.avatar(10), nullptr) << "its character goes with it";
  EXPECT_EQ(w.suite().presence.count, 63);
  ASSERT_EQ(w.send(positions({{.id = 65, .x = kM}})), 0);
  EXPECT_NE(w.avatar(65), nullptr);
  EXPECT_EQ(w.suite().presence.count, 64);
  EXPECT_EQ(w.send(leave(999)), 0) << "a leave of no one changes nothing";
  EXPECT_EQ(w.suite().presence.count, 64);
}

TEST(Presence, a_join_takes_as_much_of_its_name_as_the_record_holds) {
  struct Case {
    const char* name;
    u8 said;
    std::size_t size;
    std::size_t taken;
  };
  // With a 9-byte head, 30 bytes hold 21 name bytes, so a length of 80 is cut to 21; 200 in 300
  // bytes is capped at 64; a length of 0 still takes an entry.
  const Case cases[] = {
      {"length byte 80 in 30 bytes", 80, 30, 21},
      {"length byte 5", 5, 30, 5},
      {"at most 64", 200, 300, 64},
      {"none", 0, 9, 0},
  };
  const std::string letters(300, 'n');
  for (const Case& c : cases) {
    World w;
    // The name is size less 9 letters, so the record is exactly size bytes whatever its length
    // byte says.
    ASSERT_EQ(w.send(join(5, letters.substr(0, c.size - 9), c.said, c.size)), 0) << c.name;
    ASSERT_EQ(w.suite().presence.count, 1) << c.name;
    EXPECT_EQ(std::strlen(w.suite().presence.avatars[0].name), c.taken) << c.name;
  }
}

TEST(Presence, far_it_is_put_there_near_it_walks) {
  struct Case {
    const char* name;
    Num away;
    bool put;
  };
  // 5 m from the avatar it is put at the target at once; 3 m only sets goTo and it walks.
  const Case cases[] = {{"5 m", 5 * kM, true}, {"3 m", 3 * kM, false}};
  for (const Case& c : cases) {
    World w;
    ASSERT_EQ(w.send(positions({{.id = 2}})), 0) << c.name;
    ASSERT_NE(w.avatar(2), nullptr) << c.name;
    ASSERT_EQ(w.send(positions({{.id = 2, .z = c.away, .flags = 1, .jumps = 2}})), 0);
    EXPECT_EQ(w.at(2), (vk::Vec3{0, 0, c.put ? c.away : 0})) << c.name;
    EXPECT_EQ(w.avatar(2)->props.vec3(fnv1a("goTo"), {}), (vk::Vec3{0, 0, c.away})) << c.name;
    EXPECT_EQ(w.prop(2, "goRun"), kM) << c.name;
    // Read as a Num through prop, the jump count 2 shows as 2 * kM.
    EXPECT_EQ(w.prop(2, "goJump"), 2 * kM) << c.name;
  }
}

TEST(Presence, speeds_are_measured_between_changes_capped_and_smoothed) {
  World w;
  u32& tick = w.scene().tick;
  auto at = [&](u32 when, Num z) {
    tick = when;
    EXPECT_EQ(w.send(positions({{.id = 2, .z = z}})), 0);
    return w.prop(2, "goSpeed");
  };
  // Speed uses the scene tick set by hand: 18 m/s for 3 m in 10 ticks implies 60 ticks a second.
  tick = 100;
  ASSERT_EQ(w.send(positions({{.id = 2, .z = kM}})), 0);  // made here
  EXPECT_EQ(at(101, kM), 0) << "the first change measures nothing";
  // 3 m in 10 ticks is 18 m/s: capped to 12, and the smoothed speed moves 1229/4096 of the way.
  const Num first = 12 * 1229;
  EXPECT_EQ(at(111, 4 * kM), first);
  const Num second = first + static_cast<Num>((12 * kM - first) * 1229 / 4096);
  EXPECT_EQ(at(121, 7 * kM), second);
  // The speed holds while the position is unchanged for 20 ticks and drops to 0 at 21.
  EXPECT_EQ(at(141, 7 * kM), second) << "unchanged for 20 ticks";
  EXPECT_EQ(at(142, 7 * kM), 0) << "unchanged for 21 ticks";
  // A change 60 ticks after the last measures nothing either; a slow one moves the speed down.
  EXPECT_EQ(at(202, 8 * kM), 0);
  // Since the speed was reset to 0, the smoothed value moves from 0 by 1229/4096 of 2 m/s.
  const Num slow = kM * 60 / 30;  // 1 m in 30 ticks
  EXPECT_EQ(at(232, 9 * kM), slow * 1229 / 4096);
  EXPECT_EQ(at(232, 10 * kM), slow * 1229 / 4096) << "a change in the same tick measures nothing";
}

// Changing the together world is noticed on the next record: the table is emptied and the own id
// cleared, while old characters stay in the scene.
TEST(Presence, a_new_world_empties_the_table_and_leaves_its_characters) {
  World w;
  ASSERT_EQ(w.send(welcome(1)), 0);
  ASSERT_EQ(w.send(positions({{.id = 2}, {.id = 3}})), 0);
  ASSERT_EQ(w.suite().presence.count, 2);
  const u32 together = fnv1a("together");
  ASSERT_TRUE(w.scene().setText(together, fnv1a("world"), "w-2"));
  ASSERT_EQ(w.send(join(4, "d", 1)), 0);
  EXPECT_EQ(w.suite().presence.count, 1);
  EXPECT_EQ(w.suite().presence.own, 0u);
  EXPECT_EQ(w.suite().presence.world, fnv1a("w-2"));
  EXPECT_NE(w.avatar(2), nullptr);
  EXPECT_NE(w.avatar(3), nullptr);
  // Back in the first world, the characters left behind are no one's: leaves delete nothing.
  ASSERT_TRUE(w.scene().setText(together, fnv1a("world"), "w-1"));
  // Back in w-1, no entry holds 2, so its leftover character is not deleted.
  ASSERT_EQ(w.send(leave(2)), 0);
  EXPECT_NE(w.avatar(2), nullptr);
}

TEST(Presence, an_avatar_whose_character_went_is_made_again) {
  World w;
  ASSERT_EQ(w.send(positions({{.id = 2, .x = kM}})), 0);
  ASSERT_NE(w.avatar(2), nullptr);
  // Deleting the avatar by operation leaves its entry; the next position makes the character again
  // at the new place.
  const Bytes gone = writers::writeOperations({{.op = writers::kDelete, .entity = "player-2"}});
  ASSERT_EQ(w.send(gone), 0);
  ASSERT_EQ(w.avatar(2), nullptr);
  ASSERT_EQ(w.send(positions({{.id = 2, .x = 2 * kM}})), 0);
  ASSERT_NE(w.avatar(2), nullptr);
  EXPECT_EQ(w.at(2).x, 2 * kM);
}

TEST(Presence, random_and_mutated_records_are_taken_quietly) {
  World w({{"player-3", "door", "", {}}});
  // A fixed seed keeps the run repeatable.
  std::mt19937 random(20261215);
  const std::vector<Bytes> seeds = {
      welcome(1),
      join(2, "ann", 3),
      leave(2),
      leave(3),
      positions({{.id = 2, .x = kM}, {.id = 3, .z = kM, .jumps = 1}, {.id = 1, .flags = 1}}),
      positions({{.id = 4, .x = 6 * kM, .heading = 999}, {.id = 5, .y = -kM, .flags = 3}}),
  };
  const char* magics[4] = {"VRW1", "VRJ1", "VRL1", "VRP1"};
  constexpr std::size_t kLongest = 20 * 8;
  for (int i = 0; i < 100000; ++i) {
    Bytes r;
    if (random() % 2 == 0) {
      r = seeds[random() % seeds.size()];
      const int flips = 1 + static_cast<int>(random() % 4);
      // Flips land after the 4-byte magic, so the record still reaches its handler.
      for (int f = 0; f < flips; ++f) r[4 + random() % (r.size() - 4)] = static_cast<u8>(random());
      if (random() % 4 == 0) r.resize(8 + random() % kLongest, static_cast<u8>(random()));
    } else {
      const char* m = magics[random() % 4];
      r.assign(m, m + 4);
      const std::size_t n = 8 + random() % kLongest;  // shorter ones are no records at all
      while (r.size() < n) r.push_back(static_cast<u8>(random()));
    }
    ASSERT_EQ(w.send(r), 0) << i;
    // The tick moves on by 0 to 7, so speed measurement sees same-tick and later changes.
    w.scene().tick += random() % 8;
  }
  const vk::Suite::Presence& table = w.suite().presence;
  // Afterwards the table holds at most kMaxAvatars entries, every entity found for an entry is a
  // character, and the scene's own player-3 door survives.
  ASSERT_LE(table.count, vk::Suite::kMaxAvatars);
  for (int i = 0; i < table.count; ++i) {
    if (table.avatars[i].entity == 0) continue;
    const vk::Entity* e = w.scene().find(table.avatars[i].entity);
    if (e != nullptr) {
      EXPECT_EQ(e->kind, fnv1a("character")) << i;
    }
  }
  ASSERT_NE(w.avatar(3), nullptr);
  EXPECT_EQ(w.avatar(3)->kind, fnv1a("door"));
}

TEST(MendedPresence, a_scenes_own_player_entity_is_never_taken_over) {
  // A scene entity named player-3 has the very id avatar 3 would get; positions must leave its
  // keys, bytes and place untouched and record no entity for the entry.
  World w({{"player-3", "door", "", nums("at", {kM, 0, 0})}});
  const vk::Entity* door = w.avatar(3);
  ASSERT_NE(door, nullptr);
  u32 before = 0;
  const std::vector<u32> keys = keysOf(*door, before);

  ASSERT_EQ(w.send(positions({{.id = 3, .x = 5 * kM}})), 0);
  ASSERT_EQ(w.send(positions({{.id = 3, .x = 9 * kM}})), 0);
  ASSERT_EQ(w.avatar(3), door);
  EXPECT_EQ(door->kind, fnv1a("door"));
  u32 after = 0;
  EXPECT_EQ(keysOf(*door, after), keys);
  EXPECT_EQ(after, before);
  EXPECT_EQ(door->props.vec3(fnv1a("at"), {}), (vk::Vec3{kM, 0, 0}));
  EXPECT_EQ(w.suite().presence.avatars[0].entity, 0u);

  ASSERT_EQ(w.send(leave(3)), 0);
  EXPECT_EQ(w.avatar(3), door) << "a leave deletes only what its entry made";

  // Once an operation deletes the door, the next position makes the avatar.
  ASSERT_EQ(w.send(positions({{.id = 3, .x = 5 * kM}})), 0);
  ASSERT_EQ(w.send(writers::writeOperations({{.op = writers::kDelete, .entity = "player-3"}})), 0);
  ASSERT_EQ(w.avatar(3), nullptr);
  ASSERT_EQ(w.send(positions({{.id = 3, .x = 6 * kM}})), 0);
  ASSERT_NE(w.avatar(3), nullptr);
  EXPECT_EQ(w.avatar(3)->kind, fnv1a("character"));
  EXPECT_EQ(w.at(3).x, 6 * kM);
  // Once the door is gone, the entry records the character it made.
  EXPECT_EQ(w.suite().presence.avatars[0].entity, avatarId(3));
}

TEST(MendedPresence, another_scene_of_the_same_world_keeps_its_own_player_entity) {
  World w;
  ASSERT_EQ(w.send(positions({{.id = 3, .x = kM}})), 0);
  ASSERT_EQ(w.avatar(3)->kind, fnv1a("character"));
  // The next scene of the same world brings its own player-3 door; positions add no goTo to it and
  // the leave does not delete it.
  const Bytes next = writers::writeScene({{"together", "together", "", text("world", "w-1")},
                                          {"player-3", "door", "", nums("at", {kM, 0, 0})}},
                                         fnv1a("next"));
  ASSERT_EQ(w.send(next), 0);
  ASSERT_EQ(w.send(positions({{.id = 3, .x = 5 * kM}})), 0);
  ASSERT_NE(w.avatar(3), nullptr);
  EXPECT_EQ(w.avatar(3)->kind, fnv1a("door"));
  EXPECT_EQ(w.at(3), (vk::Vec3{kM, 0, 0}));
  EXPECT_EQ(w.avatar(3)->props.find(fnv1a("goTo")), nullptr);
  ASSERT_EQ(w.send(leave(3)), 0);
  EXPECT_NE(w.avatar(3), nullptr);
}

// The screen's own played character, steered by hand between calls of `player`.
struct Own : World {
  vk::Entity* me = nullptr;
  // The played character stands at the origin so that moves below are measured from there.
  Own()
      : World({{"me", "character", "",
                names("model", {"pip"}) + names("player", {"third-person"}) +
                    nums("at", {0, 0, 0})}}) {
    me = scene().find(fnv1a("me"));
    screen.step(2);  // the played entity is found as the scene steps
  }
  // A character entity's state is its CharacterState, which the tests steer directly.
  vk::CharacterState& state() { return *static_cast<vk::CharacterState*>(me->state); }
  // Sets the scene tick, then asks player() for the 20-byte record; true when one was written.
  bool said(u32 tick, u8 (&out)[20]) {
    scene().tick = tick;
    return suite().player(out);
  }
};

// Copies the 4 bytes out, so the read needs no alignment; bytes are taken in host order.
i32 i32At(const u8* p) {
  i32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// The heading a level direction gives, as the record carries it.
u16 headingOf(Num x, Num z) {
  // Atan2 of the level direction in degrees, converted to the record's u16 angle.
  return static_cast<u16>(vk::toAngle(vk::joints::atan2Degrees(x, z)));
}

TEST(OwnPresence, is_written_at_most_every_3_ticks_at_least_every_60_and_on_changes) {
  Own o;
  ASSERT_NE(o.me, nullptr);
  ASSERT_EQ(o.scene().played, o.me->id);
  o.state().walk.facing = {0, 0, kM};
  o.state().walk.grounded = 1;
  u8 out[20] = {};
  // Tick 2 is too soon; 3 sends; 4 is within 3 of it; 62 is unchanged and under 60; 63 is 60 after
  // the last send.
  EXPECT_FALSE(o.said(2, out)) << "nothing before 3 ticks";
  ASSERT_TRUE(o.said(3, out));
  EXPECT_EQ(std::memcmp(out, "VRS1", 4), 0);
  EXPECT_FALSE(o.said(4, out));
  EXPECT_FALSE(o.said(62, out));
  EXPECT_TRUE(o.said(63, out)) << "at least every 60 ticks";

  // Small headings found for the threshold: the last under 65 and the first at 65 or more.
  Num under = 0, over = 0;
  // Scans small sideways offsets against 4 m ahead for the last heading under 65 and the first at
  // 65 or more.
  for (Num x = 1; x < 400 && over == 0; ++x) {
    const u16 h = headingOf(x, 4 * kM);
    if (h < 65) under = x;
    if (h >= 65) over = x;
  }
  ASSERT_GT(under, 0);
  ASSERT_GT(over, 0);

  struct Case {
    const char* name;
    Num dx, dy, dz;  // the move since the last record, in Num (4 to the record unit)
    Num facingX;
    u8 grounded;
    bool sent;
  };
  // A move of 2 record units (8 Num) is held back and 3 is sent, on any axis and either sign;
  // take-off and landing send even without a move.
  const Case cases[] = {
      {"a move of 2 units", 8, 0, 0, 0, 1, false},
      {"a move of 3 units", 12, 0, 0, 0, 1, true},
      {"a move of 3 units up", 0, 12, 0, 0, 1, true},
      {"a move of -3 units in z", 0, 0, -12, 0, 1, true},
      {"a turn under 65", 0, 0, 0, under, 1, false},
      {"a turn of 65 or more", 0, 0, 0, over, 1, true},
      {"a take-off", 0, 0, 0, over, 0, true},
      {"a landing", 0, 0, 0, over, 1, true},
  };
  u32 tick = 63;
  vk::Vec3 at = o.me->props.vec3(fnv1a("at"), {});
  for (const Case& c : cases) {
    // Each case comes 3 ticks after the last, so the minimum gap never holds it back.
    tick += 3;
    at = {at.x + c.dx, at.y + c.dy, at.z + c.dz};
    const Num values[3] = {at.x, at.y, at.z};
    ASSERT_TRUE(o.scene().set(o.me->id, fnv1a("at"), values, 3)) << c.name;
    o.state().walk.facing = {c.facingX, 0, 4 * kM};
    o.state().walk.grounded = c.grounded;
    EXPECT_EQ(o.said(tick, out), c.sent) << c.name;
    if (!c.sent) {
      // Undo it, so each case measures from the last record sent.
      at = {at.x - c.dx, at.y - c.dy, at.z - c.dz};
      const Num back[3] = {at.x, at.y, at.z};
      ASSERT_TRUE(o.scene().set(o.me->id, fnv1a("at"), back, 3)) << c.name;
    }
  }
  // The last record sent carries the position in quarter units at bytes 4 to 15.
  EXPECT_EQ(i32At(out + 4), at.x / 4);
  EXPECT_EQ(i32At(out + 8), at.y / 4);
  EXPECT_EQ(i32At(out + 12), at.z / 4);
}

TEST(OwnPresence, counts_take_offs_and_says_how_it_moves) {
  Own o;
  o.state().walk.facing = {kM, 0, 0};
  u8 out[20] = {};
  u32 tick = 0;
  struct Case {
    u8 grounded;
    u8 motion;
    u8 jumps;
  };
  // Motion byte 2 while airborne and 0 on the ground; jumps rises only on a ground-to-air change,
  // so two airborne steps keep 1.
  const Case cases[] = {{1, 0, 0}, {0, 2, 1}, {0, 2, 1}, {1, 0, 1}, {0, 2, 2}, {1, 0, 2}};
  int i = 0;
  for (const Case& c : cases) {
    o.state().walk.grounded = c.grounded;
    // 60 ticks apart, each call sends whatever changed.
    tick += 60;
    ASSERT_TRUE(o.said(tick, out)) << i;
    EXPECT_EQ(out[18], c.motion) << i;
    EXPECT_EQ(out[19], c.jumps) << i;
    // The heading sits little-endian in bytes 16 and 17.
    EXPECT_EQ(out[16] | out[17] << 8, 16384) << i << ": facing +x is a quarter turn";
    ++i;
  }
  // Running: faster than halfway from its walk speed to its run speed.
  o.state().walk.velocity = {0, 0, o.state().walk.runSpeed};
  ASSERT_TRUE(o.said(tick + 3, out));
  EXPECT_EQ(out[18], 1);
}

TEST(OwnPresence, nothing_without_a_world_or_a_ready_played_character) {
  struct Case {
    const char* name;
    std::vector<writers::EntityRow> rows;
    const char* world;
  };
  // No record in an empty world, with no player property, or when the model "gone" was never
  // received and the character is not ready.
  const Case cases[] = {
      {"an empty world",
       {{"me", "character", "", names("model", {"pip"}) + names("player", {"third-person"})}},
       ""},
      {"nothing played", {{"me", "character", "", names("model", {"pip"})}}, "w-1"},
      {"a played character without its model",
       {{"me", "character", "", names("model", {"gone"}) + names("player", {"third-person"})}},
       "w-1"},
  };
  for (const Case& c : cases) {
    World w(c.rows, c.world);
    u8 out[20] = {};
    w.scene().tick = 100;
    EXPECT_FALSE(w.suite().player(out)) << c.name;
  }
}

}  // namespace
}  // namespace zoket::presence_tests
