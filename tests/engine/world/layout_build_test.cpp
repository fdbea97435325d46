// Building a level: its settings and colours, and the rooms, doors, keys and stair links found
// on a map, and whether its exit can be reached.
#include "engine/world/layout_build.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "tools/writers/props_writer.h"

namespace zoket::layout_build_tests {

using namespace vk;
using namespace vk::layout;
using namespace vk::literals;
using writers::names;
using writers::nums;

// Owns every array the layout state points into. It lives behind a unique_ptr, so making.state and
// those raw pointers keep valid addresses.
struct Level {
  LayoutState state;
  Making making;
  std::vector<u8> grid, cellRooms;
  std::vector<u16> workA, workB;
  // Record arrays are sized to their caps, which the too-much tests reach without overrunning.
  std::vector<FoundRoom> rooms = std::vector<FoundRoom>(kMostRooms);
  std::vector<DoorRecord> doors = std::vector<DoorRecord>(kMostDoors);
  std::vector<KeyRecord> keys = std::vector<KeyRecord>(kMostKeys);
  std::vector<ThingRecord> things = std::vector<ThingRecord>(kMostThings);
  std::vector<gen::Part> parts = std::vector<gen::Part>(gen::kMostParts);
  // Copies the making's problem text. It is empty when the passes raised no problem, as on the
  // playable maps.
  std::string problem() const { return std::string(making.problemText()); }
};

// Runs the passes in order: settings, legend, measuring, grid arrays, then filling, rooms, parts,
// things and the playability check. Each pass reads what the previous ones left.
std::unique_ptr<Level> levelOf(const std::string& map, const std::string& legend = "",
                               int most = 2048, bool roof = false) {
  auto level = std::make_unique<Level>();
  LayoutState& s = level->state;
  level->making.state = &s;
  Props none;
  // Settings take their defaults from empty props before the legend is read.
  readSettings(s, none);
  startLegend(s.legend);
  readLegend(level->making, s.legend, legend);
  MapSize size;
  // If measuring fails, the level comes back with no grid, and problem() holds the reason.
  if (!measureMap(level->making, map, size)) return level;
  // One byte per cell over all storeys. For example, "S.\n---\n.E" is 2 wide, 1 deep and 2
  // storeys, so it has 4 cells.
  const size_t cells = static_cast<size_t>(size.width) * size.depth * size.storeys;
  level->grid.resize(cells);
  level->cellRooms.resize(cells);
  level->workA.resize(cells);
  level->workB.resize(cells);
  s.grid = level->grid.data();
  s.cellRooms = level->cellRooms.data();
  s.workA = level->workA.data();
  s.workB = level->workB.data();
  s.cellRoom = cells;
  s.width = size.width;
  s.depth = size.depth;
  s.storeys = size.storeys;
  s.rooms = level->rooms.data();
  s.doors = level->doors.data();
  s.keys = level->keys.data();
  s.things = level->things.data();
  s.store.parts = level->parts.data();
  // Parts are held in room for kMostParts but limited to most. The keeps_first test passes 10.
  s.store.room = gen::kMostParts;
  s.store.wanted = static_cast<u16>(most);
  fillMap(level->making, s.legend, map, size, s.grid);
  findRooms(level->making, false, nullptr, 0, 0);
  makeParts(level->making, roof);
  recordThings(level->making);
  checkPlayable(level->making);
  return level;
}

TEST(LayoutSettings, reads_lengths_in_sixty_fourths_within_their_limits) {
  struct Case {
    std::string name;
    writers::Bytes props;
    i32 cell, height, step, doorHeight, slab;
  };
  // Lengths given in kOne come back in 64ths. Cell 20 kOne would be 1280 but clamps to 512, and
  // kOne / 10 rises to 16. The default step fits height / 10 rounded down: 192 gives 19, 1024
  // gives 102 and 32 gives 3. Step 0 rises to 2, and step 9 clamps to the height, 192. doorHeight
  // stays between 32 and the height. The slab shrinks to 5 at height 64 and to 4 at height 32.
  const Case cases[] = {
      {"defaults", {}, 96, 192, 19, 140, 16},
      {"cell 0.1", nums("cell", {kOne / 10}), 16, 192, 19, 140, 16},
      {"cell 20", nums("cell", {20 * kOne}), 512, 192, 19, 140, 16},
      {"height 20", nums("height", {20 * kOne}), 96, 1024, 102, 140, 16},
      {"height 0.5", nums("height", {kOne / 2}), 96, 32, 3, 32, 4},
      {"height 1", nums("height", {kOne}), 96, 64, 6, 32, 5},
      {"step 0", nums("step", {0}), 96, 192, 2, 140, 16},
      {"step 9", nums("step", {9 * kOne}), 96, 192, 192, 140, 16},
      {"doorHeight 2", nums("doorHeight", {2 * kOne}), 96, 192, 19, 128, 16},
      {"doorHeight 0", nums("doorHeight", {0}), 96, 192, 19, 32, 16},
  };
  for (const Case& c : cases) {
    std::vector<u8> bytes = c.props;
    Props props;
    // Props point into the copied bytes, and used is their length.
    props.bytes = bytes.data();
    props.used = static_cast<u16>(bytes.size());
    LayoutState s;
    readSettings(s, props);
    EXPECT_EQ(s.cell, c.cell) << c.name;
    EXPECT_EQ(s.height, c.height) << c.name;
    EXPECT_EQ(s.step, c.step) << c.name;
    EXPECT_EQ(s.doorHeight, c.doorHeight) << c.name;
    EXPECT_EQ(s.slab, c.slab) << c.name;
  }
}

TEST(LayoutSettings, draws_the_random_state_from_the_seed) {
  std::vector<u8> seeded = nums("seed", {7 * kOne});
  Props props;
  props.bytes = seeded.data();
  props.used = static_cast<u16>(seeded.size());
  LayoutState s;
  // The seed is read in kOne, so 7 kOne multiplies as 7. No seed acts as 1.
  EXPECT_EQ(readSettings(s, props), (7u * 0x9e3779b1u) ^ 0x6c61796fu);
  Props none;
  EXPECT_EQ(readSettings(s, none), 0x9e3779b1u ^ 0x6c61796fu);
}

TEST(LayoutSettings, themes_and_palette_pick_the_colours) {
  struct Case {
    std::string name;
    writers::Bytes props;
    std::vector<u8> first6;
  };
  // Palette numbers set colours in whole triples, clamped to 0..255 with fractions dropped, so 7.5
  // becomes 7. The cave case gives five numbers, so only the first triple lands. Its second colour
  // keeps the theme's 108, 98, 90. An unknown theme gives the plain colours.
  const Case cases[] = {
      {"plain", {}, {150, 150, 156, 206, 206, 212}},
      {"unknown", names("theme", {"disco"}), {150, 150, 156, 206, 206, 212}},
      {"office", names("theme", {"office"}), {168, 160, 146, 226, 226, 220}},
      {"cave, the floor red",
       names("theme", {"cave"}, nums("palette", {255 * kOne, 0, 0, 0, 255 * kOne})),
       {255, 0, 0, 108, 98, 90}},
      {"clamped",
       nums("palette", {300 * kOne, -5 * kOne, 7 * kOne + kOne / 2}),
       {255, 0, 7, 206, 206, 212}},
  };
  for (const Case& c : cases) {
    std::vector<u8> bytes = c.props;
    Props props;
    props.bytes = bytes.data();
    props.used = static_cast<u16>(bytes.size());
    LayoutState s;
    readColours(s, props);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.themeColours[i], c.first6[i]) << c.name << i;
    // Entry 23 is the last byte of the eighth three-byte colour, and it differs by theme.
    EXPECT_EQ(s.themeColours[23], c.name == "office"             ? 232
                                  : c.name.rfind("cave", 0) == 0 ? 66
                                                                 : 188)
        << c.name;
    // The store's override points at themeColours and counts 8 colours.
    EXPECT_EQ(s.store.paletteOverride, s.themeColours);
    EXPECT_EQ(s.store.paletteOverrideCount, 8);
  }
  // Themes are looked up by the fnv1a hash of their name.
  EXPECT_EQ(kThemes[4].name, fnv1a("cave"));
}

