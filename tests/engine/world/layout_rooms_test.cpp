// Laying out a room list: the rooms' sizes and places, the corridors and doors between them,
// the paths of joinings that loop back and what stands in each room, read back through the
// rooms, doors and keys the builder then finds on the grid.
#include "engine/world/layout_rooms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/characters/rng.h"
#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/world/layout_build.h"
#include "tools/writers/props_writer.h"

namespace zoket::layout_rooms_tests {

using namespace vk;
using namespace vk::layout;

// A level laid out from a room list into a scene's arena, then found as the builder finds it.
struct Laid {
  std::unique_ptr<u8[]> memory;  // left as it comes: the grid clears what it takes
  Arena arena;
  std::unique_ptr<Space> space = std::make_unique<Space>();
  LayoutState state;
  Making making;
  std::unique_ptr<Plan> plan = std::make_unique<Plan>();
  std::vector<FoundRoom> rooms = std::vector<FoundRoom>(kMostRooms);
  std::vector<DoorRecord> doors = std::vector<DoorRecord>(kMostDoors);
  std::vector<KeyRecord> keys = std::vector<KeyRecord>(kMostKeys);
  std::vector<ThingRecord> things = std::vector<ThingRecord>(kMostThings);
  std::vector<gen::Part> parts = std::vector<gen::Part>(gen::kMostParts);
  bool drawn = false;
  i32 offsetX = 0, offsetZ = 0;
  u32 randomBefore = 0;

  explicit Laid(u64 arenaBytes) : memory(new u8[arenaBytes]), arena(memory.get(), arenaBytes) {}
  std::string problem() const { return std::string(making.problemText()); }
  const PlanRoom& room(int i) const { return plan->rooms[i]; }
  // The legend entry at a plan cell.
  const LegendEntry& entry(i32 x, i32 z) const {
    return state.legend.entries[state.grid[(z - offsetZ) * state.width + (x - offsetX)]];
  }
  // The found room whose name is the listed room's.
  int found(const std::string& name) const {
    for (int i = 0; i < state.roomCount; ++i) {
      if (state.rooms[i].name == fnv1a(name)) return i;
    }
    return -1;
  }
  // The grid drawn in characters, with the plan's own entries as d (door), k (key), t (thing).
  std::string picture() const {
    std::string out;
    for (i32 z = 0; z < state.depth; ++z) {
      for (i32 x = 0; x < state.width; ++x) {
        const LegendEntry& e = state.legend.entries[state.grid[z * state.width + x]];
        out += e.character != 0  ? static_cast<char>(e.character)
               : e.what == kDoor ? 'd'
               : e.what == kKey  ? 'k'
                                 : 't';
      }
      out += '\n';
    }
    return out;
  }
};

struct Options {
  u32 seedValue = 1;
  std::string legendText;
  bool setRandom = false;
  u32 randomState = 0;  // the random state to lay out from, when set
  u64 arenaBytes = 256 << 10;
  bool noSpace = false;

