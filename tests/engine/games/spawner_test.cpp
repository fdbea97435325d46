// The spawner kind: how many copies at once and in all, its points, what a copy holds and
// the ids it gets, slots freed by death and used again, its timer and `near`, and an arena
// too full for a copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/games/doors.h"
#include "engine/games/keys.h"
#include "engine/games/pieces.h"
#include "tests/engine/games/piece_scene.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/props_writer.h"

namespace vk::spawner_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

constexpr u32 kPrime = 16777619u;

// The id of member m's copy in a slot, as every screen computes it.
u32 copyId(u32 spawner, int slot, int m) {
  const u32 h = ((spawner ^ 0x73706177u) * kPrime ^ static_cast<u32>(slot + 1)) * kPrime;
  return ((h ^ (static_cast<u32>(m + 1) * 0x9e3779b1u)) * kPrime) | 1u;
}

const SpawnerState& stateOf(const Entity& e) {
  return *static_cast<const SpawnerState*>(e.state);
}

// A source "crate" holding a "lid", the player "you", and a spawner "s" copying the crate.
struct Spawner : piece_scene::PieceScene {
  void load(Bytes spawner, std::vector<writers::EntityRow> more = {}, int extra = 256) {
    std::vector<writers::EntityRow> rows = {
        {"you", "group", {}, nums("at", {0, 0, 0})},
        {"crate", "group", {}, nums("at", {num(50), 0, 0}) + nums("weight", {num(3)})},
        {"lid", "group", "crate", nums("at", {0, num(1), 0})},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    // A `copies` of the test's own comes first and is the one read.
    rows.push_back({"s", "spawner", {}, names("copies", {"crate"}, std::move(spawner))});
    ASSERT_TRUE(scene.load(rows, extra));
  }
  const Entity* copy(int slot, int m = 0) const {
    return scene.space->find(copyId(writers::id("s"), slot, m));
  }
  void hide(u32 id) {
    const Num one[1] = {kOne};
    ASSERT_TRUE(scene.space->set(id, "hidden"_h, one, 1));
  }
};

TEST_F(Spawner, makes_at_most_most_at_once) {
  struct Case {
    int most;  // -1: none
    int made;
  };
  const Case cases[] = {{-1, 4}, {0, 0}, {1, 1}, {16, 16}, {17, 16}, {-5, 0}};
  for (const Case& c : cases) {
    fresh();
    load(nums("every", {0}) +
         (c.most >= 0 || c.most < -1 ? nums("most", {c.most * kOne}) : Bytes{}));
    steps(40);
    EXPECT_EQ(number("s", "made"_h, 0), c.made * kOne) << c.most;
    EXPECT_EQ(number("s", "alive"_h), c.made * kOne) << c.most;
    for (int slot = 0; slot < 17; ++slot) {
      EXPECT_EQ(copy(slot) != nullptr, slot < c.made) << c.most << " slot " << slot;
    }
  }
}

TEST_F(Spawner, a_copy_holds_the_source_and_what_is_in_it) {
  load({});
  scene.step();
  const Entity* crate = copy(0, 0);
  const Entity* lid = copy(0, 1);
  ASSERT_NE(crate, nullptr);
  ASSERT_NE(lid, nullptr);
  EXPECT_EQ(crate->kind, "group"_h);
  EXPECT_EQ(crate->parent, 0u);
  EXPECT_EQ(lid->parent, crate->id);
  EXPECT_EQ(crate->props.num("weight"_h, -1), num(3));
  EXPECT_EQ(lid->props.vec3("at"_h, {}), (Vec3{0, num(1), 0}));
  // At its point, the spawner's own origin, shown.
  EXPECT_EQ(crate->props.vec3("at"_h, {-1, -1, -1}), (Vec3{0, 0, 0}));
  EXPECT_EQ(crate->props.num("hidden"_h, -1), 0);
  EXPECT_EQ(stateOf(get("s")).copy[0], crate->id);
  EXPECT_EQ(number("s", "made"_h), kOne);
  EXPECT_EQ(number("s", "alive"_h), kOne);
}

TEST_F(Spawner, a_source_with_nine_descendants_copies_seven) {
  // Nine entities within the crate, three levels deep, and one that is not.
  std::vector<writers::EntityRow> more = {
      {"a", "group", "lid"},   {"b", "group", "a"},     {"c", "group", "crate"},
      {"d", "group", "crate"}, {"e", "group", "crate"}, {"f", "group", "crate"},
      {"g", "group", "crate"}, {"h", "group", "crate"}, {"elsewhere", "group", "you"},
  };
  load({}, more);
  const int before = scene.space->count;
  scene.step();
  EXPECT_EQ(scene.space->count - before, 8);
  // Member order is entity order: crate, lid, a, b, c, d, e, f.
  EXPECT_EQ(copy(0, 2)->parent, copy(0, 1)->id);  // a in lid
  EXPECT_EQ(copy(0, 3)->parent, copy(0, 2)->id);  // b in a
  EXPECT_EQ(copy(0, 7)->parent, copy(0, 0)->id);  // f in crate
}

TEST_F(Spawner, a_source_deeper_than_six_links_is_not_in_it) {
  std::vector<writers::EntityRow> more = {
      {"l2", "group", "lid"}, {"l3", "group", "l2"}, {"l4", "group", "l3"},
      {"l5", "group", "l4"},  {"l6", "group", "l5"}, {"l7", "group", "l6"},
  };
  load({}, more);
  const int before = scene.space->count;
  scene.step();
  // The lid and l2..l6 are within six links of the crate; l7 is seven away.
  EXPECT_EQ(scene.space->count - before, 7);
}

TEST_F(Spawner, total_counts_every_copy_reused_slots_included) {
  load(nums("every", {0}) + nums("most", {kOne}) + nums("total", {3 * kOne}));
  for (int round = 0; round < 6; ++round) {
    scene.step();
    if (copy(0) != nullptr) hide(copy(0)->id);
  }
  EXPECT_EQ(number("s", "made"_h), 3 * kOne);
  EXPECT_EQ(stateOf(get("s")).made, 3u);
  EXPECT_EQ(stateOf(get("s")).slots, 1);
}

TEST_F(Spawner, points_are_taken_in_turn) {
  struct Case {
    const char* name;
    Bytes points;
    std::vector<Vec3> at;  // where the copies stand
  };
  const Case cases[] = {
      {"none", {}, {{}, {}, {}}},
      {"four numbers use the first point",
       nums("points", {num(1), num(2), num(3), num(4)}),
       {{num(1), num(2), num(3)}, {num(1), num(2), num(3)}, {num(1), num(2), num(3)}}},
      {"seven numbers use two in turn",
       nums("points", {num(1), 0, 0, num(2), 0, 0, num(3)}),
       {{num(1), 0, 0}, {num(2), 0, 0}, {num(1), 0, 0}}},
      {"two numbers are none", nums("points", {num(1), num(2)}), {{}, {}, {}}},
  };
  for (const Case& c : cases) {
    fresh();
    // The spawner stands at (10, 0, 0), turned a quarter: its x is the world's -z.
    load(nums("every", {0}) + nums("at", {num(10), 0, 0}) + nums("turn", {num(90)}) + c.points);
    steps(3);
    for (int slot = 0; slot < 3; ++slot) {
      ASSERT_NE(copy(slot), nullptr) << c.name;
      const Vec3 p = c.at[static_cast<std::size_t>(slot)];
      const Vec3 world = {num(10) + p.z, p.y, -p.x};
      const Vec3 got = copy(slot)->props.vec3("at"_h, {});
      // Within the rounding of a turned placement.
      EXPECT_NEAR(got.x, world.x, 8) << c.name << " slot " << slot;
      EXPECT_NEAR(got.y, world.y, 8) << c.name << " slot " << slot;
      EXPECT_NEAR(got.z, world.z, 8) << c.name << " slot " << slot;
    }
  }
}

TEST_F(Spawner, copies_stand_in_the_terms_of_the_sources_parent) {
  load(names("copies", {"box"}) + nums("at", {num(4), 0, 0}),
       {{"shelf", "group", {}, nums("at", {num(1), num(2), 0})},
        {"box", "group", "shelf", nums("at", {0, 0, 0})}});
  const u32 box = writers::id("box");
  scene.step();
  const Entity* c = copy(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->parent, writers::id("shelf"));
  EXPECT_EQ(c->props.vec3("at"_h, {}), (Vec3{num(3), num(-2), 0}));
  EXPECT_NE(c->id, box);
}

TEST_F(Spawner, a_copy_that_dies_frees_its_slot_for_the_next_with_the_same_ids) {
  load(nums("every", {0}) + nums("most", {kOne}),
       {{"life", "health", "crate", names("dies", {"remove"}) + nums("grace", {0})}});
  scene.step();
  const Entity* first = copy(0);
  ASSERT_NE(first, nullptr);
  const u32 lifeCopy = copyId(writers::id("s"), 0, 2);  // crate, lid, life
  EXPECT_EQ(stateOf(get("s")).copyHealth[0], lifeCopy);
  steps(3);
  EXPECT_EQ(number("s", "made"_h), kOne) << "alive: no second copy";

  // Killing the copy hides it; the next step finds the slot free and brings it back.
  ASSERT_TRUE(parts::hurt(*scene.space, first->id, 1000 * kOne, 0));
  EXPECT_EQ(first->props.num("hidden"_h, 0), kOne);
  EXPECT_EQ(scene.space->find(lifeCopy)->props.num("dead"_h, 0), kOne);
  scene.step();
  EXPECT_EQ(number("s", "made"_h), 2 * kOne);
  EXPECT_EQ(copy(0), first) << "the slot's ids again";
  EXPECT_EQ(copy(1), nullptr);
  EXPECT_EQ(first->props.num("hidden"_h, -1), 0);
  EXPECT_EQ(scene.space->find(lifeCopy)->props.num("dead"_h, -1), 0);
  EXPECT_EQ(scene.space->find(lifeCopy)->props.num("out"_h, -1), 0);
  EXPECT_EQ(number("s", "alive"_h), kOne);
}

TEST_F(Spawner, a_refreshed_copy_takes_the_sources_present_properties) {
  load(nums("every", {0}) + nums("most", {kOne}));
  scene.step();
  const Num heavier[1] = {num(7)};
  ASSERT_TRUE(scene.space->set(writers::id("crate"), "weight"_h, heavier, 1));
  hide(copy(0)->id);
  scene.step();
  EXPECT_EQ(copy(0)->props.num("weight"_h, -1), num(7));
}

TEST_F(Spawner, its_timer_first_and_every) {
  struct Case {
    const char* name;
    Bytes spawner;
    std::vector<u32> ticks;  // the ticks at which made went up, over the first 400
  };
  const Case cases[] = {
      {"first 0 makes one at once, then every 3 s", {}, {1, 181, 361}},
      {"first 1 s", nums("first", {num(1)}), {61, 241}},
      {"every 0.5 s", nums("every", {num(0.5)}) + nums("most", {2 * kOne}), {1, 31}},
      {"every below a tick is a tick",
       nums("every", {-num(5)}) + nums("most", {3 * kOne}),
       {1, 2, 3}},
      {"a negative first is none", nums("first", {-num(5)}) + nums("most", {kOne}), {1}},
  };
  for (const Case& c : cases) {
    fresh();
    load(c.spawner);
    std::vector<u32> got;
    Num made = 0;
    for (int t = 0; t < 400; ++t) {
      scene.step();
      const Num now = number("s", "made"_h, 0);
      if (now != made) got.push_back(scene.space->tick);
      made = now;
    }
    EXPECT_EQ(got, c.ticks) << c.name;
  }
}

TEST_F(Spawner, out_of_near_it_makes_nothing_and_its_timer_waits) {
  load(nums("near", {num(5)}) + nums("first", {num(1)}) + nums("at", {num(100), 0, 0}));
  steps(200);
  EXPECT_EQ(number("s", "made"_h, 0), 0);
  EXPECT_EQ(stateOf(get("s")).nextTick, 61u);
  // Within 5 m: due long since, so a copy at once.
  const Num to[3] = {num(97), 0, num(4)};
  ASSERT_TRUE(scene.space->set(writers::id("you"), "at"_h, to, 3));
  scene.step();
  EXPECT_EQ(number("s", "made"_h), kOne);
  EXPECT_EQ(stateOf(get("s")).nextTick, 201u + 180u);

  // No player at all makes nothing.
  fresh();
  load(nums("near", {num(1000)}));
  ASSERT_TRUE(scene.apply(writers::writeOperations({{.op = writers::kDelete, .entity = "you"}})));
  steps(5);
  EXPECT_EQ(number("s", "made"_h, 0), 0);
}

TEST_F(Spawner, no_source_or_no_room_makes_nothing) {
  load(names("copies", {"nothing"}));
  steps(5);
  EXPECT_EQ(number("s", "made"_h, 0), 0);

  // With no slot left for an entity, the make is refused: no id taken, nothing counted, the
  // slot still free; the next due time tries again.
  fresh();
  load(nums("every", {0}) + nums("most", {kOne}), {}, 0);
  steps(3);
  EXPECT_EQ(number("s", "made"_h, 0), 0);
  EXPECT_EQ(stateOf(get("s")).slots, 0);
  EXPECT_EQ(stateOf(get("s")).copy[0], 0u);
  EXPECT_EQ(number("s", "alive"_h), 0);
}

TEST_F(Spawner, an_arena_too_full_leaves_the_slot_free_and_total_uncounted) {
  load(nums("every", {0}) + nums("most", {kOne}) + nums("total", {kOne}));
  Arena& arena = scene.arena;
  const u64 capacity = arena.capacity;
  arena.capacity = arena.position + 8;
  steps(3);
  EXPECT_EQ(number("s", "made"_h, 0), 0);
  EXPECT_EQ(stateOf(get("s")).slots, 0);
  EXPECT_EQ(stateOf(get("s")).copy[0], 0u);
  EXPECT_EQ(copy(0), nullptr);
  arena.capacity = capacity;
  scene.step();
  EXPECT_EQ(number("s", "made"_h), kOne);
  ASSERT_NE(copy(0), nullptr);
}

TEST_F(Spawner, copies_made_again_and_again_take_no_more_arena) {
  load(nums("every", {0}) + nums("most", {4 * kOne}));
  steps(4);
  ASSERT_EQ(number("s", "made"_h), 4 * kOne);
  const u64 position = scene.arena.position;
  for (int i = 0; i < 1000; ++i) {
    hide(copy(i % 4)->id);
    scene.step();
  }
  EXPECT_EQ(number("s", "made"_h), 1004 * kOne);
  EXPECT_EQ(scene.arena.position, position);
}

}  // namespace
}  // namespace vk::spawner_tests
