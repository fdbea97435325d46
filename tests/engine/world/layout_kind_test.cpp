// The layout kind in a real scene: what a build makes and says, when the level is built again,
// the copies of the things its legend names and the player put at its start.
#include "engine/world/layout_kind.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/world/generate.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/scene_writer.h"

namespace zoket::layout_kind_tests {

using namespace vk;
using namespace vk::layout;
using namespace vk::literals;
using writers::names;
using writers::nums;
using writers::text;
using writers::operator+;

// A scene holding the rows it was loaded from, with helpers that reach the level entity and its
// layout state. Each test asserts `loaded` before it reads anything else.
struct Level {
  fixtures::Scene scene;
  bool loaded = false;

  explicit Level(const std::vector<writers::EntityRow>& rows) : scene(16 << 20, 1 << 16) {
    loaded = scene.load(rows, 64);
  }
  // Dereferences whatever `find` returns, so each name passed here must be one of the loaded rows.
  Entity& entity(std::string_view name = "level") const { return *scene.find(name); }
  // Reads the entity's `state` pointer as a `LayoutState`, which only holds for an entity of the
  // layout kind.
  LayoutState& state(std::string_view name = "level") const {
    return *static_cast<LayoutState*>(entity(name).state);
  }
  // Copies `parts[0..count)` out of the generator's store, so a test keeps the parts of one build
  // while later steps rebuild.
  std::vector<gen::Part> parts() const {
    const gen::GenState& g = state().store;
    return std::vector<gen::Part>(g.parts, g.parts + g.count);
  }
  // Gives "(none)" when the level has no problem text at all. This keeps "never written" apart
  // from a written single space.
  std::string problem() const {
    const char* t = entity().props.text("problem"_h);
    return t != nullptr ? t : "(none)";
  }
  // Sends one set operation carrying `props` to the named entity. The returned flag says whether
  // the scene took it; the level only builds again on a later `step`.
  bool set(std::string_view name, const writers::Bytes& props) {
    return scene.apply(writers::writeOperations({{writers::kSet, name, props}}));
  }
  void step() { scene.step(); }
  // Looks up by numeric id, which is how the tests reach copies whose ids come from `copyId`
  // rather than from a name.
  Entity* byId(u32 id) const { return scene.space->find(id); }
};

// A row named "level" of the layout kind, with no parent. Its props are the map text followed by
// any `more`.
writers::EntityRow level(const std::string& map, writers::Bytes more = {}) {
  return {"level", "layout", "", text("map", map, std::move(more))};
}

// Falls back to {-1, -1, -1} when there is no "at", so a test can tell an entity that was never
// placed from one placed at the origin.
Vec3 atOf(const Entity& e) {
  return e.props.vec3("at"_h, {-1, -1, -1});
}

// ---- Building ----

TEST(LayoutMake, defaults_and_the_parts_of_a_one_row_map) {
  // "#...#" is five cells of 96, 480 across and centred. The cell centres are -192, -96, 0, 96 and
  // 192. The two walls take the end cells at half a cell (48), and one floor spans the middle
  // three: 3 × 96 / 2 = 144.
  Level l({level("#...#")});
  ASSERT_TRUE(l.loaded);
  const LayoutState& s = l.state();
  EXPECT_EQ(s.cell, 96);
  EXPECT_EQ(s.height, 192);
  EXPECT_EQ(s.step, 19);
  EXPECT_EQ(s.doorHeight, 140);
  EXPECT_EQ(s.slab, 16);
  // `finishes` counts builds, and loading alone made one.
  EXPECT_EQ(s.store.finishes, 1u);
  EXPECT_EQ(s.store.paletteOverride, s.themeColours);
  const std::vector<gen::Part> parts = l.parts();
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].x, -192);
  EXPECT_EQ(parts[0].halfX, 48);
  EXPECT_EQ(parts[0].kind, gen::kWall);
  EXPECT_EQ(parts[1].x, 192);
  EXPECT_EQ(parts[1].halfX, 48);
  EXPECT_EQ(parts[2].x, 0);
  EXPECT_EQ(parts[2].halfX, 144);
  EXPECT_EQ(parts[2].y, 1);
  EXPECT_EQ(parts[2].halfY, 1);
  EXPECT_EQ(parts[2].kind, gen::kFloor);
  // A fine level clears nothing that was never said.
  EXPECT_EQ(l.problem(), "(none)");
}

