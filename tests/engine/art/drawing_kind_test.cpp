// The drawing kind in a loaded scene: fitting, what is drawn and in which order, its problem
// text, the pose bookkeeping of its step, and the value API by name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/art/drawing_kind.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/props_writer.h"

namespace vk::drawing {
namespace {

using writers::operator+;

// Loads a 4 << 20 scene holding one entity "d" of kind "drawing" and gives short paths to its
// entity, state and space. set applies a kSet operation to "d". problem returns "" when no problem
// text is stored.
struct Drawing {
  fixtures::Scene scene{4 << 20};
  explicit Drawing(writers::Bytes props) { EXPECT_TRUE(scene.load({{"d", "drawing", "", props}})); }
  Entity& entity() { return *scene.find("d"); }
  // The cast relies on the entity being of kind drawing, which the constructor loads.
  DrawingState& state() { return *static_cast<DrawingState*>(entity().state); }
  Space& space() { return *scene.space; }
  void set(writers::Bytes props) {
    ASSERT_TRUE(scene.apply(writers::writeOperations({{writers::kSet, "d", props}})));
  }
  std::string problem() {
    const char* p = entity().props.text(fnv1a("problem"));
    return p ? p : "";
  }
};

// A frame and its arena, drawn by the drawing alone.
struct Drawn {
  // Each Drawn owns its frame and an 8 << 20 arena and draws once, in its constructor, in mode 2
  // unless told otherwise.
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
  std::vector<u8> memory = std::vector<u8>(8 << 20);
  Arena arena{memory.data(), memory.size()};
  Drawn(Drawing& d, int mode = 2) { drawingDraw(d.space(), d.entity(), *frame, arena, mode); }
  int count() const { return frame->instanceCount; }
  const Instance& at(int i) const { return frame->instances[i]; }
};

writers::Bytes art(std::string_view text) {
  return writers::text("art", text);
}

// The view 200 by 100 is twice as wide as tall. With size unset the height is one metre, so the
// half sizes are 1 and 0.5. A width of 2 with height 0 gives the same result. Size 2 by 1 on a
// square view fits the smaller side, so each half size is 0.5.
TEST(DrawingKind, fits_its_view_into_its_size) {
  struct Case {
    const char* name;
    writers::Bytes size;
    const char* view;
    double halfW, halfH;  // metres
  };
  const Case cases[] = {
      {"unset, one metre tall", {}, "view 0 0 200 100", 1.0, 0.5},
      {"two metres wide", writers::nums("size", {2 * kOne, 0}), "view 0 0 200 100", 1.0, 0.5},
      {"the smaller fit", writers::nums("size", {2 * kOne, kOne}), "view 0 0 100 100", 0.5, 0.5},
  };
  for (const Case& c : cases) {
    Drawing d(art(std::string(c.view) + "\nrect 10 10 20 20 fill red") + c.size);
    d.scene.step();
    Vec3 lo, hi;
    ASSERT_TRUE(drawingBounds(d.space(), d.entity(), lo, hi)) << c.name;
    // Dividing by 4096 turns the bounds into the metres the cases are written in.
    EXPECT_NEAR(hi.x / 4096.0, c.halfW, 0.002) << c.name;
    EXPECT_NEAR(hi.y / 4096.0, c.halfH, 0.002) << c.name;
    EXPECT_EQ(lo.x, -hi.x) << c.name;
  }
  // A rectangle filled with "nope" gives no bounds and no instance.
  Drawing none(art("view 0 0 10 10\nrect 0 0 1 1 fill nope"));
  none.scene.step();
  Vec3 lo, hi;
  EXPECT_FALSE(drawingBounds(none.space(), none.entity(), lo, hi));
  EXPECT_EQ(Drawn(none).count(), 0);
}

// An opacity of 0.003 draws nothing, while 0.0045 draws. The mask part m and its child k draw
// nothing themselves, and only a's clipped rectangle (0x30) shows. In the order case, part a has
// order 1 but is drawn after b, so the reds come out 2 then 1.
TEST(DrawingKind, opacity_masks_and_order_decide_what_is_drawn) {
  struct Case {
    const char* name;
    const char* art;
    std::vector<u8> reds;  // the red channel of each instance's first vertex, in order
  };
  const Case cases[] = {
      {"faint part", "view 0 0 10 10\npart a opacity 0.003\nrect 0 0 5 5 fill #ff0000", {}},
      {"barely seen", "view 0 0 10 10\npart a opacity 0.0045\nrect 0 0 5 5 fill #ff0000", {255}},
      {"mask hides and clips",
       "view 0 0 10 10\npart m mask\nrect 0 0 5 5 fill #100000\npart k parent m\n"
       "rect 0 0 5 5 fill #200000\npart a\nrect 0 0 10 10 fill #300000 clip m",
       {0x30}},
      {"order",
       "view 0 0 10 10\npart a order 1\nrect 0 0 5 5 fill #010000\npart b\n"
       "rect 0 0 5 5 fill #020000",
       {2, 1}},
  };
  for (const Case& c : cases) {
    Drawing d(art(c.art));
    d.scene.step();
    ASSERT_EQ(d.problem(), "") << c.name;
    Drawn drawn(d);
    ASSERT_EQ(drawn.count(), int(c.reds.size())) << c.name;
    for (size_t i = 0; i < c.reds.size(); ++i) {
      EXPECT_EQ(drawn.at(i).vertices[0].r, c.reds[i]) << c.name;
      // Every instance carries a non-zero key, the kKeyedMesh flag and one bone per node of the
      // state.
      EXPECT_NE(drawn.at(i).key, 0u);
      EXPECT_TRUE(drawn.at(i).flags & kKeyedMesh);
      EXPECT_EQ(drawn.at(i).boneCount, d.state().nodeCount);
    }
  }
  // The clipped rectangle keeps only the mask's quarter.
  Drawing d(art(cases[2].art));
  d.scene.step();
  Drawn drawn(d);
  ASSERT_EQ(drawn.count(), 1);
  // The 10 by 10 rectangle clipped by the 5 by 5 mask leaves one quad, which is two triangles.
  EXPECT_EQ(drawn.at(0).triangleCount, 2);
}

// keptMeshes is a hook shared beyond this test. Here it counts its calls and answers that a kept
// mesh of 4 vertices and 2 triangles exists. Mode 0 never asks and builds its own vertices. Mode 2
// asks once and leaves vertices null, taking the counts from the hook.
TEST(DrawingKind, kept_meshes_are_asked_for_only_outside_mode_0) {
  struct Asked {
    int times = 0;
  } asked;
  keptMeshes.context = &asked;
  keptMeshes.has = [](void* c, u32, u16& v, u16& t) {
    ++static_cast<Asked*>(c)->times;
    v = 4, t = 2;
    return true;
  };
  Drawing d(art("view 0 0 10 10\nrect 0 0 5 5 fill red"));
  d.scene.step();
  Drawn low(d, 0);
  EXPECT_EQ(asked.times, 0);
  ASSERT_EQ(low.count(), 1);
  EXPECT_NE(low.at(0).vertices, nullptr);
  Drawn high(d, 2);
  EXPECT_EQ(asked.times, 1);
  ASSERT_EQ(high.count(), 1);
  EXPECT_EQ(high.at(0).vertices, nullptr);
  EXPECT_EQ(high.at(0).vertexCount, 4);
  // Resetting the hook keeps its context, which points at a local, from reaching later tests.
  keptMeshes = {};
}

TEST(DrawingKind, problems_name_their_property_and_line) {
  Drawing d(art("view 0 0 10 10\nrect 0 0 1 1 clip nowhere"));
  d.scene.step();
  EXPECT_EQ(d.problem(), "art: clip names a part it hasn't");
  const char* before = d.entity().props.text(fnv1a("problem"));
  putProblem(d.space(), d.entity(), "art", "clip names a part it hasn't", 0);
  // Repeating the same problem keeps the stored text pointer unchanged.
  EXPECT_EQ(d.entity().props.text(fnv1a("problem")), before);  // not written again
  putProblem(d.space(), d.entity(), "poses", "too many poses", 3);
  EXPECT_EQ(d.problem(), "poses, line 3: too many poses");
  putProblem(d.space(), d.entity(), "poses", nullptr, 0);
  EXPECT_EQ(d.problem(), "");
}

// One failing line leaves poseCount at 0 even when earlier lines read well, and ready stays true.
// A semicolon separates poses on one line, and # starts a comment.
TEST(DrawingPoses, lines_read_or_fail_with_their_message) {
  struct Case {
    const char* poses;
    const char* message;
    int line;
    int poses_read;
  };
  const Case cases[] = {
      {"pose up: arm 0\npose side: arm 90, body x 1 y 2 scale 2 opacity 0.5", nullptr, 0, 2},
      {"# a comment\n\npose a: spine 10; pose b: arm 5 # rest", nullptr, 0, 2},
      {"pose up arm 0", "pose NAME: PART ANGLE, ...", 1, 0},
      {"pose: arm 0", "pose NAME: PART ANGLE, ...", 1, 0},
      {"pose a: leg 0", "names a part or bone its art hasn't", 1, 0},
      {"pose a: arm 0\npose b: arm scale",
       "a pose's item: PART [ANGLE] [x X] [y Y] [scale S] [opacity A]", 2, 0},
      {"pose a: arm 0, arm twist", "a pose's item: PART [ANGLE] [x X] [y Y] [scale S] [opacity A]",
       1, 0},
  };
  for (const Case& c : cases) {
    // The art has parts body and arm and bone spine, so only "leg" is an unknown name in the
    // cases.
    Drawing d(art("view 0 0 10 10\npart body\npart arm parent body\nrect 0 0 1 1 fill red\n"
                  "bone spine from 0 0 to 1 1") +
              writers::text("poses", c.poses));
    d.scene.step();
    EXPECT_EQ(d.state().poseCount, c.poses_read) << c.poses;
    EXPECT_TRUE(d.state().ready) << c.poses;
    const std::string want =
        c.message ? "poses, line " + std::to_string(c.line) + ": " + c.message : "";
    EXPECT_EQ(d.problem(), want) << c.poses;
  }
  std::string many;
  // Thirty-three poses, one per line, fail on the 33rd line, so at most 32 are read.
  for (int i = 0; i < 33; ++i) many += "pose p" + std::to_string(i) + ": arm 1\n";
  Drawing d(art("view 0 0 10 10\npart arm\nrect 0 0 1 1 fill red") + writers::text("poses", many));
  d.scene.step();
  EXPECT_EQ(d.problem(), "poses, line 33: too many poses");
}

const char kArm[] =
    "view 0 0 128 128\npart arm\nrect 45 10 10 50 fill #00ff00 as bar\n"
    "part body\nrect 0 0 10 10 fill red\nbone b from 0 0 to 10 0";

TEST(DrawingValues, set_clamps_converts_and_addresses_by_name) {
  Drawing d(art(kArm));
  d.scene.step();
  Space& sp = d.space();
  Entity& e = d.entity();
  Num v = 0;
  // find numbers part arm 1, bone b 2 and shape bar 3, and gives 0 for an unknown name.
  EXPECT_EQ(find(sp, e, fnv1a("arm")), 1);
  EXPECT_EQ(find(sp, e, fnv1a("b")), 2);
  EXPECT_EQ(find(sp, e, fnv1a("bar")), 3);
  EXPECT_EQ(find(sp, e, fnv1a("nothing")), 0);
  struct Case {
    const char* name;
    const char* value;
    Num set;
    bool ok;
    Num got;
  };
  // An opacity of 2 clamps to 1, a negative trimStart clamps to 0 and a negative strokeWidth reads
  // back positive. Bone b has no strokeWidth, and "colour" is no value name, so both fail.
  const Case cases[] = {
      {"arm", "opacity", 2 * kOne, true, kOne},
      {"bar", "trimStart", -kOne / 2, true, 0},
      {"bar", "strokeWidth", -3 * kOne, true, 3 * kOne},
      {"arm", "strokeWidth", 5 * kOne, true, 5 * kOne},  // through its part
      {"b", "strokeWidth", kOne, false, 0},
      {"nothing", "scale", kOne, false, 0},
      {"arm", "scale", 2 * kOne, true, 2 * kOne},
      {"arm", "colour", kOne, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set(sp, e, fnv1a(c.name), fnv1a(c.value), c.set), c.ok) << c.name << " " << c.value;
    if (!c.ok) continue;
    ASSERT_TRUE(get(sp, e, fnv1a(c.name), fnv1a(c.value), v)) << c.name << " " << c.value;
    EXPECT_EQ(v, c.got) << c.name << " " << c.value;
  }
  // Every shape of the part takes a width set by the part's name.
  EXPECT_TRUE(set(sp, e, fnv1a("body"), fnv1a("strokeWidth"), kOne));
  // shapes[1] is body's rectangle, which takes the width flag from its part's name.
  EXPECT_TRUE(d.state().shapes[1].setFlags & kSetWidth);
  EXPECT_TRUE(unset(sp, e, fnv1a("arm"), fnv1a("scale")));
  // Unsetting again fails because nothing is set any more.
  EXPECT_FALSE(unset(sp, e, fnv1a("arm"), fnv1a("scale")));
  // After unset, scaleY reads the art's scale of one.
  ASSERT_TRUE(get(sp, e, fnv1a("arm"), fnv1a("scaleY"), v));
  EXPECT_EQ(v, kOne);
  const u8 blue[4] = {0, 0, 255, 255};
  EXPECT_TRUE(setColour(sp, e, fnv1a("bar"), fnv1a("fill"), blue));
  EXPECT_FALSE(setColour(sp, e, fnv1a("bar"), fnv1a("x"), blue));
  EXPECT_EQ(points(sp, e, fnv1a("bar")), 0);  // not a path
  // Another kind of entity answers nothing.
  Entity other = e;
  other.kind = fnv1a("head");
  EXPECT_FALSE(set(sp, other, fnv1a("arm"), fnv1a("x"), kOne));
}

TEST(DrawingValues, poses_blend_and_set_values_last_until_the_texts_change) {
  Drawing d(art(kArm) + writers::text("poses", "pose up: arm 0\npose side: arm 90") +
            writers::names("pose", {"up"}) + writers::nums("poseBlend", {kOne / 2}));
  // The pose rate is set before the first step, so the blend tracked below runs at 12 poses a
  // second.
  d.space().poseRate = 12;
  d.scene.step();
  Space& sp = d.space();
  Entity& e = d.entity();
  d.set(writers::names("pose", {"side"}));
  // Two changes within one tick: the last holds and the blend starts from "up".
  d.set(writers::names("pose", {"up"}));
  d.set(writers::names("pose", {"side"}));
  d.scene.step();
  // poseBefore is "up" even though "side" was set first, since only the last of the three sets
  // within the tick counts.
  EXPECT_EQ(d.state().poseNow, fnv1a("side"));
  EXPECT_EQ(d.state().poseBefore, fnv1a("up"));
  std::vector<Num> seen;
  for (int i = 0; i < 40; ++i) {
    Num r = 0;
    ASSERT_TRUE(get(sp, e, fnv1a("arm"), fnv1a("rotation"), r));
    seen.push_back(r);
    d.scene.step();
  }
  // At 12 poses a second the blend moves only every fifth tick, and reaches 90° in 0.5 s.
  int changes = 0;
  // Counts the ticks where the rotation changed between two reads.
  for (size_t i = 1; i < seen.size(); ++i) changes += seen[i] != seen[i - 1];
  EXPECT_GE(changes, 5);
  EXPECT_LE(changes, 7);
  EXPECT_EQ(seen.back(), 90 * kOne);
  EXPECT_GT(seen[10], 0);
  EXPECT_LT(seen[10], 90 * kOne);
  // A set value overrides the pose until unset.
  EXPECT_TRUE(set(sp, e, fnv1a("arm"), fnv1a("rotation"), 7 * kOne));
  Num r = 0;
  ASSERT_TRUE(get(sp, e, fnv1a("arm"), fnv1a("rotation"), r));
  EXPECT_EQ(r, 7 * kOne);
  EXPECT_TRUE(unset(sp, e, fnv1a("arm"), fnv1a("rotation")));
  ASSERT_TRUE(get(sp, e, fnv1a("arm"), fnv1a("rotation"), r));
  EXPECT_EQ(r, 90 * kOne);
  // A new poses text alone reads the art again: set values are gone.
  EXPECT_TRUE(set(sp, e, fnv1a("arm"), fnv1a("x"), 3 * kOne));
  d.set(writers::text("poses", "pose up: arm 0\npose side: arm 45"));
  d.scene.step();
  // Once the poses text changes, node 0 (arm) has no set flags left, so x reads the art's 0 again.
  EXPECT_EQ(d.state().nodes[0].setFlags, 0);
  ASSERT_TRUE(get(sp, e, fnv1a("arm"), fnv1a("x"), r));
  EXPECT_EQ(r, 0);
}

// With poseBlend 0, one step after the change already shows the full 90°.
TEST(DrawingValues, a_blend_of_0_switches_at_once) {
  Drawing d(art(kArm) + writers::text("poses", "pose up: arm 0\npose side: arm 90") +
            writers::names("pose", {"up"}) + writers::nums("poseBlend", {0}));
  d.scene.step();
  d.set(writers::names("pose", {"side"}));
  d.scene.step();
  Num r = 0;
  ASSERT_TRUE(get(d.space(), d.entity(), fnv1a("arm"), fnv1a("rotation"), r));
  EXPECT_EQ(r, 90 * kOne);
}

}  // namespace
}  // namespace vk::drawing
