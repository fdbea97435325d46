// A level's texts: the legend, the map and the room list, read into the legend table, a grid
// and a plan, with the first mistake kept as the problem text.
#include "engine/world/layout_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace zoket::layout_text_tests {

using namespace vk;
using namespace vk::layout;

// Tests for the readers of a level's three texts: legend lines go through startLegend then
// readLegend into a Legend, map text through measureMap then fillMap into a grid of legend
// indices, and room lists through readRooms into a Plan. Every reader reports into one Making,
// which keeps only the first mistake as problem text, cut to 94 bytes, and keeps reading after a
// mistake. The map helper reads the legend first, because fillMap resolves map characters through
// it. It sizes the grid only after measureMap succeeds. writeProblem then copies a Making's
// outcome onto a level entity.
std::string problemOf(const Making& making) {
  return std::string(making.problemText());
}

// Keeps a read's Making and Legend together, so each case checks the problem text and the table
// from the same read.
struct Read {
  Making making;
  Legend legend;
};

// startLegend runs first, so the built-in entries are present and readLegend adds to them or
// replaces them.
std::unique_ptr<Read> readLegendText(const std::string& text) {
  auto read = std::make_unique<Read>();
  startLegend(read->legend);
  readLegend(read->making, read->legend, text);
  return read;
}

const LegendEntry* entryFor(const Legend& legend, char c) {
  // The cast to u8 stops characters above 127 from going negative where char is signed; a negative
  // index means the character is absent, and that becomes nullptr.
  const int index = legendIndex(legend, static_cast<u8>(c));
  return index < 0 ? nullptr : &legend.entries[index];
}

// The built-ins are expected in this exact order, because the map grid stores positions in this
// table: ' ' is index 0 and '9' is index 16.
TEST(LayoutLegend, starts_from_the_seventeen_built_in_entries) {
  Legend legend;
  startLegend(legend);
  ASSERT_EQ(legend.count, 17);
  const std::string order = " .#+DKSE123456789";
  for (int i = 0; i < 17; ++i) EXPECT_EQ(legend.entries[i].character, order[i]) << i;
  // The built-in 'D' door and 'K' key share the word "key", and kKeyHash must be its fnv1a hash
  // for the keys to match.
  EXPECT_EQ(fnv1a("key"), kKeyHash);
  EXPECT_EQ(entryFor(legend, '+')->what, kDoor);
  EXPECT_EQ(entryFor(legend, '+')->key, 0u);
  EXPECT_EQ(entryFor(legend, 'D')->key, kKeyHash);
  EXPECT_STREQ(entryFor(legend, 'D')->keyWord, "key");
  EXPECT_EQ(entryFor(legend, 'K')->what, kKey);
  EXPECT_STREQ(entryFor(legend, 'K')->keyWord, "key");
  EXPECT_EQ(entryFor(legend, '9')->what, kRaised);
  EXPECT_EQ(entryFor(legend, '9')->steps, 9);
  EXPECT_EQ(entryFor(legend, 'S')->what, kStart);
  EXPECT_EQ(entryFor(legend, 'E')->what, kExit);
}

