// The pairing desk with the real suite on its built-in "Add this screen" scene: the texts as
// written, the user's ask and leaving the desk, a press on the desk, going home once added, the
// too-old desk, and browsing through the service double. Timers run on a virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "engine/suite/wall.h"
#include "shells/desktop/net/layer.h"
#include "shells/desktop/net/online.h"
#include "shells/desktop/net/pairing.h"
#include "shells/desktop/net/seams.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/shells/desktop/net/hub_double.h"
#include "tests/shells/desktop/net/service_double.h"
#include "tests/support/scenes.h"
#include "tests/support/virtual_clock.h"

namespace {

using net::testing::pollUntil;
using vk::literals::operator""_h;

// Each test gets a fresh suite, hub double and Online, started in screenshot mode against the
// service double, with net timers reading the virtual clock; `pairing` is borrowed from `online`
// and only valid between SetUp and TearDown.
class DeskTest : public net::testing::ServiceTest<> {
 protected:
  net::testing::CapturedErrors quiet;  // the status lines the shell would print
  // 16 << 20 gives 16,777,216 bytes of backing for the arena. It is declared before `arena`
  // because members initialise in declaration order, and `arena` takes this buffer's pointer and
  // size.
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(std::size_t{16} << 20);
  vk::Arena arena{memory.data(), memory.size()};
  std::unique_ptr<vk::Suite> suite = std::make_unique<vk::Suite>();
  net::testing::HubDouble hub;
  Online online;
  Pairing* pairing = nullptr;

  void SetUp() override {
    ServiceTest::SetUp();
    // The clock is set, starting at 1000, before the layer starts, so that every timer the layer
    // or the pairing arms is measured against `virtualNow` and moves only when `advance` moves it.
    virtualNow = 1000;
    net::setClock(virtualClock);
    net::start();
    // The arena is handed to the suite before `online.begin` receives the suite.
    suite->openArena = &arena;
    // Screenshot mode: the pairing exists but nothing starts by itself.
    Online::Start start;
    start.backend = service->url("");
    start.screenshot = true;
    online.begin(start, &hub, suite.get());
    // `online` keeps ownership of the pairing; this raw pointer must not be used after
    // `online.end()`.
    pairing = online.pairing.get();
  }
  // This runs in reverse order of SetUp: Online ends while the layer still runs, and the clock is
  // cleared last so no later test reads this fixture's `virtualNow`.
  void TearDown() override {
    online.end();
    net::stop();
    net::setClock(nullptr);
  }

  // Looks a thing up in the open scene by the FNV-1a hash of its name. A missing thing gives "(no
  // such thing)", so it cannot be mistaken for a thing whose text is empty or unset, which gives
  // "".
  std::string text(const char* thing) const {
    const vk::Entity* e = suite->openScene.find(vk::fnv1a(thing));
    if (e == nullptr) return "(no such thing)";
    const char* t = e->props.text("text"_h);
    return t != nullptr ? t : "";
  }

  // The jump alone does not fill the desk; the plain step with word 0 lets Online see the new
  // place and write the pairing's words into the open scene.
  void atDesk() {
    suite->jump(vk::Suite::kPair);
    online.afterStep(0);
  }