TEST(LayoutRoomsFound, finds_rooms_their_kinds_and_the_doors_between) {
  // On this map '#' is wall, '.' floor, S start, E exit, '+' a plain door and D a locked door.
  auto level = levelOf(
      "###########\n"
      "#S..+.....#\n"
      "#...#####D#\n"
      "#####...#.#\n"
      "#E..D.###.#\n"
      "###########");
  const LayoutState& s = level->state;
  ASSERT_EQ(s.roomCount, 5);
  EXPECT_EQ(s.rooms[0].kind, kStartRoom);
  EXPECT_EQ(s.rooms[0].cells, 6);
  EXPECT_EQ(s.startRoom, 0);
  EXPECT_EQ(s.startX, 1);
  EXPECT_EQ(s.startZ, 1);
  struct Found {
    i16 x0, z0, x1, z1;
    u8 kind;
    u16 cells;
  };
  const Found found[] = {
      {1, 1, 3, 2, kStartRoom, 6}, {5, 1, 9, 1, kCorridor, 5}, {5, 3, 7, 4, kRoom, 4},
      {9, 3, 9, 4, kCorridor, 2},  {1, 4, 3, 4, kExitRoom, 3},
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s.rooms[i].x0, found[i].x0) << i;
    EXPECT_EQ(s.rooms[i].z0, found[i].z0) << i;
    EXPECT_EQ(s.rooms[i].x1, found[i].x1) << i;
    EXPECT_EQ(s.rooms[i].z1, found[i].z1) << i;
    EXPECT_EQ(s.rooms[i].kind, found[i].kind) << i;
    EXPECT_EQ(s.rooms[i].cells, found[i].cells) << i;
  }
  // Room a is the first neighbour in a room (x + 1, x - 1, z + 1, z - 1), room b the next other.
  struct Door {
    i16 x, z;
    u8 a, b;
    u32 key;
  };
  // The door at (4, 1) has room 1 at x + 1 first, then room 0 at x - 1. The D at (9, 2) has room 3
  // at z + 1 and room 1 at z - 1.
  const Door doors[] = {{4, 1, 1, 0, 0}, {9, 2, 3, 1, kKeyHash}, {4, 4, 2, 4, kKeyHash}};
  ASSERT_EQ(s.doorCount, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.doors[i].x, doors[i].x) << i;
    EXPECT_EQ(s.doors[i].z, doors[i].z) << i;
    EXPECT_EQ(s.doors[i].roomA, doors[i].a) << i;
    EXPECT_EQ(s.doors[i].roomB, doors[i].b) << i;
    EXPECT_EQ(s.doors[i].key, doors[i].key) << i;
    EXPECT_EQ(s.doors[i].betweenStoreys, 0) << i;
  }
  EXPECT_EQ(s.exitRoom, 4);
  // Both D doors need a key, and the map holds no K.
  EXPECT_EQ(level->problem(), "level: a locked door has no key: key");
}