TEST(LayoutMake, says_what_is_wrong_with_a_level) {
  struct Case {
    std::string name;
    writers::Bytes props;
    std::string problem;
    u8 playable;
    bool parts;
  };
  // Each case gives the level's props, the exact problem text, the expected `playable` flag and
  // whether any parts were made.
  const std::vector<Case> cases = {
      {"a doorway between two rooms", text("map", "S.+.E"), "(none)", 1, true},
      {"a key before its door", text("map", "S.K.D.E"), "(none)", 1, true},
      {"a door without a key", text("map", "S.D.E"), "level: a locked door has no key: key", 0,
       true},
      {"a key behind its door", text("map", "S.D.K.E"),
       "level: its key is behind its own door: key", 0, true},
      {"no map and no rooms", {}, "layout: nothing to make: a map, or rooms", 0, false},
      {"an empty map and no rooms", text("map", ""), "layout: nothing to make: a map, or rooms", 0,
       false},
      {"a map and rooms", text("map", "S.E", text("rooms", "a > b")),
       "layout: a map or rooms, not both: the map's used", 1, true},
      {"a room list naming no room", text("rooms", "# a comment\n\n"),
       "rooms: no rooms: start > hall > exit", 0, false},
      {"more than 250 m across", text("map", std::string(120, '.'), nums("cell", {3 * kOne})),
       "map: more than 250 m across: smaller cells, or a smaller map", 0, false},
      {"a tab on line 3", text("map", "S..\n...\n.\t.E"), "map line 3: a tab: use spaces \t", 1,
       true},
  };
  for (const Case& c : cases) {
    Level l({{"level", "layout", "", c.props}});
    ASSERT_TRUE(l.loaded) << c.name;
    EXPECT_EQ(l.problem(), c.problem) << c.name;
    EXPECT_EQ(l.state().playable, c.playable) << c.name;
    EXPECT_EQ(!l.parts().empty(), c.parts) << c.name;
    // A build that made no parts found no rooms either.
    if (!c.parts) {
      EXPECT_EQ(l.state().roomCount, 0) << c.name;
    }
    // Every case builds exactly once at load, whatever problem it ends with.
    EXPECT_EQ(l.state().store.finishes, 1u) << c.name;
  }
}

TEST(LayoutMake, only_the_top_stair_links_the_storeys_and_most_keeps_the_first_parts) {
  // Storeys are split by the "---" line, and the digits 1 to 9 sit at x 1 to 9 on the first row.
  // Only the cell of the 9 may carry a door between storeys.
  Level stairs({level("S123456789\n---\n..........E")});
  ASSERT_TRUE(stairs.loaded);
  const LayoutState& s = stairs.state();
  int links = 0;
  for (i32 d = 0; d < s.doorCount; ++d) {
    if (s.doors[d].betweenStoreys == 0) continue;
    ++links;
    EXPECT_EQ(s.doors[d].x, 9);
  }
  EXPECT_GT(links, 0);
  EXPECT_EQ(s.playable, 1);

  // "most" caps the build at 10 parts. The checkered map wants more, so the first 10 are kept and
  // the problem names the overflow.
  Level few({level("#.#.#.#.#\n.#.#.#.#.\n#.#.#.#.#", nums("most", {10 * kOne}))});
  ASSERT_TRUE(few.loaded);
  EXPECT_EQ(few.parts().size(), 10u);
  EXPECT_EQ(few.problem(), "map: too many parts for one layout: bigger cells, or more layouts");
}

