// Device-code pairing made as the shell makes it, against the service double on loopback and
// the private keyring of with_keyring.sh, with `net::poll` pumped as the shell's frames do. The
// layer's timers run on a virtual clock that only the tests move.
#include "shells/desktop/net/pairing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shells/desktop/net/layer.h"
#include "shells/desktop/net/seams.h"
#include "shells/desktop/net/store.h"
#include "tests/shells/desktop/net/keyring/private_keyring.h"
#include "tests/shells/desktop/net/service_double.h"
#include "tests/support/virtual_clock.h"

namespace {

using net::testing::ServiceDouble;

// The pair request's path. The double logs and scripts requests by path, so tests count code
// requests with logged(kPair).
constexpr char kPair[] = "/api/screens/pair/";
// The token poll's path, counted by nextPollAfter to check when each poll comes.
constexpr char kToken[] = "/api/screens/pair/token/";
// The account request's path. The tests expect it to carry the token as "Screen <token>", both
// when a stored token is checked and after a new pairing.
constexpr char kAccount[] = "/api/screens/me/";

// A timer set while a reply is handled is due exactly its delay after the virtual time then.

using Seen = std::vector<std::pair<PairingState, std::string>>;

using net::testing::CapturedErrors;

// Shared by both keyring modes: the subclass names the mode it needs and SetUp skips when the
// keyring is in another mode. A test holds one Pairing at a time, rebuilt by make, and checks what
// was sent by reading the double's log rather than the layer.
class PairingFixture : public ::testing::Test {
 protected:
  // keyring_ is compared with keyring::mode() in SetUp, so each subclass picks "unlocked" or
  // "no-bus" here.
  explicit PairingFixture(std::string keyring) : keyring_(std::move(keyring)) {}

  ServiceDouble service;
  // Held by pointer so make can replace it within a test, and so the "destroyed" case can reset it
  // while a timer or reply is pending.
  std::unique_ptr<Pairing> pairing;
  Seen seen;  // every state the change callback saw, with its text

  // Virtual time starts at 1000 and the clock is set before net::start. After that only the tests
  // move virtualNow, so a poll can come no sooner than a test allows.
  void SetUp() override {
    if (keyring::mode() != keyring_) {
      GTEST_SKIP() << "needs with_keyring.sh's " << keyring_ << " keyring";
    }
    virtualNow = 1000;
    net::setClock(virtualClock);
    net::start();
    ASSERT_TRUE(service.running());
  }

  // The Pairing goes before the layer stops. trustOnly("") undoes the certificate trust that the
  // https test sets.
  void TearDown() override {
    pairing.reset();
    net::stop();
    net::setClock(nullptr);
    net::trustOnly("");
  }

  // base is the double's plain URL with an empty path. key is the host:port that tests expect in
  // store keys, in desk.link and in "Can't reach ... at" texts.
  std::string base() const { return service.url(""); }
  std::string key() const { return "127.0.0.1:" + std::to_string(service.http); }

  // As the shell makes it: the change callback is set and called once, then the auto start.
  Pairing& make(const std::string& backend, bool pairNow, const std::string& brand = "",
                const std::string& name = net::hostName()) {
    // Platform, tier and size are fixed, which is why every expected request body says "linux",
    // "hi", 1280 and 720.
    pairing = std::make_unique<Pairing>(backend, "linux", "hi", name, 1280, 720, brand);
    // Cleared on each make, so each expected Seen list opens with NotChecked.
    seen.clear();
    Pairing* p = pairing.get();
    // Records state and text as they are at each call, giving the history the tests compare.
    p->changed = [this, p] { seen.emplace_back(p->state, p->stateText); };
    // Called once by hand so the first entry is the initial state, before startAutoPair changes
    // it.
    p->changed();
    // With pairNow true and no stored token, a code is asked for at once (NotAdded, Asking,
    // Waiting). With false, the Pairing stays NotAdded until begin().
    p->startAutoPair(pairNow);
    return *p;
  }

