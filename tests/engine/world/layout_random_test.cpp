// Levels from 12,000 texts made from a fixed seed: random bytes, and good legends, maps and
// room lists with random edits. Every build ends with a problem of at most 94 bytes (or a
// single space), its records within their tables, and no reader goes past the text it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/world/layout_kind.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/scene_writer.h"

namespace zoket::layout_random_tests {

using namespace vk;
using namespace vk::layout;
using namespace vk::literals;
using writers::text;
using writers::operator+;

struct Random {
  u32 state = 0x2545f491u;
  u32 next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  u32 below(u32 n) { return next() % n; }
};

const std::vector<std::string> kLegends = {
    "",
    "m monster, R door red gate, r key red pickup, ~ up 2",
    "x\n# floor\nt torch\nw wall monster",
    "~ up 9 crate, d door blue, b key blue",
};
const std::vector<std::string> kMaps = {
    "#####\n#S.E#\n#####",
    "#######\n#S.K.D#\n#.#####\n#..m.E#\n#######",
    "S123456789\n---\n..........E",
    "S.r.R.~.E\n.........\n#########",
    "  ####\n  #S.#\n  #.+E#\n---\n.....\n.mmm.",
};
const std::vector<std::string> kRoomLists = {
    "start > hall > exit",
    "start > hall > key-room(key) > door(locked) > arena(monster 4) > exit\narena > hall",
    "a(8x6) > door(red) > b(big, m 2, key red) > c(small)\n# a comment\nc > a",
    "hall(monster x), exit, start(3x3, start)\n > > door",
};

std::string randomBytes(Random& r) {
  std::string s(r.below(240), ' ');
  for (char& c : s) c = static_cast<char>(r.below(256));
  return s;
}

std::string edited(Random& r, std::string s) {
  static const char kBytes[] = "#.+DKSE123456789 \t\r\n,>()x-~mrR";
  const u32 edits = 1 + r.below(6);
  for (u32 i = 0; i < edits; ++i) {
    const u32 at = s.empty() ? 0 : r.below(static_cast<u32>(s.size()));
    const char c =
        r.below(4) == 0 ? static_cast<char>(r.below(256)) : kBytes[r.below(sizeof kBytes - 1)];
    switch (r.below(4)) {
      case 0:
        s.insert(s.begin() + at, c);
        break;
      case 1:
        if (!s.empty()) s.erase(s.begin() + at);
        break;
      case 2:
        if (!s.empty()) s[at] = c;
        break;
      default:
        s.insert(at, s.substr(0, r.below(static_cast<u32>(s.size()) + 1)));
    }
  }
  // Each text fits the room the level was loaded with.
  if (s.size() > 2000) s.resize(2000);
  return s;
}

std::string pick(Random& r, const std::vector<std::string>& good) {
  const std::string& base = good[r.below(static_cast<u32>(good.size()))];
  return r.below(3) == 0 ? randomBytes(r) : edited(r, base);
}

// A text as a property holds it: up to its first zero byte.
std::string upToZero(const std::string& s) {
  return s.substr(0, std::strlen(s.c_str()));
}

// Reads the texts from buffers of exactly their own bytes, so that a read past one is a read
// past the buffer.
void readExactly(const std::string& legendText, const std::string& mapText,
                 const std::string& roomsText) {
  const std::vector<char> legendBytes(legendText.begin(), legendText.end());
  const std::vector<char> mapBytes(mapText.begin(), mapText.end());
  const std::vector<char> roomBytes(roomsText.begin(), roomsText.end());
  Making making;
  Legend legend;
  startLegend(legend);
  readLegend(making, legend, {legendBytes.data(), legendBytes.size()});
  const std::string_view map(mapBytes.data(), mapBytes.size());
  MapSize size;
  if (measureMap(making, map, size)) {
    std::vector<u8> grid(static_cast<size_t>(size.width) * size.depth * size.storeys);
    fillMap(making, legend, map, size, grid.data());
  }
  static Plan plan;
  plan = Plan{};
  readRooms(making, plan, {roomBytes.data(), roomBytes.size()});
  EXPECT_LE(making.length, kProblemBytes);
}

TEST(LayoutRandom, twelve_thousand_texts_always_leave_a_problem_and_stay_in_their_tables) {
  fixtures::Scene scene(32 << 20, 1 << 16);
  ASSERT_TRUE(scene.load({{"level", "layout", "", writers::nums("room", {8192 * kOne})},
                          {"monster", "group"},
                          {"torch", "group"},
                          {"lamp", "group", "torch"}},
                         256));
  const u32 level = writers::id("level");
  Random r;
  for (int i = 0; i < 12000; ++i) {
    std::string legend = pick(r, kLegends), map, rooms;
    switch (i % 3) {
      case 0:
        legend = r.below(2) == 0 ? legend : kLegends[r.below(4)];
        map = kMaps[r.below(static_cast<u32>(kMaps.size()))];
        if (r.below(2) == 0) map = pick(r, kMaps);
        break;
      case 1:
        map = pick(r, kMaps);
        break;
      default:
        rooms = pick(r, kRoomLists);
    }
    readExactly(legend, map, rooms);
    const writers::Bytes props = text("legend", upToZero(legend)) + text("map", upToZero(map)) +
                                 text("rooms", upToZero(rooms));
    ASSERT_TRUE(scene.apply(writers::writeOperations({{writers::kSet, "level", props}}))) << i;
    scene.step();

    const Entity* e = scene.space->find(level);
    ASSERT_NE(e, nullptr) << i;
    const auto& s = *static_cast<const LayoutState*>(e->state);
    // The very first build says nothing to make, so a problem is always there after it.
    const char* problem = e->props.text("problem"_h);
    ASSERT_NE(problem, nullptr) << i;
    const size_t length = std::strlen(problem);
    ASSERT_GE(length, 1u) << i;
    ASSERT_LE(length, static_cast<size_t>(kProblemBytes)) << i;
    ASSERT_LE(s.store.count, s.store.wanted) << i;
    ASSERT_LE(s.roomCount, kMostRooms) << i;
    ASSERT_LE(s.doorCount, kMostDoors) << i;
    ASSERT_LE(s.keyCount, kMostKeys) << i;
    ASSERT_LE(s.thingCount, kMostThings) << i;
    ASSERT_LE(s.copyCount, kMostCopies) << i;
    ASSERT_EQ(s.madeFrom, madeFromHash(e->props)) << i;
  }
}

}  // namespace zoket::layout_random_tests