  // Moves virtual time forward, then polls once so that timers and completions due by the new time
  // run.
  void advance(double seconds) {
    virtualNow += seconds;
    net::poll();
  }
};

// Widths traced from the cases: title 15 ("Add this screen" fills it exactly), how 39 (5 + 34),
// link 40 (14 + 26), code 9 (2 + 7) and status 63 (10 + 53). The 70-byte status is longer than 63
// and is shown whole rather than cut. The qr text and "and enter" are shown unpadded.
TEST_F(DeskTest, writes_each_text_padded_to_its_width_and_longer_ones_whole) {
  const std::string seventy(70, 's');
  struct Case {
    const char* thing;
    std::string written;
    std::string shown;
  };
  const Case cases[] = {
      {"title", "Add this screen", "Add this screen"},
      {"how", "Go to", "Go to" + std::string(34, ' ')},
      {"link", "z.example/pair", "z.example/pair" + std::string(26, ' ')},
      {"enter", "and enter", "and enter"},
      {"code", "AB", "AB" + std::string(7, ' ')},
      {"status", "0123456789", "0123456789" + std::string(53, ' ')},
      {"status", seventy, seventy},
      {"qr", "https://z.example/pair?code=AB", "https://z.example/pair?code=AB"},
  };
  for (const Case& c : cases) {
    PairingDesk desk = {"Add this screen", "Go to", "z.example/pair", "and enter", "AB", "", ""};
    const std::string thing = c.thing;
    if (thing == "status") desk.status = c.written;
    if (thing == "qr") desk.qr = c.written;
    pairing->words(desk.title, desk.how, desk.link, desk.enter, desk.code, desk.status, desk.qr);
    // Each case leaves the desk and comes back, so the desk is written afresh with this case's
    // words rather than the previous case's.
    suite->jump(vk::Suite::kHome);
    online.afterStep(0);
    atDesk();
    EXPECT_EQ(text(c.thing), c.shown) << c.thing << " " << c.written.size();
  }
  // Leaving the desk clears the ask, as the next test shows, so after all these visits only the
  // last arrival counts.
  EXPECT_EQ(pairing->userAsked, 1);
}

TEST_F(DeskTest, leaving_the_desk_forgets_the_users_ask_so_an_expired_code_is_not_renewed) {
  // With no script, the double answers the pair request itself; its code comes out as "ABCD-EFGH".
  pairing->ask(false);
  ASSERT_TRUE(pollUntil([&] { return pairing->state == PairingState::Waiting; }));
  atDesk();
  EXPECT_EQ(text("code"), "ABCD-EFGH");
  suite->jump(vk::Suite::kHome);
  online.afterStep(0);
  EXPECT_EQ(pairing->userAsked, 0);
  // Once the user has left, an expired token is not renewed. `advance(1)` lets the next token poll
  // fire, and the pairing falls back to NotAdded instead of starting a new ask.
  service->script("/api/screens/pair/token/",
                  R"([{"status": 400, "body": "{\"error\": \"expired_token\"}"}])");
  advance(1);
  ASSERT_TRUE(pollUntil([&] { return pairing->state != PairingState::Waiting; }));
  EXPECT_EQ(pairing->state, PairingState::NotAdded);
  EXPECT_EQ(pairing->stateText, "Not added to a Zoket");
}

// The Added face pads the same widths as the first test: title 15, how 39 (22 + 17), status 63 (15
// + 48) and a code of 9 blanks. The qr is empty.
TEST_F(DeskTest, a_press_on_the_desk_shows_it_again_or_asks_again) {
  // Added: the desk says so.
  pairing->set(PairingState::Added, "In Home, as Den");
  atDesk();
  // The press redraws the Added face, and the plain step that follows lets the texts be read back.
  online.afterStep(Online::kDeskPress);
  online.afterStep(0);
  EXPECT_EQ(text("title"), "This screen    ");
  EXPECT_EQ(text("how"), "Is part of your Zoket." + std::string(17, ' '));
  EXPECT_EQ(text("status"), "In Home, as Den" + std::string(48, ' '));
  EXPECT_EQ(text("code"), std::string(9, ' '));
  EXPECT_EQ(text("qr"), "");

  // Unreachable: a new ask starts; any other word does nothing.
  pairing->set(PairingState::Unreachable, "Can't reach Zoket");
  // Any word other than `kDeskPress` leaves the Unreachable state alone.
  online.afterStep("elsewhere"_h);
  EXPECT_EQ(pairing->state, PairingState::Unreachable);
  online.afterStep(Online::kDeskPress);
  EXPECT_EQ(pairing->state, PairingState::Asking);
  // Exactly one pair request reaches the double, so the press starts one ask, not several.
  EXPECT_EQ(service->requests("/api/screens/pair/").size(), 1u);
}

