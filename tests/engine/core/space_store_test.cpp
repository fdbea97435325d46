// The scene's store: orphans, presses, snapshots, calming, the occluder, the call outbox and
// which assets a scene names.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/scene_writer.h"

namespace vk {
namespace {

using fixtures::Scene;
using writers::Bytes;
using writers::EntityRow;
using writers::OpRow;

// Runs the writer callback on an empty buffer and returns what it wrote, so a row's property
// records can be written inline as a lambda.
Bytes props(const std::function<void(Bytes&)>& put) {
  Bytes b;
  put(b);
  return b;
}

// Keeps, in the given order, only the names the scene can still find. Comparing the result with
// one expected list checks every survivor and every deletion in a single assertion.
std::vector<const char*> liveNames(const Scene& scene, std::initializer_list<const char*> names) {
  std::vector<const char*> out;
  for (const char* n : names) {
    if (scene.find(n) != nullptr) out.push_back(n);
  }
  return out;
}

TEST(SpaceStore, deleting_a_parent_deletes_its_descendants_with_or_without_an_index) {
  fixtures::Kinds kinds;
  // "grandchild" comes before its parent, so loading must accept a parent named later in the rows.
  // "stray" names a parent that is never made, so it is not a descendant of "root" and must
  // survive the delete.
  const std::vector<EntityRow> family = {
      {"grandchild", "fixture-bare", "child"},  // made before its parent
      {"root", "fixture-bare"},
      {"child", "fixture-bare", "root"},
      {"sibling", "fixture-bare", "root"},
      {"other", "fixture-bare"},
      {"cousin", "fixture-bare", "other"},
      {"stray", "fixture-bare", "never-made"},
  };
  struct Case {
    const char* what;
    u64 arena;
    bool index;
  };
  // Both cases use the same 1 MiB arena (1 << 20). They differ only in whether the space keeps its
  // index, and the expected survivors are the same either way.
  const Case cases[] = {
      {"with an index and room", 1 << 20, true},
      {"by passes without an index", 1 << 20, false},
  };
  for (const Case& c : cases) {
    Scene scene(c.arena);
    ASSERT_TRUE(scene.load(family, 4)) << c.what;
    // With the index cleared, the space has to find descendants without it. The case name calls
    // this way "by passes".
    if (!c.index) scene.space->index = nullptr;
    // This is the arena position after the load. The delete must leave the arena here: the
    // entities it drops use no net arena room.
    const u64 position = scene.arena.position;
    ASSERT_TRUE(scene.apply(writers::writeOperations({{.op = writers::kDelete, .entity = "root"}})))
        << c.what;
    // Of the seven rows only "other", its child "cousin" and "stray" remain, so entities() must
    // count 3.
    EXPECT_EQ(
        liveNames(scene, {"grandchild", "root", "child", "sibling", "other", "cousin", "stray"}),
        (std::vector<const char*>{"other", "cousin", "stray"}))
        << c.what;
    EXPECT_EQ(scene.arena.position, position) << c.what << ": room given back";
    EXPECT_EQ(scene.space->entities(), 3) << c.what;
  }
}

TEST(SpaceStore, an_id_made_again_keeps_its_children) {
  fixtures::Kinds kinds;
  for (bool index : {true, false}) {
    Scene scene;
    ASSERT_TRUE(scene.load({{"p", "fixture-bare"}, {"kid", "fixture-bare", "p"}}, 4));
    if (!index) scene.space->index = nullptr;
    Space& s = *scene.space;
    // Deleted and made again within one message: "kid" keeps a live parent.
    Entity* p = scene.find("p");
    // Clearing live marks "p" dead without going through the delete message. The orphan sweep has
    // not run yet, so "kid" is still present.
    p->live = 0;
    // The new definition reuses the id of "p" with the bare kind. It is made before deleteOrphans
    // runs, and that order is what this test pins down.
    const EntityDef again = {writers::id("p"), fixtures::kBare, 0, 0, 16};
    ASSERT_NE(s.make(again, nullptr), nullptr);
    // The sweep finds the parent id of "kid" live again, so "kid" stays. With or without the
    // index, everHad still reports "p".
    s.deleteOrphans();
    EXPECT_NE(scene.find("kid"), nullptr) << (index ? "index" : "passes");
    EXPECT_TRUE(s.everHad(writers::id("p")));
  }
}

TEST(SpaceStore, a_deleted_entity_is_not_found_but_was_had) {
  fixtures::Kinds kinds;
  Scene scene;
  ASSERT_TRUE(scene.load({{"a", "fixture"}, {"b", "fixture"}}));
  ASSERT_TRUE(scene.apply(writers::writeOperations({{.op = writers::kDelete, .entity = "a"}})));
  // After a delete, find no longer returns "a", but everHad still does, while a never-made id
  // reports false. firstOf skips the dead "a" and returns "b". No bare entity was ever loaded, so
  // firstOf(kBare) is null.
  EXPECT_EQ(scene.space->find(writers::id("a")), nullptr);
  EXPECT_TRUE(scene.space->everHad(writers::id("a")));
  EXPECT_FALSE(scene.space->everHad(writers::id("z")));
  EXPECT_EQ(scene.space->firstOf(fixtures::kFixture), scene.find("b"));
  EXPECT_EQ(scene.space->firstOf(fixtures::kBare), nullptr);
  EXPECT_EQ(scene.space->entities(), 1);
}

TEST(SpaceStore, restoring_a_snapshot_brings_back_the_scene_and_its_arena) {
  fixtures::Kinds kinds;
  Scene scene;
  ASSERT_TRUE(scene.load({{"a", "fixture"}}, 4));
  Space& s = *scene.space;
  scene.step();
  // snapshotBytes gives the buffer size a snapshot needs. The buffer is taken after one step, so
  // the stored tick is 1.
  std::vector<u8> shot(s.snapshotBytes());
  ASSERT_TRUE(s.snapshot(shot.data(), shot.size()));
  const u64 position = scene.arena.position;
  const int count = s.count;

  ASSERT_TRUE(scene.apply(writers::writeOperations({
      {.op = writers::kMake, .entity = "b", .kind = "fixture"},
      {.op = writers::kMake, .entity = "c", .kind = "fixture"},
  })));
  scene.step();
  // The two makes and the second step must move the arena. Otherwise the later check that restore
  // brings the position back would prove nothing.
  ASSERT_NE(scene.arena.position, position);

  ASSERT_TRUE(s.restore(shot.data(), shot.size()));
  // Restore puts back the count, the single live entity, the arena position and the tick of 1. The
  // second step and both makes are undone.
  EXPECT_EQ(s.count, count);
  EXPECT_EQ(s.entities(), 1);
  EXPECT_EQ(scene.arena.position, position);
  EXPECT_EQ(s.tick, 1u);
  EXPECT_EQ(scene.find("b"), nullptr);
  // The index was restored with the arena: "b" may be made again.
  EXPECT_TRUE(scene.apply(
      writers::writeOperations({{.op = writers::kMake, .entity = "b", .kind = "fixture"}})));
}

// Where records were last found is no part of the scene: a snapshot is the same bytes
// whatever was read before it, and a restored scene reads the records it holds, not those
// found at other places since.
TEST(SpaceStore, snapshots_hold_no_record_places_and_a_restore_finds_records_afresh) {
  fixtures::Kinds kinds;
  Scene scene;
  // Three records with one number each: p = 1, q = 2, r = 3.
  const Bytes records = props([](Bytes& b) {
    writers::putNums(b, "p", {1});
    writers::putNums(b, "q", {2});
    writers::putNums(b, "r", {3});
  });
  ASSERT_TRUE(scene.load({{"a", "fixture", "", records}}, 4));
  Space& s = *scene.space;
  scene.step();
  Entity& a = *scene.find("a");
  // The keys are the fnv1a hashes of the record names, the same keys that find and set take.
  const u32 keys[] = {fnv1a("p"), fnv1a("q"), fnv1a("r")};
  // Reports whether any cached place is nonzero. A zero place means no place is remembered.
  auto placed = [](const Props& p) {
    bool any = false;
    for (const u16 place : p.places) any = any || place != 0;
    return any;
  };

  // Clearing the places first means the "unread" snapshot is taken with every place at zero.
  a.props.forgetPlaces();
  std::vector<u8> unread(s.snapshotBytes()), read(s.snapshotBytes());
  ASSERT_TRUE(s.snapshot(unread.data(), unread.size()));
  // Finding each key fills the places, as the next assertion requires. The snapshot taken
  // afterwards must still match the unread one byte for byte.
  for (const u32 key : keys) ASSERT_NE(a.props.find(key), nullptr);
  ASSERT_TRUE(placed(a.props));
  ASSERT_TRUE(s.snapshot(read.data(), read.size()));
  EXPECT_EQ(read, unread);

  // "p" grows and moves behind the others; "q" and "r" are found where they now lie.
  const Num longer[2] = {4, 5};
  // After this set and the fresh finds, the cached places describe the new layout, where p holds
  // two numbers. The restore brings back bytes where p holds one number, so it must drop those
  // places.
  ASSERT_TRUE(s.set(a.id, keys[0], longer, 2));
  for (const u32 key : keys) ASSERT_NE(a.props.find(key), nullptr);
  ASSERT_TRUE(s.restore(read.data(), read.size()));
  Entity& back = *scene.find("a");
  // The restored entity starts with no places and reads 1, 2 and 3. p again counts one number.
  EXPECT_FALSE(placed(back.props));
  EXPECT_EQ(back.props.num(keys[0], 0), 1);
  EXPECT_EQ(back.props.num(keys[1], 0), 2);
  EXPECT_EQ(back.props.num(keys[2], 0), 3);
  EXPECT_EQ(back.props.count(keys[0]), 1);
}

// An entity's slot starts with no places wherever its memory held another's: a scene loaded
// again over the same arena, and an id made again after its entity was deleted, read their
// own records, laid out otherwise.
TEST(SpaceStore, a_new_entity_finds_its_own_records_wherever_it_is_made) {
  fixtures::Kinds kinds;
  Scene scene;
  const u32 keys[] = {fnv1a("p"), fnv1a("q"), fnv1a("r")};
  const Bytes before = props([](Bytes& b) {
    writers::putNums(b, "p", {1});
    writers::putNums(b, "q", {2});
    writers::putNums(b, "r", {3});
  });
  const Bytes after = props([](Bytes& b) {
    writers::putNums(b, "r", {30, 31, 32, 33});
    writers::putNums(b, "q", {20});
    writers::putNums(b, "p", {10, 11});
  });
  // The first load lays records out as p, q, r, one number each. The second lays them out as r, q,
  // p with 4, 1 and 2 numbers, so a place left over from the first layout would point into the
  // wrong record.
  ASSERT_TRUE(scene.load({{"a", "fixture", "", before}}, 4));
  const Entity* first = scene.find("a");
  for (const u32 key : keys) ASSERT_NE(first->props.find(key), nullptr);

  // Rewinding the arena to 0 makes the second load reuse the same memory, which the next assertion
  // checks.
  scene.arena.reset(0);
  ASSERT_TRUE(scene.load({{"a", "fixture", "", after}}, 4));
  ASSERT_EQ(scene.find("a"), first);  // the same memory
  // Nothing read it yet: a place kept from the other entity would lie among other records.
  for (const u16 place : first->props.places) EXPECT_EQ(place, 0);
  EXPECT_EQ(first->props.num(keys[0], 0), 10);
  EXPECT_EQ(first->props.num(keys[1], 0), 20);
  EXPECT_EQ(first->props.num(keys[2], 0), 30);

  // Delete and make come in one message. The remade "a" carries the first layout again, and its
  // places must also start at zero.
  ASSERT_TRUE(scene.apply(writers::writeOperations({
      {.op = writers::kDelete, .entity = "a"},
      {.op = writers::kMake, .entity = "a", .props = before, .kind = "fixture"},
  })));
  const Entity* again = scene.find("a");
  ASSERT_NE(again, nullptr);
  for (const u16 place : again->props.places) EXPECT_EQ(place, 0);
  EXPECT_EQ(again->props.num(keys[0], 0), 1);
  EXPECT_EQ(again->props.num(keys[1], 0), 2);
  EXPECT_EQ(again->props.num(keys[2], 0), 3);
}

TEST(SpaceStore, refuses_snapshots_that_do_not_belong_to_the_scene) {
  fixtures::Kinds kinds;
  Scene scene, other;
  ASSERT_TRUE(scene.load({{"a", "fixture"}}));
  ASSERT_TRUE(other.load({{"a", "fixture"}}));
  std::vector<u8> shot(scene.space->snapshotBytes());
  // snapshot refuses a buffer one byte short, a null buffer, and a default-built Space, before the
  // real snapshot is taken.
  EXPECT_FALSE(scene.space->snapshot(shot.data(), shot.size() - 1));
  EXPECT_FALSE(scene.space->snapshot(nullptr, shot.size()));
  EXPECT_FALSE(Space().snapshot(shot.data(), shot.size()));
  ASSERT_TRUE(scene.space->snapshot(shot.data(), shot.size()));

  // The tick of "other" is kept so it can be put back after the cases set it to 99.
  const u32 tick = other.space->tick;
  struct Case {
    const char* what;
    Space* into;
    u64 size;
  };
  // Each case restores this scene's snapshot into something it does not fit: the other scene, one
  // byte too few, or only the size of the Space block. Tick is set to 99 first, and it must still
  // be 99 afterwards, so a refused restore leaves tick untouched.
  const Case cases[] = {
      {"another scene's arena", other.space.get(), shot.size()},
      {"missing arena bytes", scene.space.get(), shot.size() - 1},
      {"shorter than the block", scene.space.get(), sizeof(Space)},
  };
  for (const Case& c : cases) {
    c.into->tick = 99;
    EXPECT_FALSE(c.into->restore(shot.data(), c.size)) << c.what;
    EXPECT_EQ(c.into->tick, 99u) << c.what;
  }
  other.space->tick = tick;
  // A stored position past the arena's end.
  std::vector<u8> bad = shot;
  // The test writes a position at the start of the snapshot. A value of capacity + 1 lies past the
  // arena's end, so restore must refuse it.
  const u64 past = scene.arena.capacity + 1;
  std::memcpy(bad.data(), &past, sizeof past);
  EXPECT_FALSE(scene.space->restore(bad.data(), bad.size()));
}

TEST(SpaceStore, a_press_takes_the_action_of_the_pressed_entity) {
  fixtures::Kinds kinds;
  Scene scene;
  ASSERT_TRUE(scene.load({
      {"link", "fixture-bare", "", props([](Bytes& b) { writers::putNames(b, "link", {"go"}); })},
      {"both", "fixture-bare", "", props([](Bytes& b) {
         writers::putNames(b, "link", {"go"});
         writers::putNames(b, "action", {"jump"});
       })},
      {"text", "fixture-bare", "", props([](Bytes& b) {
         writers::putTexts(b, "pressed", {"hello", "x"});
       })},
      {"none", "fixture-bare"},
  }));
  Space& s = *scene.space;
  s.tick = 12;
  std::vector<u32> traced;
  // The hook lambda captures nothing, so it reaches the local vector through this static pointer.
  static std::vector<u32>* seen = nullptr;
  seen = &traced;
  propTrace.hook = [](u32 kind, u32) { seen->push_back(kind); };
  struct Case {
    const char* name;
    u32 action;
  };
  // Expected actions: a "link" alone gives its name ("go"); an "action" record wins over "link"
  // ("jump"); the first of the "pressed" texts gives "hello"; an entity with none of these gives
  // 0.
  const Case cases[] = {
      {"link", fnv1a("go")},
      {"both", fnv1a("jump")},
      {"text", fnv1a("hello")},
      {"none", 0},
  };
  for (const Case& c : cases) {
    // The action is preset to 77 before each press, so every case must overwrite it, even with 0
    // for "none".
    s.pressed.action = 77;
    s.pressFrom(writers::id(c.name));
    EXPECT_EQ(s.pressed.entity, writers::id(c.name)) << c.name;
    EXPECT_EQ(s.pressed.tick, 12u) << c.name;
    EXPECT_EQ(s.pressed.action, c.action) << c.name;
  }
  propTrace.hook = nullptr;
  // While pressFrom reads records, every traced kind must be fnv1a("panel"). propTrace.kind must
  // be back at 0 afterwards.
  ASSERT_FALSE(traced.empty());
  for (u32 kind : traced) EXPECT_EQ(kind, fnv1a("panel"));
  EXPECT_EQ(propTrace.kind, 0u);

  // A press of no live entity records the entity and tick alone.
  s.tick = 13;
  // "nobody" is not live, so only the entity and the tick change and the preset 77 stays.
  s.pressed.action = 77;
  s.pressFrom(writers::id("nobody"));
  EXPECT_EQ(s.pressed.entity, writers::id("nobody"));
  EXPECT_EQ(s.pressed.tick, 13u);
  EXPECT_EQ(s.pressed.action, 77u);
}

TEST(SpaceStore, calm_runs_every_live_calm_hook_in_slot_order) {
  fixtures::Kinds kinds;
  Scene scene;
  // Slots are filled in order b, x, gone, a. "gone" is deleted, and bare "x" gets no calm call.
  ASSERT_TRUE(
      scene.load({{"b", "fixture"}, {"x", "fixture-bare"}, {"gone", "fixture"}, {"a", "fixture"}}));
  ASSERT_TRUE(scene.apply(writers::writeOperations({{.op = writers::kDelete, .entity = "gone"}})));
  kinds.calls.clear();
  scene.space->calm();
  // The calls come in slot order, b before a, not in name order.
  EXPECT_EQ(kinds.ids(fixtures::kCalm), (std::vector<u32>{writers::id("b"), writers::id("a")}));
  for (const fixtures::Call& c : kinds.calls) {
    // Each hook runs at depth 1 with the fixture trace kind, and depth is back to 0 once calm
    // returns.
    EXPECT_EQ(c.depth, 1);
    EXPECT_EQ(c.traceKind, fixtures::kFixture);
  }
  EXPECT_EQ(scene.space->depth, 0);
}

TEST(SpaceStore, the_occluder_swings_as_the_unease_runs_out) {
  struct Case {
    i32 uneaseTicks;
    Vec3 expected;
  };
  const Case cases[] = {
      {0, {-2150, 2151, 2744}},
      {1320, {2336, 1884, 2788}},
  };
  // A fresh Space with only uneaseTicks set gives a fixed occluder position. Each pinned vector
  // guards against the swing changing.
  for (const Case& c : cases) {
    Space s;
    s.uneaseTicks = c.uneaseTicks;
    EXPECT_EQ(s.occluder(), c.expected) << c.uneaseTicks;
  }
}

TEST(SpaceStore, the_call_outbox_takes_whole_frames_only) {
  Space s;
  const std::vector<u8> frame(500, 7);
  EXPECT_TRUE(s.queueCall(frame.data(), 500));
  EXPECT_TRUE(s.queueCall(frame.data(), 500));
  // After 1000 bytes, 25 are refused and 24 are taken, which fills the outbox to exactly
  // kOutboxBytes (1024). The refused frame leaves no partial bytes behind, and an empty null frame
  // is refused too.
  EXPECT_FALSE(s.queueCall(frame.data(), 25));
  EXPECT_TRUE(s.queueCall(frame.data(), 24));
  EXPECT_EQ(s.outboxUsed, Space::kOutboxBytes);
  EXPECT_FALSE(s.queueCall(nullptr, 0));
}

TEST(SpaceStore, a_scene_names_the_assets_its_live_entities_list) {
  fixtures::Kinds kinds;
  Scene scene;
  ASSERT_TRUE(scene.load({
      {"a", "fixture", "", props([](Bytes& b) {
         writers::putNames(b, "model", {"boat", "oar"});
       })},
      {"b", "fixture", "", props([](Bytes& b) { writers::putNames(b, "voice", {"hello"}); })},
  }));
  // Once "b" is deleted, its "voice" names no longer count toward what the scene names.
  ASSERT_TRUE(scene.apply(writers::writeOperations({{.op = writers::kDelete, .entity = "b"}})));
  EXPECT_TRUE(scene.space->names(fnv1a("oar")));
  EXPECT_FALSE(scene.space->names(fnv1a("hello")));
  // The record key "model" is not itself one of the names the record lists.
  EXPECT_FALSE(entityNames(*scene.find("a"), fnv1a("model")));

  // As the suite's keep hook: an asset the scene names survives a drop.
  AssetPool& pool = scene.pool;
  // The pool asks this hook before dropping an asset, and an asset the scene names is kept.
  pool.keep = [](void* scene, u32 name) { return static_cast<Space*>(scene)->names(name); };
  pool.keepContext = scene.space.get();
  const std::vector<u8> half(scene.poolMemory.size() / 2, 1);
  // Each asset takes half the pool, so "new" only fits if one of the others is dropped. "hello" is
  // no longer named and goes, while "boat" stays.
  ASSERT_TRUE(pool.put(fnv1a("boat"), half.data(), half.size()));
  ASSERT_TRUE(pool.put(fnv1a("hello"), half.data(), half.size()));
  ASSERT_TRUE(pool.put(fnv1a("new"), half.data(), half.size()));
  EXPECT_NE(pool.find(fnv1a("boat")), nullptr);
  EXPECT_EQ(pool.find(fnv1a("hello")), nullptr);
}

}  // namespace
}  // namespace vk