TEST(LayoutMake, a_good_map_after_a_bad_one_clears_the_problem_and_a_long_one_is_kept) {
  Level l({level("S.E")});
  ASSERT_TRUE(l.loaded);
  ASSERT_TRUE(l.set("level", text("map", "S.x.E")));
  l.step();
  EXPECT_EQ(l.problem(), "map line 1: isn't in the legend: x");
  ASSERT_TRUE(l.set("level", text("map", "S...E")));
  l.step();
  // Once the map is good again, the problem text becomes a single space rather than being removed.
  EXPECT_EQ(l.problem(), " ");

  // A level loaded without a problem has room for the longest one all the same.
  Level fresh({level("S.E")});
  ASSERT_TRUE(fresh.loaded);
  // A bare `Making` pointed at the level's state, used to put a problem on the entity without
  // building.
  Making making;
  making.state = &fresh.state();
  const std::string long_(200, 'y');
  making.mistake("layout", 0, long_.c_str());
  // 200 bytes of mistake are cut to `kProblemBytes`.
  ASSERT_EQ(making.length, kProblemBytes);
  writeProblem(*fresh.scene.space, fresh.entity(), making);
  EXPECT_EQ(fresh.problem(), std::string(making.problemText()));
}

TEST(LayoutStep, builds_again_for_what_it_is_made_from_and_not_for_where_it_is) {
  struct Case {
    const char* name;
    writers::Bytes props;
    u32 finishes;
  };
  // Placement props (at, turn, scale, hidden) leave the build alone. The seed, cell and map each
  // cause exactly one more build.
  const std::vector<Case> cases = {
      {"at", nums("at", {kOne, 0, 0}), 1},     {"turn", nums("turn", {90 * kOne, 0, 0}), 1},
      {"scale", nums("scale", {2 * kOne}), 1}, {"hidden", nums("hidden", {kOne}), 1},
      {"seed", nums("seed", {7 * kOne}), 2},   {"cell", nums("cell", {2 * kOne}), 2},
      {"map", text("map", "S..E"), 2},
  };
  for (const Case& c : cases) {
    Level l({level("S.E")});
    ASSERT_TRUE(l.loaded) << c.name;
    // One step before the change and two after. The second step after shows a changed prop
    // rebuilds once, not on every step (2, never 3).
    l.step();
    ASSERT_TRUE(l.set("level", c.props)) << c.name;
    l.step();
    l.step();
    EXPECT_EQ(l.state().store.finishes, c.finishes) << c.name;
  }
}

// ---- Copies ----

u32 idOf(const char* name) {
  // Entities loaded by name carry the FNV-1a hash of that name as their id. This lets the tests
  // compare parents and derive copy ids.
  return fnv1a(name);
}

TEST(LayoutCopies, a_thing_on_three_cells_gets_the_same_three_ids_every_build) {
  Level l({level("m.m.m", text("legend", "m monster")),
           {"monster", "group", "", nums("at", {0, kOne, 0})}});
  ASSERT_TRUE(l.loaded);
  l.step();
  const u32 level = idOf("level"), monster = idOf("monster");
  std::vector<u32> ids;
  for (u32 n = 0; n < 3; ++n) {
    const u32 id = copyId(level, monster, n);
    // Copy ids mix the level, the thing and the copy's index, with the low bit always set.
    EXPECT_EQ(id, gen::mix(level, gen::mix(monster, 0x6c61 + n)) | 1u);
    ids.push_back(id);
    const Entity* copy = l.byId(id);
    ASSERT_NE(copy, nullptr) << n;
    EXPECT_EQ(copy->parent, level);
    EXPECT_EQ(copy->kind, "group"_h);
    // The thing's own "at" is a nudge from its cell: x = 2n cells from the left, up 1 m.
    EXPECT_EQ(atOf(*copy).x, (static_cast<i32>(2 * n) * 96 + 48 - 240) * 64) << n;
    // The floor stands at 2 (scaled by 64), plus the monster's own 1 m nudge.
    EXPECT_EQ(atOf(*copy).y, 2 * 64 + kOne) << n;
    EXPECT_EQ(copy->props.num("hidden"_h, -1), 0) << n;
  }
  EXPECT_EQ(l.state().copyCount, 3);
  // The entity count is taken before the rebuild, so the rebuild can be shown to make nothing new.
  const int before = l.scene.space->entities();

  // Built again with another seed, the same three copies are moved, and no more are made.
  ASSERT_TRUE(l.set("level", nums("seed", {5 * kOne})));
  l.step();
  EXPECT_EQ(l.state().store.finishes, 2u);
  EXPECT_EQ(l.scene.space->entities(), before);
  for (u32 id : ids) EXPECT_NE(l.byId(id), nullptr);
  EXPECT_EQ(l.state().copyCount, 3);
}

