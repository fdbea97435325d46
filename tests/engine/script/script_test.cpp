// What scripts tell without running: which names stand for the sixteen players.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/hash.h"
#include "engine/script/script.h"

namespace vk::parts {
namespace {

TEST(Tells, number_the_sixteen_players_by_name) {
  for (int n = 1; n <= 16; ++n) {
    EXPECT_EQ(playerNumber(fnv1a("player" + std::to_string(n))), n) << n;
  }
  for (const char* name : {"player0", "player17", "player", "Player1", "player01", ""}) {
    EXPECT_EQ(playerNumber(fnv1a(name)), 0) << name;
  }
}

}  // namespace
}  // namespace vk::parts
