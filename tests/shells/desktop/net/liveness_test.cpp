// Deferred work of an owner that was destroyed, or that moved on to a newer conversation,
// runs and does nothing.
#include "shells/desktop/net/liveness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shells/desktop/net/layer.h"

namespace {

// The destructor ends the liveness, so work guarded earlier does nothing once the Owner is gone.
struct Owner {
  net::Liveness liveness;
  std::string heard;

  ~Owner() { liveness.end(); }

  void post(const std::string& word) {
    net::toMain(liveness.guard([this, word] { heard += word; }));
  }
};

class Deferred : public ::testing::Test {
 protected:
  void SetUp() override { net::start(); }
  void TearDown() override { net::stop(); }
};

TEST_F(Deferred, runs_while_its_owner_lives_and_keeps_its_generation) {
  Owner owner;
  owner.post("a");
  net::poll();
  EXPECT_EQ(owner.heard, "a");
}

// bump starts a new generation, so the "old" work guarded before it does nothing, while the "new"
// work runs.
TEST_F(Deferred, does_nothing_once_its_owner_moved_on) {
  Owner owner;
  owner.post("old");
  owner.liveness.bump();
  owner.post("new");
  net::poll();
  EXPECT_EQ(owner.heard, "new");
}

// The guarded work would reach through a null owner if it ran; after reset, the queued copy still
// holds `held` (count 2), and the poll destroys it without running it (count 1).
TEST_F(Deferred, does_nothing_once_its_owner_is_gone_and_only_releases_what_it_holds) {
  auto owner = std::make_unique<Owner>();
  auto held = std::make_shared<int>(0);
  net::toMain(owner->liveness.guard([held, &owner] { owner->heard += "ran"; }));
  owner.reset();
  EXPECT_EQ(held.use_count(), 2);
  net::poll();
  EXPECT_EQ(held.use_count(), 1);
}

// A guard called directly, with the owner alive, hands its arguments to the work unchanged.
TEST_F(Deferred, passes_its_arguments_through) {
  Owner owner;
  auto heard = owner.liveness.guard(
      [&owner](int n, const std::string& s) { owner.heard = s + std::to_string(n); });
  heard(7, "n");
  EXPECT_EQ(owner.heard, "n7");
}

}  // namespace
