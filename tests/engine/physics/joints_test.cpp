// Joints: the integrator's motors, springs and limits; the tick's step with its aims, its
// writes and its limit of joints; the bone cache; the placement a joint adds; and a carrier
// that turns through its joint.
#include "engine/physics/joints.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/physics/carriers.h"
#include "engine/physics/joints_private.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::joints_tests {

using namespace literals;
using writers::num;

// Joint angles, speeds and strengths here are in units of 1/4096 degree, so 90 * kDeg is a quarter
// turn.
constexpr Num kDeg = 4096;

// A hinge with the strength and top speed a read hinge gets by default (checked in
// defaults_and_limits_as_read), so advance sees the same numbers a loaded scene would.
joints::Def hinge() {
  joints::Def d;
  d.type = 2;
  d.strength = 720 * kDeg;
  d.motorSpeed = 180 * kDeg;
  return d;
}

// The joint as the properties give it.
joints::Def readOf(const writers::Bytes& bytes) {
  std::vector<u8> copy(bytes.begin(), bytes.end());
  Props props;
  props.bytes = copy.data();
  props.used = static_cast<u16>(copy.size());
  props.capacity = static_cast<u16>(copy.size());
  joints::Def d;
  EXPECT_TRUE(joints::read(props, d));
  return d;
}