TEST(LayoutRoomsFound, a_lone_cell_between_doors_is_a_room_and_a_long_passage_a_corridor) {
  // The '.' between two doors is a one-cell room, and five in a row make a corridor.
  auto level = levelOf("+.+\n\n.....");
  const LayoutState& s = level->state;
  ASSERT_EQ(s.roomCount, 2);
  EXPECT_EQ(s.rooms[0].kind, kRoom);
  EXPECT_EQ(s.rooms[0].cells, 1);
  EXPECT_EQ(s.rooms[1].kind, kCorridor);
  EXPECT_EQ(s.rooms[1].cells, 5);
}

TEST(LayoutRoomsFound, says_when_the_map_holds_too_much) {
  struct Case {
    std::string name;
    std::string map;
    std::string problem;
  };
  std::string starts = "S.S";
  std::string keys(33, 'K');
  std::string doors;
  // The 129 doors are split into rows of 86 characters, which is 43 doors per row.
  for (int i = 0; i < 129; ++i) doors += ".+";
  std::string rooms;
  // Twenty rows of five single-cell rooms with walls between make 100 rooms.
  for (int z = 0; z < 20; ++z) {
    for (int i = 0; i < 5; ++i) rooms += ".#";
    rooms += "\n#########\n";
  }
  const Case cases[] = {
      {"two starts", starts, "map: more than one start (S)"},
      {"33 keys", keys, "map: too many keys"},
      {"129 doors", doors.substr(0, 86) + "\n" + doors.substr(86, 86) + "\n" + doors.substr(172),
       "map: too many doors"},
      {"100 rooms", rooms, "map: 96 rooms at most"},
  };
  for (const Case& c : cases) {
    auto level = levelOf(c.map);
    EXPECT_EQ(level->problem(), c.problem) << c.name;
  }
  // Past a cap, counts stop at the cap.
  EXPECT_EQ(levelOf(keys)->state.keyCount, kMostKeys);
  EXPECT_EQ(levelOf(rooms)->state.roomCount, kMostRooms);
}

