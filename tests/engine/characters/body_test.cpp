// The body kind: a tick's velocity and move, the bounds met in order, bounces that keep or
// drop the speed, touching other bodies' boxes, and what it does without a moved entity.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/characters/reactive.h"
#include "engine/core/hash.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::body_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// Reads a position or velocity property; the -1 default on every axis makes a missing key fail the
// comparison instead of passing as the origin.
Vec3 vec(const Entity& e, u32 key) {
  return e.props.vec3(key, {-1, -1, -1});
}

// Shared scene for the tests that build one world and step it; the table tests below load a fresh
// fixtures::Scene per case instead.
struct Body : ::testing::Test {
  fixtures::Scene scene;

  void load(std::vector<writers::EntityRow> rows) { ASSERT_TRUE(scene.load(rows)); }
  Entity& get(std::string_view name) const {
    Entity* e = scene.find(name);
    EXPECT_NE(e, nullptr) << name;
    return *e;
  }
};

// Each case starts a ball, steps once and checks its new position, its body's velocity and edge. A
// speed of kOne moves 68 a tick, so 2 * kOne moves 136. A ball past a bound is put back at the
// bound less its box's half, 205 by default, so past -1 it ends at -4096 + 205. Edge reads kOne
// per bound met: left 1, bottom 2, right 3, top 4, none 0. At a corner the later of the two is
// kept, as the corner cases show.
TEST_F(Body, one_tick_moves_bounds_and_bounces) {
  const Bytes box = nums("bounds", {num(-1), num(-1), num(1), num(1)});
  struct Case {
    const char* name;
    Vec3 from;
    Bytes props;
    Vec3 to;
    Vec3 velocity;
    Num edge;
  };
  // Only x and y are bounded: the top-right case moves z freely by 68 and keeps its z speed.
  const Case cases[] = {
      {"velocity then position",
       {},
       nums("velocity", {kOne, -kOne, 2 * kOne}),
       {68, -68, 136},
       {kOne, -kOne, 2 * kOne},
       0},
      // -9.8 m/s^2 gives -667 after one tick (floored), and that moves -12.
      {"gravity first", {}, nums("gravity", {0, num(-9.8), 0}), {0, -12, 0}, {0, -667, 0}, 0},
      {"bottom-left corner",
       {num(-3), num(-3), 0},
       nums("velocity", {-kOne, -kOne, 0}, box),
       {-4096 + 205, -4096 + 205, 0},
       {kOne, kOne, 0},
       8192},
      {"top-right corner",
       {num(3), num(3), num(3)},
       nums("velocity", {kOne, kOne, kOne}, box),
       {4096 - 205, 4096 - 205, num(3) + 68},
       {-kOne, -kOne, kOne},
       16384},
      // Moving right at the left bound the bounce still sends it right.
      {"left bound moving away",
       {num(-2), 0, 0},
       nums("velocity", {kOne, 0, 0}, box),
       {-4096 + 205, 0, 0},
       {kOne, 0, 0},
       4096},
      {"bounce 0 stops",
       {0, num(-2), 0},
       nums("velocity", {0, -kOne, 0}, nums("bounce", {0}, box)),
       {0, -4096 + 205, 0},
       {},
       8192},
      {"bounce 0.5 halves",
       {num(2), 0, 0},
       nums("velocity", {kOne, 0, 0}, nums("bounce", {num(0.5)}, box)),
       {4096 - 205, 0, 0},
       {-2048, 0, 0},
       12288},
      {"bounce above 1 counts as 1",
       {num(2), 0, 0},
       nums("velocity", {kOne, 0, 0}, nums("bounce", {num(3)}, box)),
       {4096 - 205, 0, 0},
       {-kOne, 0, 0},
       12288},
      {"a larger box",
       {num(2), 0, 0},
       nums("velocity", {kOne, 0, 0}, nums("size", {num(1), num(1), num(1)}, box)),
       {num(0.5), 0, 0},
       {-kOne, 0, 0},
       12288},
      {"three bounds are none",
       {num(5), 0, 0},
       nums("velocity", {kOne, 0, 0}, nums("bounds", {num(-1), num(-1), num(1)})),
       {num(5) + 68, 0, 0},
       {kOne, 0, 0},
       0},
  };
  // A fresh scene per case, so nothing moved or written by an earlier case carries over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Scene one;
    ASSERT_TRUE(one.load({{"ball", "group", {}, nums("at", {c.from.x, c.from.y, c.from.z})},
                          {"b", "body", {}, names("of", {"ball"}, c.props)}}));
    one.step();
    const Entity& b = *one.find("b");
    EXPECT_EQ(vec(*one.find("ball"), "at"_h), c.to);
    EXPECT_EQ(vec(b, "velocity"_h), c.velocity);
    // The -1 defaults tell an unwritten edge or hit from a written 0; hit stays 0 here because no
    // "hits" list is given.
    EXPECT_EQ(b.props.num("edge"_h, -1), c.edge);
    EXPECT_EQ(b.props.num("hit"_h, -1), 0);
    EXPECT_EQ(one.space->problems, 0u);
  }
}