// dt is 68 on the same 4096 scale. A speed motor adds strength*dt>>12 to speed, then moves at by
// the new speed: 720*4096*68>>12 = 48960, and 48960*68>>12 = 812.
TEST(JointAdvance, motors_springs_damping_and_limits) {
  {
    joints::Def d = hinge();
    d.motor = 1;
    d.goal[0] = 100 * kDeg;
    joints::State s;
    joints::advance(d, s, 68);
    EXPECT_EQ(s.speed[0], 48960) << "a speed motor gains strength x dt";
    EXPECT_EQ(s.at[0], 812);

    d.limited = 1;
    d.lo = 0;
    d.hi = 90 * kDeg;
    // 400 ticks is far more than it takes to reach 90 degrees (368640 units). At the limit the
    // angle is clamped and speed set to 0, with no bounce.
    for (int i = 0; i < 400; ++i) joints::advance(d, s, 68);
    EXPECT_EQ(s.at[0], 368640) << "stops at the upper limit";
    EXPECT_EQ(s.speed[0], 0);
    joints::advance(d, s, 68);
    EXPECT_EQ(s.at[0], 368640) << "and stays";
    EXPECT_EQ(s.speed[0], 0);
  }
  {
    // The short way from -170 to 170 is through 180.
    joints::Def d = hinge();
    // motor 2 is an angle motor. From -170 toward 170, the first tick's speed is negative, so the
    // joint moves down through -180 and wraps; every tick, at stays in (-180, 180].
    d.motor = 2;
    d.goal[0] = 170 * kDeg;
    joints::State s;
    s.at[0] = -170 * kDeg;
    bool crossed = false;
    for (int i = 0; i < 120; ++i) {
      joints::advance(d, s, 68);
      EXPECT_GT(s.at[0], -180 * kDeg) << "tick " << i;
      EXPECT_LE(s.at[0], 180 * kDeg) << "tick " << i;
      crossed = crossed || s.at[0] > 0;
      if (i == 0) {
        EXPECT_LT(s.speed[0], 0);
      }
    }
    EXPECT_TRUE(crossed);
    // After 120 ticks it is within an eighth of a degree of the goal.
    EXPECT_NEAR(s.at[0], 170 * kDeg, kDeg / 8);
  }
  {
    // An angle motor arrives and holds.
    joints::Def d = hinge();
    // The limits span a whole turn so they never stop it. Arriving exactly, with speed 0, shows
    // that no overshoot is left.
    d.limited = 1;
    d.lo = -180 * kDeg;
    d.hi = 180 * kDeg;
    d.motor = 2;
    d.goal[0] = 90 * kDeg;
    joints::State s;
    for (int i = 0; i < 240; ++i) joints::advance(d, s, 68);
    EXPECT_EQ(s.at[0], 90 * kDeg);
    EXPECT_EQ(s.speed[0], 0);
  }
  {
    // A speed motor's goal is a speed: its spring pulls toward 0.
    joints::Def d = hinge();
    // With strength 0 the motor adds nothing and only the spring acts, pulling at back from 10
    // degrees toward 0 rather than toward the goal of 50.
    d.motor = 1;
    d.strength = 0;
    d.goal[0] = 50 * kDeg;
    d.spring = 400 * kDeg;
    joints::State s;
    s.at[0] = 10 * kDeg;
    joints::advance(d, s, 68);
    EXPECT_LT(s.speed[0], 0);
    EXPECT_LT(s.at[0], 10 * kDeg);
  }
  {
    // Without a motor the spring pulls toward the goal, and damping takes speed away.
    joints::Def d = hinge();
    // hinge() sets no motor, so the goal is where the spring pulls: from 10 toward 50, the speed
    // turns positive.
    d.goal[0] = 50 * kDeg;
    d.spring = 60 * kDeg;
    joints::State s;
    s.at[0] = 10 * kDeg;
    joints::advance(d, s, 68);
    EXPECT_GT(s.speed[0], 0);
    joints::Def damped = d;
    damped.spring = 0;
    // Damping of 4 degrees over one tick of 68 takes off less than a tenth of a 100-degree speed.
    damped.damping = 4 * kDeg;
    joints::State t;
    t.speed[0] = 100 * kDeg;
    joints::advance(damped, t, 68);
    EXPECT_LT(t.speed[0], 100 * kDeg);
    EXPECT_GT(t.speed[0], 90 * kDeg);
    damped.damping = 1000 * kDeg;  // more than all of it: stops, never reverses
    t.speed[0] = 100 * kDeg;
    joints::advance(damped, t, 68);
    EXPECT_EQ(t.speed[0], 0);
  }
  {
    // A wrapping joint far out of range comes back in one step; a ball moves both angles and
    // a fixed joint neither.
    joints::State s;
    // With no motor, spring or damping, a hinge still wraps at into (-180, 180]: 1000 - 3*360 =
    // -80, and -180 is written as 180.
    s.at[0] = 1000 * kDeg;
    joints::advance(hinge(), s, 68);
    EXPECT_EQ(s.at[0], -80 * kDeg);
    s.at[0] = -180 * kDeg;
    joints::advance(hinge(), s, 68);
    EXPECT_EQ(s.at[0], 180 * kDeg);

    joints::Def ball = hinge();
    // Type 4 drives both goal angles. Type 1, given the same motor and goals, moves neither.
    ball.type = 4;
    ball.motor = 1;
    ball.goal[0] = 10 * kDeg;
    ball.goal[1] = -10 * kDeg;
    joints::State b;
    joints::advance(ball, b, 68);
    EXPECT_GT(b.at[0], 0);
    EXPECT_LT(b.at[1], 0);

    joints::Def fixed = ball;
    fixed.type = 1;
    joints::State f;
    joints::advance(fixed, f, 68);
    EXPECT_EQ(f.at[0], 0);
    EXPECT_EQ(f.speed[0], 0);
  }
}

TEST(JointAdvance, defaults_and_limits_as_read) {
  // A read slider defaults to strength 32768 (8 * 4096) and top speed 4096; a read hinge gets the
  // values hinge() uses.
  const joints::Def slider = readOf(writers::names("joint", {"slider"}));
  EXPECT_EQ(slider.strength, 32768);
  EXPECT_EQ(slider.motorSpeed, 4096);
  const joints::Def plain = readOf(writers::names("joint", {"hinge"}));
  EXPECT_EQ(plain.strength, 720 * kDeg);
  EXPECT_EQ(plain.motorSpeed, 180 * kDeg);

  struct Case {
    const char* what;
    writers::Bytes props;
    u8 limited;
  };
  // Limits take effect only when two numbers are given, and never on a wheel.
  const Case cases[] = {
      {"two numbers", writers::nums("limits", {0, num(90)}, writers::names("joint", {"hinge"})), 1},
      {"one number", writers::nums("limits", {num(90)}, writers::names("joint", {"hinge"})), 0},
      {"a wheel", writers::nums("limits", {0, num(90)}, writers::names("joint", {"wheel"})), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readOf(c.props).limited, c.limited) << c.what;
  }
}

