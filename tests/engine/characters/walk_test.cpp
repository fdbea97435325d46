// The walker: legs found by bone names, the body's facing, placing and outside moves, jumps
// and falls, going round other walkers, sliding along walls, steep slopes, and the feet.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/characters/walk.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/engine/characters/walk_rig.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::walk_tests {
namespace {

using namespace literals;

using walk_rig::addLeg;
using walk_rig::biped;
using walk_rig::Bone;
using walk_rig::Rig;
using writers::EntityRow;
using writers::nums;
using writers::operator+;

// Each case builds a rig from bone offsets in 1/1024 m, while the walker measures in 1/4096 m (kM
// is one metre, and 1638 is 0.4 m below), hence the factor of 4 in the expected hip heights. The
// lower bounds check reachAhead and halfWidth against 819/4096, about 0.2 of the hip height.
TEST(WalkFind, finds_legs_by_their_names_and_measures_the_body) {
  std::vector<Bone> fourLegs = biped();
  // Four more legs under the same hips, named with dots and wider apart; both naming styles are
  // expected to be found, and the new legs pair into groups as the first two do.
  addLeg(fourLegs, "hips", "thigh.L", "shin.L", "foot.L", 200, 400);
  addLeg(fourLegs, "hips", "thigh.R", "shin.R", "foot.R", -200, 400);

  // Seven legs, each placed by the last letter of its name: 'r' goes to x -150 and anything else
  // to +150, so "legm" sits on the left side.
  std::vector<Bone> hexapod = {{"", "body", 0, 300, 0}};
  for (const char* name : {"leg0l", "leg0r", "leg1l", "leg1r", "leg2l", "leg2r", "legm"}) {
    const std::string n = name;
    const i16 side = n.back() == 'r' ? -150 : 150;
    addLeg(hexapod, "body", n + "_hip", n + "_knee", n + "_foot", side, 140);
  }

  // The knee sits straight under the thigh with no forward offset, so there is no bend to take a
  // knee direction from; the expected kneeDir for this rig is checked further down.
  std::vector<Bone> straight = {{"", "hips", 0, 922, 0},
                                {"hips", "thigh_l", 100, 0, 0},
                                {"thigh_l", "shin_l", 0, -440, 0},
                                {"shin_l", "foot_l", 0, -440, 0}};

  // The hips are 5/1024 m up, which is 20 units, yet the expected hip height is 205, the same as
  // the rig with no legs; that case also sets the bounds checked at the end.
  std::vector<Bone> tiny = {{"", "hips", 0, 5, 0}};
  addLeg(tiny, "hips", "thigh_l", "shin_l", "foot_l", 1, 2);

  // biped() lists hips, thigh_l, shin_l, foot_l, thigh_r, shin_r and foot_r in that order, so
  // index 5 is shin_r; only the intact left chain is expected to count.
  std::vector<Bone> unchained = biped();
  unchained[5].parent = "hips";  // shin_r hangs from the hips, not its thigh

  // Nine name-matched chains, but the case expects eight legs with their groups.
  std::vector<Bone> nine = biped();
  addLeg(nine, "hips", "thigh.L", "shin.L", "foot.L", 200, 400);
  addLeg(nine, "hips", "thigh.R", "shin.R", "foot.R", -200, 400);
  for (const char* name : {"leg0l", "leg0r", "leg1l", "leg1r", "leg2l"}) {
    const std::string n = name;
    addLeg(nine, "hips", n + "_hip", n + "_knee", n + "_foot", 50, 400);
  }

  struct Case {
    const char* what;
    std::vector<Bone> bones;
    std::vector<int> groups;
    Num hipHeight;
  };
  const Case cases[] = {
      {"biped", biped(), {0, 1}, 922 * 4},
      {"biped with dotted names too", fourLegs, {0, 1, 0, 1}, 922 * 4},
      {"hexapod with a middle leg", hexapod, {0, 1, 1, 0, 0, 1, 0}, 300 * 4},
      {"straight leg", straight, {0}, 922 * 4},
      {"a rig 2 cm tall", tiny, {0}, 205},
      {"a shin that is not its thigh's child", unchained, {0}, 922 * 4},
      {"a ninth leg", nine, {0, 1, 0, 1, 0, 1, 1, 0}, 922 * 4},
      {"no legs", {{"", "hips", 0, 922, 0}}, {}, 205},
  };
  for (const Case& c : cases) {
    Rig rig(c.bones);
    Walk walk;
    // find reports success exactly when the case expects at least one leg.
    EXPECT_EQ(walk.find(rig.model, rig.rest, rig.restModel), !c.groups.empty()) << c.what;
    // ASSERT rather than EXPECT, so the group loop below never reads past the legs that were
    // found.
    ASSERT_EQ(walk.legCount, static_cast<i32>(c.groups.size())) << c.what;
    for (std::size_t i = 0; i < c.groups.size(); ++i) {
      EXPECT_EQ(walk.legs[i].group, c.groups[i]) << c.what << " leg " << i;
    }
    EXPECT_EQ(walk.hipHeight, c.hipHeight) << c.what;
    EXPECT_GE(walk.reachAhead, walk.hipHeight * 819 / 4096) << c.what;
    EXPECT_GE(walk.halfWidth, walk.hipHeight * 819 / 4096) << c.what;
  }

  Rig bent(biped());
  Walk walk;
  ASSERT_TRUE(walk.find(bent.model, bent.rest, bent.restModel));
  const Walk::Leg& left = walk.legs[0];
  EXPECT_EQ(bent.model.bone(left.thighBone).name, fnv1a("thigh_l"));
  EXPECT_EQ(bent.model.bone(left.footBone).name, fnv1a("foot_l"));
  // The left foot is at x 100, y 922 - 440 - 440 = 42 and z 20 - 20 = 0 in 1/1024 m; times 4 this
  // gives {400, 168, 0}.
  EXPECT_EQ(left.restFoot, (Vec3{400, 42 * 4, 0}));
  // Each segment drops 440 and moves 20 forward or back: sqrt(440² + 20²) ≈ 440.45, and times 4
  // that is about 1762.
  EXPECT_NEAR(left.thighLength, 1762, 2);
  EXPECT_NEAR(left.shinLength, 1762, 2);
  EXPECT_GT(left.kneeDir.z, 4000) << "the knee points forward, the way it is bent";
  EXPECT_EQ(left.landNormal, (Vec3{0, kOne, 0}));
  EXPECT_EQ(left.swingTicks, 1);

  // The same Walk is reused, so each find call must replace the legs from the previous rig.
  Rig line(straight);
  ASSERT_TRUE(walk.find(line.model, line.rest, line.restModel));
  EXPECT_EQ(walk.legs[0].kneeDir, (Vec3{0, 0, kOne}));
  Rig small(tiny);
  ASSERT_TRUE(walk.find(small.model, small.rest, small.restModel));
  // 0.2 of the least hip height, rounded down.
  EXPECT_EQ(walk.reachAhead, 80) << "the knee, 2 cm ahead";
  // For the tiny rig, 205 * 819 / 4096 = 40.99, which truncates to 40.
  EXPECT_EQ(walk.halfWidth, 40);
}

// The returned turn has no x or z part, so it only yaws. Each direction is compared against its
// level part, which is why the tilted case loses its y.
TEST(WalkFacing, turns_plus_z_onto_the_level_direction) {
  struct Case {
    const char* what;
    Vec3 d;
  };
  const Case cases[] = {{"ahead", {0, 0, kOne}},      {"right", {kOne, 0, 0}},
                        {"left", {-kOne, 0, 0}},      {"behind", {0, 0, -kOne}},
                        {"tilted", {300, 900, -700}}, {"long", {9000, 0, 12000}}};
  for (const Case& c : cases) {
    const Quat q = facingAlong(c.d);
    EXPECT_EQ(q.x, 0) << c.what;
    EXPECT_EQ(q.z, 0) << c.what;
    const Vec3 want = normalize({c.d.x, 0, c.d.z});
    const Vec3 got = turned(q, {0, 0, kOne});
    // Facing nearly backward, the half-angle's small cosine loses bits to the square root.
    EXPECT_NEAR(got.x, want.x, 80) << c.what;
    EXPECT_NEAR(got.y, 0, 80) << c.what;
    EXPECT_NEAR(got.z, want.z, 80) << c.what;
  }
  // Neither a zero vector nor a straight-up vector has a level part, and both give the identity.
  EXPECT_EQ(facingAlong({}), (Quat{0, 0, 0, kOne}));
  EXPECT_EQ(facingAlong({0, kOne, 0}), (Quat{0, 0, 0, kOne}));
}

constexpr Num kM = kOne;

// A ground box 20 m square with its top at 0, what the test adds, and walkers: every
// "fixture" entity walks with the biped's legs and the intent the test gives it.
struct Walking {
  // kinds carries the onStep hook that drives each "fixture" entity. walkers holds one Walk per
  // entity id, made on that entity's first step.
  fixtures::Kinds kinds;
  fixtures::Scene scene;
  Rig rig;
  std::map<u32, Walk> walkers;
  std::function<Walk::Intent(u32 id)> intent = [](u32) { return Walk::Intent{}; };
  // Runs once on a new walker, after find and the default speeds, so a test can override any of
  // them.
  std::function<void(Walk&)> tune = [](Walk&) {};