  template <typename Done>
  void until(Done done) {
    // ASSERT inside a helper only leaves the helper, so after a timeout the test goes on with the
    // failure recorded.
    ASSERT_TRUE(net::testing::pollUntil(done)) << "timed out";
  }
  void untilState(PairingState state) {
    until([&] { return pairing->state == state; });
  }

  // The requests of a path the double has logged so far.
  std::vector<net::json::Value> logged(const std::string& path) {
    // A wait with timeout 0 and a count no test reaches, so the double answers with the entries
    // logged so far.
    return service
        .command(R"({"do": "wait", "path": ")" + path +
                 R"(", "timeout": 0, "count": 1000000})")["entries"]
        .items;
  }
  // At least count, so an extra request does not stall the wait. Tests check exact sizes
  // separately where the number matters.
  void untilLogged(const std::string& path, std::size_t count) {
    until([&] { return logged(path).size() >= count; });
  }
  // True when the double gets no more than `count` requests of a path in a quarter second of
  // pumping the layer, which is ample for a request on loopback.
  bool quiet(const std::string& path, std::size_t count) {
    // This is wall time, not virtual time. Virtual time stays where the test put it, so pumping
    // only lets replies in flight land and lets timers that are already due fire.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (std::chrono::steady_clock::now() < end) net::poll();
    return logged(path).size() <= count;
  }
  // What the double found wrong in the requests it got, one line each.
  std::string mismatches() {
    const net::json::Value log = service.log();
    std::string found;
    for (const net::json::Value& line : log["mismatches"].items) found += line.text + "\n";
    return found;
  }
  // Lets replies still on their way arrive and be handled.
  void settle() { quiet("/nothing", 0); }

  // The token poll after the one logged last: not a moment before `gap` seconds from now, and
  // then. Virtual time stands still while the previous reply is handled.
  void nextPollAfter(double gap) {
    // Example: with virtual time at 1000 and gap 5, time goes to 1004.99 and no new poll may come;
    // then to 1005.00, and one more poll must. The first step checks the lower bound and the
    // second checks that the poll does come.
    const std::size_t polls = logged(kToken).size();
    const double from = virtualNow;
    virtualNow = from + gap - 0.01;
    EXPECT_TRUE(quiet(kToken, polls)) << "polled before " << gap << " s";
    virtualNow = from + gap;
    untilLogged(kToken, polls + 1);
  }

  // Scripts the next answer of the pair request as a 201 with this body.
  void codeReply(const std::string& members) {
    // The script takes the body as a JSON string, hence quote. members is spliced inside the
    // object, so it starts with a comma, e.g. R"(, "interval": 7)".
    service.script(kPair, R"([{"status": 201, "body": )" +
                              net::json::quote(R"({"device_code": "D1", "user_code": "ABCD-EFGH")" +
                                               members + "}") +
                              "}]");
  }

 private:
  std::string keyring_;
};

// The keyring answers, so tokens are stored and looked up in it.
class DevicePairing : public PairingFixture {
 protected:
  DevicePairing() : PairingFixture("unlocked") {}
};

// No keyring answers, so the token can only be kept in memory.
class PairingWithoutKeyring : public PairingFixture {
 protected:
  PairingWithoutKeyring() : PairingFixture("no-bus") {}
};

// First pairing ------------------------------------------------------------------------------