TEST(LayoutPlayable, follows_doors_and_keys_from_start_to_exit) {
  struct Case {
    std::string map;
    std::string legend;
    u8 playable;
    std::string problem;
  };
  // A legend line names a letter, its role and a key name. An R door opens only with a key of the
  // same name.
  const Case cases[] = {
      {"S.+.E", "", 1, ""},
      {"S.K.D.E", "", 1, ""},
      {"S.D.E", "", 0, "level: a locked door has no key: key"},
      {"S.D.K.E", "", 0, "level: its key is behind its own door: key"},
      {"S.R.E", "R door red", 0, "level: a locked door has no key: red"},
      {"S.r.R.E", "R door red, r key red", 1, ""},
      {"S.#.E", "", 0, "level: the exit can't be reached from the start"},
      {"S...", "", 0, ""},
      {"..E", "", 0, ""},
      {"S.\n---\n.E", "", 0, "level: the exit can't be reached from the start"},
  };
  for (const Case& c : cases) {
    auto level = levelOf(c.map, c.legend);
    EXPECT_EQ(level->state.playable, c.playable) << c.map;
    EXPECT_EQ(level->problem(), c.problem) << c.map;
  }
}

TEST(LayoutPlayable, stairs_link_storeys_only_near_the_storey_above) {
  auto level = levelOf(
      "123456789\n"
      "---\n"
      ".........");
  const LayoutState& s = level->state;
  ASSERT_EQ(s.roomCount, 2);
  ASSERT_EQ(s.doorCount, 1);
  EXPECT_EQ(s.doors[0].betweenStoreys, 1);
  EXPECT_EQ(s.doors[0].x, 8);
  EXPECT_EQ(s.doors[0].roomA, 0);
  EXPECT_EQ(s.doors[0].roomB, 1);
  EXPECT_EQ(s.doors[0].key, 0u);

  auto climb = levelOf("S.......9\n---\nE........");
  EXPECT_EQ(climb->state.playable, 1);
  EXPECT_EQ(climb->problem(), "");
}

// An expected part, in the same 64ths as the settings: cell 96 gives half 48.
struct Box {
  i32 x, y, z, halfX, halfY, halfZ;
  u8 colour, kind;
};