// A scene of jointed entities stepped by the joint step alone.
struct Jointed : ::testing::Test {
  fixtures::Kinds kinds;
  fixtures::Scene scene{1 << 22};

  Entity& entity(std::string_view name) {
    Entity* e = scene.find(name);
    EXPECT_NE(e, nullptr) << name;
    return *e;
  }
  // The tick is bumped before joints::step, because the bone cache counts as current only for one
  // space and tick.
  void step() {
    ++scene.space->tick;
    joints::step(*scene.space);
  }
  // Reads -1 when the property is absent.
  Num at(std::string_view name, int i = 0) { return entity(name).props.at("jointAt"_h, i, -1); }
  Num speed(std::string_view name) { return entity(name).props.at("jointSpeed"_h, 0, -1); }
};

// Writes the motor word and the goal only when they are given, so an empty goal writes no goal
// property.
writers::Bytes hingeProps(std::initializer_list<Num> goal = {}, std::string_view motor = {}) {
  writers::Bytes p;
  writers::putNames(p, "joint", {"hinge"});
  if (!motor.empty()) writers::putNames(p, "motor", {motor});
  if (goal.size() > 0) writers::putNums(p, "goal", goal);
  return p;
}

// The eye sits at (0, 0, -1). An aim the joint can use sets at in one step, with speed 0 and the
// same angles atan2Degrees gives: +x gives 90*kDeg+1, the eye at -z gives 180*kDeg+3, and the
// target at -x gives -90*kDeg-2. Where the aim cannot be used, the joint advances as a speed motor
// would, to 812 and 48960.
TEST_F(Jointed, aims_at_points_things_and_the_camera) {
  writers::Bytes still = hingeProps();
  writers::putNums(still, "aim", {num(1), 0, 0});
  writers::Bytes slewed = hingeProps({}, "angle");
  writers::putNums(slewed, "aim", {num(1), 0, 0});
  writers::Bytes camera = hingeProps();
  writers::putNames(camera, "aim", {"camera"});
  writers::Bytes thing = hingeProps();
  writers::putNames(thing, "aim", {"target"});
  writers::Bytes hiddenThing = hingeProps({num(100)}, "speed");
  writers::putNames(hiddenThing, "aim", {"hidden"});
  writers::Bytes onIt = hingeProps({num(100)}, "speed");
  // The aim is raw 2, not num(2): a point only 2 units in front of the joint counts as on it.
  writers::putNums(onIt, "aim", {0, 0, 2});
  writers::Bytes underHidden = hingeProps({num(100)}, "speed");
  writers::putNums(underHidden, "aim", {num(1), 0, 0});
  writers::Bytes bone = hingeProps({num(100)}, "speed");
  writers::putNums(bone, "aim", {num(1), 0, 0});
  writers::Bytes ball;
  writers::putNames(ball, "joint", {"ball"});
  writers::putNums(ball, "jointAt", {num(30)});
  // Turned 90 degrees, the entity's own forward already faces +x, so the aim reads as 0.
  writers::Bytes turned = hingeProps();
  writers::putNums(turned, "turn", {num(90)});
  writers::putNums(turned, "aim", {num(1), 0, 0});

  ASSERT_TRUE(scene.load({
      {"still", "group", {}, still},
      {"slewed", "group", {}, slewed},
      {"camera", "group", {}, camera},
      {"thing", "group", {}, thing},
      {"target", "group", {}, writers::nums("at", {num(-1), 0, 0})},
      {"hidden",
       "group",
       {},
       writers::nums("hidden", {num(1)}, writers::nums("at", {num(1), 0, 0}))},
      {"hiddenThing", "group", {}, hiddenThing},
      {"onIt", "group", {}, onIt},
      {"hiddenParent", "group", {}, writers::nums("hidden", {num(1)})},
      {"underHidden", "group", "hiddenParent", underHidden},
      {"model", "group", {}, {}},
      {"bone", "bone", "model", bone},
      {"ball", "group", {}, ball},
      {"turned", "group", {}, turned},
  }));
  scene.space->eye.point = {0, 0, num(-1)};
  step();

  struct Case {
    const char* what;
    const char* name;
    Num at, speed;
  };
  const Case cases[] = {
      {"no motor: put there at once", "still", 90 * kDeg + 1, 0},
      {"the camera's eye", "camera", 180 * kDeg + 3, 0},
      {"a thing", "thing", -90 * kDeg - 2, 0},
      {"a hidden thing leaves the motor", "hiddenThing", 812, 48960},
      {"a point on the joint leaves the motor", "onIt", 812, 48960},
      {"a parent that is not placed leaves the motor", "underHidden", 812, 48960},
      {"a bone is advanced, not aimed", "bone", 812, 48960},
      {"the aim is seen in the joint's own frame", "turned", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(at(c.name), c.at) << c.what;
    EXPECT_EQ(speed(c.name), c.speed) << c.what;
  }

  // An angle motor slews toward the aim at most its top speed a tick.
  const Num most = (180 * kDeg * 68) >> 12;
  EXPECT_GT(at("slewed"), 0);
  EXPECT_LE(at("slewed"), most);
  for (int i = 0; i < 120; ++i) {
    const Num before = at("slewed");
    step();
    EXPECT_LE(at("slewed") - before, most) << "tick " << i;
  }
  EXPECT_NEAR(at("slewed"), 90 * kDeg, 4);

  // A ball set to one angle keeps its second at 0.
  EXPECT_EQ(entity("ball").props.count("jointAt"_h), 2);
  EXPECT_EQ(at("ball", 0), 30 * kDeg);
  EXPECT_EQ(at("ball", 1), 0);
}

// The rows are rigid, resting, fixed, then j0 to j254. Resting, fixed and j0 to j253 make the 256
// joints a step handles. rigid, whose kind is rigid, is not among them, so j254 is left unwritten.
TEST_F(Jointed, writes_only_what_moved_and_at_most_256_joints) {
  std::vector<writers::EntityRow> rows;
  std::vector<std::string> names;
  writers::Bytes rigid = hingeProps();
  writers::putNums(rigid, "limits", {num(30), num(60)});
  writers::Bytes resting = hingeProps();
  // resting has no motor or spring and is already still, so a step leaves its bytes as they were.
  writers::putNums(resting, "jointAt", {num(5)});
  writers::putNums(resting, "jointSpeed", {0});
  rows.push_back({"rigid", "rigid", {}, rigid});
  rows.push_back({"resting", "group", {}, resting});
  rows.push_back({"fixed", "group", {}, writers::names("joint", {"fixed"})});
  names.reserve(256);
  for (int i = 0; i < 255; ++i) names.push_back("j" + std::to_string(i));
  for (const std::string& n : names)
    rows.push_back({n, "group", {}, hingeProps({num(100)}, "speed")});
  ASSERT_TRUE(scene.load(rows));

  const Entity& r = entity("resting");
  const std::vector<u8> before(r.props.bytes, r.props.bytes + r.props.used);
  step();
  EXPECT_EQ(std::vector<u8>(r.props.bytes, r.props.bytes + r.props.used), before)
      << "a joint that did not move writes nothing";
  EXPECT_EQ(entity("rigid").props.find("jointAt"_h), nullptr) << "a rigid body's joint is not ours";
  Quat q;
  Vec3 o;
  // placement gives nothing for the rigid entity either.
  EXPECT_FALSE(joints::placement(entity("rigid"), q, o));
  EXPECT_EQ(at("j0"), 812);
  EXPECT_EQ(at("j253"), 812) << "the 256th joint, counting the resting and fixed ones";
  EXPECT_EQ(entity("j254").props.find("jointAt"_h), nullptr) << "the 257th waits";
}

TEST_F(Jointed, a_write_without_room_is_dropped) {
  ASSERT_TRUE(scene.load({{"full", "group", {}, hingeProps({num(100)}, "speed")}}));
  Entity& e = entity("full");
  e.props.capacity = e.props.used;  // no room for "jointAt" to be added
  const std::vector<u8> before(e.props.bytes, e.props.bytes + e.props.used);
  // The step must leave the bytes untouched rather than write past the capacity.
  step();
  EXPECT_EQ(std::vector<u8>(e.props.bytes, e.props.bytes + e.props.used), before);
  Quat q;
  Vec3 shift;
  // placement still succeeds without a stored jointAt.
  ASSERT_TRUE(joints::placement(e, q, shift));
  EXPECT_EQ(q, Quat{}) << "the joint stays where it was stored";
}

// gRig notes the bones that have a parent, for one space and tick: hip and knee are noted, loose
// is not. model and hip are rigged because a bone hangs under each; knee, loose, bare and an
// unknown id are not.
TEST_F(Jointed, bone_cache_is_current_for_one_scene_and_tick) {
  ASSERT_TRUE(scene.load({
      {"model", "group", {}, {}},
      {"bare", "group", {}, {}},
      {"hip", "bone", "model", {}},
      {"knee", "bone", "hip", {}},
      {"loose", "bone", {}, {}},
  }));
  fixtures::Scene other;
  ASSERT_TRUE(other.load({{"model", "group", {}, {}}}));
  step();
  EXPECT_TRUE(joints::gRig.current(*scene.space));
  EXPECT_FALSE(joints::gRig.current(*other.space)) << "another scene";
  EXPECT_EQ(joints::gRig.count, 2) << "a bone without a parent is not noted";

  const char* ids[] = {"model", "bare", "hip", "knee", "loose", "none"};
  auto answers = [&] {
    std::vector<bool> out;
    for (const char* n : ids) out.push_back(joints::rigged(*scene.space, writers::id(n)));
    return out;
  };
  const std::vector<bool> cached = answers();
  EXPECT_EQ(cached, (std::vector<bool>{true, false, true, false, false, false}));
  // One tick later the cache is no longer current, and rigged answers by scanning, with the same
  // results.
  ++scene.space->tick;
  EXPECT_FALSE(joints::gRig.current(*scene.space)) << "the next tick";
  EXPECT_EQ(answers(), cached) << "the scan answers alike";
  // Back at the cached tick, a bone that is no longer live leaves model unrigged, so liveness
  // counts even while the cache is current. The other scene has no bones.
  --scene.space->tick;
  entity("hip").live = 0;
  EXPECT_FALSE(joints::rigged(*scene.space, writers::id("model"))) << "a bone deleted since";
  EXPECT_FALSE(joints::rigged(*other.space, writers::id("model")));
}

// door and plain share a turn and a position. Each door point, mapped through its local matrix,
// must land where plain maps the turned point. The quarter turn about y carries a point 1 m in
// front of the pivot (+z) to 1 m on its +x side, and a point on the pivot's -x side to its +z
// side.
TEST_F(Jointed, placement_turns_about_the_pivot_inside_the_entity_turn) {
  writers::Bytes door = hingeProps();
  writers::putNums(door, "jointAt", {num(90)});
  writers::putNums(door, "pivot", {num(0.5), 0, 0});
  writers::putNums(door, "turn", {num(90)});
  writers::putNums(door, "at", {num(1), num(2), num(3)});
  writers::Bytes unjointed;
  writers::putNums(unjointed, "turn", {num(90)});
  writers::putNums(unjointed, "at", {num(1), num(2), num(3)});
  writers::Bytes slider;
  writers::putNames(slider, "joint", {"slider"});
  writers::putNums(slider, "jointAt", {num(2)});
  writers::putNums(slider, "axis", {0, 0, num(1)});
  writers::Bytes bone = hingeProps();
  writers::putNums(bone, "jointAt", {num(90)});
  ASSERT_TRUE(scene.load({
      {"door", "group", {}, door},
      {"plain", "group", {}, unjointed},
      {"slider", "group", {}, slider},
      {"fixed", "group", {}, writers::names("joint", {"fixed"})},
      {"unknown", "group", {}, writers::names("joint", {"spiral"})},
      {"none", "group", {}, {}},
      {"model", "group", {}, {}},
      {"bone", "bone", "model", bone},
  }));
  const Mat34 jointed = scene.space->localOf(entity("door"));
  const Mat34 frame = scene.space->localOf(entity("plain"));
  // The sine table's steps leave a few units over a metre.
  auto expectNear = [](Vec3 a, Vec3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 10) << what;
    EXPECT_NEAR(a.y, b.y, 10) << what;
    EXPECT_NEAR(a.z, b.z, 10) << what;
  };
  // The pivot stays where it was; a point in front of it turns to its +x side, in the
  // entity's own frame.
  const Vec3 pivot{num(0.5), 0, 0};
  expectNear(apply(jointed, pivot), apply(frame, pivot), "the pivot");
  expectNear(apply(jointed, {num(0.5), 0, num(1)}), apply(frame, {num(1.5), 0, 0}), "in front");
  expectNear(apply(jointed, {0, num(1), 0}), apply(frame, {num(0.5), num(1), num(0.5)}), "above");

  Quat q;
  Vec3 shift;
  // A slider turns nothing and shifts along its axis by jointAt: here 2 m along z.
  ASSERT_TRUE(joints::placement(entity("slider"), q, shift));
  EXPECT_EQ(q, Quat{});
  EXPECT_EQ(shift, (Vec3{0, 0, num(2)}));
  // There is no placement for a fixed joint, an unknown joint word, no joint at all, or a joint on
  // a bone.
  for (const char* name : {"fixed", "unknown", "none", "bone"}) {
    EXPECT_FALSE(joints::placement(entity(name), q, shift)) << name;
  }
}