  // The floor goes first: 20 m square and 819 units thick, centred at -410, so its top is at about
  // 0.
  explicit Walking(std::vector<EntityRow> rows, std::vector<Bone> bones = biped()) : rig(bones) {
    rows.insert(rows.begin(),
                EntityRow{"floor",
                          "shape",
                          {},
                          nums("ground", {kM}) + nums("size", {20 * kM, 819, 20 * kM}) +
                              nums("at", {0, -410, 0})});
    // The hook captures this, so a Walking must stay where it was built.
    kinds.onStep = [this](Space& space, Entity& e) {
      // made is true only on an entity's first step, so legs are found and tuning is applied once
      // per walker.
      auto [it, made] = walkers.try_emplace(e.id);
      Walk& w = it->second;
      if (made) {
        w.find(rig.model, rig.rest, rig.restModel);
        w.walkSpeed = 5734;  // 1.4 m/s
        // 16384 is 4 m/s.
        w.runSpeed = 16384;
        tune(w);
      }
      w.step(space, e, intent(e.id));
    };
    EXPECT_TRUE(scene.load(rows));
  }
  // Only after the first step, which finds the walker's legs.
  Walk& walker(std::string_view name) { return walkers.at(writers::id(name)); }
  // Reads the entity's "at" prop, and gives {-1, -1, -1} when it is missing.
  Vec3 at(std::string_view name) { return scene.find(name)->props.vec3("at"_h, {-1, -1, -1}); }
  void step(int ticks = 1) {
    for (int i = 0; i < ticks; ++i) {
      // Cleared before every tick, so after step() cueCount counts only that tick's cues.
      scene.space->cueCount = 0;
      scene.step();
    }
  }
};

EntityRow walkerAt(std::string_view name, Num x, Num y, Num z) {
  return {name, "fixture", {}, nums("at", {x, y, z})};
}

// jumpHeld is always set, so only jumpPressed starts a jump.
Walk::Intent moving(Num x, Num z, u8 running = 0) {
  Walk::Intent i;
  i.move = {x, 0, z};
  i.running = running;
  i.jumpHeld = 1;
  return i;
}

TEST(WalkStep, keeps_its_place_against_small_outside_moves_and_restarts_after_large_ones) {
  Walking world({walkerAt("w", 0, 0, 0)});
  world.intent = [](u32) { return moving(kOne, 0); };
  world.step(40);
  Walk& w = world.walker("w");
  ASSERT_TRUE(w.placed);
  ASSERT_GT(w.velocity.x, 4000);
  const Vec3 before = world.at("w");
  // lastAt holds the position the walker wrote last, which lets it tell an outside change to "at"
  // apart from its own.
  EXPECT_EQ(before, w.lastAt);

  world.intent = [](u32) { return Walk::Intent{}; };
  // A 0.4 m nudge is expected to be overwritten, while the 0.6 m move below is adopted with
  // velocity reset; the threshold lies between these two.
  const Num nudged[3] = {before.x + 1638, before.y, before.z};  // 0.4 m
  world.scene.space->set(writers::id("w"), "at"_h, nudged, 3);
  const Num xWas = w.position.x;
  world.step();
  EXPECT_GT(world.at("w").x, xWas) << "still moving on from where it was";
  // 200 units is about 5 cm of progress from the position the walker itself held.
  EXPECT_LT(world.at("w").x, xWas + 200) << "the outside move is overwritten";

  const Vec3 now = world.at("w");
  // sqrt(2458² + 300²) ≈ 2476 units, about 0.6 m.
  const Num moved[3] = {now.x + 2458, now.y, now.z - 300};  // 0.6 m
  world.scene.space->set(writers::id("w"), "at"_h, moved, 3);
  world.step();
  EXPECT_EQ(w.velocity, (Vec3{}));
  EXPECT_EQ(w.position.x, moved[0]);
  EXPECT_EQ(w.position.z, moved[2]);
}

TEST(WalkStep, lands_with_one_footstep_from_a_fall_and_none_from_a_followed_step_down) {
  // Starts 1 m up over the floor: it falls and lands, silently when its steps are off.
  for (const char* steps : {"auto", "off", "none"}) {
    // Each of the three "footsteps" values is run; only "auto" is expected to give a cue on
    // landing.
    Walking drop(
        {{"w", "fixture", {}, nums("at", {0, kM, 0}) + writers::names("footsteps", {steps})}});
    // -1 marks "not landed yet" and also ends the loop once a landing is seen.
    int landedCues = -1;
    for (int t = 0; t < 60 && landedCues < 0; ++t) {
      // Before the first step there is no walker yet, and that counts as being in the air.
      const bool wasUp = drop.walkers.empty() || drop.walker("w").grounded == 0;
      drop.step();
      if (wasUp && drop.walker("w").grounded == 1) landedCues = drop.scene.space->cueCount;
    }
    EXPECT_EQ(landedCues, std::string(steps) == "auto" ? 1 : 0) << steps;
    EXPECT_EQ(drop.walker("w").position.y, 0) << steps;
  }

  // Walks off a 20 cm step: the body follows the ground and only feet make sounds.
  Walking step(
      {walkerAt("w", 0, 819, 0),
       {"step",
        "shape",
        {},
        nums("ground", {kM}) + nums("size", {2 * kM, 819, 4 * kM}) + nums("at", {0, 410, 0})}});
  step.step(30);
  ASSERT_EQ(step.walker("w").grounded, 1);
  ASSERT_EQ(step.walker("w").position.y, 819);
  step.intent = [](u32) { return moving(kOne, 0); };
  int cues = 0, footfalls = 0;
  for (int t = 0; t < 90; ++t) {
    // A copy is taken, so swinging can be compared before and after the tick.
    const Walk before = step.walker("w");
    step.step();
    const Walk& after = step.walker("w");
    // The walker stays grounded through the drop: it follows the ground rather than falling.
    EXPECT_EQ(after.grounded, 1) << "tick " << t;
    for (int i = 0; i < after.legCount; ++i) {
      footfalls += before.legs[i].swinging == 1 && after.legs[i].swinging == 0 ? 1 : 0;
    }
    cues += step.scene.space->cueCount;
  }
  EXPECT_LT(step.walker("w").position.y, 100) << "it came down the step";
  EXPECT_GT(footfalls, 2);
  // Every cue comes from a footfall; none come from a landing.
  EXPECT_EQ(cues, footfalls);
}

TEST(WalkStep, slides_along_a_wall_met_at_a_slant) {
  // The wall's near face is at x 1.5 m, its bottom is at 0 (6144 is 1.5 m, half of its 3 m
  // height), and it runs 20 m along z.
  Walking world({walkerAt("w", 0, 0, 0),
                 {"wall",
                  "shape",
                  {},
                  nums("ground", {kM}) + nums("size", {kM, 3 * kM, 20 * kM}) +
                      nums("at", {2 * kM, 1536 * 4, 0})}});
  // 2896 ≈ 4096/√2, so the walker heads 45 degrees between +x and +z, into the wall at a slant.
  world.intent = [](u32) { return moving(2896, 2896); };
  world.step(150);
  const Walk& w = world.walker("w");
  EXPECT_LT(w.position.x, 3 * kM / 2) << "it stays out of the wall";
  EXPECT_GT(w.position.x, kM / 2) << "it reached the wall";
  EXPECT_GT(w.position.z, 2 * kM) << "and went on along it";
  EXPECT_EQ(w.position.y, 0);
}

// A biped a third the size, whose short fall off a 20 cm ledge lasts about 12 ticks.
std::vector<Bone> smallBiped() {
  std::vector<Bone> bones = {{"", "hips", 0, 307, 0}};
  addLeg(bones, "hips", "thigh_l", "shin_l", "foot_l", 40, 140);
  addLeg(bones, "hips", "thigh_r", "shin_r", "foot_r", -40, 140);
  return bones;
}

TEST(WalkStep, jumps_late_off_an_edge_at_once_and_later_presses_on_landing) {
  // A press at air tick 3 must still jump; a press at tick 6 is expected to be remembered for 8
  // ticks instead.
  for (const int pressAt : {3, 6}) {
    // The ledge spans x from -4 m to 0 with its top at 819, and the walker starts 1 m from the
    // edge.
    Walking world({walkerAt("w", -kM, 819, 0),
                   {"ledge",
                    "shape",
                    {},
                    nums("ground", {kM}) + nums("size", {4 * kM, 819, 4 * kM}) +
                        nums("at", {-2 * kM, 410, 0})}},
                  smallBiped());
    bool press = false;
    // press is captured by reference, so setting it true for one step presses jump on that tick
    // only.
    world.intent = [&press](u32) {
      Walk::Intent i = moving(kOne, 0);
      i.jumpPressed = press ? 1 : 0;
      return i;
    };
    world.step(5);
    Walk& w = world.walker("w");
    ASSERT_EQ(w.grounded, 1);
    int t = 0;
    while (w.grounded == 1 && t++ < 200) world.step();
    ASSERT_EQ(w.grounded, 0) << "walked off the edge";
    while (w.airTicks < pressAt) world.step();
    press = true;
    world.step();
    press = false;
    if (pressAt == 3) {
      EXPECT_GT(w.riseSpeed, 0) << "within five ticks of the edge it still jumps";
      EXPECT_EQ(w.jumping, 1);
      continue;
    }
    EXPECT_LE(w.riseSpeed, 0) << "too late to jump in the air";
    EXPECT_EQ(w.jumpBuffer, 8);
    int waited = 0;
    while (w.grounded == 0 && waited++ < 30) world.step();
    ASSERT_EQ(w.grounded, 1);
    ASSERT_LE(waited, 8) << "the landing comes within the remembered ticks";
    world.step();
    EXPECT_EQ(w.grounded, 0) << "the remembered press jumps from the landing";
    EXPECT_GT(w.riseSpeed, 0);
    EXPECT_EQ(w.jumping, 1);
  }
}

TEST(WalkStep, goes_round_another_walker_met_head_on) {
  Walking world({walkerAt("a", -3 * kM, 0, 0), walkerAt("b", 0, 0, 0)});
  const u32 a = writers::id("a");
  // Only a walks; b gets an empty intent every tick and must not be pushed aside.
  world.intent = [a](u32 id) { return id == a ? moving(kOne, 0) : Walk::Intent{}; };
  Num widest = 0;
  bool chose = false;
  for (int t = 0; t < 300; ++t) {
    world.step();
    const Walk& w = world.walker("a");
    chose = chose || w.detourSide != 0;
    EXPECT_LE(w.detourTries, 4);
    // widest records how far in z a strayed while level with b, within half a metre in x.
    if (w.position.x > -kM / 2 && w.position.x < kM / 2)
      widest = std::max(widest, std::abs(w.position.z));
  }
  EXPECT_TRUE(chose);
  EXPECT_GT(widest, 1000) << "it passed to one side";
  EXPECT_GT(world.walker("a").position.x, kM) << "and went on past";
  EXPECT_EQ(world.walker("b").position.x, 0);
}

TEST(WalkStep, keeps_off_slopes_too_steep_and_slides_down_them) {
  // A box turned 40 degrees about z: its top rises toward +x, crossing the floor near x 2.7 m.
  const EntityRow slope = {"slope",
                           "shape",
                           {},
                           nums("ground", {kM}) + nums("size", {4 * kM, 1638, 4 * kM}) +
                               nums("at", {3 * kM, 0, 0}) + nums("rotation", {0, 0, 1401, 3849})};
  // The quaternion is sin 20° and cos 20° in 1/4096 (1401 and 3849), the half-angle of the stated
  // 40-degree turn.
  Walking world({walkerAt("w", 0, 0, 0), slope});
  // 3547 ≈ cos 30° · 4096, so ground steeper than 30 degrees is refused.
  world.tune = [](Walk& w) { w.steepestCos = 3547; };  // 30 degrees
  world.intent = [](u32) { return moving(kOne, 0); };
  world.step(300);
  // 11059 is 2.7 m, where the slope meets the floor.
  EXPECT_LT(world.walker("w").position.x, 11059) << "it stops before the slope";
  EXPECT_EQ(world.walker("w").position.y, 0);

  // Starts above the slope and falls onto it; the loop below waits up to 30 ticks for it to land.
  Walking onSlope({walkerAt("w", 3 * kM, 1200, 0), slope});
  onSlope.tune = [](Walk& w) { w.steepestCos = 3547; };
  onSlope.step();
  Walk& w = onSlope.walker("w");
  for (int t = 0; t < 30 && w.grounded == 0; ++t) onSlope.step();
  ASSERT_EQ(w.grounded, 1);
  // For the biped, 3 · 3688 · 68 / 4096 = 183, the least x drop a tick that counts as a slide.
  const Num perTick = 3 * w.hipHeight * 68 / 4096;
  // A slide leaves the body above the slope, and the ground is followed 0.35 of the way a
  // tick: it slides again once it is back within 1 cm of the ground.
  const Num x0 = w.position.x, y0 = w.position.y;
  int slides = 0;
  for (int t = 0; t < 20; ++t) {
    const Num x = w.position.x;
    onSlope.step();
    slides += x - w.position.x >= perTick ? 1 : 0;
  }
  EXPECT_GE(slides, 4);
  // Each counted slide moved at least perTick downhill, so the total drift is at least their sum.
  EXPECT_LE(w.position.x, x0 - slides * perTick);
  EXPECT_LT(w.position.y, y0);
}

TEST(WalkFeet, stand_still_then_step_in_alternating_groups_for_as_long_as_the_gait_says) {
  struct Case {
    const char* what;
    u8 running;
    i32 swingTicks;
  };
  // The swing lengths per gait, 18 ticks walking and 13 running, are what the walker sets on each
  // lift.
  for (const Case& c : {Case{"walking", 0, 18}, Case{"running", 1, 13}}) {
    Walking world({walkerAt("w", 0, 0, 0)});
    world.step(30);
    const Walk& w = world.walker("w");
    for (int i = 0; i < w.legCount; ++i) EXPECT_EQ(w.legs[i].swinging, 0) << c.what;
    EXPECT_EQ(w.legs[0].liftAt, (Vec3{})) << c.what << ": standing still nothing lifted";

    world.intent = [&c](u32) { return moving(0, kOne, c.running); };
    std::vector<int> lifted;
    for (int t = 0; t < 120; ++t) {
      const Walk before = w;
      world.step();
      for (int i = 0; i < w.legCount; ++i) {
        if (before.legs[i].swinging == 0 && w.legs[i].swinging == 1) {
          lifted.push_back(w.legs[i].group);
          EXPECT_EQ(w.legs[i].swingTicks, c.swingTicks) << c.what;
        }
      }
    }
    // Both groups step, one swing at a time. A foot lands 0.6 of a swing's travel ahead of
    // its home, beyond the half-swing stride limit, so at an even pace the foot just down is
    // often the one that trails most and a group may step twice running.
    ASSERT_GE(lifted.size(), 4u) << c.what;
    // Both groups must appear among the lifts.
    EXPECT_NE(std::count(lifted.begin(), lifted.end(), 0), 0) << c.what;
    EXPECT_NE(std::count(lifted.begin(), lifted.end(), 1), 0) << c.what;
    for (std::size_t i = 2; i < lifted.size(); ++i) {
      // A group may lift twice in a row but never three times.
      EXPECT_FALSE(lifted[i] == lifted[i - 1] && lifted[i] == lifted[i - 2]) << c.what;
    }
  }
}

TEST(WalkFeet, step_harder_the_faster_they_go) {
  struct Case {
    const char* what;
    Num wantSpeed;
    Num weight;
  };
  // Loudness 0.42 for weight 0.24 at the walking pace, 0.3 at 0.6 of it and slower; stone
  // takes 70 % of it.
  for (const Case& c : {Case{"walking pace", 0, 982}, Case{"0.6 of it", 3440, 0}}) {
    Walking world({walkerAt("w", 0, 0, -8 * kM)});
    world.intent = [&c](u32) {
      Walk::Intent i = moving(0, kOne);
      i.wantSpeed = c.wantSpeed;
      return i;
    };
    world.step(90);
    // For weight 982: (491 + 1229) · 4098 >> 12 = 1720, and 70 % of that is 1204; for weight 0 it
    // is 1229, then 860.
    const Num loud = (4098 * ((c.weight >> 1) + 1229) >> 12) * 70 / 100;
    int heard = 0;
    for (int t = 0; t < 60; ++t) {
      world.scene.space->eye.point = world.walker("w").position;  // no fall-off with distance
      world.step();
      for (int i = 0; i < world.scene.space->cueCount; ++i, ++heard) {
        // Loudness in 1/4096 is scaled to 255, so 1204 gives 74 and 860 gives 53.
        EXPECT_EQ(world.scene.space->cues[i].loudness, (loud * 255) >> 12) << c.what;
      }
    }
    EXPECT_GE(heard, 2) << c.what;
  }
}

TEST(WalkFeet, lift_higher_by_the_rise_onto_a_step) {
  // The step's top is at 410 (0.1 m) and it spans z from 0 to 8 m, ahead of the walker at z -3 m.
  Walking world({walkerAt("w", 0, 0, -3 * kM),
                 {"step",
                  "shape",
                  {},
                  nums("ground", {kM}) + nums("size", {4 * kM, 410, 8 * kM}) +
                      nums("at", {0, 205, 4 * kM})}});
  world.intent = [](u32) { return moving(0, kOne); };
  world.step();
  const Walk& w = world.walker("w");
  // The height of each swing above the straight line from lift to landing, with its rise.
  std::vector<std::pair<Num, Num>> swings;  // rise, highest lift
  std::map<int, Num> highest;
  for (int t = 0; t < 240; ++t) {
    world.step();
    for (int i = 0; i < w.legCount; ++i) {
      const Walk::Leg& leg = w.legs[i];
      if (leg.swinging == 0) {
        if (highest.count(i) != 0) {
          // When a swing ends, its rise (landing y minus lift y) is recorded with the highest
          // clearance seen during it.
          swings.push_back({leg.landAt.y - leg.liftAt.y, highest[i]});
          highest.erase(i);
        }
        continue;
      }
      // s is the swing's progress in 1/4096, capped at kOne.
      const Num s = std::min(leg.swingTick * kOne / leg.swingTicks, kOne);
      // ease is s²(3 - 2s): at s 2048, (1024 · 8192) >> 12 = 2048, so half way up the line.
      const Num ease = (((s * s) >> 12) * (12288 - 2 * s)) >> 12;
      const Num line = leg.liftAt.y + (((leg.landAt.y - leg.liftAt.y) * ease) >> 12);
      // operator[] starts a new leg at 0, so only clearance above the line is recorded.
      highest[i] = std::max(highest[i], leg.footAt.y - line);
    }
  }
  Num flat = 0, up = 0;
  for (const auto& [rise, lift] : swings) {
    if (rise == 0) flat = std::max(flat, lift);
    // Flat swings have rise 0; only a climb onto the 410 step exceeds 300.
    if (rise > 300) up = std::max(up, lift);
  }
  ASSERT_GT(flat, 0);
  ASSERT_GT(up, 0) << "a foot stepped up onto the step";
  EXPECT_NEAR(up - flat, 410, 60) << "the arc is higher by the rise";
}

// A face direction with no move must turn the walker by stepping, without shifting its position.
TEST(WalkFeet, turn_on_the_spot_in_steps_and_tuck_in_a_jump) {
  Walking world({walkerAt("w", 0, 0, 0)});
  world.step(10);
  Walk& w = world.walker("w");
  world.intent = [](u32) {
    Walk::Intent i;
    i.faceDir = {0, 0, -kOne};
    return i;
  };
  int lifts = 0;
  for (int t = 0; t < 90; ++t) {
    const Walk before = w;
    world.step();
    for (int i = 0; i < w.legCount; ++i)
      lifts += before.legs[i].swinging == 0 && w.legs[i].swinging == 1;
  }
  EXPECT_GE(lifts, 2);
  EXPECT_EQ(w.position.x, 0);
  EXPECT_EQ(w.position.z, 0);

  world.intent = [](u32) {
    Walk::Intent i;
    i.jumpPressed = 1;
    i.jumpHeld = 1;
    return i;
  };
  world.step();
  // Only the first tick presses jump; after that it is only held.
  world.intent = [](u32) {
    Walk::Intent i;
    i.jumpHeld = 1;
    return i;
  };
  ASSERT_EQ(w.grounded, 0);
  world.step(12);
  ASSERT_EQ(w.grounded, 0);
  // The left foot's rest spot placed in the world by the walker's facing and position.
  const Vec3 home = apply(compose(facingAlong(w.facing), w.position), w.legs[0].restFoot);
  // 737/4096 ≈ 0.18; for the biped, 3688 · 737 / 4096 = 663 units above home.
  const Num tucked = home.y + w.hipHeight * 737 / 4096;
  for (int i = 0; i < w.legCount; ++i) {
    EXPECT_EQ(w.legs[i].swinging, 0);
    // The feet chase a point that rises with the body, so they trail it a little.
    EXPECT_GT(w.legs[i].footAt.y, (home.y + tucked) / 2)
        << "the feet draw up toward 0.18 hip heights";
    EXPECT_LE(w.legs[i].footAt.y, tucked);
  }
}

TEST(WalkFeet, lower_the_body_for_the_farthest_foot_unless_the_clips_move_the_legs) {
  for (const u8 clip : {u8{0}, u8{1}}) {
    Walking world({walkerAt("w", 0, 0, 0)});
    world.tune = [clip](Walk& w) { w.legsClip = clip; };
    world.intent = [](u32) { return moving(0, kOne); };
    Num most = 0;
    for (int t = 0; t < 90; ++t) {
      world.step();
      most = std::max(most, world.walker("w").hipDrop);
      // On the flat floor the body's height is exactly minus the drop, on every tick.
      EXPECT_EQ(world.at("w").y, -world.walker("w").hipDrop);
    }
    if (clip == 1) {
      EXPECT_EQ(most, 0);
    } else {
      EXPECT_GT(most, 0);
      // 1638/4096 ≈ 0.4, so the drop stays within 0.4 hip heights, 1474 units for the biped.
      EXPECT_LE(most, world.walker("w").hipHeight * 1638 / 4096);
    }
  }
}

}  // namespace
}  // namespace vk::walk_tests
