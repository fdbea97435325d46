// Hovers float on a terrain's water where its grid covers them, and on the ground beyond it.
#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/physics/play_fixture.h"

namespace zoket::terrain_vehicles_tests {

using namespace vk;
using play_fixture::names;
using play_fixture::num;
using play_fixture::nums;
using play_fixture::Played;
using play_fixture::operator+;

// Where a hover with a 2 m square footprint, let go at (x, 5, 0), settles.
Num settled(Num x, bool terrain) {
  std::vector<writers::EntityRow> rows = {{"pad",
                                           "group",
                                           {},
                                           names("drive", {"hover"}) +
                                               nums("footprint", {num(2), num(2)}) +
                                               nums("at", {x, num(5), 0})}};
  if (terrain)
    rows.push_back({"sea", "terrain", {}, nums("height", {0}) + nums("water", {num(3)})});
  Played p(rows);
  EXPECT_TRUE(p.ok);
  p.ticks(900);
  return p.at("pad").y;
}

TEST(TerrainVehicles, AHoverFloatsOnWaterOnlyOverTheGrid) {
  const Num onFloor = settled(0, false);
  EXPECT_NEAR(settled(0, true), onFloor + num(3), num(0.1));
  // Its footprint wholly inside, touching the east edge.
  EXPECT_NEAR(settled(num(31), true), onFloor + num(3), num(0.1));
  // Its footprint starting just beyond the east edge.
  EXPECT_NEAR(settled(num(33) + 1, true), onFloor, num(0.1));
}

}  // namespace zoket::terrain_vehicles_tests