// The platform sits at (2, 0, -1) and pivots at its local (-1, 0, 0). Player 7 stands on it. After
// jointAt is set to 10 degrees and a tick passes, carried must map the old world point to where
// the platform now puts the same local point, within 3 units.
TEST_F(Jointed, carrier_turns_with_its_joint) {
  writers::Bytes platform = hingeProps();
  writers::putNums(platform, "at", {num(2), 0, num(-1)});
  writers::putNums(platform, "pivot", {num(-1), 0, 0});
  writers::putNums(platform, "jointAt", {0});
  ASSERT_TRUE(scene.load({{"platform", "group", {}, platform}}));
  scene.space->tick = 100;
  const u32 id = writers::id("platform");
  auto now = [&] {
    Mat34 m;
    EXPECT_TRUE(scene.space->placed(entity("platform"), m));
    return m;
  };
  const Vec3 onIt{num(1), 0, num(0.5)};
  const Vec3 before = apply(now(), onIt);
  player::standsOn(*scene.space, 7, id);
  const Num ten[1] = {num(10)};
  ASSERT_TRUE(scene.space->set(id, "jointAt"_h, ten, 1));
  ++scene.space->tick;
  const Vec3 after = apply(player::carried(*scene.space, 7), before);
  const Vec3 expected = apply(now(), onIt);
  EXPECT_NEAR(after.x, expected.x, 3);
  EXPECT_NEAR(after.z, expected.z, 3);
  // Ten degrees about the pivot, which stays put.
  const Vec3 pivot = apply(now(), {num(-1), 0, 0});
  const Num d0 = std::abs(before.x - pivot.x) + std::abs(before.z - pivot.z);
  // The move must be more than an eighth of the point's x/z distance from the pivot, which a carry
  // that ignored the joint would not reach.
  EXPECT_GT(std::abs(after.x - before.x) + std::abs(after.z - before.z), d0 / 8);
}

}  // namespace vk::joints_tests
