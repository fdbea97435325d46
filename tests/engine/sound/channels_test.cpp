// The sixteen channel records: what each message changes, the registered parameter that
// gates data entry, and what resetting the controllers keeps.
#include "engine/sound/channels.h"

#include <gtest/gtest.h>

#include "tests/support/plugin_harness.h"

namespace vk::sound {
namespace {

using testing::controller;
using testing::message;
using testing::program;

TEST(Channels, messages_change_only_their_own_channel_record) {
  Channels channels;
  channels.reset();
  // program(3, 40) addresses channel 3, which is index 2 in the records read below.
  channels.midi(program(3, 40));
  // Status 0xE2 is a bend on the third channel; its low seven bits 0x10 and high seven bits 0x50
  // combine to 0x50 * 128 + 0x10 = 10256.
  channels.midi(message(0xE2, 0x10, 0x50));  // bend on channel 3
  // Controllers 1, 7, 10, 11 and 64 are modulation, volume, pan, expression and the sustain pedal;
  // a full modulation wheel reads 0.5, while full volume and full pan read 1.
  channels.midi(controller(3, 1, 127));
  channels.midi(controller(3, 7, 127));
  channels.midi(controller(3, 10, 127));
  channels.midi(controller(3, 11, 0));
  channels.midi(controller(3, 64, 64));

  const Channel& c = channels[2];
  EXPECT_EQ(c.program, 40u);
  EXPECT_EQ(c.bend, 0x50u * 128 + 0x10);
  EXPECT_FLOAT_EQ(c.modulation, 0.5f);
  EXPECT_FLOAT_EQ(c.volume, 1);
  EXPECT_FLOAT_EQ(c.pan, 1);
  EXPECT_FLOAT_EQ(c.expression, 0);
  EXPECT_EQ(c.sustain, 1);

  // A default-built Channel supplies the values that every untouched channel must still hold.
  const Channel fresh;
  for (int ch = 0; ch < 16; ++ch) {
    if (ch == 2) continue;
    EXPECT_EQ(channels[ch].program, fresh.program) << "channel " << ch;
    EXPECT_EQ(channels[ch].bend, fresh.bend) << "channel " << ch;
    EXPECT_EQ(channels[ch].sustain, fresh.sustain) << "channel " << ch;
  }

  // The pedal counts as down from 64 on.
  channels.midi(controller(3, 64, 63));
  EXPECT_EQ(channels[2].sustain, 0);
  // System messages carry no channel.
  channels.midi(message(0xF2, 5, 5));
  channels.midi(message(0xFF, 0, 0));
  EXPECT_EQ(channels[2].program, 40u);
  EXPECT_EQ(channels[15].program, 0u);
}

TEST(Channels, pan_stays_within_left_and_right) {
  Channels channels;
  struct Case {
    int value;
    float pan;
  };
  // 0 and 1 both give -1 and 64 gives 0, so the far left is reached one step early, while 127 is
  // needed for the far right.
  const Case cases[] = {{0, -1}, {1, -1}, {64, 0}, {127, 1}};
  for (const Case& c : cases) {
    // The same records serve every case, each value simply overwriting the last.
    channels.midi(controller(1, 10, c.value));
    EXPECT_FLOAT_EQ(channels[0].pan, c.pan) << "value " << c.value;
  }
}

TEST(Channels, data_entry_sets_the_bend_range_only_under_registered_parameter_zero) {
  // Built without a call to reset(), the records already start with a bend range of 2.
  Channels channels;
  // Controller 6 is data entry; controllers 101 and 100 select the high and low halves of the
  // registered parameter.
  channels.midi(controller(1, 6, 12));
  EXPECT_FLOAT_EQ(channels[0].bendRange, 2) << "no parameter selected at first";

  channels.midi(controller(1, 101, 0));
  channels.midi(controller(1, 6, 12));
  EXPECT_FLOAT_EQ(channels[0].bendRange, 2) << "only the high half selected";
  channels.midi(controller(1, 100, 0));
  channels.midi(controller(1, 6, 12));
  EXPECT_FLOAT_EQ(channels[0].bendRange, 12);

  channels.midi(controller(1, 100, 1));  // fine tuning: not the bend range
  channels.midi(controller(1, 6, 5));
  EXPECT_FLOAT_EQ(channels[0].bendRange, 12);

  // Resetting the controllers forgets the selection until both halves come again.
  channels.midi(controller(1, 100, 0));
  // Controller 121 resets the controllers: the bend range goes back to 2 and the selection goes
  // back to kNoRpn.
  channels.midi(controller(1, 121, 0));
  EXPECT_FLOAT_EQ(channels[0].bendRange, 2);
  EXPECT_EQ(channels[0].rpn, kNoRpn);
  channels.midi(controller(1, 6, 7));
  EXPECT_FLOAT_EQ(channels[0].bendRange, 2);
  channels.midi(controller(1, 100, 0));
  channels.midi(controller(1, 6, 7));
  EXPECT_FLOAT_EQ(channels[0].bendRange, 2) << "the high half is still unselected";
  channels.midi(controller(1, 101, 0));
  channels.midi(controller(1, 6, 7));
  EXPECT_FLOAT_EQ(channels[0].bendRange, 7);
}

TEST(Channels, resetting_controllers_keeps_the_program_and_reset_clears_it) {
  Channels channels;
  channels.midi(program(1, 33));
  // A bend pushed to the top, 127 * 128 = 16256, which the reset brings back to the centre, 8192.
  channels.midi(message(0xE0, 0, 127));
  channels.midi(controller(1, 7, 20));
  channels.midi(controller(1, 10, 0));
  channels.midi(controller(1, 11, 30));
  channels.midi(controller(1, 1, 90));
  channels.midi(controller(1, 64, 127));

  channels.midi(controller(1, 121, 0));
  const Channel& c = channels[0];
  EXPECT_EQ(c.program, 33u);
  EXPECT_EQ(c.bend, 8192u);
  // Volume returns to 100 of 127, not to full.
  EXPECT_FLOAT_EQ(c.volume, 100.0f / 127);
  EXPECT_FLOAT_EQ(c.expression, 1);
  EXPECT_FLOAT_EQ(c.pan, 0);
  EXPECT_FLOAT_EQ(c.modulation, 0);
  EXPECT_EQ(c.sustain, 0);

  // reset() goes further than controller 121 and puts the program back to 0.
  channels.reset();
  EXPECT_EQ(channels[0].program, 0u);
}

}  // namespace
}  // namespace vk::sound