TEST_F(DevicePairing, pairs_with_a_code_and_keeps_the_token_in_the_keyring) {
  // The trailing slash on the backend does not reach the store key or desk.link; both are checked
  // against key() below.
  Pairing& p = make(base() + "/", true);
  untilState(PairingState::Waiting);

  const std::vector<net::json::Value> asked = logged(kPair);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["body"].text, R"({"platform": "linux", "tier": "hi", "name": )" +
                                       net::json::quote(net::hostName()) +
                                       R"(, "width": 1280, "height": 720})");
  // The Accept header must come before Content-Type, and no Authorization header is sent while no
  // token exists.
  const std::vector<std::string> names = net::testing::headerNames(asked[0]);
  const auto accept = std::find(names.begin(), names.end(), "Accept");
  EXPECT_LT(accept, std::find(names.begin(), names.end(), "Content-Type"));
  EXPECT_EQ(std::find(names.begin(), names.end(), "Authorization"), names.end());

  EXPECT_EQ(seen, (Seen{{PairingState::NotChecked, "Not checked yet"},
                        {PairingState::NotAdded, "Not added to a Zoket"},
                        {PairingState::Asking, "Asking Zoket for a code…"},
                        {PairingState::Waiting, "Waiting: code ABCD-EFGH"}}));
  // desk.link shows host:port/device without a scheme, while desk.qr holds the full URL with the
  // code in its query.
  EXPECT_EQ(p.desk.link, key() + "/device");
  EXPECT_EQ(p.desk.code, "ABCD-EFGH");
  EXPECT_EQ(p.desk.status, "The code lasts 10 minutes");
  EXPECT_EQ(p.desk.qr, base() + "/device?code=ABCD-EFGH");
  EXPECT_EQ(p.credential(), "");

  // Approval only counts at the next token poll. One virtual second is enough for the double's own
  // code reply.
  service.command(R"({"do": "approve"})");
  virtualNow += 1;
  // owner is set only once the account request has answered, so this waits for the whole chain:
  // token reply, keyring write, account check.
  until([&] { return p.owner == "Ada"; });
  EXPECT_EQ(p.state, PairingState::Added);
  EXPECT_EQ(p.stateText, "In Home, as Den");
  EXPECT_EQ(p.desk.title, "Added");
  EXPECT_EQ(p.desk.status, "In Home, as Den");
  EXPECT_EQ(p.credential(), "T1");
  EXPECT_EQ(keyring::lookup("app.zoket.screen/http://" + key()), "T1");
  EXPECT_EQ(net::testing::headerOf(logged(kAccount).at(0), "Authorization"), "Screen T1");
  EXPECT_EQ(mismatches(), "");
}

// A non-empty brand goes after height, and an empty one is left out. A name with quotes and a
// backslash is sent escaped.
TEST_F(DevicePairing, writes_the_brand_last_and_quotes_the_host_name) {
  struct Case {
    const char* brand;
    const char* name;
    const char* body;
  };
  const Case cases[] = {
      {"B", "den",
       R"({"platform": "linux", "tier": "hi", "name": "den", "width": 1280, "height": 720, "brand": "B"})"},
      {"", "Ada's \"den\"\\pc",
       R"({"platform": "linux", "tier": "hi", "name": "Ada's \"den\"\\pc", "width": 1280, "height": 720})"},
  };
  // Each make replaces the Pairing, but the double's log keeps growing. So the count carries over
  // between cases, and back() is this round's request.
  std::size_t asks = 0;
  for (const Case& c : cases) {
    make(base(), true, c.brand, c.name);
    untilLogged(kPair, ++asks);
    EXPECT_EQ(logged(kPair).back()["body"].text, c.body) << c.name;
  }
  EXPECT_EQ(mismatches(), "");
}

// The next start ------------------------------------------------------------------------------

TEST_F(DevicePairing, checks_a_stored_token_and_deletes_it_only_when_refused) {
  struct Case {
    const char* name;
    const char* answer;  // of the account request; none: the double's own
    PairingState state;
    const char* text;  // "@" stands for the store key
    bool kept;
  };
  const Case cases[] = {
      {"accepted", nullptr, PairingState::Added, "In Home, as Den", true},
      {"401", R"({"status": 401})", PairingState::NotAdded, "No longer added: pair it again",
       false},
      {"403", R"({"status": 403})", PairingState::NotAdded, "No longer added: pair it again",
       false},
      {"500", R"({"status": 500})", PairingState::Unreachable, "Can't reach Zoket at @", true},
      {"no answer", R"({"close": true})", PairingState::Unreachable, "Can't reach Zoket at @",
       true},
  };
  // Written again each round because the refused cases delete it.
  std::size_t checks = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(net::storeWrite("http://" + key(), "T1"));
    // A null answer leaves the double's own account reply, which accepts the token.
    if (c.answer != nullptr) service.script(kAccount, std::string("[") + c.answer + "]");
    Pairing& p = make(base(), false);
    // Right after make the state is already Added and the token readable, before the check
    // answers; the text meanwhile is "Checking with ...".
    EXPECT_EQ(p.state, PairingState::Added) << c.name;
    EXPECT_EQ(p.credential(), "T1") << c.name;  // while it is checked
    untilLogged(kAccount, ++checks);
    // The third entry appears once the check's answer has been handled.
    until([&] { return seen.size() == 3; });

    std::string text = c.text;
    if (text.ends_with("@")) text = text.substr(0, text.size() - 1) + key();
    EXPECT_EQ(seen, (Seen{{PairingState::NotChecked, "Not checked yet"},
                          {PairingState::Added, "Checking with Zoket…"},
                          {c.state, text}}))
        << c.name;
    // Only 401 and 403 delete the token. A 500 or a closed connection keeps it and reports
    // Unreachable.
    EXPECT_EQ(p.credential(), c.kept ? "T1" : "") << c.name;
    EXPECT_EQ(keyring::lookup("app.zoket.screen/http://" + key()), c.kept ? "T1" : "") << c.name;
    EXPECT_EQ(net::testing::headerOf(logged(kAccount).back(), "Authorization"), "Screen T1");
  }
  // No case asks for a code: make is called with pairNow false.
  EXPECT_EQ(logged(kPair).size(), 0u);
}