// Runs twice with the same fixture. `sent` is cleared at the end of each round so the second round
// starts like the first. At 4.9 s the desk is still the next place; at 5.0 s home is chosen only
// if no scene was sent meanwhile.
TEST_F(DeskTest, added_at_the_desk_goes_home_five_seconds_later_unless_a_scene_came) {
  for (const bool sceneCame : {false, true}) {
    pairing->set(PairingState::NotAdded, "Not added to a Zoket");
    atDesk();
    // The set happens while at the desk, so the change callback arms the five-second return
    // itself.
    pairing->set(PairingState::Added, "In Home, as Den");  // steers through the change callback
    advance(4.9);
    EXPECT_EQ(suite->nextPlace, vk::Suite::kPair) << sceneCame;
    if (sceneCame) suite->sent = 1;
    advance(0.1);
    EXPECT_EQ(suite->nextPlace, sceneCame ? vk::Suite::kPair : vk::Suite::kHome) << sceneCame;
    suite->sent = 0;
  }
}

// The URL is 8 + 50 = 58 bytes, and its short form is 50 'u's. The link field shows only its first
// 40, its width, while the qr holds the whole URL. Words of 3 bytes are padded to 63 (3 + 60).
// Words of 64 bytes exceed 63 and are replaced by a fixed 45-byte sentence padded by 18.
TEST_F(DeskTest, too_old_puts_the_short_link_on_the_desk_and_the_whole_link_in_the_code) {
  const std::string url = "https://" + std::string(50, 'u');  // its short form has 50 bytes
  struct Case {
    std::string words;
    std::string status;
  };
  const Case cases[] = {
      {"old", "old" + std::string(60, ' ')},
      {std::string(64, 'w'),
       "Update Zoket on this screen to keep using it." + std::string(18, ' ')},
  };
  for (const Case& c : cases) {
    pairing->tooOld(c.words, url);
    suite->jump(vk::Suite::kHome);
    online.afterStep(0);
    atDesk();
    EXPECT_EQ(text("title"), "Update Zoket   ");
    EXPECT_EQ(text("link"), std::string(40, 'u'));
    EXPECT_EQ(text("qr"), url);
    EXPECT_EQ(text("status"), c.status);
    // `outdated` stays at 1 after the second call, so it is a flag, not a count.
    EXPECT_EQ(pairing->outdated, 1);
  }
  // Outdated, with the user's ask: a change steers back to the desk from anywhere.
  suite->jump(vk::Suite::kHearth);
  pairing->userAsked = 1;
  pairing->set(PairingState::Added, "In Home");
  EXPECT_EQ(suite->place, vk::Suite::kPair);
}

TEST_F(DeskTest, flicks_report_the_item_or_why_not) {
  struct Report {
    std::string title, detail, note;
  };
  std::vector<Report> reports;
  const auto report = [&](const std::string& t, const std::string& d, const std::string& n) {
    reports.push_back({t, d, n});
  };
  // With no held token the report comes synchronously, before any poll, and no request is made.
  pairing->flick(1, report);  // no token: at once
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].note, "Sign in for your Zokets");

  pairing->heldToken = "T1";
  pairing->set(PairingState::Added, "In Home");
  struct Case {
    const char* name;
    const char* answer;  // scripted, or empty for the double's own
    int direction;
    std::string title, detail, note, body;
  };
  // These cases show how the answer is mapped. An `of` of 0 gives no detail. An `at` of 3.9 shows
  // as "3 of 7". A direction of 0 is sent as -1. A 500 reply becomes a note with the status, and a
  // blank title and detail.
  const Case cases[] = {
      {"default", "", 1, "Next", "3 of 7", "", "{\"flick\": 1}"},
      {"none of", R"([{"body": "{\"title\": \"T\", \"at\": 3, \"of\": 0}"}])", -1, "T", "", "",
       "{\"flick\": -1}"},
      {"of 7", R"([{"body": "{\"title\": \"T\", \"at\": 3.9, \"of\": 7}"}])", 0, "T", "3 of 7", "",
       "{\"flick\": -1}"},
      {"refused", R"([{"status": 500}])", 1, "", "", "Zoket said no (500)", "{\"flick\": 1}"},
  };
  for (const Case& c : cases) {
    // Resetting the double clears its log, so the request count below covers this case only.
    service->command(R"({"do": "reset"})");
    if (*c.answer != 0) service->script("/api/screens/me/browse/", c.answer);
    reports.clear();
    pairing->flick(c.direction, report);
    ASSERT_TRUE(pollUntil([&] { return !reports.empty(); })) << c.name;
    EXPECT_EQ(reports[0].title, c.title) << c.name;
    EXPECT_EQ(reports[0].detail, c.detail) << c.name;
    EXPECT_EQ(reports[0].note, c.note) << c.name;
    const auto asked = service->requests("/api/screens/me/browse/");
    ASSERT_EQ(asked.size(), 1u) << c.name;
    EXPECT_EQ(asked[0]["body"].text, c.body) << c.name;
    // The double compares each request it receives and logs any mismatches; none may be logged
    // here.
    EXPECT_TRUE(asked[0]["mismatches"].items.empty()) << c.name;
  }
}