// After the character, the kind word decides how the rest is read. A door or key takes a key word
// and then a thing, "up" takes a step count and then a thing, and any other kind takes only a
// thing. Leading digits count as steps, so "5x" gives 5. "open" leaves a door unlocked, and a bare
// key uses the word "key". Spaces, tabs and CR around the entry are trimmed. A lone character
// reads as floor.
TEST(LayoutLegend, reads_each_kind_of_entry) {
  struct Case {
    std::string text;
    char character;
    u8 what;
    u8 steps;
    std::string key;  // hashed; empty for 0
    std::string keyWord;
    std::string thing;  // hashed; empty for 0
  };
  const Case cases[] = {
      {"m monster", 'm', kThingFloor, 0, "", "", "monster"},
      {"R door red gate", 'R', kDoor, 0, "red", "red", "gate"},
      {"r key red pickup", 'r', kKey, 0, "red", "red", "pickup"},
      {"~ up 2", '~', kRaised, 2, "", "", ""},
      {"~ up 2 crate", '~', kRaised, 2, "", "", "crate"},
      {"~ up 5x", '~', kRaised, 5, "", "", ""},
      {"x", 'x', kFloor, 0, "", "", ""},
      {"  x  ", 'x', kFloor, 0, "", "", ""},
      {"w wall", 'w', kWall, 0, "", "", ""},
      {"n nothing", 'n', kNothing, 0, "", "", ""},
      {"s start", 's', kStart, 0, "", "", ""},
      {"e exit", 'e', kExit, 0, "", "", ""},
      {"o door", 'o', kDoor, 0, "", "", ""},
      {"o door open", 'o', kDoor, 0, "", "", ""},
      {"k key", 'k', kKey, 0, "key", "key", ""},
      {"k key open chest", 'k', kKey, 0, "key", "key", "chest"},
      {"L door averyverylongword", 'L', kDoor, 0, "averyverylongword", "averyverylo", ""},
      {"f floor rug", 'f', kFloor, 0, "", "", "rug"},
      {"\tq\twall\r", 'q', kWall, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    auto read = readLegendText(c.text);
    EXPECT_EQ(problemOf(read->making), "") << c.text;
    const LegendEntry* entry = entryFor(read->legend, c.character);
    ASSERT_NE(entry, nullptr) << c.text;
    EXPECT_EQ(entry->what, c.what) << c.text;
    EXPECT_EQ(entry->steps, c.steps) << c.text;
    // An empty expectation means the field must be zero, not the hash of an empty word.
    EXPECT_EQ(entry->key, c.key.empty() ? 0u : fnv1a(c.key)) << c.text;
    // keyWord keeps at most 11 characters ("averyverylo"), while key is hashed from the whole
    // word.
    EXPECT_EQ(std::string(entry->keyWord), c.keyWord) << c.text;
    EXPECT_EQ(entry->thing, c.thing.empty() ? 0u : fnv1a(c.thing)) << c.text;
  }
}

TEST(LayoutLegend, entries_are_cut_at_commas_and_line_feeds) {
  // Commas and line feeds both end an entry, and empty entries such as ",," add nothing. The four
  // new entries follow the 17 built-ins at indices 17 to 20, in the order they were read.
  auto read = readLegendText("m monster, R door red gate\nr key red pickup,~ up 2,,\n");
  EXPECT_EQ(problemOf(read->making), "");
  EXPECT_EQ(read->legend.count, 21);
  EXPECT_EQ(read->legend.entries[17].character, 'm');
  EXPECT_EQ(read->legend.entries[18].character, 'R');
  EXPECT_EQ(read->legend.entries[19].character, 'r');
  EXPECT_EQ(read->legend.entries[20].character, '~');
  EXPECT_EQ(read->legend.entries[18].thing, fnv1a("gate"));
}

// The bad entry is quoted as written, including the spaces left after a comma, and a long quote
// stops at 16 characters. Steps must be 1 to 64, a fourth word is too many, and '-' may not be a
// legend character; in the map, a line of three or more dashes separates storeys.
TEST(LayoutLegend, says_what_is_wrong_with_an_entry) {
  struct Case {
    std::string text;
    std::string problem;
  };
  const Case cases[] = {
      {"xy wall", "legend: each entry is one character, then what it is: xy wall"},
      {"m monster,  xy wall", "legend: each entry is one character, then what it is:   xy wall"},
      {"abcdefghijklmnopqrstuvwxyz",
       "legend: each entry is one character, then what it is: abcdefghijklmnop"},
      {"~ up 0", "legend: up takes how many steps, 1 to 64: ~ up 0"},
      {"~ up 65", "legend: up takes how many steps, 1 to 64: ~ up 65"},
      {"~ up", "legend: up takes how many steps, 1 to 64: ~ up"},
      {"~ up many", "legend: up takes how many steps, 1 to 64: ~ up many"},
      {"x floor rug mat", "legend: too many words in x floor rug mat"},
      {"- wall", "legend: - and tabs can't be in the legend"},
      {"-", "legend: - and tabs can't be in the legend"},
  };
  for (const Case& c : cases) {
    auto read = readLegendText(c.text);
    EXPECT_EQ(problemOf(read->making), c.problem) << c.text;
  }
}

TEST(LayoutLegend, clamps_steps_and_keeps_an_entry_read_so_far) {
  // Five bad entries are read in one text, to show what each kind of mistake leaves in the table.
  auto read = readLegendText("~ up 0, ^ up 65, x floor rug mat, - wall, yz wall");
  // An out-of-range step count is clamped to 1 or 64 and the entry is kept. An entry with too many
  // words still keeps its thing. Entries with '-' or with two characters are not added.
  EXPECT_EQ(entryFor(read->legend, '~')->steps, 1);
  EXPECT_EQ(entryFor(read->legend, '^')->steps, 64);
  ASSERT_NE(entryFor(read->legend, 'x'), nullptr);
  EXPECT_EQ(entryFor(read->legend, 'x')->thing, fnv1a("rug"));
  EXPECT_EQ(entryFor(read->legend, '-'), nullptr);
  EXPECT_EQ(entryFor(read->legend, 'y'), nullptr);
  // Only the first mistake is kept.
  EXPECT_EQ(problemOf(read->making), "legend: up takes how many steps, 1 to 64: ~ up 0");
}

TEST(LayoutLegend, redefines_a_built_in_and_holds_thirty_two_of_its_own) {
  // Redefining a built-in character replaces it in place, so the count stays at 17.
  auto redefined = readLegendText("# floor");
  EXPECT_EQ(redefined->legend.count, 17);
  EXPECT_EQ(entryFor(redefined->legend, '#')->what, kFloor);

  std::string text;
  // None of these letters are D, E, K or S, so all 32 are added: 17 built-ins plus 32 gives
  // kLegendSize, which is 49.
  const std::string own = "abcdefghijklmnopqrstuvwxyzABCFGH";  // 32, none built in
  for (char c : own) text += std::string(1, c) + " wall,";
  auto full = readLegendText(text);
  EXPECT_EQ(problemOf(full->making), "");
  EXPECT_EQ(full->legend.count, kLegendSize);
  // With the table full, a new character 'I' is refused with the capacity message, but a later
  // entry that replaces 'a' is still read.
  auto over = readLegendText(text + "I wall, a floor");
  EXPECT_EQ(problemOf(over->making), "legend: too many characters in the legend (32 at most)");
  EXPECT_EQ(entryFor(over->legend, 'I'), nullptr);
  EXPECT_EQ(entryFor(over->legend, 'a')->what, kFloor);  // replacing still works when full
}

// ---- The problem text ----

TEST(LayoutProblem, keeps_the_first_mistake_in_its_form) {
  struct Case {
    std::string property;
    i32 line;
    std::string message;
    const char* text;
    i32 length;
    std::string problem;
  };
  const Case cases[] = {
      {"map", 3, "a tab: use spaces", "\t", 1, "map line 3: a tab: use spaces \t"},
      {"map", 0, "four storeys at most", nullptr, 0, "map: four storeys at most"},
      {"rooms", 120, "a ( with no )", nullptr, 0, "rooms line 120: a ( with no )"},
      {"level", 0, "a locked door has no key:", "red", -1, "level: a locked door has no key: red"},
      {"level", 0, "a locked door has no key:", "redblue", 3,
       "level: a locked door has no key: red"},
      {"level", 0, "its key is behind its own door:", "", 0,
       "level: its key is behind its own door: "},
  };
  for (const Case& c : cases) {
    Making making;
    making.mistake(c.property.c_str(), c.line, c.message.c_str(), c.text, c.length);
    // A second mistake must not replace the first, and said stays at 1.
    making.mistake("legend", 0, "later", nullptr, 0);
    EXPECT_EQ(problemOf(making), c.problem) << c.problem;
    EXPECT_EQ(making.said, 1);
  }
}

// The prefix "level: a locked door has no key: " is 33 bytes, so 61 of the 200 'z's fit before the
// 94-byte cut.
TEST(LayoutProblem, is_cut_at_ninety_four_bytes) {
  Making making;
  const std::string longText(200, 'z');
  // say picks its message and prefix by the Say value, then passes the line and the quoted text.
  making.say(Say::kDoorWithoutKey, 0, longText.c_str());
  const std::string problem = problemOf(making);
  ASSERT_EQ(problem.size(), 94u);
  EXPECT_EQ(problem.substr(0, 33), "level: a locked door has no key: ");
  EXPECT_EQ(problem.substr(33), std::string(61, 'z'));

  Making loop;
  loop.say(Say::kNoLoopPath);
  // A fixed message longer than 94 bytes is cut the same way, even without a quoted text.
  EXPECT_EQ(problemOf(loop),
            std::string("rooms: couldn't find a way to join two rooms that loop back: they're "
                        "joined as they were reached")
                .substr(0, 94));
}

TEST(LayoutProblem, drops_a_line_number_for_messages_that_take_none) {
  Making making;
  // kMapSide takes no line, so the 7 passed here is dropped from the text.
  making.say(Say::kMapSide, 7);
  EXPECT_EQ(problemOf(making), "map: a map is at most 128 cells a side");
  for (int i = 0; i < kMessageCount; ++i) {
    // Entry i must carry Say value i, so the table stays in the enum's order, and every prefix
    // must be one of the five known property names.
    EXPECT_EQ(static_cast<int>(kMessages[i].say), i);
    const std::string prefix = kMessages[i].prefix;
    EXPECT_TRUE(prefix == "legend" || prefix == "map" || prefix == "rooms" || prefix == "layout" ||
                prefix == "level")
        << kMessages[i].text;
  }
}

TEST(LayoutProblem, a_fixed_level_clears_its_problem_to_a_space) {
  fixtures::Scene scene;
  // Loads one layout entity named "level", so writeProblem has a real entity and space to write
  // to.
  ASSERT_TRUE(scene.load({{"level", "layout", "", writers::text("map", "S.E")}}, 256));
  Entity& level = *scene.find("level");
  auto problem = [&]() -> std::string {
    const char* text = level.props.text(fnv1a("problem"));
    return text ? text : "(absent)";
  };
  Making fine;
  // With no mistake and no existing problem, writeProblem writes nothing and the property stays
  // absent.
  writeProblem(*scene.space, level, fine);
  EXPECT_EQ(problem(), "(absent)");  // nothing to clear
  Making bad;
  bad.say(Say::kMapTab, 3, "\t", 1);
  writeProblem(*scene.space, level, bad);
  EXPECT_EQ(problem(), "map line 3: a tab: use spaces \t");
  // Once a problem has been written, a later clean read overwrites it with a single space; the
  // property is not removed.
  writeProblem(*scene.space, level, fine);
  EXPECT_EQ(problem(), " ");
}

// ---- The map ----

struct MapRead {
  // Gets the map's mistakes, together with any from reading the extra legend.
  Making making;
  Legend legend;
  MapSize size;
  // Set only when measureMap succeeds; when it is false, grid stays empty and at() must not be
  // called.
  bool measured = false;
  // Holds one legend index per cell.
  std::vector<u8> grid;
  // Cells are laid out storey, then row z, then column x. For width 5 and depth 2, cell (x 1, z 1,
  // storey 1) is at (1*2+1)*5+1 = 16. The index is turned back into its legend character, so
  // expectations can be written as map text.
  char at(int x, int z, int storey = 0) const {
    const u8 index = grid[(static_cast<size_t>(storey) * size.depth + z) * size.width + x];
    return static_cast<char>(legend.entries[index].character);
  }
};

std::unique_ptr<MapRead> readMapText(const std::string& map, const std::string& legend = "") {
  auto read = std::make_unique<MapRead>();
  startLegend(read->legend);
  // The legend is read before the map, because fillMap needs the map's own characters to be
  // defined.
  readLegend(read->making, read->legend, legend);
  read->measured = measureMap(read->making, map, read->size);
  if (read->measured) {
    // The grid is prefilled with 0xEE, which is above kLegendSize, so a cell that fillMap skipped
    // cannot pass for a real index such as 0.
    read->grid.assign(static_cast<size_t>(read->size.width) * read->size.depth * read->size.storeys,
                      0xEE);
    fillMap(read->making, read->legend, map, read->size, read->grid.data());
  }
  return read;
}

// Width is the longest row, and depth is the most rows in any storey. Blank or whitespace-only
// lines before and after the map are dropped, but an empty line inside the map is a row. A dash
// line, with optional spaces, tabs or CR around it, starts a new storey.
TEST(LayoutMap, measures_rows_and_storeys) {
  struct Case {
    std::string map;
    i32 width, depth, storeys;
  };
  const Case cases[] = {
      {"#...#", 5, 1, 1},
      {"\n  \n#####\n#S.E#\n#####\n \t\n", 5, 3, 1},
      {"###\r\n#.#\r\n###\r\n", 3, 3, 1},
      {"###\n#.#\n###\n---\n#####\n", 5, 3, 2},
      {"#\n\n#", 1, 3, 1},  // an empty line inside is a row
      {"#\n --- \n#\n\t----\r\n#\n---\n#", 1, 1, 4},
  };
  for (const Case& c : cases) {
    auto read = readMapText(c.map);
    EXPECT_TRUE(read->measured) << c.map;
    EXPECT_EQ(problemOf(read->making), "") << c.map;
    EXPECT_EQ(read->size.width, c.width) << c.map;
    EXPECT_EQ(read->size.depth, c.depth) << c.map;
    EXPECT_EQ(read->size.storeys, c.storeys) << c.map;
  }
}

// A map with no cells is refused, as are a side over 128 and a fifth storey. Leading blank lines
// do not count toward the depth, so 129 newlines before one cell still measure.
TEST(LayoutMap, refuses_a_map_no_level_can_be_made_from) {
  struct Case {
    std::string map;
    std::string problem;
  };
  const Case cases[] = {
      {"", "map: it's empty: rows of characters, # walls, . floors"},
      {" \n\t\r\n  ", "map: it's empty: rows of characters, # walls, . floors"},
      {"---", "map: it's empty: rows of characters, # walls, . floors"},
      {std::string(129, '.'), "map: a map is at most 128 cells a side"},
      {std::string(129, '\n') + ".", ""},  // leading blank lines are dropped
      {[] {
         std::string deep;
         // 129 rows of one cell each, one more than the 128 allowed.
         for (int i = 0; i < 129; ++i) deep += ".\n";
         return deep;
       }(),
       "map: a map is at most 128 cells a side"},
      {".\n---\n.\n---\n.\n---\n.\n---\n.", "map: four storeys at most"},
  };
  for (const Case& c : cases) {
    auto read = readMapText(c.map);
    EXPECT_EQ(read->measured, c.problem.empty()) << c.problem;
    EXPECT_EQ(problemOf(read->making), c.problem) << c.problem;
  }
  // 128 cells is the largest side that is accepted.
  EXPECT_TRUE(readMapText(std::string(128, '.'))->measured);
}

TEST(LayoutMap, fills_cells_storey_by_storey_and_leaves_the_rest_nothing) {
  // The first row of the second storey is blank and is kept as a row, so "~~" lands at z 1. The "~
  // up 3" entry must be in the legend for '~' to fill.
  auto read = readMapText("#S.E#\n#.\n---\n\n~~", "~ up 3");
  ASSERT_TRUE(read->measured);
  EXPECT_EQ(problemOf(read->making), "");
  EXPECT_EQ(read->size.width, 5);
  EXPECT_EQ(read->size.depth, 2);
  EXPECT_EQ(read->size.storeys, 2);
  // Short rows and missing rows are padded with ' ', the built-in at index 0.
  const char* expected[2][2] = {{"#S.E#", "#.   "}, {"     ", "~~   "}};
  for (int s = 0; s < 2; ++s) {
    for (int z = 0; z < 2; ++z) {
      for (int x = 0; x < 5; ++x) EXPECT_EQ(read->at(x, z, s), expected[s][z][x]) << s << z << x;
    }
  }
}

TEST(LayoutMap, names_the_line_and_byte_a_legend_lacks) {
  struct Case {
    std::string map;
    std::string problem;
  };
  const Case cases[] = {
      {"#####\n#...#\n#.\t.#\n#####", "map line 3: a tab: use spaces \t"},
      {"\n\n#####\n#.Q.#\n#####", "map line 4: isn't in the legend: Q"},
      {"#\n--\n#", "map line 2: isn't in the legend: -"},  // two dashes are a row
      {"#####\n#...#\n#####", ""},
  };
  for (const Case& c : cases) {
    auto read = readMapText(c.map);
    ASSERT_TRUE(read->measured);
    EXPECT_EQ(problemOf(read->making), c.problem) << c.map;
  }
  // The tab cell is left as ' ', and the cells after it and the later rows are still filled.
  auto tab = readMapText("#####\n#...#\n#.\t.#\n#####");
  EXPECT_EQ(tab->at(2, 2), ' ');
  EXPECT_EQ(tab->at(3, 2), '.');
  EXPECT_EQ(tab->at(4, 3), '#');
}

TEST(LayoutMap, reads_only_up_to_the_zero_byte) {
  // The string holds 10 bytes with a zero at index 3. Reading stops there, so the width is 3 and
  // the 'Q's are never looked up.
  const std::string map("#.#\0QQQQQQ", 10);
  auto read = readMapText(map);
  ASSERT_TRUE(read->measured);
  EXPECT_EQ(read->size.width, 3);
  EXPECT_EQ(problemOf(read->making), "");
}

// ---- The room list ----

struct RoomsRead {
  Making making;
  Plan plan;
  bool read = false;
  // Linear search by name hash; returns -1 when no room has that name.
  int room(const std::string& name) const {
    for (int i = 0; i < plan.roomCount; ++i) {
      if (plan.rooms[i].name == fnv1a(name)) return i;
    }
    return -1;
  }
};

std::unique_ptr<RoomsRead> readRoomsText(const std::string& text) {
  auto read = std::make_unique<RoomsRead>();
  read->read = readRooms(read->making, read->plan, text);
  return read;
}

TEST(LayoutRooms, reads_a_chain_of_rooms_and_their_joinings) {
  // A line starting with '#' is a comment, even when it holds '>'. door(locked) is not a room; it
  // locks the joining that follows it with the default key word.
  auto read = readRoomsText(
      "# a comment > with > arrows\n"
      "start > hall > key-room(key) > door(locked) > arena(monster 4) > exit\n");
  ASSERT_TRUE(read->read);
  EXPECT_EQ(problemOf(read->making), "");
  // The door is not a room: five rooms, four joinings, the third locked.
  ASSERT_EQ(read->plan.roomCount, 5);
  ASSERT_EQ(read->plan.joiningCount, 4);
  const Plan& plan = read->plan;
  // start and exit are flagged on the rooms given those names.
  EXPECT_EQ(plan.rooms[0].start, 1);
  EXPECT_EQ(plan.rooms[4].exit, 1);
  EXPECT_EQ(plan.rooms[1].parent, -1);
  for (int i = 0; i < 4; ++i) {
    // Joining i links rooms i and i+1 in chain order. Only joining 2, from key-room to arena,
    // carries the door's key.
    EXPECT_EQ(plan.joinings[i].a, i);
    EXPECT_EQ(plan.joinings[i].b, i + 1);
    EXPECT_EQ(plan.joinings[i].key, i == 2 ? kKeyHash : 0u) << i;
  }
  EXPECT_STREQ(plan.joinings[2].keyWord, "key");
  const PlanRoom& keyRoom = plan.rooms[read->room("key-room")];
  ASSERT_EQ(keyRoom.itemCount, 1);
  EXPECT_EQ(keyRoom.items[0].isKey, 1);
  EXPECT_EQ(keyRoom.items[0].hash, kKeyHash);
  const PlanRoom& arena = plan.rooms[read->room("arena")];
  ASSERT_EQ(arena.itemCount, 1);
  EXPECT_EQ(arena.items[0].hash, fnv1a("monster"));
  EXPECT_EQ(arena.items[0].count, 4);

  auto loop = readRoomsText(
      "start > hall > key-room(key) > door(locked) > arena(monster 4) > exit\narena > hall\n");
  ASSERT_EQ(loop->plan.roomCount, 5);
  ASSERT_EQ(loop->plan.joiningCount, 5);
  EXPECT_EQ(loop->plan.joinings[4].a, loop->room("arena"));
  EXPECT_EQ(loop->plan.joinings[4].b, loop->room("hall"));
}

TEST(LayoutRooms, reads_what_a_room_holds) {
  struct Case {
    std::string text;
    i16 width, depth;
    u8 sizeClass, start, exit;
    std::vector<PlanItem> items;
  };
  // A one-character thing stores the character's own code as its hash and sets oneCharacter;
  // longer names are hashed with fnv1a.
  auto thing = [](const std::string& name, u8 count) {
    PlanItem item;
    item.count = count;
    item.oneCharacter = name.size() == 1;
    item.hash = name.size() == 1 ? static_cast<u8>(name[0]) : fnv1a(name);
    return item;
  };
  auto key = [](const std::string& word) {
    PlanItem item;
    item.isKey = 1;
    item.count = 1;
    item.hash = fnv1a(word);
    return item;
  };
  // Inside the parentheses, WxH sets the size, big and small set the size class, and start and
  // exit set flags. A thing's count is clamped to 1..32, and any number after the first is
  // ignored. "key word" adds a key with that word, while "key 3" and a bare "key" both use the
  // word "key". "8x" is a thing name, not a size. Naming the same room twice merges its items and
  // adds no joining.
  const Case cases[] = {
      {"a(8x6)", 8, 6, kNormal, 0, 0, {}},
      {"a(big, start)", 0, 0, kBig, 1, 0, {}},
      {"a(small,exit)", 0, 0, kSmall, 0, 1, {}},
      {"a(monster 99)", 0, 0, kNormal, 0, 0, {thing("monster", 32)}},
      {"a(monster 0)", 0, 0, kNormal, 0, 0, {thing("monster", 1)}},
      {"a(monster 2 3)", 0, 0, kNormal, 0, 0, {thing("monster", 2)}},
      {"a( m 3 , crate )", 0, 0, kNormal, 0, 0, {thing("m", 3), thing("crate", 1)}},
      {"a(key red, key 3, key)", 0, 0, kNormal, 0, 0, {key("red"), key("key"), key("key")}},
      {"a(8x)", 0, 0, kNormal, 0, 0, {thing("8x", 1)}},
      {"a(crate) > a(barrel 2)", 0, 0, kNormal, 0, 0, {thing("crate", 1), thing("barrel", 2)}},
  };
  for (const Case& c : cases) {
    auto read = readRoomsText(c.text);
    EXPECT_EQ(problemOf(read->making), "") << c.text;
    ASSERT_EQ(read->plan.roomCount, 1) << c.text;
    const PlanRoom& room = read->plan.rooms[0];
    EXPECT_EQ(room.width, c.width) << c.text;
    EXPECT_EQ(room.depth, c.depth) << c.text;
    EXPECT_EQ(room.sizeClass, c.sizeClass) << c.text;
    EXPECT_EQ(room.start, c.start) << c.text;
    EXPECT_EQ(room.exit, c.exit) << c.text;
    ASSERT_EQ(room.itemCount, c.items.size()) << c.text;
    for (size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(room.items[i].isKey, c.items[i].isKey) << c.text << i;
      EXPECT_EQ(room.items[i].count, c.items[i].count) << c.text << i;
      EXPECT_EQ(room.items[i].hash, c.items[i].hash) << c.text << i;
      EXPECT_EQ(room.items[i].oneCharacter, c.items[i].oneCharacter) << c.text << i;
    }
    EXPECT_EQ(read->plan.joiningCount, 0) << c.text;
  }
}

TEST(LayoutRooms, says_what_is_wrong_with_a_line) {
  struct Case {
    std::string text;
    std::string problem;
  };
  // Each case gives the first mistake only. A room's name must be one word with balanced
  // parentheses; a stray ')' quotes the rest of the line. Capacity is 8 kinds of thing, and a list
  // that yields no named room reports no rooms at all.
  const Case cases[] = {
      {"a > > b", "rooms line 1: nothing between two >"},
      {"a >", "rooms line 1: nothing between two >"},
      {"> a", "rooms line 1: nothing between two >"},
      {"a > door", "rooms line 1: a door must be between two rooms"},
      {"a\nb > door(red)", "rooms line 2: a door must be between two rooms"},
      {"hall(8x50)", "rooms line 1: a room's size is 2x2 to 40x40"},
      {"hall(1x5)", "rooms line 1: a room's size is 2x2 to 40x40"},
      {"hall(monster x)", "rooms line 1: after a thing, how many: x"},
      {"hall(monster", "rooms line 1: a ( with no )"},
      {"big hall > b", "rooms line 1: a room's name is one word: big hall"},
      {"hall)", "rooms line 1: a room's name is one word: hall)"},
      {"hall) > b", "rooms line 1: a room's name is one word: hall) > b"},  // ) takes depth below 0
      {"a(a,b,c,d,e,f,g,h,i)", "rooms line 1: 8 kinds of thing in a room at most"},
      {"", "rooms: no rooms: start > hall > exit"},
      {"# only a comment\n\n", "rooms: no rooms: start > hall > exit"},
      {"(8x6)", "rooms: no rooms: start > hall > exit"},
      {"door(locked)", "rooms line 1: a door must be between two rooms"},
  };
  for (const Case& c : cases) {
    auto read = readRoomsText(c.text);
    EXPECT_EQ(problemOf(read->making), c.problem) << c.text;
  }
}

TEST(LayoutRooms, keeps_what_it_can_after_a_mistake) {
  // An out-of-range size is clamped per side: 50 becomes 40 and 8 is kept.
  auto sized = readRoomsText("hall(8x50)");
  EXPECT_EQ(sized->plan.rooms[0].width, 8);
  EXPECT_EQ(sized->plan.rooms[0].depth, 40);

  auto skipped = readRoomsText("a > > b");
  // The empty segment is skipped, and a still joins b.
  ASSERT_EQ(skipped->plan.roomCount, 2);
  ASSERT_EQ(skipped->plan.joiningCount, 1);  // the chain goes on past the empty segment

  auto named = readRoomsText("big hall > b");
  ASSERT_EQ(named->plan.roomCount, 2);
  // A name with a space is still hashed whole, as written.
  EXPECT_EQ(named->plan.rooms[0].name, fnv1a("big hall"));

  auto crowded = readRoomsText("a(a,b,c,d,e,f,g,h,i)");
  // Only the first eight things are kept, so 'h' is the last and 'i' is dropped.
  EXPECT_EQ(crowded->plan.rooms[0].itemCount, 8);
  EXPECT_EQ(crowded->plan.rooms[0].items[7].hash, static_cast<u32>('h'));

  auto count = readRoomsText("hall(monster x)");
  // A count that isn't a number leaves the default of 1.
  EXPECT_EQ(count->plan.rooms[0].items[0].count, 1);
}

TEST(LayoutRooms, doors_lock_the_next_joining_only) {
  struct Case {
    std::string text;
    std::vector<u32> keys;
    std::string keyWord;  // of the first locked joining
  };
  // A door's key word and "locked" may come in either order, and open or no arguments leave the
  // joining unlocked. The lock applies only to the next joining. If that joining is from a room to
  // itself, no joining is made and the lock is used up, so a to b stays unlocked.
  const Case cases[] = {
      {"a > door(red) > b > c", {fnv1a("red"), 0}, "red"},
      {"a > door(locked red) > b", {fnv1a("red")}, "red"},
      {"a > door(red locked) > b", {fnv1a("red")}, "red"},
      {"a > door(open) > b", {0}, ""},
      {"a > door > b", {0}, ""},
      {"a > door(averyverylongword) > b", {fnv1a("averyverylongword")}, "averyverylo"},
      {"a > door(red) > a > b", {0}, ""},  // the door is spent on the same room
  };
  for (const Case& c : cases) {
    auto read = readRoomsText(c.text);
    EXPECT_EQ(problemOf(read->making), "") << c.text;
    ASSERT_EQ(read->plan.joiningCount, static_cast<int>(c.keys.size())) << c.text;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_EQ(read->plan.joinings[i].key, c.keys[i]) << c.text << i;
    }
    if (!c.keyWord.empty()) {
      EXPECT_STREQ(read->plan.joinings[0].keyWord, c.keyWord.c_str()) << c.text;
    }
  }
}