// The first Pairing finds its stored token accepted. After the revoke, a new Pairing with pairNow
// true is refused and asks for a code straight away.
TEST_F(DevicePairing, pairs_again_at_once_after_the_service_revoked_the_token) {
  ASSERT_TRUE(net::storeWrite("http://" + key(), "T1"));
  make(base(), true);
  until([&] { return pairing->owner == "Ada"; });

  service.command(R"({"do": "revoke"})");
  make(base(), true);
  untilState(PairingState::Waiting);
  EXPECT_EQ(seen, (Seen{{PairingState::NotChecked, "Not checked yet"},
                        {PairingState::Added, "Checking with Zoket…"},
                        {PairingState::NotAdded, "No longer added: pair it again"},
                        {PairingState::Asking, "Asking Zoket for a code…"},
                        {PairingState::Waiting, "Waiting: code ABCD-EFGH"}}));
  EXPECT_EQ(keyring::lookup("app.zoket.screen/http://" + key()), "");
  // One ask across both Pairings: the first never asked, because its token was accepted.
  EXPECT_EQ(logged(kPair).size(), 1u);
}

// Polling ---------------------------------------------------------------------------------

TEST_F(DevicePairing, polls_at_the_interval_the_service_names_and_at_least_each_second) {
  struct Case {
    const char* members;
    double gap;
  };
  // No interval gives 5. An interval of 0.2 is raised to 1. nan and a string are ignored, giving
  // 5. 7 is kept.
  const Case cases[] = {
      {"", 5},
      {R"(, "interval": 0.2)", 1},
      {R"(, "interval": nan)", 5},
      {R"(, "interval": "3")", 5},
      {R"(, "interval": 7)", 7},
  };
  // One Pairing for all cases. Each begin asks for a new code and gets the reply scripted just
  // before it.
  Pairing& p = make(base(), false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    codeReply(c.members);
    p.begin();
    untilState(PairingState::Waiting);
    nextPollAfter(c.gap);
  }
}

