// Subject framing: the cut of a figure by the shot size, the room the subjects may take, and
// the fit that keeps them in the picture at the screen's shape, projected through the camera
// it gives.
#include "engine/look/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/characters/figure.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/look/cameras.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"

namespace vk {
namespace framing_tests {

using namespace literals;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// Num is fixed point with 4096 units to the metre, so the default aspect 7282 becomes about 1.778.
double metres(Num v) {
  return v / 4096.0;
}

// A scene whose camera "camera" frames; the screen's shape is the test's.
struct Framed {
  fixtures::Cards cards;
  fixtures::Scene scene;

  // Returns false without touching the aspect if the rows fail to load. The aspect is set after
  // loading, so it overrides whatever the scene set.
  bool load(const std::vector<writers::EntityRow>& rows, Num aspect = 7282) {
    if (!scene.load(rows)) return false;
    scene.space->aspect = aspect;
    return true;
  }
  Space& space() { return *scene.space; }
  Entity& camera() { return *scene.find("camera"); }
  // Casts the camera's opaque state pointer. It is only meaningful once a camera entity named
  // "camera" has loaded.
  CameraState& state() { return *static_cast<CameraState*>(camera().state); }
  void step() { cameraStep(space(), camera(), 0); }
  // The eye the scene sees through after the camera's framing.
  const Space::Eye& eye() {
    // The camera is stepped first so that lookThroughCameras reads this step's framing rather than
    // a stale one.
    step();
    parts::lookThroughCameras(space());
    return space().eye;
  }
  // The subject's box corners on the screen: x in half-widths, y in half-heights.
  struct Extents {
    // Minimums start high and maximums low, so the first projected corner sets both ends of each
    // range.
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  };
  // Each call steps the camera again through eye(), so the extents follow the current framing.
  Extents project(std::string_view subject, Vec3 half) {
    const Space::Eye& e = eye();
    Mat34 placed;
    EXPECT_TRUE(space().placed(*scene.find(subject), placed));
    Extents out;
    const double perMetre = metres(e.focal) / 0.75;
    const double aspect = metres(space().aspect);
    // Bit 0 of c picks the x sign, bit 1 the y sign and bit 2 the z sign, so c from 0 to 7 visits
    // all eight box corners.
    for (int c = 0; c < 8; ++c) {
      const Vec3 corner = {(c & 1) ? half.x : -half.x, (c & 2) ? half.y : -half.y,
                           (c & 4) ? half.z : -half.z};
      const Vec3 d = wrapSub(apply(placed, corner), e.point);
      auto dot = [](Vec3 a, Vec3 b) {
        return metres(a.x) * metres(b.x) + metres(a.y) * metres(b.y) + metres(a.z) * metres(b.z);
      };
      // The eye's back vector points away from the view, so its negated dot gives a positive depth
      // for points in front.
      const double depth = -dot(d, e.back);
      // Dividing by depth gives the perspective. Dividing x by the aspect as well makes ±1 the
      // screen's side edges, as ±1 in y is its top and bottom.
      const double x = dot(d, e.right) * perMetre / (depth * aspect);
      const double y = dot(d, e.up) * perMetre / depth;
      out.x0 = std::min(out.x0, x);
      out.x1 = std::max(out.x1, x);
      out.y0 = std::min(out.y0, y);
      out.y1 = std::max(out.y1, y);
    }
    return out;
  }
};

// Builds the "at" and "size" props of a shape in metres, with any extra props appended after them.
writers::Bytes shapeAt(double x, double y, double z, double w, double h, double d,
                       writers::Bytes more = {}) {
  return nums("at", {num(x), num(y), num(z)}) + nums("size", {num(w), num(h), num(d)}) + more;
}

TEST(FigureCut, each_shot_size_cuts_at_its_height) {
  parts::Figure boned;
  boned.top.y = num(1.8);
  boned.shoulders.y = num(1.5);
  boned.hips.y = num(1.0);
  boned.found = parts::kFigureShoulders | parts::kFigureHips;
  parts::Figure prop;
  prop.top.y = num(2);
  parts::Figure eyed = boned;
  eyed.eyes.y = num(1.7);
  eyed.head.y = num(1.55);
  eyed.found |= parts::kFigureEyes | parts::kFigureHead;
  parts::Figure eyesOnly = prop;
  eyesOnly.top.y = num(1.8);
  eyesOnly.eyes.y = num(1.7);
  eyesOnly.found = parts::kFigureEyes;
  // The chin: a quarter of the way from the shoulders to the top, as that lies above the head
  // bone and below where the eyes would put it; without a head, as far below the eyes as the
  // eyes lie below the top.
  const Num chin = num(1.5) + (num(1.8) - num(1.5)) / 4;
  // With eyes 0.1 m below a 1.8 m top, the chin is taken to be another 0.1 m lower, at 1.6 m.
  const Num eyesChin = 2 * num(1.7) - num(1.8);
  parts::Figure kneed = prop;
  kneed.knees.y = num(0.5);
  kneed.found = parts::kFigureKnees;
  struct Case {
    const char* name;
    // Held by reference, so the Figure objects declared above must outlive the case table.
    const parts::Figure& figure;
    u32 framing;
    bool cuts;
    Num at;
  };
  // The expected cuts follow the proportions in the code under test. A head shot on a prop cuts
  // 1229/4096 (about 0.3) of its height below the top. Knees by proportion cut 2949/4096 (about
  // 0.72) below it. A waist cut lies 492/4096 of the 0.5 m hips-to-shoulders span above the hips.
  // A face cut lies 614/4096 of the chin-to-top span below the chin.
  const Case cases[] = {
      {"head with bones", boned, "head"_h, true, 5427},
      {"chest on a prop", prop, "chest"_h, true, 4916},
      {"head on a prop", prop, "head"_h, true, num(2) - (num(2) * 1229 >> 12)},
      {"waist with bones", boned, "waist"_h, true, num(1) + (num(0.5) * 492 >> 12)},
      {"knees from its bones", kneed, "knees"_h, true, num(0.5)},
      {"knees by proportion", prop, "knees"_h, true, num(2) - (num(2) * 2949 >> 12)},
      {"face", eyed, "face"_h, true, chin - ((num(1.8) - chin) * 614 >> 12)},
      {"face by the eyes", eyesOnly, "face"_h, true,
       eyesChin - ((num(1.8) - eyesChin) * 614 >> 12)},
      {"full", boned, "full"_h, false, 0},
      {"unknown", boned, "elbows"_h, false, 0},
  };
  for (const Case& c : cases) {
    Num cut = -1;
    EXPECT_EQ(figureCut(c.framing, c.figure, cut), c.cuts) << c.name;
    if (c.cuts) {
      EXPECT_EQ(cut, c.at) << c.name;
    }
  }
  // Never above 0.08 of the height below the top, never below the base.
  parts::Figure high = boned;
  // Shoulders and hips above the 1.8 m top would put the waist cut above it. The cut is held
  // 328/4096 (about 0.08) of 1.8 m below the top, at about 1.656 m.
  high.shoulders.y = num(1.9);
  high.hips.y = num(1.85);
  Num cut = 0;
  ASSERT_TRUE(figureCut("waist"_h, high, cut));
  EXPECT_EQ(cut, num(1.8) - (num(1.8) * 328 >> 12));
  parts::Figure low = boned;
  // A base at 1.2 m lies above where the chest cut would fall, so the cut is raised to the base.
  low.base.y = num(1.2);
  ASSERT_TRUE(figureCut("chest"_h, low, cut));
  EXPECT_EQ(cut, num(1.2));
}

// Room is in screen units, with the full height from -1 to 1. A bottom band of 0.2 lifts the
// bottom by twice that, to -0.6, and a top band of 0.25 lowers the top to 0.5. Bars of 2.39 on a
// 1.778 screen keep 1.778/2.39, about 0.744, of the height. Bars of 1 keep 1/1.778 of the width.
// Bands that overlap still leave the bottom 819 units below the top.
TEST(FramingRoom, bars_and_caption_bands_shrink_the_room) {
  struct Case {
    const char* name;
    Num aspect, bars, bottom, top;
    FramingRoom room;
  };
  const Case cases[] = {
      {"plain", 7282, 0, 0, 0, {kOne, kOne, kOne, -kOne}},
      {"a bottom band", 7282, 0, num(0.2), 0, {kOne, kOne, kOne, num(-0.6)}},
      {"a top band", 7282, 0, 0, num(0.25), {kOne, kOne, num(0.5), -kOne}},
      {"cinema bars",
       7282,
       num(2.39),
       0,
       0,
       {kOne, divNum(7282, num(2.39)), divNum(7282, num(2.39)), -divNum(7282, num(2.39))}},
      {"bars narrower than the screen",
       7282,
       num(1),
       0,
       0,
       {divNum(num(1), 7282), kOne, kOne, -kOne}},
      {"bars too thin to count", 7282, num(0.19), 0, 0, {kOne, kOne, kOne, -kOne}},
      {"bands that leave nothing",
       7282,
       0,
       num(0.6),
       num(0.6),
       {kOne, kOne, kOne - 2 * num(0.6), kOne - 2 * num(0.6) - 819}},
  };
  for (const Case& c : cases) {
    const FramingRoom r = framingRoom(c.aspect, c.bars, c.bottom, c.top);
    EXPECT_EQ(r.keptWidth, c.room.keptWidth) << c.name;
    EXPECT_EQ(r.keptHeight, c.room.keptHeight) << c.name;
    EXPECT_EQ(r.top, c.room.top) << c.name;
    EXPECT_EQ(r.bottom, c.room.bottom) << c.name;
  }
}

// A 2 m subject seen with 1.4 of the 2 units of picture height leaves 0.6 spare. A third of it
// (0.2) goes above, for a top at 0.8, and two thirds below, for a bottom at -0.6.
TEST(SubjectFraming, one_standing_subject_fills_the_picture_with_headroom_and_look_room) {
  struct Case {
    const char* name;
    double turn;  // degrees the subject turns
    bool faces;   // toward the camera's side
  };
  for (const Case& c : {Case{"facing the camera", 0, false}, Case{"turned", 90, true},
                        Case{"turned the other way", -90, true}}) {
    Framed s;
    ASSERT_TRUE(s.load({
        {"camera", "camera", {}, names("subjects", {"hero"}) + nums("at", {0, num(1), 0})},
        {"hero", "shape", {}, shapeAt(0.5, 1, -6, 1, 2, 0.02, nums("turn", {num(c.turn)}))},
    }));
    const Framed::Extents e = s.project("hero", {num(0.5), num(1), num(0.01)});
    EXPECT_NEAR(e.y1, 0.8, 0.008) << c.name << ": a third of the spare room above";
    EXPECT_NEAR(e.y0, -0.6, 0.006) << c.name << ": two thirds below";
    Mat34 placed;
    ASSERT_TRUE(s.space().placed(*s.scene.find("hero"), placed));
    // The x component of the subject's placed +z axis tells which side it faces. The expected
    // centre shifts 0.3 the opposite way, leaving room ahead of it.
    const Num facing = rotate(placed, {0, 0, kOne}).x;
    const double middle = c.faces ? (facing > 0 ? -0.3 : 0.3) : 0;
    EXPECT_NEAR((e.x0 + e.x1) / 2, middle, 0.01) << c.name << ": room on the side it faces";
  }
}

// On a 9:16 screen the subject's half-height on screen is expected near 0.844.
TEST(SubjectFraming, an_upright_screen_fills_more_when_the_height_binds) {
  Framed s;
  ASSERT_TRUE(s.load({{"camera", "camera", {}, names("subjects", {"hero"})},
                      {"hero", "shape", {}, shapeAt(0, 1, -6, 1, 2, 0.02)}},
                     divNum(9, 16)));
  const Framed::Extents e = s.project("hero", {num(0.5), num(1), num(0.01)});
  EXPECT_NEAR((e.y1 - e.y0) / 2, 0.844, 0.005);
}

TEST(SubjectFraming, subjects_stay_inside_the_bars) {
  Framed s;
  ASSERT_TRUE(s.load({
      {"camera", "camera", {}, names("subjects", {"hero", "villain"}) + nums("bars", {num(2.39)})},
      {"hero", "shape", {}, shapeAt(-1, 1, -6, 1, 2, 0.02)},
      {"villain", "shape", {}, shapeAt(1.5, 0.5, -7, 1, 1, 0.02)},
  }));
  // The half-height the bars leave, in the same units as the projection's y: 1.778 / 2.39.
  const double kept = metres(7282) / 2.39;
  for (const char* name : {"hero", "villain"}) {
    const Vec3 half = std::string(name) == "hero" ? Vec3{num(0.5), num(1), num(0.01)}
                                                  : Vec3{num(0.5), num(0.5), num(0.01)};
    const Framed::Extents e = s.project(name, half);
    EXPECT_LE(e.y1, kept + 0.005) << name;
    EXPECT_GE(e.y0, -kept - 0.005) << name;
    EXPECT_LE(e.x1, 1.0) << name;
    EXPECT_GE(e.x0, -1.0) << name;
  }
}

TEST(SubjectFraming, a_short_prop_is_not_cut_and_a_tall_one_is) {
  Framed s;
  ASSERT_TRUE(s.load({
      {"camera", "camera"},
      {"short", "shape", {}, shapeAt(0, 0.25, -5, 0.5, 0.5, 0.5)},
      {"tall", "shape", {}, shapeAt(0, 1, -5, 0.5, 2, 0.5)},
  }));
  auto fit = [&](const char* subject, const char* framing, Vec3& target, Num& distance) {
    writers::Bytes props = names("subjects", {subject}) + names("framing", {framing});
    Props p;
    // The Props view points into props' buffer, so the buffer must live until subjectsFit returns.
    // used and capacity are both the full size.
    p.bytes = props.data();
    p.used = p.capacity = static_cast<u16>(props.size());
    return subjectsFit(s.space(), p, {0, num(1), 0}, {0, num(1), num(-1)}, target, distance,
                       nullptr, nullptr);
  };
  Vec3 full, chest;
  Num fullDistance = 0, chestDistance = 0;
  ASSERT_TRUE(fit("short", "full", full, fullDistance));
  ASSERT_TRUE(fit("short", "chest", chest, chestDistance));
  // A 0.5 m prop is short enough that a chest framing leaves it whole, so it fits exactly as full
  // does.
  EXPECT_EQ(full, chest);
  EXPECT_EQ(fullDistance, chestDistance);
  ASSERT_TRUE(fit("tall", "full", full, fullDistance));
  ASSERT_TRUE(fit("tall", "chest", chest, chestDistance));
  EXPECT_LT(chestDistance, fullDistance) << "cut 0.8 m below its top, it is framed closer";
  EXPECT_GT(chest.y, full.y);
}

TEST(SubjectFraming, a_group_counts_seven_levels_under_it_and_an_empty_one_its_origin) {
  std::vector<writers::EntityRow> rows = {
      {"camera", "camera", {}, names("subjects", {"set"})},
      {"set", "group", {}, nums("at", {0, num(1), num(-8)})},
      {"first", "shape", "set", shapeAt(-2, 0, 0, 1, 1, 0.02)},
  };
  const std::string_view levels[] = {"g1", "g2", "g3", "g4", "g5", "g6", "g7"};
  // Builds g1 to g6 as a chain under "set". "seventh" then sits under g6, seven levels below set.
  // "eighth" under g7 sits one level deeper.
  for (int i = 0; i < 6; ++i) {
    rows.push_back({levels[i], "group", i == 0 ? std::string_view("set") : levels[i - 1]});
  }
  rows.push_back({"seventh", "shape", levels[5], shapeAt(2, 0, 0, 1, 1, 0.02)});
  rows.push_back({"g7", "group", levels[5]});
  rows.push_back({"eighth", "shape", "g7", shapeAt(30, 0, 0, 1, 1, 0.02)});
  rows.push_back({"lonely", "camera", {}, names("subjects", {"empty"})});
  rows.push_back({"empty", "group", {}, nums("at", {num(3), num(1), num(-5)})});
  Framed s;
  ASSERT_TRUE(s.load(rows));
  s.step();
  ASSERT_EQ(s.state().framed, 1);
  // If the eighth level counted, its shape at x = 30 would pull the target far to the right.
  EXPECT_NEAR(metres(s.state().framedTarget.x), 0, 0.01)
      << "from -2.5 to 2.5: the seventh level counts and the eighth does not";
  Entity& lonely = *s.scene.find("lonely");
  cameraStep(s.space(), lonely, 0);
  const CameraState& state = *static_cast<CameraState*>(lonely.state);
  ASSERT_EQ(state.framed, 1);
  EXPECT_NEAR(metres(state.framedTarget.x), 3, 0.01);
  EXPECT_NEAR(metres(state.framedTarget.z), -5, 0.01);
  // Its near face, 0.2 m tall, takes 0.7 of the picture's height.
  const double nearFace = metres(state.framedDistance) - 0.1;
  EXPECT_NEAR(0.2 / (nearFace * 0.75 / 1.732), 2 * 0.7, 0.03);
}

TEST(SubjectFraming, moving_subjects_are_followed_and_a_cut_or_a_new_shape_frames_at_once) {
  Framed s;
  ASSERT_TRUE(s.load({
      {"camera", "camera", {}, names("subjects", {"hero"})},
      {"hero", "shape", {}, shapeAt(0, 1, -6, 1, 2, 0.02)},
      {"a", "shot", "camera", nums("seconds", {num(1)})},
      {"b", "shot", "camera", nums("seconds", {num(1)})},
  }));
  Space& space = s.space();
  // The first step at tick 10 frames at once, giving the starting target and distance.
  s.space().tick = 10;
  s.step();
  const Vec3 before = s.state().framedTarget;
  const Num distance = s.state().framedDistance;
  auto moveTo = [&](double x) {
    const Num at[3] = {num(x), num(1), num(-6)};
    ASSERT_TRUE(space.set(writers::id("hero"), "at"_h, at, 3));
  };
  auto fitNow = [&](Vec3& target, Num& d) {
    ASSERT_TRUE(subjectsFit(space, s.camera().props, {0, 0, 0}, {0, 0, -kOne}, target, d, nullptr,
                            nullptr));
  };
  moveTo(1);
  space.tick = 11;
  s.step();
  Vec3 fitted;
  Num d = 0;
  fitNow(fitted, d);
  // On an ordinary following step the target and distance move 819/4096, about a fifth, of the way
  // toward the new fit. For example, a 4096-unit move advances 819 units.
  EXPECT_EQ(s.state().framedTarget.x, before.x + ((fitted.x - before.x) * 819 >> 12));
  EXPECT_EQ(s.state().framedDistance, distance + ((d - distance) * 819 >> 12));

  // The cut into the second shot frames at once, as does a new screen shape.
  moveTo(2);
  // Jumping to tick 60 crosses from shot a into shot b. The framing then snaps to the fit instead
  // of easing.
  space.tick = 60;
  s.step();
  fitNow(fitted, d);
  EXPECT_EQ(s.state().framedTarget, fitted);
  moveTo(3);
  space.tick = 61;
  // A new aspect also makes the framing snap, both target and distance.
  space.aspect = divNum(4, 3);
  s.step();
  fitNow(fitted, d);
  EXPECT_EQ(s.state().framedTarget, fitted);
  EXPECT_EQ(s.state().framedDistance, d);
}

TEST(SubjectFraming, subjects_that_frame_nothing_leave_the_cameras_own_view) {
  struct Case {
    const char* name;
    writers::Bytes subjects;
  };
  // A number list, an empty name list and an unknown name each leave nothing to frame.
  const Case cases[] = {
      {"numbers", nums("subjects", {num(1)})},
      {"empty", names("subjects", {})},
      {"naming nothing", names("subjects", {"nobody"})},
  };
  for (const Case& c : cases) {
    Framed s;
    ASSERT_TRUE(s.load({
        {"camera", "camera", {}, c.subjects + nums("at", {num(1), num(2), num(3)})},
    }));
    // framed is preset to 1 so the test shows that the step clears it.
    s.state().framed = 1;
    const Space::Eye& eye = s.eye();
    EXPECT_EQ(s.state().framed, 0) << c.name;
    EXPECT_EQ(eye.point, (Vec3{num(1), num(2), num(3)})) << c.name;
    // With nothing framed, the eye keeps the camera's own position and looks 1 m along -z from it.
    EXPECT_EQ(eye.target, (Vec3{num(1), num(2), num(2)})) << c.name;
  }
}

}  // namespace framing_tests
}  // namespace vk