// Two balls fall from 2 m onto a bottom bound at 0: springy with the default bounce, dead with
// bounce 0.
TEST_F(Body, falls_and_bounces_back_or_stops_on_the_bottom_bound) {
  const Bytes fall =
      nums("gravity", {0, num(-9.8), 0}, nums("bounds", {num(-5), 0, num(5), num(5)}));
  load({{"ball", "group", {}, nums("at", {0, num(2), 0})},
        {"springy", "body", {}, names("of", {"ball"}, fall)},
        {"flat", "group", {}, nums("at", {0, num(2), 0})},
        {"dead", "body", {}, names("of", {"flat"}, nums("bounce", {0}, fall))}});
  int landed = 0;
  Num highest = 0;
  for (int tick = 1; tick <= 300; ++tick) {
    scene.step();
    const Entity& dead = get("dead");
    // From landing on, the flat ball must rest at 205, its box's half above the bound, with no
    // vertical speed.
    if (landed == 0 && dead.props.num("edge"_h, 0) == 8192) landed = tick;
    if (landed != 0) {
      EXPECT_EQ(vec(get("flat"), "at"_h).y, 205) << tick;
      EXPECT_EQ(vec(dead, "velocity"_h).y, 0) << tick;
    }
    const Entity& springy = get("springy");
    // Heights count only once springy has first moved up, so its 2 m start is not taken as the
    // peak.
    if (vec(springy, "velocity"_h).y > 0 || highest > 0) {
      highest = std::max(highest, vec(get("ball"), "at"_h).y);
    }
  }
  // About 0.64 s to fall 2 m less the box's half.
  EXPECT_GT(landed, 30);
  // Falling 1.95 m at 9.8 m/s^2 takes about 0.63 s, near 38 ticks.
  EXPECT_LT(landed, 45);
  // Back to nearly its starting height.
  EXPECT_GT(highest, num(1.9));
  EXPECT_LT(highest, num(2.1));
}

// Hit reads kOne times the place in "hits" of the first listed body touching, or 0; with a and b
// both touching, a wins as the earlier name.
TEST_F(Body, notices_the_first_body_it_touches) {
  struct Case {
    const char* name;
    Num ax, bx;
    Num hit;
  };
  // The boxes are 0.1 m: they touch strictly closer than 410.
  const Case cases[] = {
      {"touching a and b", 0, 100, 4096},
      {"touching only b", num(1), 409, 8192},
      {"just apart", -410, 410, 0},
      {"touching only a", -409, num(1), 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Scene one;
    ASSERT_TRUE(one.load({
        {"ball", "group"},
        {"body", "body", {}, names("of", {"ball"}, names("hits", {"a", "b"}))},
        {"a-ball", "group", {}, nums("at", {c.ax, 0, 0})},
        {"a", "body", {}, names("of", {"a-ball"})},
        {"b-ball", "group", {}, nums("at", {c.bx, 0, 0})},
        {"b", "body", {}, names("of", {"b-ball"})},
    }));
    one.step();
    EXPECT_EQ(one.find("body")->props.num("hit"_h, -1), c.hit);
  }
}

// The list names no entity, the body itself, a body moving nothing, one whose "of" names nothing,
// and last a, which moves the same ball and so touches.
TEST_F(Body, passes_over_names_that_are_no_moving_body) {
  load({{"ball", "group"},
        {"body",
         "body",
         {},
         names("of", {"ball"}, names("hits", {"ghost", "body", "loose", "gone", "a"}))},
        {"loose", "body"},
        {"gone", "body", {}, names("of", {"nothing"})},
        {"a", "body", {}, names("of", {"ball"})}});
  scene.step();
  // Skipped names still count toward the place: a is fifth, giving 5 * kOne.
  EXPECT_EQ(get("body").props.num("hit"_h, -1), 5 * kOne);
}

// gone is made not live and loose has no "of", so neither body has an entity to move; stepping
// must leave the 7s written before.
TEST_F(Body, without_a_moved_entity_keeps_what_it_wrote) {
  load(
      {{"gone", "group"},
       {"body",
        "body",
        {},
        names("of", {"gone"}, nums("hit", {7}, nums("edge", {7}, nums("velocity", {kOne, 0, 0}))))},
       {"loose", "body", {}, nums("hit", {7}, nums("edge", {7}))}});
  get("gone").live = 0;
  scene.step();
  for (const char* name : {"body", "loose"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(get(name).props.num("hit"_h, -1), 7);
    EXPECT_EQ(get(name).props.num("edge"_h, -1), 7);
  }
}

// Its velocity is a property: set from outside, it takes effect on the next step; two bodies
// moving one entity both apply, in entity order.
TEST_F(Body, follows_a_velocity_set_between_ticks_and_shares_an_entity) {
  // Both bodies move ball: one tick adds 68 on x from right and 68 on y from up.
  load({{"ball", "group"},
        {"right", "body", {}, names("of", {"ball"}, nums("velocity", {kOne, 0, 0}))},
        {"up", "body", {}, names("of", {"ball"}, nums("velocity", {0, kOne, 0}))}});
  scene.step();
  EXPECT_EQ(vec(get("ball"), "at"_h), (Vec3{68, 68, 0}));
  const Num back[3] = {-2 * kOne, 0, 0};
  // Written through the space between ticks, right's new speed of -2 * kOne moves x by -136 on the
  // next tick while up keeps adding 68 on y.
  ASSERT_TRUE(scene.space->set(writers::id("right"), "velocity"_h, back, 3));
  scene.step();
  EXPECT_EQ(vec(get("ball"), "at"_h), (Vec3{68 - 136, 136, 0}));
}

}  // namespace
}  // namespace vk::body_tests