TEST(LayoutCopies, a_thing_off_the_map_is_hidden_and_shown_again_when_it_comes_back) {
  Level l({level("S.m.E", text("legend", "m monster")), {"monster", "group"}});
  ASSERT_TRUE(l.loaded);
  l.step();
  const u32 id = copyId(idOf("level"), idOf("monster"), 0);
  ASSERT_NE(l.byId(id), nullptr);
  ASSERT_TRUE(l.set("level", text("map", "S...E")));
  l.step();
  ASSERT_NE(l.byId(id), nullptr);
  // Once the map loses its 'm', the copy stays in the space with `hidden` set to `kOne` instead of
  // being removed.
  EXPECT_EQ(l.byId(id)->props.num("hidden"_h, 0), kOne);
  ASSERT_TRUE(l.set("level", text("map", "Sm..E")));
  l.step();
  ASSERT_NE(l.byId(id), nullptr);
  EXPECT_EQ(l.byId(id)->props.num("hidden"_h, -1), 0);
  // In "Sm..E" the 'm' is cell 1: (96 + 48 - 240) × 64.
  EXPECT_EQ(atOf(*l.byId(id)).x, (96 + 48 - 240) * 64);
}

TEST(LayoutCopies, descendants_come_with_a_thing_and_the_level_itself_is_never_copied) {
  std::vector<writers::EntityRow> rows = {
      level("S.t.E\n..L..", text("legend", "t torch, L level, b box")),
      {"torch", "group"},
      {"lamp", "group", "torch", nums("at", {0, 2 * kOne, 0})},
      {"flame", "group", "lamp", nums("at", {0, kOne, 0})},
  };
  Level l(rows);
  ASSERT_TRUE(l.loaded);
  l.step();
  const u32 torch = copyId(idOf("level"), idOf("torch"), 0);
  // Descendant copies take ids from the copy's id mixed with 0x696e plus their place in the
  // scene's order, counted from 1: lamp 1, flame 2.
  const u32 lamp = gen::mix(torch, 0x696e + 1) | 1u;
  const u32 flame = gen::mix(torch, 0x696e + 2) | 1u;
  ASSERT_NE(l.byId(lamp), nullptr);
  ASSERT_NE(l.byId(flame), nullptr);
  // Copied descendants hang under the copies, not under the originals.
  EXPECT_EQ(l.byId(lamp)->parent, torch);
  EXPECT_EQ(l.byId(flame)->parent, lamp);
  // Each descendant keeps its own "at" relative to its parent.
  EXPECT_EQ(atOf(*l.byId(lamp)).y, 2 * kOne);
  EXPECT_EQ(atOf(*l.byId(flame)).y, kOne);
  EXPECT_EQ(l.byId(copyId(idOf("level"), idOf("level"), 0)), nullptr);

  // Of twenty children, the first sixteen in the scene's order are copied.
  std::vector<writers::EntityRow> many = {level("S.b.E", text("legend", "b box")),
                                          {"box", "group"}};
  std::vector<std::string> childNames;
  for (int i = 0; i < 20; ++i) childNames.push_back("part" + std::to_string(i));
  for (const std::string& n : childNames) many.push_back({n, "group", "box"});
  Level crowd(many);
  ASSERT_TRUE(crowd.loaded);
  crowd.step();
  const u32 box = copyId(idOf("level"), idOf("box"), 0);
  int copied = 0;
  // Only indexes 1 to 20 are tried, so any copies beyond the sixteenth would have to show up here.
  for (int k = 1; k <= 20; ++k) copied += crowd.byId(gen::mix(box, 0x696e + k) | 1u) ? 1 : 0;
  EXPECT_EQ(copied, 16);
}

