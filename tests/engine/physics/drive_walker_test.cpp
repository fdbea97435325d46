// Walking machines: a four-legged walker stands on its homes, steps its diagonal pairs in
// turn, steps a foot only once it is far enough from its target, stops at once before a
// wall, a high step or a body, leans with the ground, bends a leg even when folded nearly
// flat, ends a step however far its progress was set, places a kneeless leg level at its
// foot, hands a bone leg its "reach", walks without legs, and turns its torso.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/characters/walk.h"
#include "engine/physics/drive.h"
#include "tests/engine/physics/play_fixture.h"

namespace vk::drive_walker_tests {
namespace {

using namespace literals;
using play_fixture::box;
using play_fixture::names;
using play_fixture::num;
using play_fixture::nums;
using play_fixture::Played;
using play_fixture::operator+;

const char* const kLegs[4] = {"fl", "fr", "bl", "br"};
const double kHips[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

// A walker standing 1.92 m over the floor (its legs 2 m long at rest, crouched to 0.96), its
// four legs at x +-1 and z +-1, each with a knee and a foot 1 m apart; the legs' own rows
// follow `leg` (the knee and foot rows are left out when it says so).
struct Mech {
  std::vector<std::string> names_;
  std::vector<writers::EntityRow> rows;

  explicit Mech(writers::Bytes more, std::vector<writers::EntityRow> world = {}, bool knees = true,
                std::string_view legKind = "group") {
    rows = {box("floor", 0, -0.5, 0, 60, 1, 60)};
    rows.insert(rows.end(), world.begin(), world.end());
    rows.push_back(
        {"mech", "group", {}, names("drive", {"walker"}) + nums("at", {0, num(1.92), 0}) + more});
    names_.reserve(12);
    for (int i = 0; i < 4; ++i) {
      names_.push_back(kLegs[i]);
      names_.push_back(std::string("knee_") + kLegs[i]);
      names_.push_back(std::string("foot_") + kLegs[i]);
    }
    for (int i = 0; i < 4; ++i) {
      const double y = knees ? 0 : -2;
      rows.push_back(
          {names_[3 * i], legKind, "mech",
           names("role", {"leg"}) + nums("at", {num(kHips[i][0]), num(y), num(kHips[i][1])})});
      if (!knees) continue;
      rows.push_back({names_[3 * i + 1], "group", names_[3 * i], nums("at", {0, -kOne, 0})});
      rows.push_back({names_[3 * i + 2], "shape", names_[3 * i + 1],
                      names("shape", {"box"}) + nums("size", {num(0.4), num(0.1), num(0.6)}) +
                          nums("at", {0, -kOne, 0})});
    }
  }
};

Vec3 vec(const Played& p, const char* entity, const char* key) {
  return p.scene.find(entity)->props.vec3(fnv1a(key), {-1, -1, -1});
}

Num prop(const Played& p, const char* entity, const char* key, int i = 0) {
  return p.scene.find(entity)->props.at(fnv1a(key), i, -99);
}

TEST(DriveWalker, StandingStillItsFeetStayOnTheirHomes) {
  Mech m({});
  Played p(m.rows);
  ASSERT_TRUE(p.ok);
  p.tick();
  for (int i = 0; i < 4; ++i) {
    // Written once from the rest pose: the hip, the knee and the foot.
    EXPECT_EQ(vec(p, kLegs[i], "home"), (Vec3{num(kHips[i][0]), -2 * kOne, num(kHips[i][1])}))
        << kLegs[i];
  }
  p.ticks(120);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(vec(p, kLegs[i], "foot"), (Vec3{num(kHips[i][0]), 0, num(kHips[i][1])})) << kLegs[i];
    EXPECT_EQ(prop(p, kLegs[i], "stepping"), 0) << kLegs[i];
  }
  EXPECT_NEAR(prop(p, "mech", "at", 1), num(1.92), 8);
  EXPECT_EQ(prop(p, "mech", "at", 2), 0);
  EXPECT_EQ(prop(p, "mech", "touching"), kOne);
}

TEST(DriveWalker, WalkingItsDiagonalPairsStepInTurn) {
  Mech m(nums("throttle", {kOne}));
  Played p(m.rows);
  ASSERT_TRUE(p.ok);
  int starts[2] = {0, 0};
  bool was[2] = {false, false};
  for (int tick = 0; tick < 300; ++tick) {
    p.tick();
    // Front left with back right, front right with back left.
    const bool a = prop(p, "fl", "stepping") > 0, b = prop(p, "fr", "stepping") > 0;
    EXPECT_EQ(prop(p, "br", "stepping") > 0, a) << tick;
    EXPECT_EQ(prop(p, "bl", "stepping") > 0, b) << tick;
    EXPECT_FALSE(a && b) << tick;
    starts[0] += a && !was[0];
    starts[1] += b && !was[1];
    was[0] = a;
    was[1] = b;
  }
  EXPECT_GE(starts[0], 3);
  EXPECT_GE(starts[1], 3);
  EXPECT_LE(starts[0] - starts[1], 1);
  EXPECT_LE(starts[1] - starts[0], 1);
  EXPECT_EQ(prop(p, "mech", "motion", 2), num(2.5));
  EXPECT_GT(prop(p, "mech", "at", 2), num(8));
}

TEST(DriveWalker, AFootStepsOnlyOnceFarEnoughFromItsTarget) {
  // Still, 0.06 m is enough; walking slowly (0.1 m/s with a 4 m stride), 1.2 m.
  struct Case {
    const char* name;
    bool walking;
    double off;  // the front left foot's distance beside its home
    bool steps;
  };
  const Case cases[] = {
      {"still, 0.05 m off", false, 0.05, false},
      {"still, 0.07 m off", false, 0.07, true},
      {"walking, 1.1 m off", true, 1.1, false},
      {"walking, 1.3 m off", true, 1.3, true},
  };
  for (const Case& c : cases) {
    const writers::Bytes walking = nums("stride", {4 * kOne}) + nums("throttle", {num(0.04)}) +
                                   nums("motion", {0, 0, num(0.1)});
    Mech m(c.walking ? walking : writers::Bytes{});
    Played p(m.rows);
    ASSERT_TRUE(p.ok) << c.name;
    const Num foot[3] = {num(1 + c.off), 0, num(1)};
    p.s.set(p.scene.find("fl")->id, "foot"_h, foot, 3);
    p.tick();
    EXPECT_EQ(prop(p, "fl", "stepping") > 0, c.steps) << c.name;
    EXPECT_EQ(prop(p, "br", "stepping") > 0, c.steps) << c.name;
    EXPECT_EQ(prop(p, "fr", "stepping"), 0) << c.name;
  }
}

TEST(DriveWalker, AWallAHighStepOrABodyAheadStopsItAtOnce) {
  struct Case {
    const char* name;
    std::vector<writers::EntityRow> world;
    bool body;
    bool stops;
  };
  const Case cases[] = {
      {"a wall", {box("wall", 0, 1.5, 2.5, 10, 3, 1)}, false, true},
      {"a step of 0.5 m", {box("step", 0, 0.25, 3.5, 10, 0.5, 3)}, false, true},
      {"a step of 0.3 m", {box("step", 0, 0.15, 3.5, 10, 0.3, 3)}, false, false},
      {"a body", {}, true, true},
      {"nothing", {}, false, false},
  };
  for (const Case& c : cases) {
    Mech m(nums("throttle", {kOne}) + nums("motion", {0, 0, 2 * kOne}), c.world);
    Played p(m.rows);
    ASSERT_TRUE(p.ok) << c.name;
    if (c.body) p.s.body(999, {0, 0, num(2)}, num(0.5), num(2));
    p.tick();
    EXPECT_EQ(prop(p, "mech", "motion", 2) == 0, c.stops) << c.name;
  }
}

TEST(DriveWalker, ItLeansWithTheGroundUnderItsFeet) {
  struct Case {
    const char* name;
    writers::EntityRow under;
    writers::Bytes more;
    Num pitch, roll;
  };
  const Case cases[] = {
      // Front feet 0.2 m up over 2 m: a slope of 0.1, half of it in degrees.
      {"nose up by half the slope",
       box("rise", 0, 0.1, 1, 10, 0.2, 1),
       {},
       -mulNum(num(0.1), 117350),
       0},
      {"nose up at most 12 degrees", box("rise", 0, 0.5, 1, 10, 1, 1),
       nums("stepHeight", {3 * kOne}), -12 * kOne, 0},
      {"rolled at most 10 degrees", box("rise", 1, 0.5, 0, 1, 1, 10),
       nums("stepHeight", {3 * kOne}), 0, 10 * kOne},
  };
  for (const Case& c : cases) {
    Mech m(c.more, {c.under});
    Played p(m.rows);
    ASSERT_TRUE(p.ok) << c.name;
    p.ticks(400);
    EXPECT_NEAR(prop(p, "mech", "attitude", 1), c.pitch, 82) << c.name;
    EXPECT_NEAR(prop(p, "mech", "attitude", 2), c.roll, 82) << c.name;
  }
}

Quat quat(const Played& p, const char* entity) {
  const Entity& e = *p.scene.find(entity);
  return {e.props.at("rotation"_h, 0, -1), e.props.at("rotation"_h, 1, -1),
          e.props.at("rotation"_h, 2, -1), e.props.at("rotation"_h, 3, -1)};
}

TEST(DriveWalker, AnEntityLegBendsAtTheKneeToReachItsFoot) {
  // The body rides at 1.92 m on legs 2 m long: each knee bends toward +z ("kneeWay").
  Mech m(nums("attitude", {num(20), 0, 0}));
  Played p(m.rows);
  ASSERT_TRUE(p.ok);
  p.ticks(30);
  const Quat body = quat(p, "mech");
  const Mat34 placement = compose(body, vec(p, "mech", "at"));
  for (int i = 0; i < 4; ++i) {
    const std::string leg = kLegs[i], knee = "knee_" + leg, foot = "foot_" + leg;
    const Quat thigh = quat(p, leg.c_str()), shin = quat(p, knee.c_str());
    const Mat34 hip = placement * compose(thigh, vec(p, leg.c_str(), "at"));
    const Mat34 bend = hip * compose(shin, vec(p, knee.c_str(), "at"));
    const Vec3 reached = apply(bend, vec(p, foot.c_str(), "at"));
    const Vec3 wanted = vec(p, leg.c_str(), "foot");
    EXPECT_NEAR(reached.x, wanted.x, 41) << leg;
    EXPECT_NEAR(reached.y, wanted.y, 41) << leg;
    EXPECT_NEAR(reached.z, wanted.z, 41) << leg;
    // The knee stands out ahead of the line from hip to foot, in the walker's own terms.
    const Vec3 kneeAt = apply(inverse(placement), bend.t);
    EXPECT_GT(kneeAt.z, num(kHips[i][1]) + num(0.2)) << leg;
    // And the sole is level.
    const Vec3 up = turned(body * thigh * shin * quat(p, foot.c_str()), {0, kOne, 0});
    EXPECT_NEAR(up.y, kOne, 8) << leg;
  }
}

TEST(DriveWalker, ALegFoldedBack176DegreesStillReachesItsFoot) {
  // One leg of two 1 m bones whose foot rests 0.07 m under its hip: the knee folds back by
  // about 176 degrees, a dot product of -0.9976, which is still an ordinary shortest turn.
  // Only past -0.9995 does the turn become a half turn about a fixed axis.
  const Num stand = 300;                 // the home 0.073 m under the hip
  const Num ride = mulNum(stand, 3932);  // where the body rides, crouched to 0.96
  Played p({box("floor", 0, -0.5, 0, 20, 1, 20),
            {"mech", "group", {}, names("drive", {"walker"}) + nums("at", {0, ride, 0})},
            {"leg", "group", "mech", names("role", {"leg"}) + nums("home", {0, -stand, 0})},
            {"knee", "group", "leg", nums("at", {0, -kOne, 0})},
            {"foot", "group", "knee", nums("at", {0, -kOne, 0})}});
  ASSERT_TRUE(p.ok);
  p.tick();
  ASSERT_EQ(vec(p, "leg", "foot"), (Vec3{0, 0, 0}));
  const Mat34 placement = compose(quat(p, "mech"), vec(p, "mech", "at"));
  const Mat34 hip = placement * compose(quat(p, "leg"), {0, 0, 0});
  const Mat34 bend = hip * compose(quat(p, "knee"), vec(p, "knee", "at"));
  const Vec3 reached = apply(bend, vec(p, "foot", "at"));
  // Within 2 cm: so near a fold the knee's turn is short before `unit`, which leaves its
  // length only near 1. A half turn would put the foot back at the hip, 0.07 m up.
  EXPECT_NEAR(reached.x, 0, 16);
  EXPECT_NEAR(reached.y, 0, 82);
  EXPECT_NEAR(reached.z, 0, 82);
  // w = cos(176 / 2 degrees) x 4096 = 143.
  EXPECT_NEAR(quat(p, "knee").w, 143, 12);
}

TEST(DriveWalker, AStepNearTheLargestProgressEndsOnItsTarget) {
  // A "stepping" a scene set just short of the largest number must not wrap when the tick's
  // progress is added: the step ends, its foot on the target.
  Mech m({});
  Played p(m.rows);
  ASSERT_TRUE(p.ok);
  const Num almost = kNumMax - 1;
  p.s.set(p.scene.find("fl")->id, "stepping"_h, &almost, 1);
  p.tick();
  EXPECT_EQ(prop(p, "fl", "stepping"), 0);
  EXPECT_EQ(vec(p, "fl", "foot"), (Vec3{kOne, 0, kOne}));
}

TEST(DriveOnto, turns_a_onto_b_and_halves_a_turn_only_past_minus_0_9995) {
  const Vec3 down{0, -kOne, 0};
  struct Case {
    const char* name;
    Vec3 a, b;
    bool half;  // a half turn about an axis square to a
  };
  const Case cases[] = {
      {"a right angle", {kOne, 0, 0}, {0, kOne, 0}, false},
      {"folded back 176 degrees", down, normalize({286, 4086, 0}), false},
      {"folded back 179 degrees", down, normalize({71, 4095, 0}), true},
      {"opposite, along y", down, {0, kOne, 0}, true},
      {"opposite, along x", {kOne, 0, 0}, {-kOne, 0, 0}, true},
  };
  for (const Case& c : cases) {
    const Quat q = drive::onto(c.a, c.b);
    EXPECT_EQ(q.w == 0, c.half) << c.name;
    const Vec3 axis{q.x, q.y, q.z};
    if (c.half) {
      EXPECT_NEAR(length(axis), kOne, 2) << c.name;
      EXPECT_EQ(mulNum(axis.x, c.a.x) + mulNum(axis.y, c.a.y) + mulNum(axis.z, c.a.z), 0) << c.name;
      continue;
    }
    // Near opposite vectors q is short, and its length after `unit` is only near 1: the
    // direction it turns a to is what holds.
    const Vec3 got = normalize(turned(q, c.a));
    EXPECT_NEAR(got.x, c.b.x, 8) << c.name;
    EXPECT_NEAR(got.y, c.b.y, 8) << c.name;
    EXPECT_NEAR(got.z, c.b.z, 8) << c.name;
  }
}

TEST(DriveWalker, AKneelessLegSitsAtItsFootKeptLevel) {
  Mech m(nums("attitude", {num(30), num(8), num(-5)}), {}, false);
  Played p(m.rows);
  ASSERT_TRUE(p.ok);
  p.tick();
  const Vec3 at = vec(p, "mech", "at");
  const Quat q = {prop(p, "mech", "rotation", 0), prop(p, "mech", "rotation", 1),
                  prop(p, "mech", "rotation", 2), prop(p, "mech", "rotation", 3)};
  const Mat34 placement = compose(q, at);
  for (const char* leg : kLegs) {
    const Vec3 foot = vec(p, leg, "foot");
    const Vec3 placed = apply(placement, vec(p, leg, "at"));
    EXPECT_NEAR(placed.x, foot.x, 16) << leg;
    EXPECT_NEAR(placed.y, foot.y, 16) << leg;
    EXPECT_NEAR(placed.z, foot.z, 16) << leg;
    const Quat own = {prop(p, leg, "rotation", 0), prop(p, leg, "rotation", 1),
                      prop(p, leg, "rotation", 2), prop(p, leg, "rotation", 3)};
    const Vec3 up = turned(q * own, {0, kOne, 0});
    EXPECT_NEAR(up.y, kOne, 8) << leg;
    EXPECT_NEAR(up.x, 0, 16) << leg;
    EXPECT_NEAR(up.z, 0, 16) << leg;
  }
}

TEST(DriveWalker, ABoneLegGetsOnlyItsReach) {
  Mech m({}, {}, false, "bone");
  Played p(m.rows);
  ASSERT_TRUE(p.ok);
  p.ticks(3);
  for (int i = 0; i < 4; ++i) {
    const Entity& leg = *p.scene.find(kLegs[i]);
    EXPECT_EQ(vec(p, kLegs[i], "reach"), vec(p, kLegs[i], "foot")) << kLegs[i];
    EXPECT_EQ(vec(p, kLegs[i], "at"), (Vec3{num(kHips[i][0]), -2 * kOne, num(kHips[i][1])}))
        << kLegs[i];
    EXPECT_EQ(leg.props.find("rotation"_h), nullptr) << kLegs[i];
  }
}

TEST(DriveWalker, WithoutLegsItKeepsToTheGroundAndWalksAtItsPace) {
  Played p(
      {box("floor", 0, -0.5, 0, 60, 1, 60),
       box("rise", 0, 0.15, 10, 10, 0.3, 10),
       {"mech",
        "group",
        {},
        names("drive", {"walker"}) + nums("at", {0, num(0.2), 0}) + nums("throttle", {kOne})}});
  ASSERT_TRUE(p.ok);
  p.ticks(120);
  EXPECT_EQ(prop(p, "mech", "motion", 2), num(2.5));
  EXPECT_NEAR(prop(p, "mech", "at", 1), 0, 16);
  p.ticks(120);
  // Up on the rise, 5 m ahead.
  EXPECT_GT(prop(p, "mech", "at", 2), num(6));
  EXPECT_NEAR(prop(p, "mech", "at", 1), num(0.3), 16);
}

TEST(DriveWalker, TheTorsoTurnsWithTheRightStickWithinItsLimits) {
  struct Case {
    const char* name;
    writers::Bytes more;
    const char* written;
    const char* left;
    Num after;  // what is written after two seconds
  };
  const Num rate = mulNum(45 * kOne, 6144);  // 67.5 degrees a second
  const Case cases[] = {
      {"held at its limit", nums("limits", {-90 * kOne, 90 * kOne}), "jointAt", "goal", 90 * kOne},
      {"a motor's goal", nums("motor", {kOne}), "goal", "jointAt", mulNum(rate, 68)},
  };
  for (const Case& c : cases) {
    Played p({box("floor", 0, -0.5, 0, 60, 1, 60),
              {"mech",
               "group",
               {},
               names("drive", {"walker"}) + names("player", {"driving"}) + nums("at", {0, 0, 0})},
              {"torso", "group", "mech", names("role", {"torso"}) + c.more},
              {"aiming", "group", "mech", names("role", {"torso"}) + nums("aim", {0, 0, kOne})}});
    ASSERT_TRUE(p.ok) << c.name;
    p.tick();  // made the played thing
    p.pad.rightX = -127;
    p.ticks(120);
    EXPECT_EQ(prop(p, "torso", c.written), c.after) << c.name;
    EXPECT_EQ(p.scene.find("torso")->props.find(fnv1a(c.left)), nullptr) << c.name;
    EXPECT_EQ(p.scene.find("aiming")->props.find("jointAt"_h), nullptr) << c.name;
  }
}

}  // namespace
}  // namespace vk::drive_walker_tests
