// The shot planner: which shot is on from the scene's tick alone, how each overridden value
// moves there and comes back, and the picture's changes between shots.
#include "engine/look/shots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/look/cameras.h"
#include "engine/look/eased.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"

namespace vk {
namespace shots_tests {

using namespace literals;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// A scene with a camera "camera" whose shots are the rows after it.
struct Film {
  fixtures::Cards cards;
  fixtures::Scene scene;
  fixtures::FrameFixture f;

  // Sets the aspect only after the rows load, so a failed load returns false before the space is
  // touched, and every test frames with the same aspect.
  bool load(const std::vector<writers::EntityRow>& rows) {
    if (!scene.load(rows)) return false;
    scene.space->aspect = 7282;
    return true;
  }
  Space& space() { return *scene.space; }
  Entity& camera(std::string_view name = "camera") { return *scene.find(name); }
  CameraState& state(std::string_view name = "camera") {
    return *static_cast<CameraState*>(camera(name).state);
  }
  // The camera's planner and framing at a tick.
  void at(u32 tick, std::string_view name = "camera") {
    // The planner works from space().tick alone, so setting it and stepping the camera once can
    // jump to any tick, forward or back. The tests below rely on this when they go back from 72 to
    // 54.
    space().tick = tick;
    cameraStep(space(), camera(name), 0);
  }
  // The -1 default means a test can tell that a property was never written, as opposed to having
  // been written as 0.
  Num value(u32 key, Num otherwise = -1, std::string_view name = "camera") {
    return camera(name).props.num(key, otherwise);
  }
  // The 12345 default cannot be confused with shot 0 or with -kOne, so a missing "shot" property
  // always fails these checks.
  Num shot() { return value("shot"_h, 12345); }
};

// Every shot row leads with its length in seconds, and any other properties follow it. At 60 ticks
// a second, as the cases assume, seconds(2) is 120 ticks.
writers::Bytes seconds(double s, writers::Bytes more = {}) {
  return nums("seconds", {num(s)}) + more;
}

// A shot is an entity of kind "shot" whose third field names its camera. That is "camera" unless
// another name is given.
writers::EntityRow shotRow(std::string_view name, writers::Bytes props,
                           std::string_view camera = "camera") {
  return {name, "shot", camera, props};
}

TEST(ShotPlanner, the_shot_on_comes_from_the_tick_and_loops) {
  Film s;
  // Three 2-second shots make a 360-tick round, and the camera's loop of 1 starts the round again
  // at tick 360.
  ASSERT_TRUE(s.load({
      {"camera", "camera", {}, nums("loop", {num(1)}) + nums("focal", {num(1)})},
      shotRow("a", seconds(2, nums("focal", {num(2)}) + names("by", {"linear"}))),
      shotRow("b", seconds(2, nums("focal", {num(4)}))),
      shotRow("c", seconds(2, nums("focal", {num(3)}))),
  }));
  struct Case {
    u32 tick;
    Num shot;
    Num focal;
  };
  // The first shot's move starts from the camera's own value, and in later rounds from the
  // last shot's.
  const Num firstRound = num(1) + ((num(2) - num(1)) * eased(divNum(30, 120), kEaseLinear) >> 12);
  // Tick 390 is 30 ticks past the round's 360, the same quarter through shot a. This time the move
  // starts from shot c's 3 and heads down to 2.
  const Num laterRound = num(3) + ((num(2) - num(3)) * eased(divNum(30, 120), kEaseLinear) >> 12);
  // Shots b and c give no "by", so they cut: focal is already 4 at b's first tick (120) and still
  // 3 at c's last tick (359).
  const Case cases[] = {
      {30, 0, firstRound},
      {120, 1, num(4)},
      {359, 2, num(3)},
      {390, 0, laterRound},
  };
  for (const Case& c : cases) {
    s.at(c.tick);
    // The "shot" property holds the index times kOne, while the state's shotIndex holds the plain
    // index.
    EXPECT_EQ(s.shot(), c.shot * kOne) << c.tick;
    EXPECT_EQ(s.state().shotIndex, c.shot) << c.tick;
    EXPECT_EQ(s.value("focal"_h), c.focal) << c.tick;
  }
}

TEST(ShotPlanner, a_glide_passes_through_each_shots_value_without_stopping) {
  Film s;
  const writers::Bytes glide = names("by", {"glide"});
  ASSERT_TRUE(s.load({
      {"camera", "camera", {}, nums("loop", {num(1)})},
      shotRow("a", seconds(2, glide + nums("eye", {0, num(2), num(4)}))),
      shotRow("b", seconds(2, glide + nums("eye", {num(3), num(1), num(5)}))),
      shotRow("c", seconds(2, glide + nums("eye", {num(-2), num(3), num(6)}))),
  }));
  const Vec3 eyes[] = {{0, num(2), num(4)}, {num(3), num(1), num(5)}, {num(-2), num(3), num(6)}};
  // Each shot's move ends where the next begins, the last's at the next round's start.
  for (int u = 0; u < 3; ++u) {
    // Shot u ends at tick 120·(u+1). For u = 2 that is 360, the start of the next round, so the
    // third eye is reached exactly where shot a begins again.
    const u32 join = 120 * static_cast<u32>(u + 1);
    s.at(join);
    const Vec3 there = s.camera().props.vec3("eye"_h, {});
    EXPECT_EQ(there, eyes[u]) << "shot " << u;
    // Looking one tick either side of the join shows the glide does not pause: both neighbours
    // differ from each other and from the eye at the join.
    s.at(join - 1);
    const Vec3 before = s.camera().props.vec3("eye"_h, {});
    s.at(join + 1);
    const Vec3 after = s.camera().props.vec3("eye"_h, {});
    EXPECT_NE(before, after) << "it keeps moving through shot " << u;
    EXPECT_NE(before, there) << u;
    EXPECT_NE(after, there) << u;
  }
}

TEST(ShotPlanner, before_its_begin_the_camera_shows_its_own_values_and_gives_way) {
  Film s;
  // "showing" is listed before "camera", and "camera" begins at 3 s, which is tick 180.
  ASSERT_TRUE(s.load({
      {"showing", "camera", {}, nums("at", {num(1), 0, 0})},
      {"camera",
       "camera",
       {},
       nums("begin", {num(3)}) + nums("focal", {num(2)}) + nums("at", {num(2), 0, 0})},
      shotRow("a", seconds(2, nums("focal", {num(5)}))),
  }));
  // 179 is the last tick before "camera" begins. "showing" is stepped as well, so both cameras'
  // states are current before the draw.
  s.at(179);
  s.at(179, "showing");
  // While waiting, the camera has no shot, so focal stays its own 2 instead of shot a's 5.
  EXPECT_EQ(s.shot(), -kOne);
  EXPECT_EQ(s.state().waiting, 1);
  EXPECT_EQ(s.value("focal"_h), num(2));
  s.f.clear();
  s.space().draw(*s.f.frame, s.f.arena, 2);
  EXPECT_EQ(s.f.frame->view, lookAt({num(1), 0, 0}, {num(1), 0, -kOne})) << "it draws nothing";
  // The draw and the tick choose cameras differently. The draw passes over the waiting camera, but
  // lookThroughCameras still puts the eye at its "at".
  parts::lookThroughCameras(s.space());
  EXPECT_EQ(s.space().eye.point, (Vec3{num(2), 0, 0})) << "the tick still looks through it";

  // At tick 180 the film begins: shot 0 takes over, waiting clears, and shotCut records the
  // change.
  s.at(180);
  EXPECT_EQ(s.shot(), 0);
  EXPECT_EQ(s.state().waiting, 0);
  EXPECT_EQ(s.value("focal"_h), num(5));
  EXPECT_EQ(s.state().shotCut, 1) << "the film began";
}

TEST(ShotPlanner, an_eased_move_ends_after_its_moving_seconds_and_holds) {
  Film s;
  // A 4-second shot that moves for 1 s eases over its first 60 ticks and holds the targets for the
  // remaining 180.
  ASSERT_TRUE(s.load({
      {"camera", "camera", {}, nums("saturation", {num(2)})},
      shotRow("a", seconds(4, names("by", {"inout"}) + nums("moving", {num(1)}) +
                                  nums("saturation", {0}) + nums("focal", {num(3)}) +
                                  nums("gain", {num(2)}))),
  }));
  // Tick 30 is half of the 60 moving ticks, so the half-way fraction 2048 goes through the smooth
  // ease that "inout" selects. Saturation starts from the camera's own 2.
  s.at(30);
  EXPECT_EQ(s.value("saturation"_h), num(2) + ((0 - num(2)) * eased(2048, kEaseSmooth) >> 12));
  EXPECT_EQ(s.value("focal"_h), 7094 + ((num(3) - 7094) * eased(2048, kEaseSmooth) >> 12))
      << "a camera without a focal moves from the kind's";
  // The camera has no gain, so the move starts from the kind's value. The expected start is kOne.
  EXPECT_EQ(s.value("gain"_h), kOne + (kOne * eased(2048, kEaseSmooth) >> 12));
  // At tick 59 the move is still going. From tick 60 to the shot's last tick, 239, the targets are
  // held exactly.
  s.at(59);
  EXPECT_NE(s.value("saturation"_h), 0);
  for (u32 tick : {60u, 150u, 239u}) {
    s.at(tick);
    EXPECT_EQ(s.value("saturation"_h), 0) << tick;
    EXPECT_EQ(s.value("focal"_h), num(3)) << tick;
  }
}

TEST(ShotPlanner, what_a_shot_does_not_say_it_keeps_and_the_camera_gets_its_own_back) {
  Film s;
  // Each shot on "camera" lasts 60 ticks, so a runs 0–59 and b runs 60–119. "bare" has only shot
  // c.
  ASSERT_TRUE(s.load({
      {"camera", "camera", {}, names("subjects", {"hero"}) + nums("grain", {num(0.5)})},
      {"bare", "camera"},
      shotRow("a", seconds(1, names("subjects", {"villain"}) + nums("grain", {num(1)}))),
      shotRow("b", seconds(1, nums("aperture", {num(0.5)}))),
      shotRow("c", seconds(1, names("subjects", {"villain"})), "bare"),
  }));
  // Tick 70 is in shot b. Because b gives only an aperture, subjects and grain keep the values
  // shot a set.
  s.at(70);
  EXPECT_EQ(s.camera().props.name("subjects"_h, 0), writers::id("villain")) << "kept by shot b";
  EXPECT_EQ(s.value("grain"_h), kOne);
  s.at(10, "bare");
  EXPECT_EQ(s.camera("bare").props.name("subjects"_h, 0), writers::id("villain"));

  // Once no shot says them, the own values come back, or the kind's.
  s.scene.find("a")->live = 0;
  // With a dead, b is the only shot. Tick 70 is past b's 60 ticks, and there is no loop, so b is
  // held and keeps aperture overridden.
  s.at(70);
  EXPECT_EQ(s.camera().props.name("subjects"_h, 0), writers::id("hero"));
  EXPECT_EQ(s.value("grain"_h), num(0.5));
  // savedCount counts the names whose own values the camera has saved while a shot overrides them.
  EXPECT_EQ(s.state().savedCount, 1) << "only aperture is still overridden";
  s.scene.find("c")->live = 0;
  s.at(10, "bare");
  // When "bare" has no shots left, subjects returns as the kind's default, a single number 0, and
  // "shot" reads -kOne.
  const Prop* subjects = s.camera("bare").props.find("subjects"_h);
  ASSERT_NE(subjects, nullptr);
  EXPECT_EQ(subjects->type, kPropNumbers);
  EXPECT_EQ(subjects->count, 1);
  EXPECT_EQ(subjects->nums()[0], 0);
  EXPECT_EQ(s.camera("bare").props.num("shot"_h, 1), -kOne);
}

TEST(ShotPlanner, focus_on_a_shot_eases_toward_that_things_depth) {
  Film s;
  // The eye is at the origin looking down -z. The expected depths, 3 for hero and 8 for villain,
  // follow z alone; villain's x of 5 plays no part.
  ASSERT_TRUE(s.load({
      {"camera",
       "camera",
       {},
       names("focusOn", {"hero"}) + nums("eye", {0, 0, 0}) + nums("target", {0, 0, num(-1)})},
      {"hero", "card", {}, nums("at", {0, 0, num(-3)})},
      {"villain", "card", {}, nums("at", {num(5), 0, num(-8)})},
      shotRow("a", seconds(1)),
      shotRow("b", seconds(2, names("focusOn", {"villain"}) + names("by", {"linear"}))),
  }));
  // Shot a runs 0–59 and says nothing about focus. The camera's own focusOn is therefore turned
  // into a focus distance, and the name is cleared to 0.
  s.at(30);
  EXPECT_EQ(s.camera().props.name("focusOn"_h, 1), 0u) << "the focus distance carries it";
  EXPECT_EQ(s.value("focus"_h), num(3)) << "the camera's own focusOn, through shot a";
  // Shot b runs 60–179, so tick 120 is half way. With a linear ease the result is 3 plus half of
  // the 5 m gap to 8.
  s.at(120);
  EXPECT_EQ(s.value("focus"_h), num(3) + (num(5) * 2048 >> 12)) << "half way to 8 m";
  // Tick 179 is b's last tick, so focus is close to 8 but the test does not require it to be
  // exact.
  s.at(179);
  EXPECT_NEAR(s.value("focus"_h), num(8), 400);

  // Without the shot, its own focusOn comes back.
  s.scene.find("b")->live = 0;
  // With only shot a left, the focusOn name comes back. Focus, which the camera never had of its
  // own, returns to the kind's 0.
  s.at(30);
  EXPECT_EQ(s.camera().props.name("focusOn"_h, 0), writers::id("hero"));
  EXPECT_EQ(s.value("focus"_h), 0) << "a focus it never had comes back as the kind's";
}

TEST(ShotPlanner, at_most_64_shots_and_24_overridden_names) {
  std::vector<std::string> labels;
  // 65 shot labels and 25 property names, one more of each than the planner reads.
  for (int i = 0; i < 65; ++i) labels.push_back("shot" + std::to_string(i));
  std::vector<std::string> keys;
  for (int i = 0; i < 25; ++i) keys.push_back("p" + std::to_string(i));
  std::vector<writers::EntityRow> rows = {{"camera", "camera"}};
  writers::Bytes many = seconds(1);
  // Shot 0 carries all 25 names, so only the first 24 of them can be saved and overridden.
  for (const std::string& k : keys) many = many + nums(k, {num(1)});
  rows.push_back(shotRow(labels[0], many));
  for (int i = 1; i < 64; ++i) rows.push_back(shotRow(labels[i], seconds(1)));
  // Only the 65th shot sets grain, so any grain value would show that this shot had been read.
  rows.push_back(shotRow(labels[64], seconds(1, nums("grain", {num(1)}))));
  Film s;
  ASSERT_TRUE(s.load(rows));
  // 64 one-second shots end at tick 3840. Tick 3870 is past that with no loop, so the last read
  // shot, 63, is held.
  s.at(64 * 60 + 30);
  EXPECT_EQ(s.shot(), 63 * kOne) << "the last of 64 is held";
  EXPECT_EQ(s.value("grain"_h), -1) << "the 65th shot is not read";
  EXPECT_EQ(s.state().savedCount, 24);
  EXPECT_EQ(s.value(fnv1a("p23")), num(1));
  EXPECT_EQ(s.value(fnv1a("p24")), -1) << "the 25th name is not overridden";
}

TEST(ShotChange, the_change_and_its_length) {
  struct Case {
    const char* name;
    std::vector<writers::EntityRow> more;  // after the camera and its shot
    writers::Bytes camera, shot;
    u32 change;
    int ticks;
  };
  // The cases show the defaults. "look" picks by the light's style: paper gives tear over 48
  // ticks, cartoon gives iris over 60, and no light gives dissolve over 30. whip is 24 and slide
  // is 36. Seconds are capped at 10 s, so 12 s becomes 600 ticks. A negative shot value falls back
  // to the camera's 0.5 s, which is 30 ticks.
  const Case cases[] = {
      {"a look in paper",
       {{"sun", "light", {}, names("style", {"paper"})}},
       {},
       names("transition", {"look"}),
       "tear"_h,
       48},
      {"a look in cartoon",
       {{"sun", "light", {}, names("style", {"cartoon"})}},
       {},
       names("transition", {"look"}),
       "iris"_h,
       60},
      {"a look without light", {}, {}, names("transition", {"look"}), "dissolve"_h, 30},
      {"from the camera", {}, names("transition", {"whip"}), {}, "whip"_h, 24},
      {"the shot's over the camera's",
       {},
       names("transition", {"whip"}),
       names("transition", {"slide"}),
       "slide"_h,
       36},
      {"at most 10 s",
       {},
       names("transition", {"dip"}),
       nums("transitionSeconds", {num(12)}),
       "dip"_h,
       600},
      {"the camera's seconds",
       {},
       names("transition", {"iris"}) + nums("transitionSeconds", {num(2)}),
       {},
       "iris"_h,
       120},
      {"a negative on the shot takes the camera's",
       {},
       nums("transitionSeconds", {num(0.5)}),
       names("transition", {"tear"}) + nums("transitionSeconds", {num(-1)}),
       "tear"_h,
       30},
      {"unknown", {}, {}, names("transition", {"spin"}), 0, 0},
      {"none", {}, {}, {}, 0, 0},
      {"no time", {}, {}, names("transition", {"tear"}) + nums("transitionSeconds", {0}), 0, 0},
  };
  // The camera comes first, its shot a second, and any extra rows after them.
  for (const Case& c : cases) {
    std::vector<writers::EntityRow> rows = {{"camera", "camera", {}, c.camera},
                                            shotRow("a", c.shot)};
    rows.insert(rows.end(), c.more.begin(), c.more.end());
    Film s;
    ASSERT_TRUE(s.load(rows)) << c.name;
    // ticks starts at -1, so the cases returning 0 prove that shotChange writes ticks even when
    // there is no change.
    int ticks = -1;
    EXPECT_EQ(parts::shotChange(s.space(), s.camera(), *s.scene.find("a"), ticks), c.change)
        << c.name;
    EXPECT_EQ(ticks, c.ticks) << c.name;
  }
}

TEST(ShotChanges, a_dip_fades_through_its_colour_either_side_of_the_cut) {
  Film s;
  const writers::Bytes red = nums("dipColour", {num(255), 0, 0});
  ASSERT_TRUE(s.load({
      {"camera", "camera"},
      shotRow("a", seconds(2)),
      shotRow("b", seconds(2, nums("dip", {num(1)}) + red)),
      {"alone", "camera"},
      shotRow("c", seconds(2, nums("dip", {num(1)})), "alone"),
  }));
  int last = -1;
  for (u32 tick = 0; tick < 240; ++tick) {
    s.at(tick);
    const CameraState& state = s.state();
    const int amount = state.fadeAmount;
    // Shot b's 1 s dip is 60 ticks, split 30 either side of the cut at 120. That leaves the fade
    // zero up to tick 90 and from tick 150 onward.
    if (tick <= 90 || tick >= 150) {
      EXPECT_EQ(amount, 0) << tick;
    } else {
      if (tick <= 120) {
        EXPECT_GE(amount, last) << "it rises to the cut at " << tick;
      } else {
        EXPECT_LE(amount, last) << "and falls after it at " << tick;
      }
    }
    if (amount > 0) {
      EXPECT_EQ(state.fadeColour[0], 255) << tick;
      EXPECT_EQ(state.fadeColour[1], 0) << tick;
    }
    if (tick == 105 || tick == 135) {
      EXPECT_GT(amount, 0) << tick;
      EXPECT_LT(amount, 255) << tick;
    }
    if (tick == 120) {
      EXPECT_EQ(amount, 255);
    }
    last = amount;
  }
  // On a first shot it is a fade up from black.
  s.at(0, "alone");
  EXPECT_EQ(s.state("alone").fadeAmount, 255);
  s.at(15, "alone");
  EXPECT_GT(s.state("alone").fadeAmount, 0);
  EXPECT_LT(s.state("alone").fadeAmount, 255);
  s.at(30, "alone");
  EXPECT_EQ(s.state("alone").fadeAmount, 0);
}

TEST(ShotChanges, wipes_dissolves_flashes_and_an_iris) {
  Film s;
  ASSERT_TRUE(s.load({
      {"camera", "camera", {}, names("irisOn", {"hero"})},
      {"hero", "card"},
      {"villain", "card"},
      shotRow("a", seconds(1)),
      shotRow("b", seconds(1, names("transition", {"tear"}))),
      shotRow("c", seconds(1, nums("dissolve", {num(0.5)}))),
      shotRow("d", seconds(2, names("transition", {"iris"}))),
      shotRow("e", seconds(2, names("transition", {"iris"}) + names("irisOn", {"villain"}) +
                                  nums("flash", {num(0.5)}))),
  }));
  CameraState& state = s.state();
  // A tear into shot 1 in round 0.
  s.at(60 + 12);
  EXPECT_EQ(state.wipeKind, 1);
  EXPECT_EQ(state.wipeVariation, 180);
  EXPECT_EQ(state.wipeProgress, 255 * 12 / 48);
  // The hold counts down to the cut at 60: it is 6 at tick 54 and has not started at tick 53.
  s.at(54);
  EXPECT_EQ(state.dissolveHold, 6) << "the last picture before a tear is held";
  EXPECT_EQ(state.wipeKind, 0);
  s.at(53);
  EXPECT_EQ(state.dissolveHold, 0);
  // A dissolve ahead and its own dissolve from the held picture.
  s.at(60 + 58);
  EXPECT_EQ(state.dissolveHold, 2);
  // The dissolve lasts 30 ticks, falling from 255 at the cut to 0 at tick 150.
  s.at(120);
  EXPECT_EQ(state.dissolveAmount, 255);
  s.at(120 + 15);
  EXPECT_GT(state.dissolveAmount, 0);
  EXPECT_LT(state.dissolveAmount, 255);
  s.at(120 + 30);
  EXPECT_EQ(state.dissolveAmount, 0);
  // An iris closes to the cut and opens after it, on the camera's irisOn or the shot's.
  s.at(149);
  EXPECT_EQ(state.irisAmount, 0);
  s.at(165);
  EXPECT_GT(state.irisAmount, 0);
  EXPECT_EQ(state.irisCentre, writers::id("hero")) << "the camera's, as the shot says none";
  s.at(180);
  EXPECT_EQ(state.irisAmount, 255);
  EXPECT_EQ(state.irisCentre, writers::id("hero"));
  s.at(180 + 15);
  EXPECT_GT(state.irisAmount, 0);
  EXPECT_LT(state.irisAmount, 255);
  // Ten ticks before e's cut, the iris is already closing on the centre that e names.
  s.at(300 - 10);
  EXPECT_GT(state.irisAmount, 0);
  EXPECT_EQ(state.irisCentre, writers::id("villain")) << "closing on the next shot's";
  s.at(300);
  EXPECT_EQ(state.irisAmount, 255);
  // The flash as shot e begins, white.
  EXPECT_EQ(state.fadeAmount, 255);
  EXPECT_EQ(state.fadeColour[0], 255);
  EXPECT_EQ(state.fadeColour[2], 255);
  s.at(300 + 15);
  // Fifteen ticks into the 30-tick flash, the amount is a quarter of 255: 255·1024>>12, which is
  // 63.
  EXPECT_EQ(state.fadeAmount, (255 * (kOne / 4) >> 12));
}

}  // namespace shots_tests
}  // namespace vk
