// What the shell sends upstream for the chat and the controls, over a real link to the
// service double with a token held in memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "shells/desktop/shell.h"
#include "tests/shells/desktop/asset_folder.h"
#include "tests/shells/desktop/net/hub_double.h"
#include "tests/shells/desktop/net/service_double.h"
#include "tests/support/scenes.h"

namespace zoket::shell_upstream_tests {

namespace fs = std::filesystem;

class ShellUpstream : public net::testing::ServiceTest<> {
 protected:
  net::testing::HubDouble hub;
  std::unique_ptr<Shell> shell;

  void SetUp() override {
    ServiceTest::SetUp();
    net::start();
    const fs::path data =
        fs::path(::testing::TempDir()) / ("shell_upstream-" + std::to_string(::getpid()));
    ::setenv("APPDATA", data.c_str(), 1);
    shell = std::make_unique<Shell>();
    ASSERT_EQ(shell->start({"--assets", testing::assetFolder("shell_upstream_assets"),
                            "--no-listen", "--no-pair", "--chat", "hi"},
                           ""),
              -1);
    shell->online.uplink = std::make_unique<Uplink>(service->url("/"), &hub, "hi");
    shell->online.uplink->token = [] { return std::string("T1"); };
    shell->online.uplink->start();
    ASSERT_TRUE(net::testing::pollUntil(
        [&] { return shell->online.uplink->status == "Connected to Zoket"; }));
  }
  void TearDown() override {
    if (shell) {
      shell->online.uplink.reset();
      shell->stop();
    }
    net::stop();
    ::unsetenv("APPDATA");
  }
  std::vector<net::json::Value> messages(int count, const std::string& magic) {
    return service
        ->command(R"({"do": "wait", "for": "message", "count": )" + std::to_string(count) +
                  R"(, "magic": ")" + magic + "\"}")["entries"]
        .items;
  }
};

TEST_F(ShellUpstream, a_line_and_a_moved_control_reach_the_service) {
  vk::Suite& suite = *shell->world->suite;
  suite.typeKey(vk::Suite::kChatReturn);
  shell->afterStep();
  const auto said = messages(1, "VKK1");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0]["hex"].text, "564b4b310200000068690000");

  const auto scene =
      writers::writeScene({{"fader", "control", "",
                            writers::text("midi", "cc 7", writers::nums("range", {0, vk::kOne}))}},
                          vk::fnv1a("faders"));
  ASSERT_EQ(suite.receive(scene.data(), scene.size()).result, 0);
  vk::sound::MidiEvent e;
  e.status = 0xB0;
  e.data1 = 7;
  e.data2 = 0x7F;
  e.length = 3;
  suite.midiIn(e);
  shell->afterStep();
  shell->afterStep();  // nothing more waits
  const auto moved = messages(1, "VKN1");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(service->matching("message", "VKN1").size(), 1u);  // once
  EXPECT_EQ(moved[0]["hex"].text, "564b4e31b364677000000000010000000010000000000000");
}

}  // namespace zoket::shell_upstream_tests
