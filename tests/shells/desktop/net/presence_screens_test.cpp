// Shared presence between two screens through the service double's gateway: each screen's
// suite shows one world with the shell's online link on the gateway, screen A's played
// character walks and its own presence records go up, and on screen B A's avatar walks after
// it to where A last said it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/pad.h"
#include "engine/suite/suite.h"
#include "shells/desktop/net/layer.h"
#include "shells/desktop/net/online.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/shells/desktop/net/hub_double.h"
#include "tests/shells/desktop/net/service_double.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/character_models.h"

namespace zoket::presence_screens_tests {
namespace {

using vk::i32;
using vk::Num;
using vk::u8;
using writers::operator+;

constexpr Num kM = vk::kOne;

// One screen: its suite showing the world, and the shell's online link whose records the
// test hands to the suite as the shell's frame would.
struct Screen {
  fixtures::Screen suite;
  net::testing::HubDouble hub;
  Online online;
  std::string seen;  // the magics of every record it took, for a failure to show

  void show() {
    ASSERT_TRUE(suite.start());
    const writers::Bytes pip =
        writers::writeBundle({{"pip", writers::writeModel(writers::crewSpec())}});
    ASSERT_EQ(suite.receive(pip).result, 0);
    const writers::Bytes scene = writers::writeScene(
        {{"together", "together", "", writers::text("world", "w-1")},
         {"me", "character", "",
          writers::names("model", {"pip"}) + writers::names("player", {"third-person"}) +
              writers::nums("at", {0, 0, 0})}},
        vk::fnv1a("meeting"));
    ASSERT_EQ(suite.receive(scene).result, 0);
  }

  void connect(const std::string& backend) {
    Online::Start start;
    start.backend = backend;
    start.screenshot = true;  // nothing starts by itself: the link is started here
    online.begin(start, &hub, suite.suite.get());
    online.pairing->heldToken = "T1";
    online.pairing->set(PairingState::Added, "In Home, as Den");
    online.uplink->start();
  }

  // What arrived on the link, to the suite.
  void drain() {
    net::testing::HubDouble::Message message;
    while (hub.next(message)) {
      const std::size_t magic = std::min<std::size_t>(message.bytes.size(), 4);
      seen += std::string(reinterpret_cast<const char*>(message.bytes.data()), magic) + " ";
      EXPECT_EQ(suite.receive(message.bytes).result, 0);
    }
  }

  vk::Space& scene() { return suite.suite->openScene; }
};

class PresenceScreensTest : public net::testing::ServiceTest<> {
 protected:
  net::testing::CapturedErrors quiet;  // the status lines the shell would print
  std::unique_ptr<Screen> a = std::make_unique<Screen>();
  std::unique_ptr<Screen> b = std::make_unique<Screen>();

  void SetUp() override {
    ServiceTest::SetUp();
    service->command(R"({"do": "gateway", "open": true, "presence": true})");
    net::start();
  }
  void TearDown() override {
    a->online.end();
    b->online.end();
    net::stop();
  }
};

TEST_F(PresenceScreensTest, a_walk_on_one_screen_is_walked_on_the_other) {
  for (Screen* s : {a.get(), b.get()}) {
    s->show();
    ASSERT_FALSE(HasFatalFailure());
    s->connect(service->url(""));
    // The welcome can come before the first pong: until that confirms the gateway, the link
    // drops what is sent, so A would walk unheard.
    ASSERT_TRUE(net::testing::pollUntil([&] {
      s->drain();
      return s->suite.suite->presence.own != 0 && s->online.uplink->confirmed != 0;
    })) << s->online.uplink->status;
  }
  const vk::u32 id = a->suite.suite->presence.own;
  ASSERT_NE(id, b->suite.suite->presence.own);
  const std::string name = "player-" + std::to_string(id);

  // A walks 3 m, then stands; each own presence record it writes goes up the gateway.
  a->suite.step(2);  // the played character is found as the scene steps
  const vk::Entity* me = a->scene().find(vk::fnv1a("me"));
  ASSERT_NE(me, nullptr);
  ASSERT_EQ(a->scene().played, me->id);
  const vk::Vec3 from = me->props.vec3(vk::fnv1a("at"), {});
  i32 last[3] = {};
  int sent = 0;
  const auto frame = [&](vk::u16 held) {
    a->suite.step(1, held);
    u8 out[20];
    if (a->suite.suite->player(out)) {
      EXPECT_EQ(std::memcmp(out, "VRS1", 4), 0);
      std::memcpy(last, out + 4, sizeof last);
      a->online.uplink->sendCall(out, sizeof out);
      ++sent;
    }
  };
  bool walked = false;
  for (int n = 0; n < 600 && !walked; ++n) {
    frame(vk::kPadUp);
    const vk::Vec3 at = me->props.vec3(vk::fnv1a("at"), {});
    const vk::i64 dx = at.x - from.x, dz = at.z - from.z;
    walked = dx * dx + dz * dz >= vk::i64{3 * kM} * (3 * kM);
  }
  ASSERT_TRUE(walked) << "A's character did not walk 3 m";
  const int walking = sent;
  for (int n = 0; n < 90; ++n) frame(0);  // it stops, and says so within 60 ticks
  EXPECT_GT(walking, 3) << "records go up as it walks";
  EXPECT_GT(sent, walking);
  const vk::Vec3 said = {last[0] * 4, last[1] * 4, last[2] * 4};

  // B makes A's avatar and walks it to where A last said it was.
  const vk::Entity* avatar = nullptr;
  vk::i64 off = 0;
  const bool arrived = net::testing::pollUntil(
      [&] {
        b->drain();
        b->suite.step();
        avatar = b->scene().find(vk::fnv1a(name));
        if (avatar == nullptr) return false;
        const vk::Vec3 at = avatar->props.vec3(vk::fnv1a("at"), {});
        const vk::i64 x = at.x - said.x, y = at.y - said.y, z = at.z - said.z;
        off = x * x + y * y + z * z;
        return off <= vk::i64{kM / 10} * (kM / 10);
      },
      60);
  ASSERT_NE(avatar, nullptr) << "no " << name << " on B, which took " << b->seen << "and knows "
                             << b->suite.suite->presence.count << " others; A took " << a->seen
                             << "and sent " << sent << " records, its link "
                             << a->online.uplink->status;
  EXPECT_TRUE(arrived) << name << " stays " << off << " (squared) from " << said.x << ", " << said.y
                       << ", " << said.z;
  EXPECT_EQ(avatar->id, vk::fnv1a(name));
  EXPECT_EQ(a->scene().find(vk::fnv1a(name)), nullptr) << "no screen makes its own avatar";
  EXPECT_TRUE(service->log()["mismatches"].items.empty());
}

}  // namespace
}  // namespace zoket::presence_screens_tests
