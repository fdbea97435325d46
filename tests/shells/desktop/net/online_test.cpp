// The shell's reactions to pairing and the gateway link, driven as the shell drives them: menu
// items, the link's update and too-old callbacks, chat lines that cannot go, screenshot mode and
// a backend that may not carry a token. Needs no keyring: the token is set in memory.
#include "shells/desktop/net/online.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/suite/suite.h"
#include "shells/desktop/net/layer.h"
#include "tests/shells/desktop/net/hub_double.h"
#include "tests/shells/desktop/net/service_double.h"

namespace {

using net::testing::CapturedErrors;
using net::testing::pollUntil;

// Each test gets a fresh Online, hub double and suite, while the suite shares one service double
// that the base SetUp resets before each test.
class OnlineTest : public net::testing::ServiceTest<> {
 protected:
  // Declared first, so it is built before and destroyed after online, and the status lines printed
  // during Online's whole life stay off the test's output.
  net::testing::CapturedErrors quiet;  // the status lines the shell would print
  std::unique_ptr<vk::Suite> suite = std::make_unique<vk::Suite>();
  net::testing::HubDouble hub;
  Online online;
  std::vector<std::string> notes;  // menu notes, menu "now" lines, chat notes, links opened

  // Each callback records its text with a prefix, so one vector shows which callback fired and in
  // what order.
  void SetUp() override {
    ServiceTest::SetUp();
    net::start();
    online.menuNote = [this](const char* text) { notes.push_back(std::string("note ") + text); };
    online.menuNow = [this](const char* title, const char* detail) {
      notes.push_back(std::string("now ") + title + " / " + (detail ? detail : "(none)"));
    };
    online.chatNote = [this](const char* text) { notes.push_back(std::string("chat ") + text); };
    online.openLink = [this](const std::string& link) { notes.push_back("open " + link); };
  }
  void TearDown() override {
    online.end();
    net::stop();
  }

  // Screenshot mode, so that nothing starts by itself, with a token held in memory.
  void beginSignedIn() {
    Online::Start start;
    start.backend = service->url("");
    start.screenshot = true;
    online.begin(start, &hub, suite.get());
    // The token goes straight into the pairing, so no keyring is read, and the Added state's text
    // is the status line later expected as "In Home, as Den".
    online.pairing->heldToken = "T1";
    online.pairing->set(PairingState::Added, "In Home, as Den");
  }
};

// In screenshot mode, neither Added nor Unreachable sets the link running, and after one poll the
// double has logged no request.
TEST_F(OnlineTest, screenshot_mode_never_starts_the_link) {
  beginSignedIn();
  for (const PairingState state : {PairingState::Added, PairingState::Unreachable}) {
    online.pairing->set(state, "x");
    EXPECT_EQ(online.uplink->running, 0);
  }
  net::poll();
  EXPECT_TRUE(service->matching("request").empty());
}

TEST_F(OnlineTest, browsing_items_report_in_the_menu) {
  beginSignedIn();
  online.menuItem(1);
  // Waiting for the first note before choosing item 3 fixes the order of the two expected notes.
  ASSERT_TRUE(pollUntil([&] { return !notes.empty(); }));
  online.menuItem(3);
  EXPECT_EQ(notes, (std::vector<std::string>{"now Next / 3 of 7", "now Home / (none)"}));
  // Waits up to a minute for both browse requests; the second one, from item 3, carries the path
  // /start.
  const auto browsed = service->requests("/api/screens/me/browse/", 2);
  ASSERT_EQ(browsed.size(), 2u);
  EXPECT_EQ(browsed[1]["body"].text, R"({"path": "/start"})");

  // A second capture nested inside quiet: stderr goes to its own file until this capture ends, so
  // only this part's lines are checked.
  CapturedErrors errors;
  // The next browse answer is a 500, so item 6 fails and prints its path and that status.
  service->script("/api/screens/me/browse/", R"([{"status": 500}])");
  online.menuItem(6);
  ASSERT_TRUE(pollUntil([&] { return errors.text().find("(500)") != std::string::npos; }));
  EXPECT_EQ(errors.text(), "Zoket: couldn't open /demos (500)\n");
  EXPECT_FALSE(online.menuItem(7));
}

// One name is recorded per report, in order: none at first, Signed In while added with no owner,
// the owner once one is known, and none again after NotAdded.
TEST_F(OnlineTest, menu_shows_who_is_signed_in) {
  std::vector<std::string> names;
  online.menuSignedIn = [&](const char* name) { names.push_back(name ? name : "(none)"); };
  beginSignedIn();
  online.pairing->owner = "Ada";
  online.pairing->set(PairingState::Added, "In Home");
  online.pairing->set(PairingState::NotAdded, "Not added to a Zoket");
  EXPECT_EQ(names, (std::vector<std::string>{"(none)", "Signed In", "Ada", "(none)"}));
}

TEST_F(OnlineTest, a_newer_program_is_announced_once_and_a_too_old_one_each_time) {
  beginSignedIn();
  CapturedErrors errors;
  online.uplink->update("A new Zoket", "https://u/x");
  // The same update arriving a second time adds no chat note and no status line.
  online.uplink->update("A new Zoket", "https://u/x");  // a reconnect
  EXPECT_EQ(online.updateNote, "a new Zoket is available");
  EXPECT_EQ(notes, (std::vector<std::string>{"chat A new Zoket https://u/x"}));

  // The control byte in this text prints as "?", and the too-old call raises the pairing's
  // outdated count to 1.
  online.uplink->tooOld("old\x1b[2J", "https://u/x");
  EXPECT_EQ(online.updateNote, "update Zoket to keep using it");
  EXPECT_EQ(online.pairing->outdated, 1);
  // The desk's change is a pairing change, and says the state again.
  EXPECT_EQ(errors.text(),
            "Zoket: A new Zoket https://u/x\nZoket: old?[2J https://u/x\nZoket: In Home, as Den\n");
}

TEST_F(OnlineTest, a_chat_line_that_cannot_go_says_so) {
  beginSignedIn();
  // The first line cannot go while the link is not running, so it gives one chat note; the empty
  // line gives none, so exactly one note is expected.
  online.said("hello", 5);
  online.said("", 0);
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "chat Not connected to Zoket: this screen isn't added to anyone's yet, or "
                       "it's offline."}));
}

// Without screenshot mode, a plain http backend on a host other than this computer leaves the
// pairing NotChecked and prints why.
TEST_F(OnlineTest, a_backend_that_cannot_carry_a_token_is_never_used) {
  CapturedErrors errors;
  Online::Start start;
  start.backend = "http://example.com";
  online.begin(start, &hub, suite.get());
  EXPECT_EQ(online.pairing->state, PairingState::NotChecked);
  EXPECT_EQ(errors.text(),
            "Zoket: Not checked yet\n"
            "Zoket: no usable service address (https, or http to this computer): not pairing or "
            "connecting\n");
}

TEST_F(OnlineTest, service_text_is_printable) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // Newline, carriage return, NUL and DEL each become "?", while a multi-byte UTF-8 sequence is
  // kept as it is; the NUL case passes its length, 8, so the zero byte stays in the string.
  const Case cases[] = {
      {"plain", "plain"},
      {"line\nbreak\r", "line?break?"},
      {std::string("nul\0byte", 8), "nul?byte"},
      {"del\x7f", "del?"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.shown;
}

}  // namespace