// Checks the count and then each part in order. Layout parts are never shaped or turned.
void expectParts(const Level& level, const std::vector<Box>& boxes, const std::string& name) {
  const gen::GenState& g = level.state.store;
  ASSERT_EQ(g.count, boxes.size()) << name;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const gen::Part& p = g.parts[i];
    const Box& b = boxes[i];
    EXPECT_EQ(p.x, b.x) << name << " part " << i;
    EXPECT_EQ(p.y, b.y) << name << " part " << i;
    EXPECT_EQ(p.z, b.z) << name << " part " << i;
    EXPECT_EQ(p.halfX, b.halfX) << name << " part " << i;
    EXPECT_EQ(p.halfY, b.halfY) << name << " part " << i;
    EXPECT_EQ(p.halfZ, b.halfZ) << name << " part " << i;
    EXPECT_EQ(p.colour, b.colour) << name << " part " << i;
    EXPECT_EQ(p.kind, b.kind) << name << " part " << i;
    EXPECT_EQ(p.shape, 0) << name;
    EXPECT_EQ(p.turned, 0) << name;
  }
}

TEST(LayoutParts, merges_cells_into_boxes) {
  struct Case {
    std::string name;
    std::string map;
    std::vector<Box> boxes;
  };
  // Five cells of 96 centred on 0 put the end walls at ±192, with a full height of 192 as half 96.
  // The three floor cells merge into one slab 2 high with half 144. The lintel fills from
  // doorHeight 140 to 192, so its centre is 166 and its half 26. The start pad has half 2 and
  // rests on the floor's top at 2, so its centre is 4.
  const Case cases[] = {
      {"#...#",
       "#...#",
       {{-192, 96, 0, 48, 96, 48, 1, gen::kWall},
        {192, 96, 0, 48, 96, 48, 1, gen::kWall},
        {0, 1, 0, 144, 1, 48, 0, gen::kFloor}}},
      {"a block of walls", "###\n###\n###", {{0, 96, 0, 144, 96, 144, 1, gen::kWall}}},
      {"an L of walls",
       "#  \n#  \n###",
       {{-96, 96, 0, 48, 96, 144, 1, gen::kWall}, {48, 96, 96, 96, 96, 48, 1, gen::kWall}}},
      {"a doorway: floor and lintel",
       ".+.",
       {{0, 1, 0, 144, 1, 48, 0, gen::kFloor}, {0, 166, 0, 48, 26, 48, 2, gen::kLintel}}},
      {"a start pad",
       "S",
       {{0, 1, 0, 48, 1, 48, 0, gen::kFloor}, {0, 4, 0, 28, 2, 28, 4, gen::kFloor}}},
      {"key and exit pads on the second storey",
       ".\n---\nKE",
       {{-48, 1, 0, 48, 1, 48, 0, gen::kFloor},
        {0, 184, 0, 96, 8, 48, 0, gen::kFloor},
        {-48, 194, 0, 28, 2, 28, 6, gen::kFloor},
        {48, 194, 0, 28, 2, 28, 5, gen::kFloor}}},
      {"raised floors by height",
       "2.3\n22.",
       {{0, 1, -48, 48, 1, 48, 0, gen::kFloor},
        {96, 1, 48, 48, 1, 48, 0, gen::kFloor},
        {-96, 19, 0, 48, 19, 96, 3, gen::kFloor},
        {0, 19, 48, 48, 19, 48, 3, gen::kFloor},
        {96, 28, -48, 48, 28, 48, 3, gen::kFloor}}},
  };
  for (const Case& c : cases) {
    auto level = levelOf(c.map);
    expectParts(*level, c.boxes, c.name);
    EXPECT_EQ(level->problem(), "") << c.name;
  }
}

TEST(LayoutParts, roofs_the_top_storey) {
  // A roof slab at 384..400, colour 7, covers the top storey's only cell. The blank cell gets no
  // part.
  auto level = levelOf("#.\n---\n .", "", 2048, true);
  expectParts(*level,
              {{-48, 96, 0, 48, 96, 48, 1, gen::kWall},
               {48, 1, 0, 48, 1, 48, 0, gen::kFloor},
               {48, 184, 0, 48, 8, 48, 0, gen::kFloor},
               {48, 392, 0, 48, 8, 48, 7, gen::kFloor}},
              "roof");
}