TEST_F(DevicePairing, polls_five_seconds_slower_after_each_slow_down) {
  // slow_down comes three times, so gaps run 5, 10, 15, 20.
  codeReply(R"(, "interval": 5)");
  service.script(kToken, R"([{"status": 400, "body": "{\"error\": \"slow_down\"}", "times": 3}])");
  Pairing& p = make(base(), true);
  untilState(PairingState::Waiting);
  nextPollAfter(5);
  for (const double gap : {10, 15, 20}) {
    // Waiting for the new interval makes sure the reply was handled, so its timer was set at the
    // current virtual time before nextPollAfter moves it.
    until([&] { return p.interval == gap; });
    nextPollAfter(gap);
  }
  // slow_down never ends the wait.
  EXPECT_EQ(p.state, PairingState::Waiting);
}

TEST_F(DevicePairing, waits_five_seconds_longer_after_each_failed_poll_up_to_a_minute) {
  codeReply(R"(, "interval": 5)");
  // Twelve failures give gaps 10, 15, … 55, then 60. After the twelfth, 5 + 5×12 = 65 is held to
  // 60.
  service.script(kToken, R"([{"status": 500, "times": 12}])");
  Pairing& p = make(base(), true);
  untilState(PairingState::Waiting);
  // Cleared so that the wait below sees the flag set by the next failure, not by an earlier
  // change.
  p.deskChanged = 0;  // each failure sets it again
  nextPollAfter(5);
  for (const double gap : {10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 60}) {
    until([&] { return p.deskChanged != 0; });
    EXPECT_EQ(p.desk.status, "Can't reach Zoket just now; still trying");
    p.deskChanged = 0;
    nextPollAfter(gap);
  }
  // Failed polls keep the code and the Waiting state.
  EXPECT_EQ(p.state, PairingState::Waiting);
  EXPECT_EQ(p.stateText, "Waiting: code ABCD-EFGH");
}

TEST_F(DevicePairing, keeps_polling_after_a_token_reply_it_cannot_use) {
  struct Case {
    const char* name;
    const char* answer;
  };
  // Each of these counts as a failed poll: the interval goes from 5 to 10 and the desk says it
  // can't reach the service, yet polling goes on and no token is kept.
  const Case cases[] = {
      {"empty token", R"({"status": 200, "body": "{\"access_token\": \"\", \"name\": \"Den\"}"})"},
      {"token that is no text", R"({"status": 200, "body": "{\"access_token\": 7}"})"},
      {"not JSON", R"({"status": 200, "body": "access_token=T1"})"},
      {"unknown error", R"({"status": 400, "body": "{\"error\": \"server_error\"}"})"},
      {"no answer", R"({"close": true})"},
  };
  Pairing& p = make(base(), false);
  for (const Case& c : cases) {
    codeReply(R"(, "interval": 5)");
    service.script(kToken, std::string("[") + c.answer + "]");
    p.begin();
    untilState(PairingState::Waiting);
    nextPollAfter(5);
    until([&] { return p.interval == 10; });
    EXPECT_EQ(p.desk.status, "Can't reach Zoket just now; still trying") << c.name;
    nextPollAfter(10);
    EXPECT_EQ(p.state, PairingState::Waiting) << c.name;
    EXPECT_EQ(p.credential(), "") << c.name;
  }
}

TEST_F(DevicePairing, tells_how_many_minutes_the_code_lasts) {
  struct Case {
    const char* members;
    const char* status;
  };
  // expires_in becomes whole minutes: 600 gives 10, 89 gives 1, and 1e300 is held to 1440.
  // Missing, infinite or negative values give 1.
  const Case cases[] = {
      {R"(, "expires_in": 600)", "The code lasts 10 minutes"},
      {R"(, "expires_in": 89)", "The code lasts 1 minutes"},
      {"", "The code lasts 1 minutes"},
      {R"(, "expires_in": 1e300)", "The code lasts 1440 minutes"},
      {R"(, "expires_in": 1e999)", "The code lasts 1 minutes"},
      {R"(, "expires_in": -1e300)", "The code lasts 1 minutes"},
  };
  Pairing& p = make(base(), false);
  for (const Case& c : cases) {
    codeReply(c.members);
    p.begin();
    untilState(PairingState::Waiting);
    EXPECT_EQ(p.desk.status, c.status) << c.members;
  }
}

