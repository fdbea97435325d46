// The "rigid" kind through real scenes: bodies made from properties, teleports and velocity
// sets written by others, remaking on a change, joints and their angles, what is written back
// under a parent, and the scripts' push.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/physics/rigid.h"
#include "engine/physics/rigid_kind.h"
#include "engine/physics/rigid_world.h"
#include "tests/support/scenes.h"

namespace vk::rigid_kind_tests {
namespace {

using namespace literals;
using namespace vk::rigid;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// Builds a scene from entity rows. state(name).body indexes the rigid world's bodies, so body() is
// valid only once the kind has made that entity's body.
struct Rigid {
  fixtures::Scene scene{2 << 20};
  bool loaded = false;

  explicit Rigid(const std::vector<writers::EntityRow>& rows) { loaded = scene.load(rows); }
  Entity& entity(const char* name) { return *scene.find(name); }
  State& state(const char* name) { return *static_cast<State*>(entity(name).state); }
  Body& body(const char* name) { return scene.space->rigid->bodies[state(name).body]; }
  // -99999 stands for a missing property or element, far from any value these tests expect.
  Num at(const char* name, u32 key, int i) { return entity(name).props.at(key, i, -99999); }
  void steps(int n) {
    for (int i = 0; i < n; ++i) scene.step();
  }
  // Writes through the space as any other writer would, so the kind sees an outside change. A
  // refused write fails the test.
  void set(const char* name, u32 key, std::initializer_list<Num> values) {
    ASSERT_TRUE(
        scene.space->set(writers::id(name), key, values.begin(), static_cast<int>(values.size())));
  }
};

TEST(RigidKind, bodies_are_made_from_their_properties_and_defaults) {
  struct Case {
    const char* name;
    Bytes props;
    i32 half[3];
    i32 invMass;
  };
  // invMass is proportional to 1/volume in these cases. A 1 m cube gives 4096, a 1×2×1 box has
  // twice the mass and gives 2048, and the default cube of half 0.25 m has an eighth of the mass
  // and gives 8·4096 = 32768.
  const Case cases[] = {
      {"no properties", {}, {16384, 16384, 16384}, 32768},  // 0.125 kg
      {"one size", nums("size", {num(1)}), {32768, 32768, 32768}, 4096},
      {"two sizes", nums("size", {num(1), num(2)}), {32768, 65536, 32768}, 2048},
      {"a mass", nums("mass", {num(2)}), {16384, 16384, 16384}, 2048},
  };
  for (const Case& c : cases) {
    Rigid r({{"b", "rigid", {}, c.props}});
    ASSERT_TRUE(r.loaded) << c.name;
    // One step makes the body and writes its velocity back. friction and gravity are stored at the
    // body's scale, 16 times the property values.
    r.steps(1);
    const Body& b = r.body("b");
    EXPECT_EQ(b.shape, kBox) << c.name;
    EXPECT_EQ(b.half[0], c.half[0]) << c.name;
    EXPECT_EQ(b.half[1], c.half[1]) << c.name;
    EXPECT_EQ(b.half[2], c.half[2]) << c.name;
    EXPECT_EQ(b.invMass, c.invMass) << c.name;
    EXPECT_EQ(b.friction, 2458 * 16) << c.name;
    EXPECT_EQ(b.gravity.y, -40141 * 16) << c.name;
    EXPECT_LT(r.at("b", "velocity"_h, 1), 0) << c.name << ": it falls";
  }
}

TEST(RigidKind, a_written_at_teleports_once_and_keeps_the_velocity) {
  Rigid r({{"b", "rigid", {}, nums("at", {0, num(10), 0})}});
  // Twenty steps of falling give a downward velocity that the teleport must keep.
  r.steps(20);
  const Num falling = r.at("b", "velocity"_h, 1);
  r.set("b", "at"_h, {num(3), num(20), 0});
  r.steps(1);
  EXPECT_NEAR(r.at("b", "at"_h, 0), num(3), 2);
  // One step is 1/60 s. The height moves by falling/60, and the velocity changes by gravity's
  // 40141/60 ≈ 669.
  EXPECT_NEAR(r.at("b", "at"_h, 1), num(20) + falling / 60, 20);
  EXPECT_NEAR(r.at("b", "velocity"_h, 1), falling - 669, 4) << "kept, plus one tick of gravity";
  // Writing back what the kind wrote is no teleport.
  const Num y = r.at("b", "at"_h, 1);
  // Writing back the same three numbers the kind wrote must not move the body. On the next step it
  // goes on falling, by less than 400.
  r.set("b", "at"_h, {r.at("b", "at"_h, 0), y, r.at("b", "at"_h, 2)});
  r.steps(1);
  EXPECT_LT(r.at("b", "at"_h, 1), y);
  EXPECT_GT(r.at("b", "at"_h, 1), y - 400);
}

TEST(RigidKind, a_written_velocity_throws_a_sleeper_but_not_a_fixed_body) {
  Rigid r({{"b", "rigid", {}, nums("at", {0, num(0.25), 0})},
           {"f", "rigid", {}, nums("at", {num(3), num(1), 0}) + nums("fixed", {kOne})}});
  // Sixty steps let b, resting on the ground, fall asleep before the velocities are written.
  r.steps(60);
  ASSERT_EQ(r.at("b", "asleep"_h, 0), kOne);
  r.set("b", "velocity"_h, {0, num(5), 0});
  r.set("f", "velocity"_h, {0, num(5), 0});
  r.steps(5);
  EXPECT_GT(r.at("b", "at"_h, 1), num(0.5));
  EXPECT_EQ(r.at("b", "asleep"_h, 0), 0);
  // The fixed body neither moves nor takes the written velocity into its body.
  EXPECT_EQ(r.at("f", "at"_h, 1), num(1));
  EXPECT_EQ(r.at("f", "velocity"_h, 1), num(5)) << "the written value stays";
  EXPECT_EQ(r.body("f").vel, (V{0, 0, 0}));
}

TEST(RigidKind, a_changed_property_remakes_the_body_where_it_is_and_rejoins_it) {
  Rigid r({{"a", "rigid", {}, nums("fixed", {kOne}) + nums("at", {0, num(3), 0})},
           {"b",
            "rigid",
            {},
            nums("at", {num(1), num(3), 0}) + names("joint", {"ball"}) + names("to", {"a"}) +
                nums("anchor", {num(-0.5), 0, 0})}});
  r.steps(30);
  const Num x = r.at("b", "at"_h, 0), y = r.at("b", "at"_h, 1);
  const Num vy = r.at("b", "velocity"_h, 1);
  // b hangs from a by a ball joint half a metre toward a. Changing friction must remake b and
  // rejoin it within one step, keeping its pose and speed within the tolerances below.
  ASSERT_EQ(counts(*r.scene.space).joints, 1);
  r.set("b", "friction"_h, {num(1)});
  r.steps(1);
  // Like the defaults, friction is stored at 16 times the property's Num.
  EXPECT_EQ(r.body("b").friction, num(1) * 16);
  EXPECT_EQ(counts(*r.scene.space).joints, 1) << "joined again in the same step";
  EXPECT_NEAR(r.at("b", "at"_h, 0), x, 200);
  EXPECT_NEAR(r.at("b", "at"_h, 1), y, 200);
  EXPECT_NEAR(r.at("b", "velocity"_h, 1), vy, 2000);
}

TEST(RigidKind, joint_angles_are_written_in_degrees_and_metres_within_their_limits) {
  // A bar hanging from a hinge about z at its end, let go level, limited to 45 either way.
  Rigid r({{"bar",
            "rigid",
            {},
            nums("size", {num(1), num(0.1), num(0.1)}) + nums("at", {num(0.5), num(2), 0}) +
                names("joint", {"hinge"}) + nums("anchor", {num(-0.5), 0, 0}) +
                nums("axis", {0, 0, kOne}) + nums("limits", {num(-45), num(45)})},
           {"car",
            "rigid",
            {},
            nums("at", {num(3), num(2), 0}) + names("joint", {"slider"}) +
                nums("limits", {num(-0.5), 0})}});
  // most keeps the largest bar angle seen. Each tick the bar must stay within 46 degrees and the
  // car within -0.52 to 0.01 m, a little slack around their limits.
  Num most = 0;
  for (int t = 0; t < 180; ++t) {
    r.steps(1);
    const Num angle = r.at("bar", "jointAngle"_h, 0);
    ASSERT_LE(std::abs(angle), num(46)) << "tick " << t;
    most = std::max(most, std::abs(angle));
    const Num travel = r.at("car", "jointAngle"_h, 0);
    ASSERT_GE(travel, num(-0.52)) << "tick " << t;
    ASSERT_LE(travel, num(0.01)) << "tick " << t;
  }
  EXPECT_GT(most, num(40)) << "it swung to its limit";
  EXPECT_NEAR(r.at("car", "jointAngle"_h, 0), num(-0.5), 80) << "the slider rests at its limit";
}

TEST(RigidKind, a_child_writes_its_pose_in_its_parent_terms_and_its_speeds_in_the_world) {
  // The group is turned a quarter about y: its +z is the world's +x.
  Rigid r({{"g", "group", {}, nums("at", {num(5), 0, 0}) + nums("turn", {num(90), 0, 0})},
           {"b", "rigid", "g",
            nums("at", {0, num(2), 0}) + nums("velocity", {num(3), 0, 0}) +
                nums("gravity", {0, 0, 0})}});
  // One step of 1/60 s at 3 m/s moves b 0.05 m along world x, which the group sees as its z. At
  // the body's scale of Num times 16, world x is then 5.05 m.
  r.steps(1);
  EXPECT_NEAR(r.at("b", "velocity"_h, 0), num(3), 2) << "world terms";
  EXPECT_NEAR(r.at("b", "at"_h, 1), num(2), 2);
  EXPECT_NEAR(std::abs(r.at("b", "at"_h, 2)), num(0.05), 8) << "world x is the group's z";
  EXPECT_NEAR(r.at("b", "at"_h, 0), 0, 8);
  EXPECT_NEAR(r.body("b").pos.x, num(5.05) * 16, 16 * 8);
  EXPECT_NEAR(r.at("b", "rotation"_h, 3), kOne, 2) << "unturned in the group's terms";
  EXPECT_NEAR(r.at("b", "rotation"_h, 1), 0, 2);
}

TEST(RigidKind, a_ball_under_a_scaled_group_writes_back_through_the_rigid_inverse) {
  Rigid r({{"g", "group", {}, nums("scale", {num(2)})},
           {"b", "rigid", "g",
            names("shape", {"sphere"}) + nums("at", {0, num(1), 0}) + nums("rolling", {0})}});
  r.steps(1);
  // Shifting right by 4 turns the body's number back into a Num. Through the scale of 2, local
  // height 1 sits at 2 in the world.
  EXPECT_NEAR(r.body("b").pos.y >> 4, num(2), 16) << "placed through the scale";
  r.steps(120);
  ASSERT_EQ(r.at("b", "asleep"_h, 0), kOne);
  // Resting at 0.25 m on the ground, written back as twice that: the inverse keeps the scale
  // in its rows, which only a turn undoes.
  EXPECT_EQ(r.body("b").pos.y, 16379);
  EXPECT_EQ(r.at("b", "at"_h, 1), 2048);
  // Ten more steps read back the written 2048, and the resting ball must stay where it is.
  r.steps(10);
  EXPECT_EQ(r.body("b").pos.y, 16379) << "no teleport from what it wrote";
}

TEST(RigidKind, push_moves_a_rigid_body_and_leaves_a_fixed_one) {
  Rigid r({{"b", "rigid", {}, nums("at", {0, num(0.25), 0})},
           {"f", "rigid", {}, nums("at", {num(3), num(1), 0}) + nums("fixed", {kOne})},
           {"g", "group"},
           {"s",
            "script",
            {},
            writers::texts("code", {"let r = push(f, 0, 5, 0)\non tick { self.got = r }"})}});
  ASSERT_TRUE(r.loaded);
  // The push is refused for a group and for an id that names no entity.
  EXPECT_FALSE(pushThing(*r.scene.space, writers::id("g"), {0, kOne, 0}, nullptr));
  EXPECT_FALSE(pushThing(*r.scene.space, 12345, {0, kOne, 0}, nullptr));
  EXPECT_TRUE(pushThing(*r.scene.space, writers::id("b"), {0, num(5), 0}, nullptr))
      << "makes its body first";
  // The push lands in the body's velocity at once, at 16 times the Num.
  EXPECT_EQ(r.body("b").vel.y, num(5) * 16);
  r.steps(150);
  ASSERT_EQ(r.at("b", "asleep"_h, 0), kOne);
  // A fixed body accepts the push, but its velocity stays zero. Its low four flag bits must be
  // exactly used, fixed and awake.
  EXPECT_TRUE(pushThing(*r.scene.space, writers::id("f"), {0, num(5), 0}, nullptr));
  EXPECT_EQ(r.body("f").vel, (V{0, 0, 0}));
  EXPECT_EQ(r.body("f").flags & 0xf, kUsed | kFixed | kAwake);
  EXPECT_EQ(r.entity("s").props.num("got"_h, -1), 1)
      << "the script's push gives 1, as for any body";
  // A missing problem text is read as empty, so the check passes only when the script reported
  // nothing.
  const char* problem = r.entity("s").props.text("problem"_h);
  EXPECT_STREQ(problem != nullptr ? problem : "", "");
  const Vec3 p{0, num(0.25), 0};
  // A push given a point also wakes b, which the 150 steps above let fall asleep.
  EXPECT_TRUE(pushThing(*r.scene.space, writers::id("b"), {num(1), 0, 0}, &p));
  EXPECT_EQ(r.body("b").flags & kAwake, kAwake) << "a push wakes a sleeper";
}

}  // namespace
}  // namespace vk::rigid_kind_tests
