// The shell with a brand: `--open` opens a wall slot at start, and the frame counts the wall's
// own scene as the one it shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/suite/suite.h"
#include "engine/suite/wall.h"
#include "shells/desktop/pacer.h"
#include "shells/desktop/shell.h"
#include "tests/shells/desktop/asset_folder.h"

namespace zoket::shell_wall_tests {

namespace fs = std::filesystem;

TEST(ShellWall, open_opens_a_slot_of_the_brands_wall) {
  const fs::path data =
      fs::path(::testing::TempDir()) / ("shell_wall_data-" + std::to_string(::getpid()));
  ::setenv("APPDATA", data.c_str(), 1);
  struct Case {
    const char* open;
    int opened;
  };
  for (const Case c : {Case{"2", 2}, Case{"99", 0}, Case{"0", 0}}) {
    Shell shell;
    ASSERT_EQ(shell.start({"--assets", testing::assetFolder("shell_wall_assets"), "--no-listen",
                           "--no-pair", "--brand", "brackenhall", "--open", c.open},
                          ""),
              -1)
        << c.open;
    const vk::Suite& suite = *shell.world->suite;
    ASSERT_NE(suite.wall, nullptr) << c.open;
    EXPECT_EQ(suite.wall->open, c.opened) << c.open;
    shell.draw();
    EXPECT_EQ(shellStats.liveEntities, suite.wall->scene.entities()) << c.open;
    EXPECT_GT(shellStats.liveEntities, 3) << c.open;
    shell.stop();
  }
  ::unsetenv("APPDATA");
}

}  // namespace zoket::shell_wall_tests