TEST_F(DevicePairing, stops_polling_once_turned_down) {
  Pairing& p = make(base(), true);
  untilState(PairingState::Waiting);
  // Denial counts at the next poll, which ends in NotAdded.
  service.command(R"({"do": "deny"})");
  nextPollAfter(1);
  untilState(PairingState::NotAdded);
  EXPECT_EQ(p.stateText, "Turned down");
  EXPECT_EQ(p.desk.title, "Not added");
  EXPECT_EQ(p.desk.how, "Someone turned this screen down.");
  EXPECT_EQ(p.desk.status, "Pair it again from the menu if that was a mistake");
  // Concatenated so that one check covers all four fields being empty.
  EXPECT_EQ(p.desk.link + p.desk.enter + p.desk.code + p.desk.qr, "");

  // Ten virtual minutes on, no further poll: the count allows only the poll that was denied.
  virtualNow += 600;
  EXPECT_TRUE(quiet(kToken, 1));
}

TEST_F(DevicePairing, asks_for_a_fresh_code_at_once_when_the_code_is_no_longer_good) {
  // Both errors lead to a new code request right after the poll, with no user action. reset clears
  // the log and scripts, so each round counts from zero.
  for (const char* error : {"expired_token", "invalid_grant"}) {
    service.command(R"({"do": "reset"})");
    service.script(
        kToken, R"([{"status": 400, "body": "{\"error\": \")" + std::string(error) + R"(\"}"}])");
    make(base(), true);  // an automatic ask: the code shown marks it as the user's
    untilState(PairingState::Waiting);
    nextPollAfter(1);
    untilLogged(kPair, 2);
    untilState(PairingState::Waiting);
    EXPECT_EQ(seen, (Seen{{PairingState::NotChecked, "Not checked yet"},
                          {PairingState::NotAdded, "Not added to a Zoket"},
                          {PairingState::Asking, "Asking Zoket for a code…"},
                          {PairingState::Waiting, "Waiting: code ABCD-EFGH"},
                          {PairingState::Asking, "Asking Zoket for a code…"},
                          {PairingState::Waiting, "Waiting: code ABCD-EFGH"}}))
        << error;
  }
}

// Generations -------------------------------------------------------------------------------

TEST_F(DevicePairing, ignores_a_code_asked_for_before_forget) {
  // The code is asked for and then forgotten before the reply lands. The late reply must change
  // nothing, and no poll may follow, even 60 virtual seconds on.
  Pairing& p = make(base(), false);
  p.begin();
  p.forget();
  untilLogged(kPair, 1);
  settle();
  EXPECT_EQ(p.state, PairingState::NotAdded);
  EXPECT_EQ(p.deviceCode, "");
  EXPECT_EQ(p.desk.code, "");
  virtualNow += 60;
  EXPECT_TRUE(quiet(kToken, 0));
}

TEST_F(DevicePairing, leaves_the_owner_unknown_when_the_name_comes_after_forget) {
  // The account reply is delayed so that forget lands while it is still on its way.
  service.script(kAccount, R"([{"delay": 0.2, "body": "{\"owner\": {\"name\": \"Ada\"}}"}])");
  Pairing& p = make(base(), true);
  untilState(PairingState::Waiting);
  service.command(R"({"do": "approve"})");
  nextPollAfter(1);
  untilState(PairingState::Added);
  // The name that comes after forget is not applied, and the keyring entry is gone.
  p.forget();
  untilLogged(kAccount, 1);
  settle();
  EXPECT_EQ(p.owner, "");
  EXPECT_EQ(seen.back(),
            std::make_pair(PairingState::NotAdded, std::string("Not added to a Zoket")));
  EXPECT_EQ(keyring::lookup("app.zoket.screen/http://" + key()), "");
}

