// The shell's world stages against the service double: world messages arrive over the gateway
// link, the World steps, and the outbound stage sends the suite's world calls and keeps the
// world file in a kept folder of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "shells/desktop/kept.h"
#include "shells/desktop/shell.h"
#include "tests/shells/desktop/asset_folder.h"
#include "tests/shells/desktop/net/service_double.h"
#include "tools/writers/scene_writer.h"
#include "tools/writers/world_writer.h"

namespace zoket {
namespace {

namespace fs = std::filesystem;
using net::testing::hex;
using net::testing::pollUntil;

class ShellWorldLink : public net::testing::ServiceTest<> {
 protected:
  net::testing::CapturedErrors quiet;  // the status lines the shell prints
  net::testing::TempFolder data;
  std::string oldData;
  bool hadData = false;
  std::string keptFolder;
  std::unique_ptr<Shell> shell;

  void SetUp() override {
    ServiceTest::SetUp();
    const char* was = std::getenv("APPDATA");
    hadData = was != nullptr;
    if (hadData) oldData = was;
    ::setenv("APPDATA", data.path.c_str(), 1);
    keptFolder = Kept::folderFor(service->url(""));
  }
  void TearDown() override {
    if (shell) shell->stop();
    shell.reset();
    if (hadData) {
      ::setenv("APPDATA", oldData.c_str(), 1);
    } else {
      ::unsetenv("APPDATA");
    }
  }

  // The shell started on the kept folder, signed in with a token held in memory, its link
  // confirmed.
  void begin() {
    shell = std::make_unique<Shell>();
    ASSERT_EQ(shell->start({"--assets", testing::assetFolder("shell_world_assets"), "--no-listen",
                            "--no-pair", "--backend", service->url("")},
                           ""),
              -1);
    ASSERT_EQ(shell->world->kept.folder, keptFolder);
    shell->startOnline();
    shell->online.pairing->heldToken = "T1";
    shell->online.pairing->set(PairingState::Added, "In Home, as Den");
    ASSERT_TRUE(pollUntil([&] { return shell->online.uplink->confirmed != 0; }));
  }

  vk::Suite& suite() { return *shell->world->suite; }

  // The service sends a record; the shell drains its inbound queue until `arrived` holds.
  template <typename Arrived>
  bool deliver(const writers::Bytes& record, Arrived arrived) {
    service->command(R"({"do": "gw", "binary": ")" + hex(record) + "\"}");
    return pollUntil([&] {
      shell->drainInbound();
      return arrived();
    });
  }

  // One step of the World, then the frame's outbound stage.
  void stepAndSend() {
    shell->world->step(vk::Pad());
    shell->afterStep();
  }

  // The n-th record of that magic the double received, in hex; empty when none came.
  std::string received(int n, const std::string& magic) {
    const auto got = service
                         ->command(R"({"do": "wait", "for": "message", "count": )" +
                                   std::to_string(n) + R"(, "magic": ")" + magic + "\"}")["entries"]
                         .items;
    return static_cast<int>(got.size()) >= n ? got[static_cast<std::size_t>(n - 1)]["hex"].text
                                             : std::string();
  }
};

TEST_F(ShellWorldLink, fetches_a_listed_scene_and_announces_it_once_entered) {
  begin();
  ASSERT_TRUE(deliver(writers::worldList("id-1", "w", {{"a", 64, 0}}),
                      [&] { return suite().world.slotCount == 1; }));
  stepAndSend();
  EXPECT_EQ(received(1, "VKQ1"),
            "564b51311b000b02776f726c642e666574636802010077020100"
            "61");

  const writers::Bytes scene = writers::writeScene({{.name = "a-mark", .kind = "camera"}});
  ASSERT_TRUE(deliver(writers::worldScene("a", scene, 1),
                      [&] { return suite().currentScene == vk::fnv1a("a"); }));
  EXPECT_NE(suite().openScene.find(vk::fnv1a("a-mark")), nullptr);
  EXPECT_EQ(received(2, "VKA1"), "564b413100000000");
  stepAndSend();
  EXPECT_EQ(received(2, "VKQ1"),
            "564b513118000802776f726c642e617402010077020100"
            "61");
}

TEST_F(ShellWorldLink, a_kept_waiting_save_goes_out_until_acknowledged) {
  writers::ValueItem score{.name = "w:score", .number = 8192, .tag = 7};
  const writers::Bytes kept = writers::keptWorld("id-1", "w", 7, {}, {score});
  ASSERT_TRUE(testing::writeFile(keptFolder + "/world.vkg", kept));
  begin();
  ASSERT_EQ(suite().waiting.count, 1);
  stepAndSend();
  EXPECT_EQ(received(1, "VKQ1"),
            "564b513128000b02776f726c642e7361766573020100770"
            "20e00372073636f7265206e383139320a");

  ASSERT_TRUE(deliver(writers::worldAcks({7}), [&] { return suite().waiting.count == 0; }));
  const std::string file = keptFolder + "/world.vkg";
  for (int i = 0; i < 60 && fs::file_size(file) != 96; ++i) stepAndSend();
  EXPECT_EQ(fs::file_size(file), 96u);
}

}  // namespace
}  // namespace zoket
