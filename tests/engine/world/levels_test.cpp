// The level queries: a layout's rooms, doors, keys and ends in world terms, through a real
// scene, as scripts and other subsystems read them.
#include "engine/world/levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/world/generate.h"
#include "engine/world/layout_build.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace zoket::levels_tests {

using namespace vk;
using namespace vk::literals;
using writers::num;
using writers::nums;
using writers::operator+;

struct Levels {
  fixtures::Scene scene;
  bool loaded = false;

  // The constructor keeps the load result rather than asserting on it, because gtest's ASSERT
  // macros only work in functions returning void; every test checks `loaded` before it queries the
  // level.
  explicit Levels(const std::vector<writers::EntityRow>& rows) : scene(4 << 20, 1 << 16) {
    loaded = scene.load(rows, 64);
  }
  // This dereferences the scene's space pointer without a check, so it relies on the fixture scene
  // having built a space.
  const Space& space() const { return *scene.space; }
};

// Every level query here takes the writers' id of a row's name, so "level" in a row and
// idOf("level") name the same entity.
u32 idOf(std::string_view name) {
  return writers::id(name);
}

// Each axis is compared separately, within a small tolerance rather than exactly, because
// positions carried through a turn or a parent group's placement pick up rounding; the message
// names the axis and both values.
void expectNear(const Vec3& got, const Vec3& want, const std::string& what) {
  constexpr i32 kWithin = 8;  // a turn's rounding, far below a millimetre
  EXPECT_LE(std::abs(got.x - want.x), kWithin) << what << " x " << got.x << " want " << want.x;
  EXPECT_LE(std::abs(got.y - want.y), kWithin) << what << " y " << got.y << " want " << want.y;
  EXPECT_LE(std::abs(got.z - want.z), kWithin) << what << " z " << got.z << " want " << want.z;
}

TEST(LevelQueries, a_room_spans_the_outer_edges_of_its_cells) {
  // Cells 2 to 4 of a grid 8 wide, with 1.5 m cells: from -3 m to 1.5 m.
  Levels l({{"level", "layout", "", writers::text("map", "##...###")}});
  ASSERT_TRUE(l.loaded);
  // The count from levelRooms is also the bound on the index that levelRoom accepts.
  ASSERT_EQ(levelRooms(l.space(), idOf("level")), 1);
  LevelRoom room;
  ASSERT_TRUE(levelRoom(l.space(), idOf("level"), 0, room));
  // The centre is the midpoint of the outer edges, (-3 + 1.5) / 2 = -0.75, and the size is their
  // span of 4.5; z spans the single row of 1.5 m.
  EXPECT_EQ(room.centre.x, num(-0.75));
  EXPECT_EQ(room.size.x, num(4.5));
  EXPECT_EQ(room.centre.y, 0);
  EXPECT_EQ(room.size.y, num(3));
  EXPECT_EQ(room.centre.z, 0);
  EXPECT_EQ(room.size.z, num(1.5));
  EXPECT_EQ(room.storey, 0);
  // A run of floor cells with no S or E is a corridor, and a corridor carries no name.
  EXPECT_EQ(room.kind, layout::kCorridor);
  EXPECT_EQ(room.cells, 3);
  EXPECT_EQ(room.name, 0u);

  // Out of range leaves the record as it was.
  LevelRoom kept;
  // A marker value in the record shows whether a failed call wrote to it.
  kept.cells = 77;
  EXPECT_FALSE(levelRoom(l.space(), idOf("level"), 1, kept));
  EXPECT_FALSE(levelRoom(l.space(), idOf("level"), -1, kept));
  EXPECT_EQ(kept.cells, 77);
}

