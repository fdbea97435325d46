// Reading a cut-out's rig and poses: lines and words, boxes, pivots, tips and depths in four
// views and their completion, parts' options, drawings, poses and clips, and every message
// with its line.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "engine/art/cutout.h"
#include "engine/core/hash.h"

namespace vk {
namespace rig_read_tests {

// 0.1 m in the reader's fixed point; 0.5 reads as 2048 below, so a metre is 4096 and 409.6 rounds
// to 410, just as 0.4 reads as 1638 and 0.2 as 819.
constexpr Num kTenth = 410;  // 0.1 m as read

// Reads a rig and, only if that succeeds, its poses into a fresh CutoutRig; problem stays null on
// success, and otherwise holds the first message, with line set to where it came from.
struct Rigged {
  std::unique_ptr<CutoutRig> rig = std::make_unique<CutoutRig>();
  const char* problem = nullptr;
  int line = -1;
  explicit Rigged(const std::string& rigText, const std::string& poses = "") {
    problem = readRig(*rig, rigText.c_str(), line);
    // Poses name the rig's parts, so they are read only after the rig read cleanly, and a rig
    // problem is never hidden behind a pose message.
    if (!problem) problem = readPoses(*rig, poses.c_str(), line);
  }
  // One part's layout in view v, one of the kCutoutViews views such as kFront or kSide.
  const PartView& view(int part, int v) const { return rig->parts[part].views[v]; }
};

TEST(RigRead, boxes_land_in_their_views_and_the_rest_are_completed) {
  // A ';' splits a line, so "part body; box ..." is two lines; the body's corners come swapped,
  // and "depth back -2" belongs to the arm, the part being described.
  Rigged r(
      "part body; box 0.5 1 0 0\n"
      "part arm parent body depth 3\nbox -0.1 0 0.1 1\npivot 0 1\nbox side 0 0 0.4 0.2\n"
      "depth back -2");
  ASSERT_EQ(r.problem, nullptr) << r.line;
  ASSERT_EQ(r.rig->partCount, 2);
  // Corners are put in order.
  const PartView& body = r.view(0, kFront);
  // Each corner pair is swapped so x0 <= x1 and y0 <= y1: 0.5 reads as 2048 and 1 as kOne.
  EXPECT_EQ((std::array<i32, 4>{body.x0, body.y0, body.x1, body.y1}),
            (std::array<i32, 4>{0, 0, 2048, kOne}));
  // A part with only a front box has it, its pivot, tip and depth in every view.
  for (int v = 0; v < kCutoutViews; ++v) {
    const PartView& b = r.view(0, v);
    // The body's box is taller than wide, so its tip is the top middle (1024, kOne), its pivot the
    // box's middle (1024, 2048), and its depth 0 since none is given.
    EXPECT_EQ(
        (std::array<i32, 9>{b.x0, b.y0, b.x1, b.y1, b.pivotX, b.pivotY, b.tipX, b.tipY, b.depth}),
        (std::array<i32, 9>{0, 0, 2048, kOne, 1024, 2048, 1024, kOne, 0}))
        << v;
  }
  // "side" sets the side view only; its pivot is its own box's middle, its tip the far end
  // of its longer side. The back takes the front's box and pivot but keeps its own depth.
  const PartView& front = r.view(1, kFront);
  EXPECT_EQ((std::array<i32, 4>{front.x0, front.y0, front.x1, front.y1}),
            (std::array<i32, 4>{-kTenth, 0, kTenth, kOne}));
  // parent holds the index of the named part, and the body, read first, is 0.
  EXPECT_EQ(r.rig->parts[1].parent, 0);
  // With the pivot at its top, the tip is the middle of the bottom edge.
  EXPECT_EQ(front.tipX, 0);
  EXPECT_EQ(front.tipY, 0);
  // The part line's "depth 3" reaches every view except the back, which set its own.
  EXPECT_EQ(front.depth, 3);
  const PartView& quarter = r.view(1, kThreeQuarter);
  // The three-quarter view is never given, so it copies the front's box and its stated pivot.
  EXPECT_EQ(quarter.x0, -kTenth);
  EXPECT_EQ(quarter.pivotY, kOne);
  EXPECT_EQ(quarter.depth, 3);
  const PartView& side = r.view(1, kSide);
  EXPECT_EQ((std::array<i32, 6>{side.x0, side.y0, side.x1, side.y1, side.pivotX, side.pivotY}),
            (std::array<i32, 6>{0, 0, 1638, 819, 819, 409}));
  // Wider than tall, so the tip sits on the right edge at the pivot's height: (1638, 409).
  EXPECT_EQ(side.tipX, 1638);
  EXPECT_EQ(side.tipY, 409);
  EXPECT_EQ(side.depth, 3);
  const PartView& back = r.view(1, kBack);
  EXPECT_EQ(back.x1, kTenth);
  EXPECT_EQ(back.pivotY, kOne);
  // Only the back took "depth back -2", while its box and pivot still came from the front.
  EXPECT_EQ(back.depth, -2);
}

TEST(RigRead, part_options_and_depths) {
  struct Case {
    const char* line;
    int depth;
    u8 role;
    bool bend;
  };
  // Depths round down, 2.7 to 2, -0.5 to -1 and -2.5 to -3, and are held within -60..60; a later
  // word of the same kind replaces an earlier one, as the last case shows for role and depth.
  const Case cases[] = {
      {"part a depth 2.7", 2, kNoRole, false},
      {"part a depth -0.5", -1, kNoRole, false},
      {"part a depth -2.5", -3, kNoRole, false},
      {"part a depth 500", 60, kNoRole, false},
      {"part a depth -500 role eyes bend", -60, kEyesRole, true},
      {"part a role mouth role brows depth 1 depth 4", 4, kBrowsRole, false},
  };
  for (const Case& c : cases) {
    // A part must have a front box or the read fails, so each case adds one.
    Rigged r(std::string(c.line) + "\nbox 0 0 1 1");
    ASSERT_EQ(r.problem, nullptr) << c.line;
    // The depth from the part line lands in all kCutoutViews views.
    for (int v = 0; v < kCutoutViews; ++v) EXPECT_EQ(r.view(0, v).depth, c.depth) << c.line;
    EXPECT_EQ(r.rig->parts[0].role, c.role) << c.line;
    EXPECT_EQ(r.rig->parts[0].bend, c.bend) << c.line;
  }
  // A comment runs to the line's end, and a ";" ends the line even inside one.
  Rigged boned("part a bone spine # box 9 9 9 9\nbox 0 0 1 1 # a comment; box 0 0 2 2");
  ASSERT_EQ(boned.problem, nullptr);
  EXPECT_EQ(boned.rig->partCount, 1);
  // bone keeps only the fnv1a hash of its name.
  EXPECT_EQ(boned.rig->parts[0].bone, fnv1a("spine"));
  // The box after the ';' replaced the first one, so x1 is 2 m, and the commented-out 9 9 9 9 box
  // never counted.
  EXPECT_EQ(boned.view(0, kFront).x1, 2 * kOne);
}

TEST(RigRead, drawings_belong_to_the_part_being_described) {
  // A draw line attaches to the part described last; "in quarter" names the three-quarter view,
  // and its options appear in either order, separated by spaces or a comma.
  Rigged r(
      "part head\nbox 0 1 1 2\ndraw face\ndraw face_side in quarter as face for winter\n"
      "part arm\nbox 0 0 1 1\ndraw hand as open, in back");
  ASSERT_EQ(r.problem, nullptr) << r.line;
  ASSERT_EQ(r.rig->drawingCount, 3);
  const CutoutDrawing& plain = r.rig->drawings[0];
  EXPECT_EQ(plain.picture, fnv1a("face"));
  // Options left out read as zero and the front view.
  EXPECT_EQ(plain.as, 0u);
  EXPECT_EQ(plain.view, kFront);
  EXPECT_EQ(plain.outfit, 0u);
  const CutoutDrawing& quarter = r.rig->drawings[1];
  EXPECT_EQ(quarter.as, fnv1a("face"));
  EXPECT_EQ(quarter.view, kThreeQuarter);
  EXPECT_EQ(quarter.outfit, fnv1a("winter"));
  // part is the index of the part being described when the draw line was read: head 0, arm 1.
  EXPECT_EQ(quarter.part, 0);
  EXPECT_EQ(r.rig->drawings[2].part, 1);
  EXPECT_EQ(r.rig->drawings[2].view, kBack);
}

TEST(RigRead, rig_problems_name_their_line_and_leave_no_parts) {
  struct Case {
    const char* text;
    const char* message;
    int line;
  };
  // Line numbers count ';' splits, comments and blank lines, and 0 marks a problem found only at
  // the end, a part without a front box. Words must match exactly, so "Side" is no view; a depth
  // of 500 is clamped, but 1000009 is refused outright.
  const Case cases[] = {
      {"part a; box 0 0 1", "box: x0 y0 x1 y1, metres", 2},
      {"part a\nbox 0 0 1 1\npart b", "every part a box (in front, at least)", 0},
      {"part a\nbox side 0 0 1 1", "every part a box (in front, at least)", 0},
      {"part", "part: its name", 1},
      {"part a\nbox 0 0 1 1\npart a", "two parts of that name", 3},
      {"part a parent b", "parent: a part named before it", 1},
      {"part a parent a", "parent: a part named before it", 1},
      {"part a depth deep", "depth: a whole number", 1},
      {"part a depth 1000009", "depth: a whole number", 1},
      {"part a role hands", "role: mouth, eyes or brows", 1},
      {"part a parent", "part: parent, depth, role, bone or bend", 1},
      {"part a tall", "part: parent, depth, role, bone or bend", 1},
      {"box 0 0 1 1", "a part first", 1},
      {"# a rig\n\nhide side", "a part first", 3},
      {"part a\ndraw", "draw: a picture", 2},
      {"part a\ndraw p in top", "in: front, three-quarter, side or back", 2},
      {"part a\ndraw p as", "draw: as NAME, in VIEW, for OUTFIT", 2},
      {"part a\ndraw p with q", "draw: as NAME, in VIEW, for OUTFIT", 2},
      {"part a\nbox side 0 0 1 x", "box: x0 y0 x1 y1, metres", 2},
      {"part a\npivot 0", "pivot and tip: x y, metres", 2},
      {"part a\ntip back 0 524288", "pivot and tip: x y, metres", 2},
      {"part a\ndepth side", "depth: a whole number", 2},
      {"part a\nhide", "hide: a view", 2},
      {"part a\nhide Side", "hide: a view", 2},
      {"part a\nturn 1", "part, draw, box, pivot, tip, depth or hide", 2},
  };
  for (const Case& c : cases) {
    Rigged r(c.text);
    // On any problem the reader leaves no parts and no drawings, even those read before the bad
    // line.
    ASSERT_NE(r.problem, nullptr) << c.text;
    EXPECT_STREQ(r.problem, c.message) << c.text;
    EXPECT_EQ(r.line, c.line) << c.text;
    EXPECT_EQ(r.rig->partCount, 0) << c.text;
    EXPECT_EQ(r.rig->drawingCount, 0) << c.text;
  }
}

TEST(RigRead, caps_of_parts_and_drawings) {
  // Each part brings four drawings, so kMaxCutoutParts parts exactly fill kMaxCutoutDrawings, as
  // the counts below check.
  std::string text;
  for (int i = 0; i < kMaxCutoutParts; ++i)
    text += "part p" + std::to_string(i) + "\nbox 0 0 1 1\ndraw a\ndraw b\ndraw c\ndraw d\n";
  Rigged full(text);
  ASSERT_EQ(full.problem, nullptr);
  EXPECT_EQ(full.rig->partCount, kMaxCutoutParts);
  EXPECT_EQ(full.rig->drawingCount, kMaxCutoutDrawings);
  // One drawing past the cap fails the whole read, and so does one part past it.
  Rigged drawings(text + "draw e");
  EXPECT_STREQ(drawings.problem, "too many drawings");
  Rigged parts(text + "part more");
  EXPECT_STREQ(parts.problem, "too many parts");
}

// Two parts, body at 0 and arm at 1 with body as its parent, that the pose tests name.
constexpr const char* kTwoParts =
    "part body\nbox -0.3 0 0.1 1.8\npart arm parent body\nbox 0 1 1 1.2";

TEST(RigRead, poses_and_clips) {
  // In a pose, each entry names a part and then its words: a bare number is the angle, "bend N"
  // the bend, and any other word the drawing. Clips list POSE SECONDS pairs with optional commas,
  // and "loop" before the colon marks a looping clip.
  Rigged r(kTwoParts,
           "pose wave: arm 45 bend -30 smile, body 10 # turned\n"
           "pose still:\n"
           "pose bent: arm bend, body bend 5 2\n"
           "clip hello loop: still 0, wave 0.5 still 1\n"
           "clip long: still 0 still 1 still 2 still 3 still 4 still 5 still 6 still 7 still 8 "
           "still 9\n"
           "clip odd: wave 0 still");
  ASSERT_EQ(r.problem, nullptr) << r.line;
  const CutoutRig& rig = *r.rig;
  ASSERT_EQ(rig.poseCount, 3);
  ASSERT_EQ(rig.poses[0].entryCount, 2);
  const PoseEntry& arm = rig.entries[0];
  EXPECT_EQ(arm.part, 1);
  EXPECT_EQ(arm.flags, kAngleGiven | kBendGiven | kDrawingGiven);
  // Angles and bends use the same kOne scaling as metres: 45 reads as 45 * kOne.
  EXPECT_EQ(arm.angle, 45 * kOne);
  EXPECT_EQ(arm.bend, -30 * kOne);
  EXPECT_EQ(arm.drawing, fnv1a("smile"));
  // A pose's entries lie together in rig.entries from its firstEntry, so body is the second entry
  // of pose 0.
  EXPECT_EQ(rig.entries[1].angle, 10 * kOne);
  EXPECT_EQ(rig.poses[1].entryCount, 0);  // a pose with nothing after its colon
  // "bend" without a number is a drawing's name; later words of a kind replace earlier ones.
  const PoseEntry& bentArm = rig.entries[rig.poses[2].firstEntry];
  EXPECT_EQ(bentArm.flags, kDrawingGiven);
  EXPECT_EQ(bentArm.drawing, fnv1a("bend"));
  const PoseEntry& bentBody = rig.entries[rig.poses[2].firstEntry + 1];
  // Words are read in order: "bend 5" sets the bend, then the bare 2 the angle.
  EXPECT_EQ(bentBody.flags, kAngleGiven | kBendGiven);
  EXPECT_EQ(bentBody.bend, 5 * kOne);
  EXPECT_EQ(bentBody.angle, 2 * kOne);
  ASSERT_EQ(rig.clipCount, 3);
  // still 0, wave 0.5 and still 1 make three entries; wave is pose 0, and 0.5 seconds reads as
  // 2048.
  EXPECT_EQ(rig.clips[0].entryCount, 3);
  EXPECT_EQ(rig.clips[0].loop, 1);
  EXPECT_EQ(rig.clipEntries[1].pose, 0);
  EXPECT_EQ(rig.clipEntries[1].time, 2048);
  EXPECT_EQ(rig.clips[1].entryCount, 8);  // 20 words: the first 16 read
  EXPECT_EQ(rig.clips[1].loop, 0);
  EXPECT_EQ(rig.clips[2].entryCount, 1);  // an odd last word is left
}

TEST(RigRead, poses_problems_name_their_line_and_keep_the_rig) {
  struct Case {
    const char* text;
    const char* message;
    int line;
  };
  // Lines count from 1 in the pose text alone, with ';' splitting lines as in the rig. "clip c: a"
  // fails for lacking seconds, though a lone word after a full pair is simply dropped.
  const Case cases[] = {
      {"pose a arm 1", "pose NAME: ... or clip NAME: ...", 1},
      {"pose: arm 1", "pose NAME: ... or clip NAME: ...", 1},
      {"posed a: arm 1", "pose NAME: ... or clip NAME: ...", 1},
      {"pose a: leg 1", "names a part the rig hasn't", 1},
      {"pose a: arm 1\nclip c: a", "a clip: POSE SECONDS, ...", 2},
      {"clip c: a 0", "a clip's poses: named before it", 1},
      {"pose a: arm 1; clip c: a 0, b 1", "a clip's poses: named before it", 2},
      {"pose a: arm 1; clip c: a soon", "a clip: POSE SECONDS, ...", 2},
      {"pose a: arm 1; clip c loop: a 0.5, a 1, a 0.25", "a clip's seconds go up", 2},
  };
  for (const Case& c : cases) {
    Rigged r(kTwoParts, c.text);
    ASSERT_NE(r.problem, nullptr) << c.text;
    EXPECT_STREQ(r.problem, c.message) << c.text;
    EXPECT_EQ(r.line, c.line) << c.text;
    // A failed pose read leaves no poses, clips or entries of either kind, but the rig's two parts
    // stay.
    EXPECT_EQ(r.rig->poseCount + r.rig->clipCount + r.rig->entryCount + r.rig->clipEntryCount, 0)
        << c.text;
    EXPECT_EQ(r.rig->partCount, 2) << c.text;
  }
  // A rig read again, here with a problem, takes the poses read against the old one with it.
  Rigged r(kTwoParts, "pose a: arm 1, body 2; clip c: a 0");
  ASSERT_EQ(r.rig->entryCount, 2);
  int line = 0;
  // Reading the rig again fails on the three-number box, and the poses and clips read against the
  // old rig are cleared as well.
  EXPECT_STREQ(readRig(*r.rig, "part arm; box 0 0 1", line), "box: x0 y0 x1 y1, metres");
  EXPECT_EQ(r.rig->poseCount + r.rig->clipCount + r.rig->entryCount + r.rig->clipEntryCount, 0);
}

TEST(RigRead, caps_of_poses_and_clips) {
  std::string poses;
  // Each pose has two entries and each clip the eight a clip keeps at most, so poses and clips
  // both reach their caps exactly.
  for (int i = 0; i < kMaxNamedPoses; ++i)
    poses += "pose p" + std::to_string(i) + ": arm 1, body 2\n";
  for (int i = 0; i < kMaxCutoutClips; ++i)
    poses += "clip c" + std::to_string(i) + ": p0 0 p1 1 p2 2 p3 3 p4 4 p5 5 p6 6 p7 7\n";
  Rigged full(kTwoParts, poses);
  ASSERT_EQ(full.problem, nullptr) << full.line;
  EXPECT_EQ(full.rig->entryCount, 2 * kMaxNamedPoses);
  EXPECT_EQ(full.rig->clipEntryCount, 8 * kMaxCutoutClips);
  // One more pose or one more clip fails the whole read.
  EXPECT_STREQ(Rigged(kTwoParts, poses + "pose more: arm 1").problem, "too many poses");
  EXPECT_STREQ(Rigged(kTwoParts, poses + "clip more: p0 0").problem, "too many clips");
  // 48 poses of 16 entries fill the entries.
  std::string many;
  for (int i = 0; i < kMaxNamedPoses; ++i) {
    many += "pose p" + std::to_string(i) + ":";
    for (int k = 0; k < 16; ++k) many += " arm 1,";
    many += "\n";
  }
  Rigged entries(kTwoParts, many);
  ASSERT_EQ(entries.problem, nullptr);
  EXPECT_EQ(entries.rig->entryCount, kMaxPoseEntries);
  std::string over = many;
  // One extra entry in the first pose takes the total one past kMaxPoseEntries, which the read
  // above filled exactly.
  over.insert(over.find(':') + 1, " body 1,");
  EXPECT_STREQ(Rigged(kTwoParts, over).problem, "too many in its poses");
  // 24 clips can hold at most 192 entries, so the clip entries' own cap is never reached.
}

}  // namespace rig_read_tests
}  // namespace vk
