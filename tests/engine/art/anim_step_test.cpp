// Stepping an animation machine on an entity of a loaded scene: transitions with "after",
// "any" and conditions, triggers fired by the pointer, crossfades, events by play mode and
// blend, values and state names in properties, and the snapshot the pose reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/art/anim.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/anim_texts.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/props_writer.h"

namespace vk::anim {
namespace anim_step_tests {

// A machine on a plain entity, stepped by hand one scene tick at a time.
struct Stepped {
  fixtures::Kinds kinds;
  fixtures::Scene scene{1 << 20};
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  Target target = fixtures::threeParts();
  u32 stamp = 0;

  Stepped(const std::string& animations, const std::string& machine) {
    EXPECT_TRUE(scene.load({{"e", "fixture-bare", "", {}}}));
    int which = 0, line = 0;
    const char* problem = read(*m, animations.c_str(), machine.c_str(), target, which, line);
    EXPECT_EQ(problem, nullptr) << which << ":" << line << " " << problem;
  }
  Entity& entity() { return *scene.find("e"); }
  Space& space() { return *scene.space; }
  // One tick; the cues it raised.
  std::vector<u32> tick(int animation = -1, u32 start = 0, Num speed = kOne) {
    space().raisedCount = 0;
    ++space().tick;
    step(*m, space(), entity(), target, animation, start, speed, stamp++);
    return std::vector<u32>(space().raised, space().raised + space().raisedCount);
  }
  std::string text(const char* name) {
    const char* t = entity().props.text(fnv1a(name));
    return t ? t : "";
  }
  Num number(const char* name) { return entity().props.num(fnv1a(name), -1); }
  void set(const char* name, Num value) {
    ASSERT_TRUE(scene.apply(
        writers::writeOperations({{writers::kSet, "e", writers::nums(name, {value})}})));
  }
};

constexpr const char* kLoop = "animation a 1\narm angle: 0 0, 1 90\nevent 0 cue start\n";

TEST(AnimStep, after_waits_whole_passes_of_the_from_state) {
  for (const auto& [after, changeTick] : {std::pair<const char*, int>{"1", 62}, {"2", 122}}) {
    Stepped s(kLoop, std::string("layer l\nstate one: a\nstate two: a\none -> two after ") + after);
    int changed = 0;
    for (int t = 1; t <= 130 && !changed; ++t) {
      s.tick();
      if (s.text("state") == "two") changed = t;
    }
    // 60 steps of a second fall 16/2^32 short of one length: the 61st reaches it.
    EXPECT_EQ(changed, changeTick) << after;
  }
}

TEST(AnimStep, transitions_by_any_exit_order_and_conditions) {
  Stepped s(kLoop,
            "flag go; number n\n"
            "layer body\nstate a: a\nstate b: a\nstate c: a\n"
            "entry -> exit\n"
            "any -> a when !go\n"  // never from a to a; from exit it is taken
            "a -> b when go\n"
            "a -> c when go\n"  // written second: never wins
            "b -> c when n == 1\n"
            "layer top add\nstate idle\n");
  s.tick();
  EXPECT_EQ(s.text("state"), "exit");
  EXPECT_EQ(s.text("states"), "body exit, top idle");
  s.tick();
  EXPECT_EQ(s.text("state"), "a");
  for (int i = 0; i < 5; ++i) s.tick();
  EXPECT_EQ(s.text("state"), "a");
  EXPECT_EQ(s.m->now[0].ticks, 6u);  // "any" to the current state did not restart it
  s.set("go", 7);
  s.tick();
  EXPECT_EQ(s.text("state"), "b");
  EXPECT_EQ(s.number("go"), kOne);  // a flag's property is written back as 0 or 1
  for (const auto& [n, state] :
       {std::pair<Num, const char*>{kOne + 4, "b"}, {kOne - 4, "b"}, {kOne + 3, "c"}}) {
    s.set("n", n);
    s.tick();
    EXPECT_EQ(s.text("state"), state) << n;
  }
  EXPECT_EQ(s.text("states"), "body c, top idle");
}

int wholeEntity(void*, Num, Num) {
  return 0x7FFF;
}

TEST(AnimStep, a_press_fires_its_trigger_for_the_release_tick_only) {
  Stepped s(kLoop,
            "trigger jump\non press self: jump\non down self: held = 2\nnumber held\n"
            "layer l\nstate a: a\nstate b: a\na -> b when jump\nb -> a when !jump\n");
  s.target.under = wholeEntity;
  s.tick();
  s.space().touch.fingers = 1;
  s.tick();
  EXPECT_EQ(s.number("held"), 2 * kOne);
  EXPECT_EQ(s.text("state"), "a");
  s.space().touch.fingers = 0;
  s.tick();
  EXPECT_EQ(s.text("state"), "b");
  EXPECT_EQ(s.number("jump"), 0);
  s.tick();
  EXPECT_EQ(s.text("state"), "a");
  // Setting the trigger's property from outside fires it once too.
  s.set("jump", kOne);
  s.tick();
  EXPECT_EQ(s.text("state"), "b");
}

TEST(AnimStep, a_half_second_crossfade_lasts_thirty_ticks) {
  Stepped s(kLoop, "flag go\nlayer l\nstate a: a\nstate b: a\na -> b when go blend 0.5\n");
  s.tick();
  s.set("go", kOne);
  int fading = 0;
  for (int t = 0; t < 40; ++t) {
    s.tick();
    const LayerNow& now = s.m->snapshot.layers[0];
    if (now.previous != kNoState) {
      ++fading;
      EXPECT_EQ(now.crossfadeTicks, 30);
      EXPECT_EQ(now.ticks, static_cast<u32>(fading));
    }
  }
  EXPECT_EQ(fading, 29);  // the thirtieth tick ends it at full weight
}

TEST(AnimStep, events_fire_by_pass_and_mode) {
  struct Case {
    const char* mode;
    std::vector<int> ticks;
  };
  // Half a second is 30 ticks: a pass starts on ticks 1, 31, 61 and 91.
  const Case cases[] = {
      {"loop", {1, 31, 61, 91}},
      {"pingpong", {1, 61}},
      {"once", {1}},
  };
  for (const Case& c : cases) {
    Stepped s(
        std::string("animation a 0.5 ") + c.mode + "\narm angle: 0 0, 0.5 90\nevent 0 cue start\n",
        "layer l\nstate s: a\n");
    std::vector<int> fired;
    for (int t = 1; t <= 100; ++t)
      if (!s.tick().empty()) fired.push_back(t);
    EXPECT_EQ(fired, c.ticks) << c.mode;
  }
}

TEST(AnimStep, a_blend_raises_the_events_of_its_nearest_entry) {
  const char* animations =
      "animation low 1\narm angle: 0 0\nevent 0 cue low\n"
      "animation high 1\narm angle: 0 9\nevent 0 cue high\n";
  for (const auto& [v, cue] : {std::pair<Num, const char*>{0, "low"},
                               {kOne - 1, "low"},
                               {kOne, "high"},
                               {2 * kOne, "high"}}) {
    Stepped s(animations, "number v\nlayer l\nblend b by v: low 0, high 2\n");
    s.set("v", v);
    EXPECT_EQ(s.tick(), std::vector<u32>{fnv1a(cue)}) << v;
  }
}

TEST(AnimStep, a_direct_animation_plays_besides_the_layers) {
  Stepped s(kLoop, "");
  // Started a tick before the first step: its event at 0 fires when it is chosen, and again
  // once the position has passed a whole length, 61 ticks after its start.
  EXPECT_EQ(s.tick(0, 0).size(), 1u);
  for (int t = 0; t < 59; ++t) EXPECT_TRUE(s.tick(0, 0).empty()) << t;
  EXPECT_EQ(s.tick(0, 0).size(), 1u);
  EXPECT_EQ(s.m->snapshot.direct, 0);
  s.tick();
  EXPECT_EQ(s.m->snapshot.direct, kNoState);
}

TEST(AnimStep, a_direct_animation_raises_an_event_at_its_first_position_once) {
  // Chosen on a tick where its position lies exactly on an event, or before a start still to
  // come, so that the first window ends a unit past the position the next one starts from.
  struct Case {
    const char* name;
    const char* event;
    int startAhead;  // ticks from the first step to the start; below 0 the start is past
  };
  for (const Case c : {Case{"chosen on its event", "0.5", -30}, Case{"not started yet", "0", 5},
                       Case{"started as chosen", "0", 0}}) {
    Stepped s(std::string("animation a 1\nevent ") + c.event + " cue mark\n", "");
    s.space().tick = 100;
    const u32 start = static_cast<u32>(101 + c.startAhead);
    std::vector<int> fired;
    for (int t = 0; t < 40; ++t)
      if (!s.tick(0, start).empty()) fired.push_back(t);
    EXPECT_EQ(fired, std::vector<int>{0}) << c.name;
  }
}

TEST(AnimStep, the_snapshot_holds_until_the_stamp_moves) {
  Stepped s(kLoop, "layer l\nstate s: a\n");
  std::vector<u64> seen;
  for (int t = 0; t < 12; ++t) {
    s.stamp = static_cast<u32>(t / 5 * 5);  // a pose rate of 12 holds each pose 5 ticks
    s.space().raisedCount = 0;
    ++s.space().tick;
    step(*s.m, s.space(), s.entity(), s.target, -1, 0, kOne, s.stamp);
    seen.push_back(s.m->snapshot.layers[0].position);
  }
  const u64 d = s.m->now[0].position / 12;
  EXPECT_EQ(seen,
            (std::vector<u64>{d, d, d, d, d, 6 * d, 6 * d, 6 * d, 6 * d, 6 * d, 11 * d, 11 * d}));
}

TEST(AnimStep, expressions_read_values_and_the_scene) {
  Stepped s(kLoop, "number base 2\nnumber twice = base * 2\nflag big = twice > 5\n");
  s.tick();
  EXPECT_EQ(s.number("twice"), 4 * kOne);
  EXPECT_EQ(s.number("big"), 0);
  s.set("base", 3 * kOne);
  s.tick();
  EXPECT_EQ(s.number("twice"), 6 * kOne);
  EXPECT_EQ(s.number("big"), kOne);
}

}  // namespace anim_step_tests
}  // namespace vk::anim
