// Loading compiled scenes: what loads, what is refused, the capacity and property room of
// the made entities, the make hooks and the id index.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/scene_writer.h"

namespace vk {
namespace {

using fixtures::Scene;
using writers::Bytes;
using writers::EntityRow;
using writers::num;

// Checks Space::load over compiled scene bytes from the scene writer, mostly through
// fixtures::Scene, with fixtures::Kinds recording the make hooks. A load either refuses the scene
// or makes its entities. Capacity is the definitions plus the extra asked for plus room for
// assemblies, and each entity's property block holds its records plus the kind's spare plus 96
// more bytes. Make hooks run only once every definition is placed, and an id index is built only
// when the arena has room for it; find and everHad answer the same with or without it. A second
// load resets the tick state and starts at the arena's mark.
constexpr const char* kNames[] = {"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9"};

// Lets a lambda fill a property byte list inline, inside an entity row.
Bytes props(const std::function<void(Bytes&)>& put) {
  Bytes b;
  put(b);
  return b;
}

// Writes a raw value in host byte order at a byte offset, to spoil one header or definition field
// in place.
void setU16(Bytes& b, std::size_t at, u16 v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}
void setU32(Bytes& b, std::size_t at, u32 v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

TEST(SpaceLoad, loads_scenes_as_a_table) {
  fixtures::Kinds kinds;
  std::vector<EntityRow> tenWithAssemblies;
  for (int i = 0; i < 10; ++i) {
    // Slots 2, 5 and 7 are assemblies, so three assemblies' worth of room is added to the
    // capacity.
    tenWithAssemblies.push_back({kNames[i], i == 2 || i == 5 || i == 7 ? "assembly" : "fixture"});
  }
  struct Case {
    const char* what;
    std::vector<EntityRow> rows;
    int extra;
    bool loaded;
    int made;  // slots used
    u32 problems;
    int capacity;
  };
  // Capacity is the definitions plus the extra plus 64 for each assembly: 10 + 7 + 3 × 64. A
  // duplicate id fails the load after one slot is made, and an unknown kind is skipped and counted
  // as a problem but still counts toward capacity.
  const Case cases[] = {
      {"an empty scene", {}, 0, true, 0, 0, 0},
      {"an empty scene with room for more", {}, 5, true, 0, 0, 5},
      {"one entity", {{"a", "fixture"}}, 2, true, 1, 0, 3},
      {"a negative extra counts as none", {{"a", "fixture"}}, -4, true, 1, 0, 1},
      {"two definitions with one id", {{"a", "fixture"}, {"a", "fixture-bare"}}, 0, false, 1, 0, 2},
      {"an unknown kind is skipped",
       {{"a", "fixture"}, {"b", "no-such-kind"}, {"c", "fixture"}},
       0,
       true,
       2,
       1,
       3},
      {"three assemblies among ten", tenWithAssemblies, 7, true, 10, 0, 10 + 7 + 192},
  };
  for (const Case& c : cases) {
    Scene scene;
    EXPECT_EQ(scene.load(c.rows, c.extra), c.loaded) << c.what;
    EXPECT_EQ(scene.space->count, c.made) << c.what;
    EXPECT_EQ(scene.space->problems, c.problems) << c.what;
    EXPECT_EQ(scene.space->capacity, c.capacity) << c.what;
  }
}

TEST(SpaceLoad, assemblies_add_at_most_2048_slots) {
  fixtures::Kinds kinds;
  // Forty assemblies at 64 each would add 2560 slots, but the added room stops at 2048.
  std::vector<EntityRow> rows(40, EntityRow{"", "assembly"});
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("a" + std::to_string(i));
  for (int i = 0; i < 40; ++i) rows[i].name = names[i];
  // The large arena lets all 2088 slots fit.
  Scene scene(1 << 22);
  ASSERT_TRUE(scene.load(rows));
  EXPECT_EQ(scene.space->capacity, 40 + 2048);
}

TEST(SpaceLoad, refuses_malformed_scenes) {
  fixtures::Kinds kinds;
  // Entity "a" has a three-number "at" record and "b" a "words" text record; each spoil below
  // breaks one field of these good bytes.
  const Bytes good = writers::writeScene({
      {"a", "fixture", "", props([](Bytes& b) {
         writers::putNums(b, "at", {1, 2, 3});
       })},
      {"b", "fixture", "a", props([](Bytes& b) { writers::putTexts(b, "words", {"hi"}); })},
  });
  // Offsets: the header is 20 bytes; "a" is 16 + 20 bytes; "b" starts at 56.
  constexpr std::size_t kB = 56;
  // Per the case names: byte 3 ends the magic, 4 holds the version, 6 the definition count and 16
  // the first definition's offset. Within a definition, 12 holds the record count and 14 the
  // length, and a record's count high sits 6 bytes into that record.
  struct Case {
    const char* what;
    std::function<void(Bytes&, u64& size)> spoil;
  };
  const Case cases[] = {
      {"shorter than a header", [](Bytes&, u64& size) { size = 19; }},
      {"another magic", [](Bytes& b, u64&) { b[3] = '2'; }},
      {"version 2", [](Bytes& b, u64&) { setU16(b, 4, 2); }},
      {"shorter than its total", [](Bytes&, u64& size) { size -= 1; }},
      {"more definitions than bytes", [](Bytes& b, u64&) { setU16(b, 6, 3); }},
      {"a first definition past the end", [](Bytes& b, u64&) { setU32(b, 16, 0xFFFFFFF0u); }},
      {"a definition below 16 bytes", [](Bytes& b, u64&) { setU16(b, kB + 14, 15); }},
      {"a definition past the total", [](Bytes& b, u64&) { setU16(b, kB + 14, 0xFFFF); }},
      {"records past the definition", [](Bytes& b, u64&) { setU16(b, kB + 12, 2); }},
      {"a record count high past the definition",
       [](Bytes& b, u64&) { setU16(b, kB + 16 + 6, 0xFFFF); }},
      {"a text without its terminating zero",
       [](Bytes& b, u64&) { std::memcpy(b.data() + kB + 16 + 8, "hiya", 4); }},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    // The size is kept apart from the bytes so a case can claim fewer bytes than were written.
    u64 size = b.size();
    c.spoil(b, size);
    Scene scene;
    // load is called directly so the spoiled size can be passed in; every case must fail.
    EXPECT_FALSE(scene.space->load(scene.arena, b.data(), size, scene.library, Moment(), 1, 0))
        << c.what;
    // No make hook runs for a scene that did not load.
    EXPECT_TRUE(kinds.calls.empty()) << c.what;
  }
  Scene scene;
  // A null buffer fails even with a size given, while the unspoiled bytes load.
  EXPECT_FALSE(scene.space->load(scene.arena, nullptr, 100, scene.library, Moment(), 1, 0));
  EXPECT_TRUE(scene.load(good));
}

TEST(SpaceLoad, keeps_long_number_lists_and_whole_texts) {
  fixtures::Kinds kinds;
  Bytes b;
  // A list of 300 numbers: its count byte says 44, its count high 1.
  std::vector<Num> dents(300, 7);
  // 300 numbers do not fit one count byte: 1 × 256 + 44 = 300, and words() must report all of
  // them.
  writers::putRecord(b, fnv1a("dents"), kPropNumbers, dents.data(), 300);
  writers::putTexts(b, "words", {"one", "two"});
  // An empty text record must not stop the load.
  writers::putRecord(b, fnv1a("empty"), kPropText, nullptr, 0);
  Scene scene;
  ASSERT_TRUE(scene.load({{"a", "fixture", "", b}}));
  const Entity* a = scene.find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->props.find(fnv1a("dents"))->words(), 300u);
  // The second text of "words" is read whole, up to its terminating zero.
  EXPECT_STREQ(a->props.text(fnv1a("words"), 1), "two");
}

TEST(SpaceLoad, makes_entities_of_their_kind_with_their_room) {
  fixtures::Kinds kinds;
  const Bytes at = props([](Bytes& b) { writers::putNums(b, "at", {1, 2, 3}); });
  // Room beyond the records: 20000 is held at 8192, 0.5 leaves the fixture's spare of 64, and
  // 300.7 is cut to 300.
  const Bytes big = props([](Bytes& b) { writers::putNums(b, "room", {num(20000)}); });
  const Bytes half = props([](Bytes& b) { writers::putNums(b, "room", {num(0.5)}); });
  const Bytes some = props([](Bytes& b) { writers::putNums(b, "room", {num(300.7)}); });
  Scene scene;
  ASSERT_TRUE(scene.load({
      {"hull", "hull", "", at},
      {"plain", "fixture-bare", "", at},
      {"spare", "fixture", "", at},
      {"big", "fixture", "", big},
      {"half", "fixture", "", half},
      {"some", "fixture-bare", "", some},
  }));
  // A "hull" row is made as the hard-surface kind, whose spare is 160.
  EXPECT_EQ(scene.find("hull")->kind, fnv1a("hard-surface"));
  EXPECT_EQ(findKind(fnv1a("hard-surface"))->spare, 160);

  struct Case {
    const char* name;
    u32 used;
    u32 room;  // capacity beyond the records
  };
  // Used bytes are an 8-byte record header plus 4 for each number: 20 for three numbers, 12 for
  // one. Room is the spare (0 for a bare fixture) plus 96.
  const Case cases[] = {
      {"hull", 20, 160 + 96}, {"plain", 20, 96},     {"spare", 20, 64 + 96},
      {"big", 12, 8192 + 96}, {"half", 12, 64 + 96}, {"some", 12, 300 + 96},
  };
  for (const Case& c : cases) {
    const Entity* e = scene.find(c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->props.used, c.used) << c.name;
    EXPECT_EQ(e->props.capacity - e->props.used, c.room) << c.name;
  }
  // The state block comes zeroed with the kind's size; a kind without one has none.
  const Entity* spare = scene.find("spare");
  ASSERT_NE(spare->state, nullptr);
  EXPECT_EQ(std::memcmp(spare->state, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
  EXPECT_EQ(scene.find("plain")->state, nullptr);
  // The seed is mixSeed of 1 and the entity's id.
  EXPECT_EQ(spare->seed, mixSeed(1, writers::id("spare")));
}

TEST(SpaceLoad, refuses_an_entity_whose_properties_pass_65535_bytes) {
  fixtures::Kinds kinds;
  Bytes b;
  std::vector<Num> many(16343, 1);
  writers::putRecord(b, fnv1a("list"), kPropNumbers, many.data(), 16343);
  // 65380 bytes of records, 64 spare and 96 more: past 65535; without the spare, within.
  Scene scene;
  // A single entity that is too large fails the whole load.
  EXPECT_FALSE(scene.load({{"a", "fixture", "", b}}));
  Scene bare;
  EXPECT_TRUE(bare.load({{"a", "fixture-bare", "", b}}));
}

TEST(SpaceLoad, runs_make_hooks_after_every_definition_in_slot_order) {
  fixtures::Kinds kinds;
  u32 traceKindSeen = 0;
  // Records the trace kind seen inside a make hook, so the test can check it is set during the
  // hook and reset after it.
  kinds.onMake = [&](Space&, Entity&) { traceKindSeen = propTrace.kind; };
  Scene scene;
  ASSERT_TRUE(scene.load({{"c", "fixture"}, {"a", "fixture-bare"}, {"b", "fixture"}}));
  // Only kinds with a make hook are called, and "a" is bare, so c and then b are called in slot
  // order.
  ASSERT_EQ(kinds.ids(fixtures::kMake), (std::vector<u32>{writers::id("c"), writers::id("b")}));
  for (const fixtures::Call& c : kinds.calls) {
    EXPECT_EQ(c.count, 3) << "every entity exists before the first hook";
    EXPECT_EQ(c.traceKind, fixtures::kFixture);
  }
  EXPECT_EQ(traceKindSeen, fixtures::kFixture);
  EXPECT_EQ(propTrace.kind, 0u);
}

TEST(SpaceLoad, takes_an_id_index_only_when_it_costs_an_eighth_of_the_room) {
  fixtures::Kinds kinds;
  const std::vector<EntityRow> rows = {{"a", "fixture-bare"}, {"b", "fixture-bare"}};
  // Two slots: an index of 16 entries, 64 bytes, wants 512 bytes of room after the slots.
  const u64 slots = 2 * sizeof(Entity);
  // This leaves 576 bytes after the slots, which is enough; the mask is the 16 entries minus 1.
  Scene roomy(slots + 8 * 64 + 64);
  ASSERT_TRUE(roomy.load(rows));
  EXPECT_NE(roomy.space->index, nullptr);
  EXPECT_EQ(roomy.space->mask, 15u);
  // 504 bytes is under 512, so the load still succeeds but builds no index.
  Scene tight(slots + 8 * 64 - 8);
  ASSERT_TRUE(tight.load(rows));
  EXPECT_EQ(tight.space->index, nullptr);
}

TEST(SpaceLoad, finds_answer_alike_with_and_without_an_index) {
  fixtures::Kinds kinds;
  const std::vector<EntityRow> rows = {
      {"a", "fixture-bare"}, {"b", "fixture-bare"}, {"c", "fixture-bare"}, {"d", "fixture-bare"}};
  // Deleting b, making it again and deleting c leave a reused id in a new slot and a dead id.
  const Bytes deleteB = writers::writeOperations({{.op = writers::kDelete, .entity = "b"}});
  const Bytes remakeB =
      writers::writeOperations({{.op = writers::kMake, .entity = "b", .kind = "fixture-bare"}});
  const Bytes deleteC = writers::writeOperations({{.op = writers::kDelete, .entity = "c"}});
  Scene indexed;
  Scene scanned;
  ASSERT_TRUE(indexed.load(rows, 4));
  ASSERT_TRUE(scanned.load(rows, 4));
  // The scanned scene drops its index, so both lookups run over the same slots with and without
  // it.
  scanned.space->index = nullptr;
  ASSERT_NE(indexed.space->index, nullptr);
  for (Scene* s : {&indexed, &scanned}) {
    ASSERT_TRUE(s->apply(deleteB));
    ASSERT_TRUE(s->apply(remakeB));
    ASSERT_TRUE(s->apply(deleteC));
  }
  // The names include one never loaded and the empty name.
  for (const char* name : {"a", "b", "c", "d", "e", ""}) {
    const u32 id = writers::id(name);
    const Entity* fi = indexed.space->find(id);
    const Entity* fs = scanned.space->find(id);
    EXPECT_EQ(fi == nullptr ? -1 : fi - indexed.space->slots,
              fs == nullptr ? -1 : fs - scanned.space->slots)
        << name;
    EXPECT_EQ(indexed.space->everHad(id), scanned.space->everHad(id)) << name;
  }
  // The remade b takes slot 4, just past the four loaded ones, not the slot it left.
  EXPECT_EQ(indexed.space->find(writers::id("b")) - indexed.space->slots, 4);
  EXPECT_EQ(indexed.space->find(writers::id("c")), nullptr);
  // A deleted id still counts as one the scene ever had.
  EXPECT_TRUE(indexed.space->everHad(writers::id("c")));
  EXPECT_FALSE(indexed.space->everHad(writers::id("e")));
}

TEST(SpaceLoad, starts_afresh_at_each_load) {
  fixtures::Kinds kinds;
  Scene scene;
  ASSERT_TRUE(scene.load({{"a", "fixture"}}));
  Space& s = *scene.space;
  Num at[3] = {1, 2, 3};
  // Puts tween, problem, note-off and outbox state in place so the second load can be seen to
  // clear it.
  ASSERT_TRUE(s.tween(writers::id("a"), fnv1a("at"), at, 3, 10, 0));
  s.problems = 4;
  s.noteFor(0, 0, 60, 100, 10);
  s.outboxUsed = 10;
  scene.step();
  // The arena position after the first load and one step is where the next load takes its mark.
  const u64 before = scene.arena.position;

  Moment m;
  m.hour = 1;
  m.minute = 2;
  m.second = 3;
  // Scene id 77 is written into the scene's bytes.
  const Bytes next = writers::writeScene({{"b", "fixture"}}, 77);
  ASSERT_TRUE(s.load(scene.arena, next.data(), next.size(), scene.library, m, 1, 0));
  EXPECT_EQ(s.loadMark, before);
  EXPECT_EQ(s.sceneId, 77u);
  EXPECT_EQ(s.tick, 0u);
  // The clock counts ticks from midnight at 60 a second: 1:02:03 is 62 minutes and 3 seconds,
  // times 60.
  EXPECT_EQ(s.clock, (62u * 60 + 3) * 60);
  EXPECT_EQ(s.tweenCount, 0);
  EXPECT_EQ(s.noteOffCount, 0);
  EXPECT_EQ(s.midiCount, 0);
  EXPECT_EQ(s.problems, 0u);
  EXPECT_EQ(s.outboxUsed, 0);
  // The old entity is gone, and only the new scene's entity is found.
  EXPECT_EQ(s.find(writers::id("a")), nullptr);
  EXPECT_NE(s.find(writers::id("b")), nullptr);
}

}  // namespace
}  // namespace vk