TEST(LevelQueries, rooms_doors_and_keys_follow_the_level_s_place_and_turn) {
  // S . K + . E: the start room over cells 0..2 with its key at 2, a doorway at 3, the exit
  // room over 4..5. In the level's own frame, metres: room centres -2.25 and 3, key -0.75,
  // door 0.75, all on z 0.
  const writers::Bytes map = writers::text("map", "S.K+.E");
  struct Case {
    std::string name;
    std::vector<writers::EntityRow> rows;
    Vec3 start, exit, key, door;  // where each lands in the world
  };
  const Num x0 = num(10), y0 = num(2), z0 = num(5);
  // When the level is turned a quarter, each level-frame x lands at world z0 - x, so the start at
  // -2.25 goes to z0 + 2.25 and the exit at 3 to z0 - 3. Inside a group, the group's offset is
  // added to every position.
  const std::vector<Case> cases = {
      {"in place",
       {{"level", "layout", "", map}},
       {num(-2.25), 0, 0},
       {num(3), 0, 0},
       {num(-0.75), 0, 0},
       {num(0.75), 0, 0}},
      {"moved and turned a quarter",
       {{"level", "layout", "", map + nums("at", {x0, y0, z0}) + nums("turn", {num(90)})}},
       {x0, y0, z0 + num(2.25)},
       {x0, y0, z0 - num(3)},
       {x0, y0, z0 + num(0.75)},
       {x0, y0, z0 - num(0.75)}},
      {"inside a moved group",
       {{"g", "group", "", nums("at", {x0, y0, z0})}, {"level", "layout", "g", map}},
       {x0 - num(2.25), y0, z0},
       {x0 + num(3), y0, z0},
       {x0 - num(0.75), y0, z0},
       {x0 + num(0.75), y0, z0}},
  };
  for (const Case& c : cases) {
    Levels l(c.rows);
    ASSERT_TRUE(l.loaded) << c.name;
    const u32 id = idOf("level");
    ASSERT_EQ(levelRooms(l.space(), id), 2) << c.name;
    LevelRoom start, exit;
    ASSERT_TRUE(levelRoom(l.space(), id, 0, start));
    ASSERT_TRUE(levelRoom(l.space(), id, 1, exit));
    expectNear(start.centre, c.start, c.name + ": start");
    expectNear(exit.centre, c.exit, c.name + ": exit");
    // Sizes stay along the level's own axes.
    EXPECT_EQ(start.size.x, num(4.5)) << c.name;
    // The 4.5 is three 1.5 m cells along x, and 1.5 is the one row along z, whether or not the
    // level is turned.
    EXPECT_EQ(start.size.z, num(1.5)) << c.name;
    EXPECT_EQ(start.kind, layout::kStartRoom) << c.name;
    EXPECT_EQ(exit.kind, layout::kExitRoom) << c.name;

    ASSERT_EQ(levelKeys(l.space(), id), 1) << c.name;
    LevelKey key;
    ASSERT_TRUE(levelKey(l.space(), id, 0, key));
    expectNear(key.position, c.key, c.name + ": key");
    // The key at cell 2 lies inside the start room's cells 0..2, so it reports room 0.
    EXPECT_EQ(key.room, 0) << c.name;
    EXPECT_EQ(key.key, layout::kKeyHash) << c.name;

    ASSERT_EQ(levelDoors(l.space(), id), 1) << c.name;
    LevelDoor door;
    ASSERT_TRUE(levelDoor(l.space(), id, 0, door));
    expectNear(door.position, c.door, c.name + ": door");
    // The door names the exit room as roomA and the start room as roomB; these assertions fix that
    // order for a one-row map.
    EXPECT_EQ(door.roomA, 1) << c.name;
    EXPECT_EQ(door.roomB, 0) << c.name;
    EXPECT_EQ(door.key, 0u) << c.name;
    EXPECT_FALSE(door.betweenStoreys) << c.name;

    // Starting from 9 proves that levelEnds wrote both indices.
    i32 startRoom = 9, exitRoom = 9;
    bool playable = false;
    ASSERT_TRUE(levelEnds(l.space(), id, startRoom, exitRoom, playable));
    EXPECT_EQ(startRoom, 0) << c.name;
    EXPECT_EQ(exitRoom, 1) << c.name;
    EXPECT_TRUE(playable) << c.name;
  }
}

TEST(LevelQueries, doors_without_rooms_and_stairs_between_storeys) {
  Levels l({{"lone", "layout", "", writers::text("map", "#+#")},
            {"stairs", "layout", "", writers::text("map", "S.......9\n---\nE........")},
            {"open", "layout", "", writers::text("map", "..E")}});
  ASSERT_TRUE(l.loaded);
  LevelDoor door;
  ASSERT_EQ(levelDoors(l.space(), idOf("lone")), 1);
  ASSERT_TRUE(levelDoor(l.space(), idOf("lone"), 0, door));
  // A door with no room on a side reports -1 for that side, and a map of only walls and a door has
  // no rooms.
  EXPECT_EQ(door.roomA, -1);
  EXPECT_EQ(door.roomB, -1);
  EXPECT_EQ(levelRooms(l.space(), idOf("lone")), 0);

  ASSERT_EQ(levelDoors(l.space(), idOf("stairs")), 1);
  ASSERT_TRUE(levelDoor(l.space(), idOf("stairs"), 0, door));
  EXPECT_TRUE(door.betweenStoreys);
  EXPECT_EQ(door.key, 0u);
  // The stair door links the ground-floor room (0) as roomA to the room one storey up (1) as
  // roomB.
  EXPECT_EQ(door.roomA, 0);
  EXPECT_EQ(door.roomB, 1);
  // The 9-step cell, the last of 9 on the ground floor.
  EXPECT_EQ(door.position, (Vec3{num(6), 0, 0}));
  LevelRoom upstairs;
  ASSERT_TRUE(levelRoom(l.space(), idOf("stairs"), 1, upstairs));
  EXPECT_EQ(upstairs.storey, 1);
  // The upper storey's centre sits 3 above the ground storey's centre y of 0, the same 3 as a
  // room's size.y.
  EXPECT_EQ(upstairs.centre.y, num(3));

  // Without a start: nothing is checked and nothing is playable.
  i32 startRoom = 9, exitRoom = 9;
  bool playable = true;
  // levelEnds still succeeds on a live layout with no start: the start comes back -1 while the
  // exit index (0, the only room) is still filled in.
  ASSERT_TRUE(levelEnds(l.space(), idOf("open"), startRoom, exitRoom, playable));
  EXPECT_EQ(startRoom, -1);
  EXPECT_EQ(exitRoom, 0);
  EXPECT_FALSE(playable);
}