// The wall's own scene holds its copy of the desk: shown while pairing asks, hidden after.
TEST_F(DeskTest, the_desk_on_the_wall_shows_while_pairing_asks) {
  fixtures::Screen screen;
  // The wall needs its own memory: sizeof(vk::Wall) plus 40 << 20 bytes (41,943,040) for its
  // contents.
  std::vector<std::uint8_t> wallMemory(sizeof(vk::Wall) + (std::size_t{40} << 20));
  screen.assets.brand = "brackenhall";
  screen.assets.wall = wallMemory.data();
  screen.assets.wallSize = wallMemory.size();
  ASSERT_TRUE(screen.start());
  vk::Suite& s = *screen.suite;
  ASSERT_NE(s.wall, nullptr);
  using writers::nums;
  using writers::text;
  // The front desk starts hidden and the desk face shown, with a "Welcome" title under the front
  // desk; `deskOn` must flip both and rewrite the title.
  const auto wallScene =
      writers::writeScene({{"front-desk", "group", "", nums("hidden", {vk::kOne})},
                           {"desk-face", "group", "", nums("hidden", {0})},
                           {"title", "text", "front-desk", text("text", "Welcome")}},
                          vk::fnv1a("desk-wall"));
  // Result 0 means the screen accepted the envelope carrying the wall scene.
  ASSERT_EQ(screen.receive(fixtures::envelope(0, 0, 1, wallScene)).result, 0);
  const auto hidden = [&](const char* thing) {
    const vk::Entity* e = s.wall->scene.find(vk::fnv1a(thing));
    // Gives -1 both when the thing is missing and when it has no "hidden" number.
    return e != nullptr ? e->props.num("hidden"_h, -1) : -1;
  };
  const auto title = [&] {
    const vk::Entity* e = s.wall->scene.find("title"_h);
    const char* t = e != nullptr ? e->props.text("text"_h) : nullptr;
    return std::string(t != nullptr ? t : "");
  };

  pairing->state = PairingState::Waiting;
  EXPECT_TRUE(pairing->deskOn(s, true));
  EXPECT_EQ(hidden("front-desk"), 0);
  EXPECT_EQ(hidden("desk-face"), vk::kOne);
  // "Front desk" is 10 bytes and is padded to the 15-byte title width.
  EXPECT_EQ(title(), "Front desk     ");

  // The title is put back to "Welcome" so the next part can tell whether `deskOn` writes anything
  // once the pairing is Added.
  s.wall->scene.setText("title"_h, "text"_h, "Welcome");
  pairing->state = PairingState::Added;
  // Once Added, `deskOn` returns false and restores the hidden flags but leaves the title alone.
  EXPECT_FALSE(pairing->deskOn(s, true));
  EXPECT_EQ(hidden("front-desk"), vk::kOne);
  EXPECT_EQ(hidden("desk-face"), 0);
  EXPECT_EQ(title(), "Welcome");  // nothing written
  // The desk is shown only in the wall's scene, never copied into the suite's open scene.
  EXPECT_EQ(s.openScene.find("front-desk"_h), nullptr);
}

}  // namespace