// cancel keeps the object and reset destroys it, so the state is checked only while the Pairing
// still exists.
TEST_F(DevicePairing, runs_nothing_once_abandoned_or_destroyed) {
  struct Case {
    const char* name;
    void (*leave)(std::unique_ptr<Pairing>&);
  };
  const Case cases[] = {
      {"cancelled", [](std::unique_ptr<Pairing>& p) { p->cancel(); }},
      {"destroyed", [](std::unique_ptr<Pairing>& p) { p.reset(); }},
  };
  for (const Case& c : cases) {
    // A poll pending on its timer.
    service.command(R"({"do": "reset"})");
    make(base(), true);
    untilState(PairingState::Waiting);
    c.leave(pairing);
    // Well past the pending poll's due time.
    virtualNow += 60;
    EXPECT_TRUE(quiet(kToken, 0)) << c.name;
    if (pairing) {
      EXPECT_EQ(pairing->state, PairingState::NotAdded) << c.name;
    }

    // A reply on its way.
    make(base(), true);
    c.leave(pairing);
    untilLogged(kPair, 2);
    settle();
    if (pairing) {
      EXPECT_EQ(pairing->state, PairingState::NotAdded) << c.name;
    }
  }
}

// A misbehaving service ----------------------------------------------------------------------

TEST_F(DevicePairing, says_what_went_wrong_when_no_code_comes) {
  struct Case {
    const char* name;
    const char* answer;
    const char* status;
  };
  // A closed connection and a 2 MiB body read as unreachable. A 500, a truncated body, a body that
  // is not JSON and a missing user_code show the status instead. Every case ends Unreachable with
  // no device code kept.
  const Case cases[] = {
      {"closed", R"({"close": true})", "Can't reach Zoket. Try again from the menu."},
      {"500", R"({"status": 500})", "Zoket said no (500). Try again from the menu."},
      {"truncated",
       R"({"status": 201, "body": "{\"device_code\": \"D1\", \"user_code\": \"ABCD-EFGH\"}", "truncate": 20})",
       "Zoket said no (201). Try again from the menu."},
      {"not JSON", R"({"status": 201, "body": "device_code=D1&user_code=ABCD-EFGH"})",
       "Zoket said no (201). Try again from the menu."},
      {"no user code", R"({"status": 201, "body": "{\"device_code\": \"D1\"}"})",
       "Zoket said no (201). Try again from the menu."},
      {"two mebibytes", R"({"status": 201, "size": 2097152})",
       "Can't reach Zoket. Try again from the menu."},
  };
  Pairing& p = make(base(), false);
  for (const Case& c : cases) {
    service.script(kPair, std::string("[") + c.answer + "]");
    p.begin();
    untilState(PairingState::Unreachable);
    EXPECT_EQ(p.stateText, "Can't reach Zoket at " + key()) << c.name;
    EXPECT_EQ(p.desk.status, c.status) << c.name;
    EXPECT_EQ(p.deviceCode, "") << c.name;
  }
}

// Backends ----------------------------------------------------------------------------------

TEST_F(DevicePairing, sends_nothing_where_codes_and_tokens_would_cross_the_network_in_the_clear) {
  // localhost over http and the ws scheme are both expected to send nothing and to read no token.
  const std::string port = std::to_string(service.http);
  struct Case {
    std::string backend;
    std::string storeKey;
  };
  const Case cases[] = {
      {"http://localhost:" + port, "localhost:" + port},
      {"ws://127.0.0.1:" + port, "127.0.0.1:" + port},
  };
  for (const Case& c : cases) {
    const std::string target =
        "app.zoket.screen/" + c.backend.substr(0, c.backend.find(':')) + "://" + c.storeKey;
    keyring::plant(target, "T1");
    Pairing& p = make(c.backend, true);
    untilState(PairingState::Unreachable);
    EXPECT_EQ(p.stateText, "Can't reach Zoket at " + c.storeKey) << c.backend;
    EXPECT_EQ(p.credential(), "") << c.backend;
    p.forget();
    // forget leaves the entry it never read.
    EXPECT_EQ(keyring::lookup(target), "T1") << c.backend;
  }
  settle();
  // The double's log holds no entries at all: no request was sent.
  EXPECT_EQ(service.log()["entries"].items.size(), 0u);
}

