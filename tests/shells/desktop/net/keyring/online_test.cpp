// Signing in and out from the menu as the shell does, with the service double, the private
// keyring of with_keyring.sh and a stand-in browser that records the link it is given and
// fetches it, as a person approving the code would. The layer's timers run on a virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/suite/suite.h"
#include "shells/desktop/net/layer.h"
#include "shells/desktop/net/online.h"
#include "shells/desktop/net/seams.h"
#include "shells/desktop/net/store.h"
#include "tests/shells/desktop/net/hub_double.h"
#include "tests/shells/desktop/net/keyring/private_keyring.h"
#include "tests/shells/desktop/net/service_double.h"
#include "tests/support/virtual_clock.h"

namespace {

using net::testing::pollUntil;

class OnlineSignIn : public ::testing::Test {
 protected:
  net::testing::ServiceDouble service;
  std::unique_ptr<vk::Suite> suite = std::make_unique<vk::Suite>();
  net::testing::HubDouble hub;
  Online online;
  std::vector<std::string> notes;
  std::vector<std::string> opened;

  void SetUp() override {
    if (keyring::mode() != "unlocked") GTEST_SKIP() << "needs with_keyring.sh's unlocked keyring";
    ASSERT_TRUE(service.running());
    virtualNow = 1000;
    net::setClock(virtualClock);
    net::start();
    online.menuNote = [this](const char* text) { notes.push_back(text); };
    online.openLink = [this](const std::string& link) {
      opened.push_back(link);
      net::request(
          "GET", link, {}, "", [](net::Response) {}, 15);
    };
  }
  void TearDown() override {
    online.end();
    net::stop();
    net::setClock(nullptr);
  }
};

TEST_F(OnlineSignIn, signs_in_from_the_menu_connects_and_signs_out) {
  Online::Start start;
  start.backend = service.url("");
  start.pair = false;
  online.begin(start, &hub, suite.get());
  ASSERT_EQ(online.pairing->state, PairingState::NotAdded);

  online.menuItem(4);
  EXPECT_EQ(notes, (std::vector<std::string>{"Asking Zoket for a code…"}));
  ASSERT_TRUE(pollUntil([&] { return !opened.empty(); }));
  const std::string link = service.url("/device?code=ABCD-EFGH");
  EXPECT_EQ(opened, (std::vector<std::string>{link}));
  EXPECT_EQ(notes.back(), "Sign in in your browser: this screen is yours once you have");
  ASSERT_TRUE(service.requests("/device").size() == 1);

  virtualNow += 1;  // the next poll finds the code approved
  ASSERT_TRUE(pollUntil([&] { return online.uplink->status == "Connected to Zoket"; }))
      << online.uplink->status;
  EXPECT_EQ(online.pairing->state, PairingState::Added);
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(net::storeRead(online.pairing->credentialKey), "T1");

  online.menuItem(5);
  EXPECT_EQ(notes.back(), "Signed out: this computer isn't anyone's screen now");
  EXPECT_EQ(online.uplink->running, 0);
  EXPECT_EQ(online.uplink->status, "Not connected");
  EXPECT_EQ(net::storeRead(online.pairing->credentialKey), "");

  // Sign in while a code is shown opens the browser at once.
  online.pairing->ask(false);
  ASSERT_TRUE(pollUntil([&] { return online.pairing->state == PairingState::Waiting; }));
  online.menuItem(4);
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_EQ(notes.back(), "Sign in in your browser: this screen is yours once you have");
}

}  // namespace
