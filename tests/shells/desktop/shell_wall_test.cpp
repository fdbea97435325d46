// The shell with a brand: `--open` opens a wall slot at start, the frame counts the wall's
// own scene as the one it shows, and what comes for a slot is kept and replayed at the next
// start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "engine/suite/wall.h"
#include "shells/desktop/pacer.h"
#include "shells/desktop/shell.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/shells/desktop/asset_folder.h"
#include "tools/writers/bundle_writer.h"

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

TEST(ShellWall, assets_sent_for_a_slot_are_kept_and_replayed_at_the_next_start) {
  const fs::path data =
      fs::path(::testing::TempDir()) / ("shell_wall_kept-" + std::to_string(::getpid()));
  fs::remove_all(data);
  ::setenv("APPDATA", data.c_str(), 1);
  const std::vector<std::string> words = {"--assets",    testing::assetFolder("shell_wall_assets"),
                                          "--no-listen", "--no-pair",
                                          "--brand",     "brackenhall"};
  const fixtures::Bytes picture(40, 5);
  const fixtures::Bytes bundle =
      fixtures::envelope(3, 1, 1, writers::writeBundle({{"slot-picture", picture}}));
  const fixtures::Bytes refs = fixtures::envelope(
      3, 1, 2, writers::writeRefs({{"slot-model", "https://example.com/slot-model"}}));
  std::string assetsFile;
  {
    Shell shell;
    ASSERT_EQ(shell.start(words, ""), -1);
    ASSERT_FALSE(shell.world->kept.folder.empty());
    assetsFile = shell.world->kept.slotFile(3, "assets");
    // As the gateway link posts them, each answered on its connection.
    std::vector<fixtures::Bytes> answers;
    auto gateway = std::make_shared<Link::Connection>();
    gateway->send = [&](const std::uint8_t* b, std::size_t n) { answers.emplace_back(b, b + n); };
    for (const fixtures::Bytes& record : {bundle, refs}) {
      Link::Message m{gateway, record, 0};
      shell.port.post(m);
    }
    shell.drainInbound();
    const fixtures::Bytes taken = {'V', 'K', 'A', '1', 0, 0, 0, 0};
    EXPECT_EQ(answers, (std::vector<fixtures::Bytes>{taken, taken}));
    shell.stop();
  }

  // The slot's assets file holds both records, each behind its length.
  std::ifstream in(assetsFile, std::ios::binary);
  const fixtures::Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  fixtures::Bytes held;
  for (const fixtures::Bytes& record : {bundle, refs}) {
    writers::putU32(held, static_cast<std::uint32_t>(record.size()));
    held.insert(held.end(), record.begin(), record.end());
  }
  EXPECT_EQ(file, held);

  // Started again on the folder, the picture is in the pool and the reference in the list.
  Shell again;
  ASSERT_EQ(again.start(words, ""), -1);
  const vk::Suite& suite = *again.world->suite;
  const vk::Asset* found = again.world->assetPool->find(vk::fnv1a("slot-picture"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(fixtures::Bytes(found->bytes, found->bytes + found->size), picture);
  ASSERT_EQ(suite.refCount, 1);
  EXPECT_EQ(suite.refList[0].asset, vk::fnv1a("slot-model"));
  EXPECT_STREQ(suite.refList[0].text, "https://example.com/slot-model");
  again.stop();
  ::unsetenv("APPDATA");
  fs::remove_all(data);
}

}  // namespace zoket::shell_wall_tests
