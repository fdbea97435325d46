// The main-thread queue and timers on a virtual clock, the layer's start and stop, and its two
// small services (the wall clock and the host name).
#include "shells/desktop/net/layer.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shells/desktop/net/seams.h"
#include "tests/support/virtual_clock.h"

namespace {

// Sets the virtual clock to 1000 before the layer starts, so every delay in these tests is counted
// from 1000; the clock hook is removed only after stop, once no timer is left to read it.
class MainQueue : public ::testing::Test {
 protected:
  // Each piece of work appends its letter here, so the string records which work ran and in what
  // order.
  std::string ran;

  void SetUp() override {
    virtualNow = 1000;
    net::setClock(virtualClock);
    net::start();
  }
  void TearDown() override {
    net::stop();
    net::setClock(nullptr);
  }

  // The returned work captures `this`, so it may run only while the fixture is alive.
  std::function<void()> note(std::string what) {
    return [this, what] { ran += what; };
  }
};

// Counts how many of its copies are still alive, to see that work is destroyed unrun.
struct Tracked {
  // Each lambda that captures a copy of a Tracked shares this token and raises its use count by
  // one.
  std::shared_ptr<int> token = std::make_shared<int>(0);
  // The count minus the Tracked's own reference: two posted copies give a use count of 3 and so 2
  // alive, and 0 means every copy was destroyed.
  long alive() const { return token.use_count() - 1; }
};

// Work posted while a poll runs waits for the next poll, so the first poll shows only "a".
TEST_F(MainQueue, runs_work_posted_by_queued_work_at_the_next_poll) {
  net::toMain([this] {
    ran += "a";
    net::toMain(note("b"));
  });
  net::poll();
  EXPECT_EQ(ran, "a");
  net::poll();
  EXPECT_EQ(ran, "ab");
}

// A zero delay set from inside a timer still waits for the next poll rather than running in the
// same round.
TEST_F(MainQueue, runs_a_timer_set_by_a_timer_at_the_next_poll_even_with_no_delay) {
  net::after(0, [this] {
    ran += "a";
    net::after(0, note("b"));
  });
  net::poll();
  EXPECT_EQ(ran, "a");
  net::poll();
  EXPECT_EQ(ran, "ab");
}

// Counted from 1000, the timers fall due at 1001, 1002, 1003, 1010.5 and 1020, and the NaN delay
// counts as none; posting them out of order checks that they run in due order.
TEST_F(MainQueue, runs_due_timers_in_due_order_and_never_early) {
  net::after(3, note("c"));
  net::after(1, note("a"));
  net::after(20, note("y"));
  net::after(2, note("b"));
  net::after(10.5, note("x"));
  net::after(std::nan(""), note("0"));  // not a number: no delay, not never

  // At 1009.999 only the NaN timer and those due at 1001 to 1003 have come due; x at 1010.5 must
  // still wait.
  virtualNow = 1009.999;
  net::poll();
  EXPECT_EQ(ran, "0abc");
  virtualNow = 1010.5;
  net::poll();
  EXPECT_EQ(ran, "0abcx");
  // Just short of 1020, y must not run yet.
  virtualNow = 1019.999;
  net::poll();
  EXPECT_EQ(ran, "0abcx");
  virtualNow = 1020;
  net::poll();
  EXPECT_EQ(ran, "0abcxy");
}

TEST_F(MainQueue, runs_queued_work_before_the_timers_of_the_same_poll) {
  net::after(0, note("t"));
  net::toMain(note("q"));
  net::poll();
  EXPECT_EQ(ran, "qt");
}

// Each thread posts 0 to 1999 in order; however their posts interleave, every thread's numbers
// must arrive in the order that thread posted them.
TEST_F(MainQueue, keeps_the_order_of_every_poster_across_threads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([t, &seen] {
      for (int i = 0; i < kEach; ++i) net::toMain([t, i, &seen] { seen[t].push_back(i); });
    });
  }
  // Polling while they post: a round takes only what was queued before it.
  while (seen[0].size() + seen[1].size() + seen[2].size() + seen[3].size() <
         static_cast<std::size_t>(kThreads * kEach)) {
    net::poll();
    sched_yield();
  }
  for (std::thread& poster : posters) poster.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach)) << "thread " << t;
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

// Stop destroys the queued work and timers without running them, and while stopped, new work is
// dropped at once, so alive stays 0 and nothing runs.
TEST_F(MainQueue, stop_drops_queued_work_and_timers_unrun_and_start_opens_it_again) {
  Tracked tracked;
  net::toMain([this, t = tracked] { ran += "q"; });
  net::after(0, [this, t = tracked] { ran += "t"; });
  ASSERT_EQ(tracked.alive(), 2);

  net::stop();
  EXPECT_EQ(tracked.alive(), 0);
  net::toMain([this, t = tracked] { ran += "late"; });
  net::after(0, [this, t = tracked] { ran += "late"; });
  EXPECT_EQ(tracked.alive(), 0);
  net::poll();
  EXPECT_EQ(ran, "");

  net::start();
  net::toMain(note("again"));
  net::poll();
  EXPECT_EQ(ran, "again");
}

// Stopping from inside queued work cancels the rest of that poll, both the later queued work and
// the due timer.
TEST_F(MainQueue, work_that_stops_the_layer_leaves_the_rest_of_the_poll_unrun) {
  net::toMain([this] {
    ran += "a";
    net::stop();
  });
  net::toMain(note("b"));
  net::after(0, note("t"));
  net::poll();
  EXPECT_EQ(ran, "a");
}

// Stop joins threads spawned before it; spawn returns false while the layer is stopped or while
// refuseThreads(true) is in force.
TEST_F(MainQueue, spawned_threads_are_joined_and_none_start_while_closed) {
  std::atomic<int> ran{0};
  ASSERT_TRUE(net::spawn([&ran] { ran += 1; }));
  net::stop();  // joins it
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(net::spawn([&ran] { ran += 1; }));
  net::start();
  net::refuseThreads(true);
  EXPECT_FALSE(net::spawn([&ran] { ran += 1; }));
  net::refuseThreads(false);
  EXPECT_EQ(ran, 1);
}

TEST(WallClock, counts_seconds_since_1970) {
  const double before = static_cast<double>(std::time(nullptr));
  const double wall = net::wallSeconds();
  const double after = static_cast<double>(std::time(nullptr));
  EXPECT_GE(wall, before);
  // time() truncates to whole seconds, so the wall clock may exceed `after` by less than one
  // second.
  EXPECT_LT(wall, after + 1);
}

TEST(HostName, is_the_computers_name_or_says_linux_pc) {
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  EXPECT_EQ(net::hostName(), name[0] != 0 ? std::string(name) : "Linux PC");

  // A computer without a name, in a namespace of its own where that can be made.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 2 means no UTS namespace could be made, which the parent turns into a skip rather
    // than a failure.
    if (unshare(CLONE_NEWUTS) != 0 || sethostname("", 0) != 0) _exit(2);
    _exit(net::hostName() == "Linux PC" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no namespace of its own here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
