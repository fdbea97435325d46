// What the shell sends upstream for the chat and the controls, and what the service's notes
// and the pairing leave in the menu, over a real link to the service double with a token held
// in memory.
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
#include "tests/shells/desktop/net/service_double.h"
#include "tests/support/scenes.h"

namespace zoket::shell_upstream_tests {

namespace fs = std::filesystem;

// A shell started without a window, port or pairing, its kept files in the test's folder.
class ShellOnService : public net::testing::ServiceTest<> {
 protected:
  std::unique_ptr<Shell> shell;

  void startShell(const std::string& name, const std::vector<std::string>& more) {
    ServiceTest::SetUp();
    net::start();
    const fs::path data =
        fs::path(::testing::TempDir()) / (name + "-" + std::to_string(::getpid()));
    ::setenv("APPDATA", data.c_str(), 1);
    shell = std::make_unique<Shell>();
    std::vector<std::string> words = {"--assets", testing::assetFolder(name + "_assets"),
                                      "--no-listen", "--no-pair"};
    words.insert(words.end(), more.begin(), more.end());
    ASSERT_EQ(shell->start(words, ""), -1);
  }
  void TearDown() override {
    if (shell) {
      shell->online.uplink.reset();
      shell->stop();
    }
    net::stop();
    ::unsetenv("APPDATA");
  }
};

class ShellUpstream : public ShellOnService {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startShell("shell_upstream", {"--chat", "hi"}));
    // What the gateway sends reaches the shell's own inbound queue, as in the program.
    shell->online.uplink = std::make_unique<Uplink>(service->url("/"), &shell->hub, "hi");
    shell->online.uplink->token = [] { return std::string("T1"); };
    shell->online.uplink->start();
    ASSERT_TRUE(net::testing::pollUntil(
        [&] { return shell->online.uplink->status == "Connected to Zoket"; }));
  }
  // Sends a record down the gateway, as the service would.
  void down(const std::vector<std::uint8_t>& record) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : record) {
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
    service->command(R"({"do": "gw", "binary": ")" + hex + "\"}");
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

TEST_F(ShellUpstream, a_midi_wire_record_moves_a_control_that_goes_up_once) {
  vk::Suite& suite = *shell->world->suite;
  down(writers::writeScene({{"fader", "control", "",
                             writers::text("midi", "cc 7", writers::nums("range", {0, vk::kOne}))}},
                           vk::fnv1a("faders")));
  // One event, at once: B0 07 7F.
  down({'V', 'M', 'D', '1', 0, 0, 1, 0, 0, 0, 0, 3, 0xB0, 0x07, 0x7F, 0});
  int drained = 0;
  ASSERT_TRUE(net::testing::pollUntil([&] {
    shell->drainInbound();
    drained = static_cast<int>(service->matching("message", "VKA1").size());
    return drained == 2;  // the scene and the events, each answered
  }));
  ASSERT_EQ(suite.openScene.sceneId, vk::fnv1a("faders"));
  shell->runSteps(1);
  shell->afterStep();
  shell->runSteps(1);
  shell->afterStep();
  const auto moved = messages(1, "VKN1");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0]["hex"].text, "564b4e31b364677000000000010000000010000000000000");
  EXPECT_EQ(service->matching("message", "VKN1").size(), 1u);  // once
}

// The account items through the shell: the menu's note and label, not the error stream.
class ShellAccount : public ShellOnService {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startShell("shell_account", {}));
    // The shell wires its notes; the pairing is made on the service double and, as in
    // screenshot mode, never starts by itself.
    shell->scripted = true;
    shell->startOnline();
    Online::Start start;
    start.backend = service->url("");
    start.screenshot = true;
    shell->online.begin(start, &shell->hub, shell->world->suite.get());
  }
  std::string menuText(const char* entity) {
    const vk::Entity* e = shell->world->suite->menuScene.find(vk::fnv1a(entity));
    const char* t = e != nullptr ? e->props.text(vk::fnv1a("text")) : nullptr;
    return t != nullptr ? t : "";
  }
};

TEST_F(ShellAccount, signing_in_asks_in_the_menu_and_the_added_screen_names_its_owner) {
  vk::Suite& suite = *shell->world->suite;
  {
    net::testing::CapturedErrors errors;
    suite.queue({8, 4});
    shell->obey();
    EXPECT_EQ(menuText("note"), "Asking Zoket for a code…");
    // Only the pairing's own status line says it: the note itself goes to the menu alone.
    const std::string said = errors.text();
    const std::string line = "Zoket: Asking Zoket for a code…\n";
    const std::size_t first = said.find(line);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("Asking Zoket", first + line.size()), std::string::npos) << said;
  }
  EXPECT_EQ(menuText("account-label"), "Sign In");
  shell->online.pairing->heldToken = "T1";
  shell->online.pairing->owner = "Den";
  shell->online.pairing->set(PairingState::Added, "In Home, as Den");
  EXPECT_EQ(menuText("account-label"), "Den");
  EXPECT_EQ(suite.menuBand.signedIn, 1);
}

}  // namespace zoket::shell_upstream_tests