TEST(LayoutCopies, stand_on_pads_and_raised_floors_and_turn_across_a_doorway) {
  Level l({level("S.c.K\n..3.E\n.....",
                 text("legend", "c door open crate, K key key crate, 3 up 3 crate")),
           {"crate", "group", "", nums("turn", {10 * kOne, 0, 0})}});
  ASSERT_TRUE(l.loaded);
  l.step();
  const u32 level = idOf("level"), crate = idOf("crate");
  const Entity* doorway = l.byId(copyId(level, crate, 0));
  const Entity* onKey = l.byId(copyId(level, crate, 1));
  const Entity* raised = l.byId(copyId(level, crate, 2));
  ASSERT_TRUE(doorway && onKey && raised);
  // On a doorway the copy is turned 90 whatever its own turn. Elsewhere the crate's 10 is kept.
  EXPECT_EQ(doorway->props.at("turn"_h, 0, 0), 90 * kOne);
  EXPECT_EQ(atOf(*doorway).y, 2 * 64);
  EXPECT_EQ(onKey->props.at("turn"_h, 0, 0), 10 * kOne);
  // The key cell stands at 6, above the floor's 2.
  EXPECT_EQ(atOf(*onKey).y, 6 * 64);
  // "up 3" raises the cell by three steps of 19.
  EXPECT_EQ(atOf(*raised).y, 3 * 19 * 64);
}

TEST(LayoutCopies, a_full_copy_keeps_what_does_not_fit_and_takes_nothing_from_the_arena) {
  Level l({level("S.c.E", text("legend", "c door open crate")), {"crate", "group"}});
  ASSERT_TRUE(l.loaded);
  const u32 id = copyId(idOf("level"), idOf("crate"), 0);
  // The copy is already there, its buffer full: at [0, 0, 0] and a one-value turn.
  const writers::Bytes records = nums("at", {0, 0, 0}, nums("turn", {45 * kOne}));
  // The copy is made by hand under the id the build would use, before the level's first step.
  EntityDef def{id, "group"_h, idOf("level"), 2, static_cast<u16>(16 + records.size())};
  Entity* made = l.scene.space->make(def, reinterpret_cast<const Prop*>(records.data()));
  ASSERT_NE(made, nullptr);
  // Capacity equal to used leaves no room for any added record.
  made->props.capacity = made->props.used;
  const u16 used = made->props.used;
  // The arena position is recorded so the test can show the step takes no arena memory.
  const u64 position = l.scene.arena.position;
  l.step();
  const Entity& copy = *l.byId(id);
  // The existing "at" record is rewritten in place with the doorway cell.
  EXPECT_EQ(atOf(copy).x, 0);  // the middle cell
  EXPECT_EQ(atOf(copy).y, 2 * 64);
  EXPECT_EQ(copy.props.count("turn"_h), 1);
  // The doorway's turn does not fit the one-value record, so 45 stays.
  EXPECT_EQ(copy.props.at("turn"_h, 0, 0), 45 * kOne);
  // The same applies to "hidden": it has no room to be added.
  EXPECT_EQ(copy.props.find("hidden"_h), nullptr);
  EXPECT_EQ(copy.props.used, used);
  EXPECT_EQ(l.scene.arena.position, position);

  ASSERT_TRUE(l.set("level", text("map", "S...E")));
  l.step();
  // Even off the map, a full copy gains no "hidden" record.
  EXPECT_EQ(l.byId(id)->props.find("hidden"_h), nullptr);
}