  Options& seed(u32 value) {
    seedValue = value;
    return *this;
  }
  Options& legend(std::string text) {
    legendText = std::move(text);
    return *this;
  }
  Options& random(u32 state) {
    setRandom = true;
    randomState = state;
    return *this;
  }
  Options& arena(u64 bytes) {
    arenaBytes = bytes;
    return *this;
  }
  Options& withoutScene() {
    noSpace = true;
    return *this;
  }
};

// Reads the list, lays it out and, when that succeeds, finds its rooms and checks it, all from
// a fresh state in the level's memory.
void lay(Laid& laid, const std::string& list, const Options& o) {
  laid.arena.reset(0);
  laid.space->arena = &laid.arena;
  laid.state = LayoutState{};
  laid.making = Making{};
  *laid.plan = Plan{};
  laid.drawn = false;
  laid.offsetX = laid.offsetZ = 0;
  LayoutState& s = laid.state;
  Making& making = laid.making;
  making.space = o.noSpace ? nullptr : laid.space.get();
  making.state = &s;
  std::vector<u8> seed = writers::nums("seed", {static_cast<Num>(o.seedValue) * kOne});
  Props props;
  props.bytes = seed.data();
  props.used = static_cast<u16>(seed.size());
  making.random = o.setRandom ? o.randomState : readSettings(s, props);
  if (o.setRandom) readSettings(s, props);
  startLegend(s.legend);
  readLegend(making, s.legend, o.legendText);
  s.rooms = laid.rooms.data();
  s.doors = laid.doors.data();
  s.keys = laid.keys.data();
  s.things = laid.things.data();
  s.store.parts = laid.parts.data();
  s.store.room = gen::kMostParts;
  s.store.wanted = gen::kMostParts;
  if (!readRooms(making, *laid.plan, list)) return;
  laid.randomBefore = making.random;
  laid.drawn = drawPlan(making, *laid.plan, laid.offsetX, laid.offsetZ);
  if (!laid.drawn) return;
  findRooms(making, true, laid.plan.get(), laid.offsetX, laid.offsetZ);
  makeParts(making, false);
  recordThings(making);
  checkPlayable(making);
}

std::unique_ptr<Laid> laidOut(const std::string& list, const Options& o = {}) {
  auto laid = std::make_unique<Laid>(o.arenaBytes);
  lay(*laid, list, o);
  return laid;
}

u32 xorshift(u32 s) {
  Rng rng{s};
  return rng.step();
}

int cellsOf(const Laid& laid, u8 what, u32 thing = 0) {
  int n = 0;
  for (i32 i = 0; i < laid.state.width * laid.state.depth; ++i) {
    const LegendEntry& e = laid.state.legend.entries[laid.state.grid[i]];
    n += e.what == what && e.thing == thing;
  }
  return n;
}

// How far c's floor lies beyond p's along x and along z (negative when they overlap).
void gaps(const PlanRoom& p, const PlanRoom& c, i32& alongX, i32& alongZ) {
  alongX = std::max(c.x - (p.x + p.width), p.x - (c.x + c.width));
  alongZ = std::max(c.z - (p.z + p.depth), p.z - (c.z + c.depth));
}

// Whether the found rooms are joined by a door record, either way round.
bool doorBetween(const Laid& laid, int a, int b, u32 key) {
  for (int d = 0; d < laid.state.doorCount; ++d) {
    const DoorRecord& door = laid.state.doors[d];
    if (door.key == key &&
        ((door.roomA == a && door.roomB == b) || (door.roomA == b && door.roomB == a))) {
      return true;
    }
  }
  return false;
}

TEST(LayoutRoomList, the_same_list_and_seed_give_the_same_level_and_other_seeds_another) {
  const std::string list =
      "start > hall(monster 3) > key-room(key) > door(locked) > arena(big, monster 4) > exit\n"
      "arena > hall";
  auto first = laidOut(list);
  ASSERT_TRUE(first->drawn) << first->problem();
  EXPECT_EQ(first->problem(), "");
  auto again = laidOut(list);
  ASSERT_TRUE(again->drawn);
  EXPECT_EQ(again->picture(), first->picture());
  EXPECT_EQ(again->offsetX, first->offsetX);
  EXPECT_EQ(again->offsetZ, first->offsetZ);
  EXPECT_EQ(again->making.random, first->making.random);
  EXPECT_EQ(again->state.roomCount, first->state.roomCount);
  for (u32 seed = 2; seed <= 5; ++seed) {
    auto other = laidOut(list, Options().seed(seed));
    ASSERT_TRUE(other->drawn) << seed << " " << other->problem();
    EXPECT_NE(other->picture(), first->picture()) << seed;
  }
}

TEST(LayoutRoomList, sizes_rooms_as_said_or_drawn_and_grows_them_for_their_contents) {
  // A said size is kept, and nothing is drawn for it (a lone room with nothing in it draws
  // nothing else).
  auto said = laidOut("a(8x6)");
  ASSERT_TRUE(said->drawn);
  EXPECT_EQ(said->room(0).width, 8);
  EXPECT_EQ(said->room(0).depth, 6);
  EXPECT_EQ(said->making.random, said->randomBefore);
  EXPECT_EQ(said->state.width, 8 + 6);
  EXPECT_EQ(said->state.depth, 6 + 6);

  // A drawn size takes two steps of the random state, within its class's range.
  struct Case {
    std::string list;
    i32 low, high;
  };
  const Case cases[] = {
      {"a", 5, 8},     {"a(small)", 3, 4}, {"a(big)", 9, 12},
      {"start", 4, 5}, {"exit", 4, 5},     {"start(key)", 5, 8},
  };
  for (const Case& c : cases) {
    for (u32 seed = 1; seed <= 8; ++seed) {
      auto drawn = laidOut(c.list, Options().seed(seed));
      ASSERT_TRUE(drawn->drawn) << c.list;
      const u32 r1 = xorshift(drawn->randomBefore), r2 = xorshift(r1);
      const i32 span = c.high - c.low + 1;
      EXPECT_EQ(drawn->room(0).width, c.low + static_cast<i32>((r1 >> 8) % span)) << c.list;
      EXPECT_EQ(drawn->room(0).depth, c.low + static_cast<i32>((r2 >> 8) % span)) << c.list;
      EXPECT_GE(drawn->room(0).width, c.low) << c.list;
      EXPECT_LE(drawn->room(0).width, c.high) << c.list;
    }
  }

  // A random state that draws 5 by 5 for a normal room: twenty monsters need 60 cells, so the
  // room grows to 8 by 8, and all twenty stand in it.
  u32 fiveByFive = 1;
  while (((xorshift(fiveByFive) >> 8) % 4) != 0 || ((xorshift(xorshift(fiveByFive)) >> 8) % 4) != 0)
    ++fiveByFive;
  auto grown = laidOut("a(monster 20)", Options().random(fiveByFive));
  ASSERT_TRUE(grown->drawn);
  EXPECT_EQ(grown->room(0).width, 8);
  EXPECT_EQ(grown->room(0).depth, 8);
  EXPECT_EQ(cellsOf(*grown, kThingFloor, fnv1a("monster")), 20) << grown->picture();
  auto fits = laidOut("a(monster 2)", Options().random(fiveByFive));
  EXPECT_EQ(fits->room(0).width, 5);
  EXPECT_EQ(fits->room(0).depth, 5);
}

TEST(LayoutRoomList, places_a_joined_room_beside_its_parent_through_a_short_corridor) {
  for (u32 seed = 1; seed <= 24; ++seed) {
    auto laid = laidOut("a > b", Options().seed(seed));
    ASSERT_TRUE(laid->drawn) << seed;
    const PlanRoom& a = laid->room(0);
    const PlanRoom& b = laid->room(1);
    EXPECT_EQ(b.parent, 0) << seed;
    i32 alongX = 0, alongZ = 0;
    gaps(a, b, alongX, alongZ);
    const bool eastOrWest = alongX >= 3 && alongX <= 5 && alongZ < 0;
    const bool northOrSouth = alongZ >= 3 && alongZ <= 5 && alongX < 0;
    EXPECT_TRUE(eastOrWest || northOrSouth) << seed << "\n" << laid->picture();

    ASSERT_EQ(laid->plan->corridorCount, 1) << seed;
    const Corridor& c = laid->plan->corridors[0];
    const i32 length = (c.x1 - c.x0) + (c.z1 - c.z0) + 1;
    EXPECT_GE(length, 1) << seed;
    EXPECT_LE(length, 3) << seed;
    EXPECT_TRUE(c.x0 == c.x1 || c.z0 == c.z1) << seed;
    for (i32 z = c.z0; z <= c.z1; ++z) {
      for (i32 x = c.x0; x <= c.x1; ++x) {
        EXPECT_EQ(laid->entry(x, z).character, '.') << seed;
        // Walled on both sides of its length.
        const bool alongX = c.parentDoorZ == c.childDoorZ;
        const i32 sideX = alongX ? 0 : 1, sideZ = alongX ? 1 : 0;
        EXPECT_EQ(laid->entry(x + sideX, z + sideZ).character, '#') << seed;
        EXPECT_EQ(laid->entry(x - sideX, z - sideZ).character, '#') << seed;
      }
    }
    // An open doorway at each end, in the wall of each room.
    EXPECT_EQ(laid->entry(c.parentDoorX, c.parentDoorZ).character, '+') << seed;
    EXPECT_EQ(laid->entry(c.childDoorX, c.childDoorZ).character, '+') << seed;
    const bool inAsWall = c.parentDoorX == a.x - 1 || c.parentDoorX == a.x + a.width ||
                          c.parentDoorZ == a.z - 1 || c.parentDoorZ == a.z + a.depth;
    const bool inBsWall = c.childDoorX == b.x - 1 || c.childDoorX == b.x + b.width ||
                          c.childDoorZ == b.z - 1 || c.childDoorZ == b.z + b.depth;
    EXPECT_TRUE(inAsWall && inBsWall) << seed << "\n" << laid->picture();

    // Found: a, b and the corridor between them, joined by two open doors.
    ASSERT_EQ(laid->state.roomCount, 3) << seed;
    ASSERT_EQ(laid->state.doorCount, 2) << seed;
    const int ra = laid->found("a"), rb = laid->found("b");
    ASSERT_GE(ra, 0);
    ASSERT_GE(rb, 0);
    const int corridor = 3 - ra - rb;
    EXPECT_EQ(laid->state.rooms[corridor].kind, kCorridor) << seed;
    EXPECT_EQ(laid->state.rooms[corridor].name, 0u) << seed;
    EXPECT_TRUE(doorBetween(*laid, ra, corridor, 0)) << seed;
    EXPECT_TRUE(doorBetween(*laid, rb, corridor, 0)) << seed;
    EXPECT_EQ(laid->problem(), "") << seed;
  }
}

TEST(LayoutRoomList, a_door_between_rooms_locks_the_side_of_the_room_it_leads_to) {
  struct Case {
    std::string list;
    std::string legend;
    u32 key;
    char character;  // of the child door's entry; 0 for one the plan added
    std::string keyWord;
  };
  const Case cases[] = {
      {"a > door(red) > b", "", fnv1a("red"), 0, "red"},
      {"a > door(locked) > b", "", kKeyHash, 'D', "key"},
      {"a > door(open) > b", "", 0, '+', ""},
      {"a > door(red) > b", "R door red", fnv1a("red"), 'R', "red"},
      {"a > door(a-very-long-key) > b", "", fnv1a("a-very-long-key"), 0, "a-very-long"},
  };
  for (const Case& c : cases) {
    auto laid = laidOut(c.list, Options().legend(c.legend));
    ASSERT_TRUE(laid->drawn) << c.list;
    ASSERT_EQ(laid->plan->corridorCount, 1);
    const Corridor& corridor = laid->plan->corridors[0];
    EXPECT_EQ(laid->entry(corridor.parentDoorX, corridor.parentDoorZ).character, '+') << c.list;
    const LegendEntry& door = laid->entry(corridor.childDoorX, corridor.childDoorZ);
    EXPECT_EQ(door.what, kDoor) << c.list;
    EXPECT_EQ(door.key, c.key) << c.list;
    EXPECT_EQ(door.character, c.character) << c.list;
    EXPECT_EQ(std::string(door.keyWord), c.keyWord) << c.list;
    const int rb = laid->found("b");
    bool locked = false;
    for (int d = 0; d < laid->state.doorCount; ++d) {
      const DoorRecord& record = laid->state.doors[d];
      if (record.roomA == rb || record.roomB == rb) locked = locked || record.key == c.key;
    }
    EXPECT_TRUE(locked) << c.list;
  }
  // Two doors of one key share the entry the plan added.
  auto twice = laidOut("a > door(red) > b > door(red) > c");
  ASSERT_TRUE(twice->drawn);
  EXPECT_EQ(twice->state.legend.count, kBuiltInEntries + 1);
}

TEST(LayoutRoomList, a_room_joined_to_nothing_stands_beside_the_one_before_it_unreached) {
  auto laid = laidOut("start > exit\nlost");
  ASSERT_TRUE(laid->drawn);
  const PlanRoom& exit = laid->room(1);
  const PlanRoom& lost = laid->room(2);
  EXPECT_EQ(lost.parent, -1);
  EXPECT_EQ(lost.placed, 1);
  i32 alongX = 0, alongZ = 0;
  gaps(exit, lost, alongX, alongZ);
  EXPECT_TRUE((alongX >= 3 && alongX <= 5 && alongZ < 0) ||
              (alongZ >= 3 && alongZ <= 5 && alongX < 0))
      << laid->picture();
  EXPECT_EQ(laid->plan->corridorCount, 1);
  const int found = laid->found("lost");
  ASSERT_GE(found, 0);
  for (int d = 0; d < laid->state.doorCount; ++d) {
    EXPECT_NE(laid->state.doors[d].roomA, found);
    EXPECT_NE(laid->state.doors[d].roomB, found);
  }
  EXPECT_EQ(laid->state.playable, 1);
  EXPECT_EQ(laid->problem(), "");
}

TEST(LayoutRoomList, carves_a_walled_path_for_a_joining_that_loops_back) {
  for (u32 seed = 1; seed <= 12; ++seed) {
    // From a, both b and c are reached first; the joining of b and c loops back.
    auto laid = laidOut("a > b\na > c\nb > door(blue) > c", Options().seed(seed));
    ASSERT_TRUE(laid->drawn) << seed;
    EXPECT_EQ(laid->problem(), "") << seed << "\n" << laid->picture();
    EXPECT_EQ(laid->plan->corridorCount, 2) << seed;
    EXPECT_EQ(laid->plan->joinings[2].tree, 0) << seed;
    const int rb = laid->found("b"), rc = laid->found("c");
    ASSERT_GE(rb, 0);
    ASSERT_GE(rc, 0);
    // The path is a room of its own, with an open doorway into b, where it starts, and a door
    // locked by blue into c.
    bool looped = false;
    for (int r = 0; r < laid->state.roomCount && !looped; ++r) {
      if (laid->state.rooms[r].name != 0) continue;
      looped = doorBetween(*laid, rb, r, 0) && doorBetween(*laid, rc, r, fnv1a("blue"));
    }
    EXPECT_TRUE(looped) << seed << "\n" << laid->picture();
    EXPECT_EQ(laid->state.doorCount, 6) << seed;
    // Every path cell is walled off from the empty cells around it.
    for (i32 z = 1; z + 1 < laid->state.depth; ++z) {
      for (i32 x = 1; x + 1 < laid->state.width; ++x) {
        if (laid->state.grid[z * laid->state.width + x] != legendIndex(laid->state.legend, '.'))
          continue;
        for (i32 dz = -1; dz <= 1; ++dz) {
          for (i32 dx = -1; dx <= 1; ++dx) {
            EXPECT_NE(laid->state.grid[(z + dz) * laid->state.width + x + dx], 0)
                << seed << " at " << x << "," << z << "\n"
                << laid->picture();
          }
        }
      }
    }
  }
}

TEST(LayoutRoomList, puts_the_start_exit_keys_and_things_in_their_rooms) {
  auto laid = laidOut(
      "start > hall > key-room(key, key blue) > door(locked) > arena(monster 4, m 2) > exit",
      Options().legend("m mine"));
  ASSERT_TRUE(laid->drawn);
  EXPECT_EQ(laid->problem(), "");
  // The start stands in the middle of its room.
  const PlanRoom& start = laid->room(0);
  EXPECT_EQ(laid->entry(start.x + start.width / 2, start.z + start.depth / 2).what, kStart);
  EXPECT_EQ(cellsOf(*laid, kStart), 1);
  EXPECT_EQ(cellsOf(*laid, kExit), 1);
  EXPECT_EQ(cellsOf(*laid, kThingFloor, fnv1a("monster")), 4);
  EXPECT_EQ(cellsOf(*laid, kThingFloor, fnv1a("mine")), 2);
  ASSERT_EQ(laid->state.keyCount, 2);
  const int keyRoom = laid->found("key-room");
  for (int k = 0; k < 2; ++k) EXPECT_EQ(laid->state.keys[k].room, keyRoom) << k;
  const bool keys =
      (laid->state.keys[0].key == kKeyHash && laid->state.keys[1].key == fnv1a("blue")) ||
      (laid->state.keys[1].key == kKeyHash && laid->state.keys[0].key == fnv1a("blue"));
  EXPECT_TRUE(keys);
  // The key named key is the built-in K; blue and monster are added for the plan.
  EXPECT_EQ(laid->state.legend.count, kBuiltInEntries + 1 + 2);
  // Things stand on the arena's floor, never beside its doorways.
  const PlanRoom& arena = laid->room(3);
  for (int t = 0; t < laid->state.thingCount; ++t) {
    const i32 x = laid->state.things[t].x + laid->offsetX,
              z = laid->state.things[t].z + laid->offsetZ;
    EXPECT_TRUE(x >= arena.x && x < arena.x + arena.width && z >= arena.z &&
                z < arena.z + arena.depth);
    for (const auto& n : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
      EXPECT_NE(laid->entry(x + n.first, z + n.second).what, kDoor) << t;
    }
  }
  // Found: start and exit kinds, the listed rooms named, and the way through playable.
  EXPECT_EQ(laid->state.rooms[laid->found("start")].kind, kStartRoom);
  EXPECT_EQ(laid->state.rooms[laid->found("exit")].kind, kExitRoom);
  EXPECT_EQ(laid->state.rooms[laid->found("hall")].kind, kRoom);
  EXPECT_EQ(laid->state.playable, 1);
}

TEST(LayoutRoomList, says_what_it_could_not_lay_out) {
  std::string star = "hub(2x2) > a(40x40)";
  for (char c : std::string("bcde")) star += std::string("\nhub > ") + c + "(40x40)";
  struct Case {
    std::string name;
    std::string list;
    Options options;
    bool drawn;
    std::string problem;
  };
  const Case cases[] = {
      {"a thing of one character not in the legend",
       "hall(m 2)",
       {},
       true,
       "rooms: a thing of one character must be in the legend: m"},
      {"a thing of one character in the legend", "hall(m 2)", Options().legend("m monster"), true,
       ""},
      {"too much in a small room",
       "a(3x3, monster 20)",
       {},
       true,
       "rooms: too much in a room to fit: make it big, or say its size (8x6)"},
      {"five great rooms round a small one",
       star,
       {},
       false,
       "rooms: no room to lay out a room: try fewer, or smaller"},
      {"five great rooms in a row",
       "a(40x40) > b(40x40) > c(40x40) > d(40x40) > e(40x40)",
       {},
       false,
       "rooms: laid out, it's more than 128 cells across: fewer rooms, or smaller"},
      {"an arena too small for the grid", "a > b", Options().arena(64), false,
       "rooms: no room for it on this screen"},
      {"no scene", "a > b", Options().withoutScene(), false,
       "rooms: no room for it on this screen"},
  };
  for (const Case& c : cases) {
    auto laid = laidOut(c.list, c.options);
    EXPECT_EQ(laid->drawn, c.drawn) << c.name;
    EXPECT_EQ(laid->problem(), c.problem) << c.name;
  }
  auto crowded = laidOut("a(3x3, monster 20)");
  const int placed = cellsOf(*crowded, kThingFloor, fnv1a("monster"));
  EXPECT_GE(placed, 8);
  EXPECT_LE(placed, 9);
  EXPECT_EQ(
      cellsOf(*laidOut("hall(m 2)", Options().legend("m monster")), kThingFloor, fnv1a("monster")),
      2);
}

// Random lists, whole and with random edits, laid out and built: every plan that lays out
// stays inside its grid, and its rooms are found where they were placed.
TEST(LayoutRoomList, lays_out_random_lists_within_their_grid) {
  std::mt19937 random(20261215);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<u32>(n)); };
  const char* things[] = {"monster", "m",   "crate", "key",   "key red", "big",
                          "small",   "9x3", "exit",  "start", "x",       "torch 5"};
  int drawnCount = 0;
  auto laid = std::make_unique<Laid>(Options().arenaBytes);
  for (int round = 0; round < 1500; ++round) {
    std::string list;
    const int lines = 1 + pick(4);
    for (int l = 0; l < lines; ++l) {
      const int chain = 1 + pick(6);
      for (int k = 0; k < chain; ++k) {
        if (k > 0)
          list +=
              pick(4) == 0 ? " > door(" + std::string(pick(2) ? "red" : "locked") + ") > " : " > ";
        list += "r" + std::to_string(pick(14));
        if (pick(2) == 0) {
          list += "(";
          const int items = 1 + pick(3);
          for (int i = 0; i < items; ++i) list += std::string(i ? ", " : "") + things[pick(12)];
          list += ")";
        }
      }
      list += "\n";
    }
    if (round % 3 == 0) {
      for (int edits = 1 + pick(3); edits > 0; --edits) {
        list[static_cast<size_t>(pick(static_cast<int>(list.size())))] =
            static_cast<char>(pick(2) ? " >(),x9\n"[pick(8)] : pick(256));
      }
    }
    lay(*laid, list, Options().seed(static_cast<u32>(round)).legend("m mine"));
    ASSERT_LE(laid->making.length, kProblemBytes);
    if (!laid->drawn) continue;
    ++drawnCount;
    const LayoutState& s = laid->state;
    ASSERT_LE(s.width, kMapSide) << list;
    ASSERT_LE(s.depth, kMapSide) << list;
    ASSERT_LE(s.legend.count, kLegendSize) << list;
    for (int r = 0; r < laid->plan->roomCount; ++r) {
      const PlanRoom& room = laid->plan->rooms[r];
      ASSERT_EQ(room.placed, 1) << list;
      ASSERT_GE(room.x - 3, laid->offsetX) << list;
      ASSERT_GE(room.z - 3, laid->offsetZ) << list;
      ASSERT_LE(room.x + room.width + 3, laid->offsetX + s.width) << list;
      ASSERT_LE(room.z + room.depth + 3, laid->offsetZ + s.depth) << list;
      EXPECT_EQ(laid->entry(room.x - 1, room.z - 1).what, kWall) << list;
      EXPECT_TRUE(floorLike(laid->entry(room.x, room.z).what)) << list << "\n" << laid->picture();
    }
    for (i32 i = 0; i < s.width * s.depth; ++i) ASSERT_LT(s.grid[i], s.legend.count) << list;
    for (int r = 0; r < s.roomCount; ++r) {
      if (s.rooms[r].name == 0) continue;
      EXPECT_NE(s.rooms[r].kind, kCorridor) << list;
    }
  }
  EXPECT_GT(drawnCount, 1000);
}

}  // namespace zoket::layout_rooms_tests