TEST(LayoutParts, keeps_the_first_parts_up_to_most) {
  // Walls are made before floors, so the first 10 parts kept are all walls.
  auto level = levelOf("#.#.#.#.#.#.#.#.#.#.#.#", "", 10);
  EXPECT_EQ(level->state.store.count, 10);
  EXPECT_EQ(level->problem(), "map: too many parts for one layout: bigger cells, or more layouts");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(level->state.store.parts[i].kind, gen::kWall) << i;
}

TEST(LayoutThings, records_each_cell_with_a_thing) {
  // Thing names are recorded as fnv1a hashes. The R door's legend entry names gate, so its cell is
  // recorded as a thing, and the plain + is not.
  auto level = levelOf(".m+m.\n..R..\n..m", "m monster, R door red gate, r key red pickup");
  const LayoutState& s = level->state;
  struct Thing {
    i16 x, z;
    u8 across;
    u32 thing;
  };
  const Thing expected[] = {{1, 0, 0, fnv1a("monster")},
                            {3, 0, 0, fnv1a("monster")},
                            {2, 1, 1, fnv1a("gate")},
                            {2, 2, 0, fnv1a("monster")}};
  ASSERT_EQ(s.thingCount, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.things[i].x, expected[i].x) << i;
    EXPECT_EQ(s.things[i].z, expected[i].z) << i;
    EXPECT_EQ(s.things[i].across, expected[i].across) << i;
    EXPECT_EQ(s.things[i].thing, expected[i].thing) << i;
  }
  // At the map's edge, the gate's across reads 0.
  auto edge = levelOf("R..", "R door red gate");
  ASSERT_EQ(edge->state.thingCount, 1);
  EXPECT_EQ(edge->state.things[0].across, 0);

  // 129 monsters is one more than the cap.
  auto crowded = levelOf(std::string(100, 'm') + "\n" + std::string(29, 'm'), "m monster");
  EXPECT_EQ(crowded->state.thingCount, kMostThings);
  EXPECT_EQ(crowded->problem(), "legend: 128 things placed at most");
}

TEST(LayoutCells, grows_its_arrays_from_the_arena_and_clears_them) {
  // The arena is 4096 bytes.
  std::vector<u8> memory(4096);
  Arena arena(memory.data(), memory.size());
  LayoutState s;
  Making making;
  making.state = &s;
  // 10 by 10 by 2 storeys is 200 cells.
  ASSERT_TRUE(cellsRoom(making, arena, 10, 10, 2));
  EXPECT_EQ(s.cellRoom, 200u);
  EXPECT_EQ(s.width * s.depth * s.storeys, 200);
  // workA holds u16, so its address must be even.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s.workA) % 2, 0u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(s.grid[i], 0);
    EXPECT_EQ(s.cellRooms[i], kNoRoom);
  }
  s.grid[5] = 3;
  u8* grid = s.grid;
  ASSERT_TRUE(cellsRoom(making, arena, 5, 5, 1));  // fits: the same arrays, cleared
  EXPECT_EQ(s.grid, grid);
  EXPECT_EQ(s.grid[5], 0);
  // 225 cells is more than 200, so the room doubles to 400.
  ASSERT_TRUE(cellsRoom(making, arena, 15, 15, 1));  // twice the room at least
  EXPECT_EQ(s.cellRoom, 400u);
  EXPECT_NE(s.grid, grid);
  u8* kept = s.grid;
  // 1600 cells need more than the arena has left. The call returns false, the old arrays and sizes
  // stay, and one shortfall is counted.
  EXPECT_FALSE(cellsRoom(making, arena, 40, 40, 1));  // does not fit: nothing changes
  EXPECT_EQ(s.grid, kept);
  EXPECT_EQ(s.cellRoom, 400u);
  EXPECT_EQ(s.width, 15);
  EXPECT_EQ(arena.shortfalls, 1u);
}

}  // namespace zoket::layout_build_tests