TEST(LayoutCopies, a_copy_carries_its_sources_records_and_a_too_large_source_none) {
  struct Case {
    const char* name;
    size_t note;  // bytes of a text the source carries
    bool made;
  };
  const std::vector<Case> cases = {
      {"small", 10, true},
      // 32 bytes of message and operation, the record's 8 and 1014 words: 4096 bytes.
      {"at the limit", 4055, true},
      {"over the limit", 4056, false},
  };
  for (const Case& c : cases) {
    Level l({level("S.E"), {"crate", "group", "", text("note", std::string(c.note, 'n'))}});
    ASSERT_TRUE(l.loaded) << c.name;
    const Entity& source = l.entity("crate");
    const u32 id = 0x1234567u;
    // Copies the source's records under the given id and parent. It returns false, and makes
    // nothing, when the source is too large.
    EXPECT_EQ(copyThing(*l.scene.space, l.state(), source, id, idOf("level")), c.made) << c.name;
    const Entity* copy = l.byId(id);
    ASSERT_EQ(copy != nullptr, c.made) << c.name;
    if (copy == nullptr) continue;
    EXPECT_EQ(copy->kind, source.kind) << c.name;
    EXPECT_EQ(copy->parent, idOf("level")) << c.name;
    ASSERT_NE(copy->props.find("note"_h), nullptr) << c.name;
    EXPECT_EQ(copy->props.find("note"_h)->size(), source.props.find("note"_h)->size()) << c.name;
  }
}

// ---- The player at the start ----

TEST(LayoutStart, the_controlled_character_stands_on_the_start_pad) {
  const std::string map = "#####\n#S.E#\n#####";
  // The start cell is (-1.5 m, 6/64 m, 0) in the level's own frame.
  {
    Level l({level(map, nums("at", {10 * kOne, 0, 0})),
             {"idle", "character"},
             {"hero", "character", "", nums("control", {kOne})}});
    ASSERT_TRUE(l.loaded);
    l.step();
    // S is cell (1, 1) of a 5-wide map: (96 + 48 - 240) × 64 = -6144 = -1.5 m. It is offset by the
    // level's 10 m. The uncontrolled character is left where it was.
    EXPECT_EQ(atOf(l.entity("hero")), (Vec3{10 * kOne - 6144, 384, 0}));
    EXPECT_EQ(atOf(l.entity("idle")), (Vec3{-1, -1, -1}));
  }
  {
    // Turned a quarter about y, the start turns with the level.
    Level l({level(map, nums("at", {10 * kOne, 0, 0}, nums("turn", {90 * kOne, 0, 0}))),
             {"hero", "character", "", nums("control", {kOne})}});
    ASSERT_TRUE(l.loaded);
    l.step();
    const Vec3 at = atOf(l.entity("hero"));
    // A quarter turn moves the start offset from x onto z. Only its size is checked, to within 2
    // for rounding.
    EXPECT_NEAR(at.x, 10 * kOne, 2);
    EXPECT_EQ(at.y, 384);
    EXPECT_NEAR(std::abs(at.z), 6144, 2);
  }
  {
    // "start" names who goes there, controlled or not; naming nobody moves nobody.
    Level named({level(map, names("start", {"idle"})),
                 {"idle", "character"},
                 {"hero", "character", "", nums("control", {kOne})}});
    ASSERT_TRUE(named.loaded);
    named.step();
    // A named start moves only that character, even over a controlled one.
    EXPECT_EQ(atOf(named.entity("idle")), (Vec3{-6144, 384, 0}));
    EXPECT_EQ(atOf(named.entity("hero")), (Vec3{-1, -1, -1}));

    Level nobody({level(map, names("start", {"ghost"})),
                  {"hero", "character", "", nums("control", {kOne})}});
    ASSERT_TRUE(nobody.loaded);
    nobody.step();
    // A name matching no entity moves nobody, the controlled hero included.
    EXPECT_EQ(atOf(nobody.entity("hero")), (Vec3{-1, -1, -1}));
  }
}

TEST(LayoutPlaced, composes_an_entity_with_its_ancestors) {
  Level l({level("S.E", nums("at", {kOne, 0, 0})),
           {"child", "group", "level", nums("at", {0, 2 * kOne, 0})}});
  ASSERT_TRUE(l.loaded);
  const Mat34 m = placedOf(*l.scene.space, idOf("child"));
  // The child's translation is the level's (1, 0, 0) plus its own (0, 2, 0).
  EXPECT_EQ(m.t, (Vec3{kOne, 2 * kOne, 0}));
}

}  // namespace zoket::layout_kind_tests
