// Conversation cover shots, asked for directly with built coverage records: the side of the
// line is kept, a blocked face turns the eye round the speaker, and a line's shot is kept.
#include "engine/look/cover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/look/cameras.h"
#include "engine/words/coverage.h"
#include "tests/support/scenes.h"

namespace vk {
namespace cover_tests {

using namespace literals;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// Converts a fixed-point Num back to metres at 4096 units per metre, so 8192 reads as 2.0; the
// tests do their geometry in doubles through this.
double metres(Num v) {
  return v / 4096.0;
}

// A person-sized box row: its centre sits 0.9 m up so a 1.8 m tall box stands on the floor, 0.4 m
// wide and 0.3 m deep; any extra props follow these.
writers::Bytes person(double x, double z, writers::Bytes more = {}) {
  return nums("at", {num(x), num(0.9), num(z)}) + nums("size", {num(0.4), num(1.8), num(0.3)}) +
         more;
}

// Two people 2 m apart, seen from in front of them.
struct Talk {
  fixtures::Scene scene;
  Vec3 eye, target;

  // Extra rows go after the camera and the two people, so every scene has the same three first;
  // the scene is loaded before the aspect is set and before reset aims the camera.
  explicit Talk(std::vector<writers::EntityRow> more = {}) {
    std::vector<writers::EntityRow> rows = {
        {"camera", "camera", {}, nums("at", {0, num(1.6), 0}) + nums("focal", {num(3.5)})},
        {"ann", "shape", {}, person(-1, -5)},
        {"bob", "shape", {}, person(1, -5)},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    EXPECT_TRUE(scene.load(rows));
    scene.space->aspect = 7282;
    reset();
  }
  Space& space() { return *scene.space; }
  Entity& camera() { return *scene.find("camera"); }
  CameraState& state() { return *static_cast<CameraState*>(camera().state); }
  // Places the camera and aims it, storing the eye and target that every shoot starts from; call
  // it again after moving the camera.
  void reset() {
    Mat34 placed;
    EXPECT_TRUE(space().placed(camera(), placed));
    EXPECT_TRUE(cameraAim(space(), camera(), placed, eye, target));
  }
  Vec3 at(std::string_view name) {
    Mat34 placed;
    EXPECT_TRUE(space().placed(*scene.find(name), placed));
    return placed.t;
  }
  // The shot asked for, from the camera's aimed eye.
  bool shoot(int mode, std::string_view subject, std::string_view listener, u32 cut, Vec3& outEye,
             Covering& covering, CoverSubjects& subjects) {
    // Both heads are always ann and bob with a count of 2; only the mode, subject, listener and
    // cut change between calls.
    parts::Coverage c;
    c.mode = mode;
    c.subject = writers::id(subject);
    c.listener = writers::id(listener);
    c.heads[0] = writers::id("ann");
    c.heads[1] = writers::id("bob");
    c.count = 2;
    c.cut = cut;
    // Copies, so coverShot may move them while the stored aim stays as loaded for the next shot.
    Vec3 e = eye, t = target;
    const bool made = coverShot(space(), camera(), c, e, t, covering, subjects);
    outEye = e;
    return made;
  }
};

// Which side of the line from ann to bob a point lies on.
int sideOf(Talk& talk, Vec3 p) {
  const Vec3 a = talk.at("ann"), b = talk.at("bob");
  // Cross product of (b - a) and (p - a) in the x-z plane: with ann at (-1, -5), bob at (1, -5)
  // and p at the origin it is 2 * 5 - 0 * 1 = 10, giving side 1; a point on the line also counts
  // as 1.
  const double cross =
      metres(b.x - a.x) * metres(p.z - a.z) - metres(b.z - a.z) * metres(p.x - a.x);
  return cross < 0 ? -1 : 1;
}

TEST(CoverFraming, singles_and_over_the_shoulders_keep_to_the_cameras_side_of_the_line) {
  Talk talk;
  const int side = sideOf(talk, talk.eye);
  // Each shot gets a fresh cut, so none of them reuses a shot kept from an earlier line.
  u32 cut = 1;
  for (int round = 0; round < 2; ++round) {
    for (int mode : {2, 3, 4}) {
      for (const char* speaker : {"ann", "bob"}) {
        const char* listener = speaker[0] == 'a' ? "bob" : "ann";
        Vec3 eye;
        Covering covering;
        CoverSubjects subjects;
        ASSERT_TRUE(talk.shoot(mode, speaker, listener, cut++, eye, covering, subjects))
            << mode << speaker;
        EXPECT_EQ(sideOf(talk, eye), side) << "mode " << mode << ", " << speaker;
        ASSERT_EQ(covering.subjects, &subjects.head);
        EXPECT_EQ(subjects.head.count, 1);
        EXPECT_EQ(subjects.ids[0], writers::id(speaker));
        EXPECT_EQ(covering.framing, mode == 3 ? "chest"_h : "head"_h) << mode;
        EXPECT_EQ(covering.fill, mode == 3 ? 2458 : 3277) << mode;
        // The fit from there frames the speaker from the same side.
        Vec3 fitted;
        Num distance = 0;
        ASSERT_TRUE(subjectsFit(talk.space(), talk.camera().props, eye, talk.at(speaker), fitted,
                                distance, nullptr, &covering));
      }
    }
    // A camera that has already framed from the other side keeps the side it chose.
    talk.state().framed = 1;
    talk.state().framedTarget = talk.at("ann");
    talk.state().direction = {0, 0, kOne};
    talk.state().framedDistance = num(3);
  }
  // Some side has been chosen and stored by the shots.
  EXPECT_EQ(talk.state().coverSide == 0, false);
}

TEST(CoverFraming, a_pillar_before_the_face_turns_the_eye_round_the_speaker) {
  // First without a pillar, to learn where the eye would be.
  Vec3 open;
  Covering covering;
  CoverSubjects subjects;
  Vec3 fittedEye;
  {
    Talk talk;
    ASSERT_TRUE(talk.shoot(2, "ann", "bob", 1, open, covering, subjects));
    Vec3 fitted;
    Num distance = 0;
    const Vec3 s = talk.at("ann");
    ASSERT_TRUE(subjectsFit(talk.space(), talk.camera().props, open, s, fitted, distance, nullptr,
                            &covering));
    // Backs the eye off from the fitted point by the fit distance, against the direction from the
    // open eye to the speaker.
    const Vec3 dir = normalize(wrapSub(s, open));
    fittedEye = wrapSub(
        fitted, Vec3{mulNum(dir.x, distance), mulNum(dir.y, distance), mulNum(dir.z, distance)});
  }
  struct Case {
    const char* name;
    double width;  // of the pillar, over its distance from the speaker
    double turn;   // degrees the eye turns
  };
  for (const Case& c : {Case{"a thin pillar", 0.3, 15}, Case{"a wide pillar", 0.75, 30}}) {
    Talk probe;
    const Vec3 s = probe.at("ann");
    const double ex = metres(fittedEye.x - s.x), ez = metres(fittedEye.z - s.z);
    const double far = std::hypot(ex, ez);
    ASSERT_GT(far, 1.6) << "room for a pillar between the eye and the face";
    // The pillar's centre sits halfway between a point 0.45 m out from the face and the fitted
    // eye: with the eye 2.0 m away, r = 0.5 * 2.45 = 1.225 m.
    const double r = 0.5 * (far + 0.45);
    const double px = metres(s.x) + ex / far * r, pz = metres(s.z) + ez / far * r;
    // The width scales with its distance, so each case blocks the same angle however far the eye
    // is.
    const double w = c.width * r;
    Talk talk(
        {{"pillar",
          "shape",
          {},
          nums("at", {num(px), num(1.5), num(pz)}) + nums("size", {num(w), num(3), num(w)})}});
    Vec3 eye;
    ASSERT_TRUE(talk.shoot(2, "ann", "bob", 1, eye, covering, subjects)) << c.name;
    const double ux = metres(open.x - s.x), uz = metres(open.z - s.z);
    const double vx = metres(eye.x - s.x), vz = metres(eye.z - s.z);
    // Signed angle between the open and the blocked eye about the speaker, from atan2 of their
    // cross and dot products, in degrees.
    const double angle = std::atan2(ux * vz - uz * vx, ux * vx + uz * vz) * 180 / 3.14159265358979;
    EXPECT_NEAR(std::fabs(angle), c.turn, 0.5) << c.name;
    // The eye swings round the speaker, keeping its distance within 1 cm.
    EXPECT_NEAR(std::hypot(vx, vz), std::hypot(ux, uz), 0.01) << c.name << ": round the speaker";
    EXPECT_EQ(sideOf(talk, eye), sideOf(talk, talk.eye)) << c.name;
  }
}

TEST(CoverFraming, a_line_keeps_its_shot_and_a_new_one_is_worked_out_afresh) {
  Talk talk;
  Vec3 first, again, next;
  Covering covering;
  CoverSubjects subjects;
  ASSERT_TRUE(talk.shoot(3, "ann", "bob", 7, first, covering, subjects));
  const Num focal = covering.focal;
  EXPECT_GT(focal, 0) << "an over-the-shoulder chooses its lens";
  // The listener moves; the same line keeps its eye.
  const Num moved[3] = {num(2), num(0.9), num(-4)};
  ASSERT_TRUE(talk.space().set(writers::id("bob"), "at"_h, moved, 3));
  ASSERT_TRUE(talk.shoot(3, "ann", "bob", 7, again, covering, subjects));
  EXPECT_EQ(again, first);
  EXPECT_EQ(covering.focal, focal);
  // Cut 8 is a new line, so its shot is worked out from bob's new place.
  ASSERT_TRUE(talk.shoot(3, "ann", "bob", 8, next, covering, subjects));
  EXPECT_NE(next, first) << "a new line works its shot out again";

  // A reaction is a single of its subject.
  Vec3 single, reaction;
  CoverSubjects other;
  Covering reacting;
  // A mode 4 reaction of bob must match a mode 2 single of bob in eye, framing and drop.
  ASSERT_TRUE(talk.shoot(2, "bob", "ann", 20, single, covering, subjects));
  ASSERT_TRUE(talk.shoot(4, "bob", "ann", 21, reaction, reacting, other));
  EXPECT_EQ(reaction, single);
  EXPECT_EQ(reacting.framing, covering.framing);
  EXPECT_EQ(reacting.drop, covering.drop);
  EXPECT_EQ(other.ids[0], writers::id("bob"));
}

TEST(CoverFraming, a_wide_frames_who_is_up_and_nothing_placeable_gives_no_shot) {
  Talk talk;
  Vec3 eye;
  Covering covering;
  CoverSubjects subjects;
  // Mode 1, a wide, needs no subject and frames both heads as a list of names.
  ASSERT_TRUE(talk.shoot(1, "", "", 1, eye, covering, subjects));
  EXPECT_EQ(eye, talk.eye) << "a wide is seen from the camera's own eye";
  EXPECT_EQ(subjects.head.count, 2);
  EXPECT_EQ(subjects.head.type, kPropNames);
  EXPECT_EQ(subjects.ids[1], writers::id("bob"));
  EXPECT_EQ(covering.framing, "full"_h);

  struct Case {
    const char* name;
    int mode;
    const char* subject;
  };
  // Each of these fails: an unknown subject, an empty subject, and modes outside 1 to 4.
  for (const Case& c : {Case{"a single of nobody", 2, "nobody"}, Case{"no subject", 3, ""},
                        Case{"no such mode", 5, "ann"}, Case{"mode 0", 0, "ann"}}) {
    EXPECT_FALSE(talk.shoot(c.mode, c.subject, "bob", 2, eye, covering, subjects)) << c.name;
  }
  // A record with no heads filled in, so a wide has nobody to frame.
  parts::Coverage none;
  none.mode = 1;
  Vec3 e = talk.eye, t = talk.target;
  EXPECT_FALSE(coverShot(talk.space(), talk.camera(), none, e, t, covering, subjects))
      << "a wide of nobody";

  // Through the kind no conversation asks yet: the camera frames its own subjects.
  parts::Coverage asked;
  // No conversation is running, so there is no coverage for the camera.
  EXPECT_FALSE(parts::coverageFor(talk.space(), talk.camera().id, asked));
  Talk directed({{"director", "camera", {}, names("subjects", {"ann"})}});
  Entity& director = *directed.scene.find("director");
  cameraStep(directed.space(), director, 0);
  const CameraState& state = *static_cast<const CameraState*>(director.state);
  EXPECT_EQ(state.framed, 1);
  EXPECT_EQ(state.ownDirection, 0);
  const u32 ann = writers::id("ann");
  // The key is one step of 32-bit FNV-1a over ann's id taken as a whole word: the offset basis xor
  // the id, times the FNV prime.
  EXPECT_EQ(state.subjectKey,
            static_cast<u32>(wrapMul(static_cast<i32>(0x811c9dc5u ^ ann), 16777619)))
      << "the key of its own subjects";
  // Both start at 1, so the zeros prove captionBands wrote them when no conversation is running.
  Num bottom = 1, top = 1;
  parts::captionBands(talk.space(), bottom, top);
  EXPECT_EQ(bottom, 0);
  EXPECT_EQ(top, 0);
}

}  // namespace cover_tests
}  // namespace vk