// A token stored for https must not be found for http on the same host and port, and must still be
// found for https.
TEST_F(DevicePairing, never_reads_a_token_got_through_https_for_http) {
  const net::testing::Certificate certificate;
  ASSERT_TRUE(certificate.made);
  ServiceDouble secure(&certificate);
  ASSERT_NE(secure.https, 0);
  // Only this certificate is trusted while the test runs.
  net::trustOnly(certificate.cert);  // until TearDown
  const std::string https = secure.secureUrl("");
  const std::string http = "http://127.0.0.1:" + std::to_string(secure.https);

  make(https, true);
  untilState(PairingState::Waiting);
  secure.command(R"({"do": "approve"})");
  virtualNow += 1;
  until([&] { return pairing->owner == "Ada"; });
  EXPECT_EQ(keyring::lookup("app.zoket.screen/" + https), "T1");

  // pairNow is false, so NotAdded straight after make shows that no stored token was found for
  // http.
  make(http, false);
  EXPECT_EQ(pairing->state, PairingState::NotAdded);
  EXPECT_EQ(pairing->credential(), "");

  make(https, false);
  EXPECT_EQ(pairing->credential(), "T1");
}

TEST_F(DevicePairing, leaves_the_keyring_alone_for_a_backend_that_does_not_parse) {
  // The entry under the bare prefix is the one an empty store key would name. The backend cannot
  // be parsed, so storeKey stays empty, forget leaves the entry, and a search over the schema
  // attribute returns nothing.
  keyring::plant("app.zoket.screen/", "planted");
  Pairing& p = make("zoket without a scheme", true);
  untilState(PairingState::Unreachable);
  EXPECT_EQ(p.storeKey, "");
  p.forget();
  EXPECT_EQ(keyring::lookup("app.zoket.screen/"), "planted");
  EXPECT_EQ(keyring::run({"secret-tool", "search", "--all", "xdg:schema", "app.zoket.screen"}), "");
}

// No keyring ---------------------------------------------------------------------------------

TEST_F(PairingWithoutKeyring, keeps_the_token_for_this_run_only_and_says_so_once) {
  // A distinctive token, so filesHolding can look for it in files.
  const std::string token = "NoKeyringHereSoKeptInMemoryOnlyZ";  // 32 letters to look for
  // The double hands out this token on approval instead of its own.
  service.command(R"({"do": "set", "token": ")" + token + R"("})");
  // Captures what is written to stderr, so the notice can be counted.
  const CapturedErrors errors;
  Pairing& p = make(base(), true);
  // Two pairings on one Pairing, using forget then begin. The notice that no keyring answers must
  // appear once across both.
  for (int pairings = 1; pairings <= 2; ++pairings) {
    untilState(PairingState::Waiting);
    service.command(R"({"do": "approve"})");
    nextPollAfter(1);
    until([&] { return p.owner == "Ada"; });
    // The suffix marks a token kept only in memory.
    EXPECT_EQ(p.stateText, "In Home, as Den (until Zoket quits)");
    EXPECT_EQ(p.desk.status, "In Home, as Den (until Zoket quits)");
    EXPECT_EQ(p.credential(), token);
    p.forget();
    EXPECT_EQ(p.credential(), "");
    p.begin();
  }
  const std::string said = errors.text();
  const std::string line =
      "Zoket: no keyring answers here: this screen stays added only until Zoket quits\n";
  const std::size_t first = said.find(line);
  EXPECT_NE(first, std::string::npos) << said;
  // Searching again from one past the first match proves there is no second copy.
  EXPECT_EQ(said.find(line, first + 1), std::string::npos) << said;
  // The token was written to no file.
  EXPECT_EQ(keyring::filesHolding(token), std::vector<std::string>{});
}

}  // namespace