TEST(LevelQueries, only_a_live_layout_is_a_level) {
  Levels l({{"level", "layout", "", writers::text("map", "S.+.E")},
            {"walls", "layout", "", writers::text("map", "###")},
            {"gone", "layout", "", writers::text("map", "S.+.E")},
            {"town", "generate", "", {}}});
  ASSERT_TRUE(l.loaded);
  // Deleting "gone" through an operation after loading makes a layout that once existed answer
  // like a missing one.
  ASSERT_TRUE(l.scene.apply(writers::writeOperations({{writers::kDelete, "gone"}})));
  EXPECT_EQ(levelRooms(l.space(), idOf("level")), 2);
  // A live layout with no rooms answers 0, while anything that is not a live layout answers -1.
  EXPECT_EQ(levelRooms(l.space(), idOf("walls")), 0);
  // The ids cover id 0, a name never loaded, an entity of another kind and the deleted layout.
  for (const u32 id : {0u, idOf("nobody"), idOf("town"), idOf("gone")}) {
    EXPECT_EQ(levelRooms(l.space(), id), -1) << id;
    EXPECT_EQ(levelDoors(l.space(), id), -1) << id;
    EXPECT_EQ(levelKeys(l.space(), id), -1) << id;
    LevelRoom room;
    LevelDoor door;
    LevelKey key;
    EXPECT_FALSE(levelRoom(l.space(), id, 0, room)) << id;
    EXPECT_FALSE(levelDoor(l.space(), id, 0, door)) << id;
    EXPECT_FALSE(levelKey(l.space(), id, 0, key)) << id;
    i32 startRoom = 0, exitRoom = 0;
    bool playable = false;
    EXPECT_FALSE(levelEnds(l.space(), id, startRoom, exitRoom, playable)) << id;
  }
  // A level's store is where the parts queries read it.
  const Entity* level = l.space().find(idOf("level"));
  ASSERT_NE(level, nullptr);
  // For a layout, both parts lookups give the same store, and generatedCount reads its count.
  EXPECT_EQ(gen::layoutParts(*level), gen::partsOf(*level));
  EXPECT_EQ(generatedCount(l.space(), idOf("level")), gen::layoutParts(*level)->count);
}

TEST(LevelQueries, a_room_list_names_its_rooms) {
  Levels l({{"level", "layout", "", writers::text("rooms", "start > hall > exit")}});
  ASSERT_TRUE(l.loaded);
  const i32 rooms = levelRooms(l.space(), idOf("level"));
  // Three named rooms plus the corridors between them make at least five, and only corridors go
  // unnamed.
  ASSERT_GE(rooms, 5);
  std::vector<u32> names;
  for (i32 i = 0; i < rooms; ++i) {
    LevelRoom room;
    ASSERT_TRUE(levelRoom(l.space(), idOf("level"), i, room));
    if (room.name != 0) names.push_back(room.name);
    EXPECT_EQ(room.kind == layout::kCorridor, room.name == 0) << i;
  }
  // Both lists are sorted before comparing, so room order does not matter; names are the fnv1a
  // hashes of the list's words.
  std::sort(names.begin(), names.end());
  std::vector<u32> listed = {fnv1a("start"), fnv1a("hall"), fnv1a("exit")};
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(names, listed);
  i32 startRoom = -1, exitRoom = -1;
  bool playable = false;
  ASSERT_TRUE(levelEnds(l.space(), idOf("level"), startRoom, exitRoom, playable));
  EXPECT_TRUE(playable);
}

TEST(LevelQueries, a_script_reads_the_rooms_of_a_level) {
  Levels l({{"level", "layout", "", writers::text("map", "##...###") + nums("at", {num(1), 0, 0})},
            {"s", "script", "",
             writers::texts("code", {"on tick {\n"
                                     "  self.n = rooms(level)\n"
                                     "  self.x = roomX(level, 0)\n"
                                     "  self.w = roomSize(level, 0, 0)\n"
                                     "  self.k = roomKind(level, 0)\n"
                                     "  self.none = rooms(s)\n"
                                     "}"})}});
  ASSERT_TRUE(l.loaded);
  // One step runs the tick handler once, which writes the props read below.
  l.scene.step();
  const Entity* s = l.space().find(idOf("s"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->props.at("n"_h, 0, -1), num(1));
  // The room centre of -0.75 from the first test, moved by the level's x of 1, gives 0.25.
  EXPECT_EQ(s->props.at("x"_h, 0, -1), num(0.25));
  EXPECT_EQ(s->props.at("w"_h, 0, -1), num(4.5));
  EXPECT_EQ(s->props.at("k"_h, 0, -1), num(layout::kCorridor));
  // Asking for the rooms of the script itself, which is not a layout, gives the script 0, not the
  // -1 that levelRooms returns.
  EXPECT_EQ(s->props.at("none"_h, 0, -1), 0);
}

}  // namespace zoket::levels_tests