TEST(LayoutRooms, joins_a_pair_once_in_either_direction) {
  // a>b, b>a, a>a, the second line's b>a, and c>c all reduce to one joining, 0 to 1. Room c is
  // still counted, which gives three rooms.
  auto read = readRoomsText("a > b > a > a\nb > a\nc > c");
  EXPECT_EQ(problemOf(read->making), "");
  EXPECT_EQ(read->plan.roomCount, 3);
  ASSERT_EQ(read->plan.joiningCount, 1);
  EXPECT_EQ(read->plan.joinings[0].a, 0);
  EXPECT_EQ(read->plan.joinings[0].b, 1);
}

TEST(LayoutRooms, holds_forty_eight_rooms_and_ninety_six_joinings) {
  std::string rooms;
  // Builds "r0 > r1 > ... > r48", a chain of 49 rooms.
  for (int i = 0; i < 49; ++i) rooms += (i ? " > r" : "r") + std::to_string(i);
  auto many = readRoomsText(rooms);
  // The 49th room is refused, so 48 rooms are kept, joined by 47 links.
  EXPECT_EQ(problemOf(many->making), "rooms line 1: 48 rooms at most");
  EXPECT_EQ(many->plan.roomCount, 48);
  EXPECT_EQ(many->plan.joiningCount, 47);

  // Every pair of 15 rooms is 105 joinings: the 97th is refused.
  std::string pairs;
  int line = 0, refusedOn = 0;
  for (int a = 0; a < 15; ++a) {
    for (int b = a + 1; b < 15; ++b) {
      pairs += "r" + std::to_string(a) + " > r" + std::to_string(b) + "\n";
      if (++line == 97) refusedOn = line;
    }
  }
  auto joined = readRoomsText(pairs);
  EXPECT_EQ(problemOf(joined->making),
            "rooms line " + std::to_string(refusedOn) + ": too many joinings");
  EXPECT_EQ(joined->plan.joiningCount, kMostJoinings);
}

}  // namespace zoket::layout_text_tests
