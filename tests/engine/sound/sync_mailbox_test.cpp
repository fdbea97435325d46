// The mailbox hands whole values across threads: a reader never sees half of a put.
#include "engine/sound/sync_mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/sound/sync_leader.h"
#include "engine/sound/sync_timeline.h"

namespace vk::sound {
namespace {

// A fresh box reads as the defaults with sequence 0, and one put moves the sequence by two.
TEST(SyncMailbox, starts_with_the_defaults_and_gives_the_last_put) {
  Mailbox<TimelineState> timeline;
  EXPECT_EQ(timeline.sequence(), 0u);
  EXPECT_EQ(timeline.get().rate, 1);
  Mailbox<SyncLeader::Settings> settings;
  EXPECT_EQ(settings.get().clock, 1);
  EXPECT_EQ(settings.get().bpm, 120);
  EXPECT_EQ(settings.get().rate, kMtc25);
  timeline.put({1, 2.5, 1.5, 7, 3});
  EXPECT_EQ(timeline.sequence(), 2u);
  const TimelineState got = timeline.get();
  EXPECT_EQ(got.playing, 1);
  EXPECT_EQ(got.sceneSeconds, 2.5);
  EXPECT_EQ(got.serial, 3);
}

TEST(SyncMailbox, a_reader_never_sees_a_torn_value) {
  Mailbox<TimelineState> box;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= 100000; ++i) {
      const double v = i;
      // Every field of a put carries i, so any mixture of two puts shows up as a mismatch.
      box.put({1, v, v, v, i});
    }
    done = true;
  });
  int torn = 0;
  while (!done) {
    const TimelineState s = box.get();
    // The default value, read before the first put, has rate 1 and serial 0, hence the exception.
    if (s.sceneSeconds != s.hostSeconds || s.rate != (s.serial == 0 ? 1 : s.serial)) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace vk::sound
