// Drawing cut-outs: cards sized and centred in their boxes, cut to their pictures' alpha,
// textured above detail 0, faded, spaced by depth and keyed by stamps that change with the
// picture; the drawing each part chooses; and the part under a screen point.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/art/cutout_draw.h"
#include "engine/art/cutout_kind.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/words/face.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"
#include "tools/writers/picture_writer.h"
#include "tools/writers/props_writer.h"

namespace vk {
namespace cutout_draw_tests {

using writers::operator+;

// A picture of one colour whose red channel tells it apart.
writers::Bytes tagged(std::uint8_t red, bool textured = false, std::uint16_t w = 2,
                      std::uint16_t h = 2) {
  return writers::writePicture(writers::plainPicture(w, h, red, 0, 0, textured));
}

struct Figure {
  fixtures::Scene scene{1 << 21, 1 << 20};
  fixtures::FrameFixture f{4 << 20};

  Figure(const char* rig, writers::Bytes more = {}) {
    EXPECT_TRUE(scene.load({{"c", "cutout", "", writers::text("rig", rig) + more}}));
    scene.space->eye.point = {0, kOne, 3 * kOne};
  }
  void put(const char* name, const writers::Bytes& bytes) {
    ASSERT_TRUE(scene.pool.put(fnv1a(name), bytes.data(), bytes.size())) << name;
  }
  Entity& entity() { return *scene.find("c"); }
  CutoutState& state() { return *static_cast<CutoutState*>(entity().state); }
  // Draws the figure afresh; the instances it made.
  int draw(int detail = 1) {
    f.clear();
    cutoutDraw(*scene.space, entity(), *f.frame, f.arena, detail);
    return f.frame->instanceCount;
  }
  const Instance& at(int i) const { return f.frame->instances[i]; }
  // The red of the first vertex of the instance, which tells the picture apart.
  int red(int i) const { return f.frame->instances[i].vertices[0].r; }
};

// The box the vertices of an instance span, in metres.
struct Span {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
};
Span spanOf(const Instance& in) {
  Span s;
  for (int i = 0; i < in.vertexCount; ++i) {
    const double x = in.vertices[i].x / 1024.0, y = in.vertices[i].y / 1024.0;
    s.x0 = std::min(s.x0, x), s.x1 = std::max(s.x1, x);
    s.y0 = std::min(s.y0, y), s.y1 = std::max(s.y1, y);
  }
  return s;
}

TEST(CutoutCards, a_card_keeps_its_pictures_shape_centred_in_the_box) {
  struct Case {
    const char* name;
    PartView v;
    Num aspect;
    Card card;  // left, bottom, width, height
  };
  const Case cases[] = {
      {"tall in a square",
       {0, 0, kOne, kOne, 0, 0, 0, 0, 0, 0},
       2 * kOne,
       {kOne / 4, 0, kOne / 2, kOne}},
      {"wide in a square",
       {0, 0, kOne, kOne, 0, 0, 0, 0, 0, 0},
       kOne / 2,
       {0, kOne / 4, kOne, kOne / 2}},
      {"from the pivot",
       {0, 0, kOne, kOne, kOne / 2, kOne, 0, 0, 0, 0},
       2 * kOne,
       {-kOne / 4, -kOne, kOne / 2, kOne}},
      {"no height", {0, 0, kOne, kOne, 0, 0, 0, 0, 0, 0}, 0, {0, kOne / 2, kOne, 0}},
  };
  for (const Case& c : cases) {
    const Card card = cardFor(c.v, c.aspect);
    EXPECT_EQ(card.left, c.card.left) << c.name;
    EXPECT_EQ(card.bottom, c.card.bottom) << c.name;
    EXPECT_EQ(card.width, c.card.width) << c.name;
    EXPECT_EQ(card.height, c.card.height) << c.name;
  }
  // The same through a drawn card: a picture twice as high as wide in a 1 x 1 box.
  Figure fig("part body\nbox 0 0 1 1\npivot 0 0\ndraw tall");
  fig.put("tall", tagged(9, false, 2, 3));
  fig.scene.step();
  ASSERT_EQ(fig.draw(), 1);
  const Span s = spanOf(fig.at(0));
  EXPECT_NEAR(s.x0, 0.25, 0.002);
  EXPECT_NEAR(s.x1, 0.75, 0.002);
  EXPECT_NEAR(s.y0, 0, 0.002);
  EXPECT_NEAR(s.y1, 1, 0.002);
}

TEST(CutoutCards, the_outline_source_sizes_the_mesh_and_detail_0_draws_the_grid_only) {
  writers::Picture alpha = writers::plainPicture(2, 2, 5, 6, 7, true);
  alpha.alphaWidth = alpha.alphaHeight = 2;
  alpha.alpha = {255, 255, 255, 255};
  writers::Picture cut = writers::plainPicture(64, 64, 5, 6, 7, true);
  for (int i = 0; i < 64 * 64; ++i)
    if (i % 64 < 16) cut.texture[4 * i + 3] = 0;  // the left quarter see-through
  struct Case {
    const char* name;
    writers::Bytes picture;
    int detail;
    int vertices, triangles;  // -1: a lattice's, more than a quad
    bool textured;
  };
  const Case cases[] = {
      {"opaque alpha block", writers::writePicture(alpha), 1, 32, 14, true},
      {"opaque texture", tagged(5, true), 1, 4, 2, true},
      {"opaque texture at detail 0", tagged(5, true), 0, 4, 2, false},
      {"colour grid only", tagged(5, false), 2, 4, 2, false},
      {"see-through texture", writers::writePicture(cut), 2, -1, -1, true},
  };
  for (const Case& c : cases) {
    Figure fig("part body\nbox 0 0 1 1\npivot 0 0\ndraw pic");
    fig.put("pic", c.picture);
    fig.scene.step();
    ASSERT_EQ(fig.draw(c.detail), 1) << c.name;
    const Instance& in = fig.at(0);
    if (c.vertices >= 0) {
      EXPECT_EQ(in.vertexCount, c.vertices) << c.name;
      EXPECT_EQ(in.triangleCount, c.triangles) << c.name;
    } else {
      EXPECT_GT(in.vertexCount, 4) << c.name;
      // Nothing of the card lies over the see-through quarter (beyond the lattice's step).
      EXPECT_GT(spanOf(in).x0, 0.2) << c.name;
    }
    EXPECT_EQ(in.textures != nullptr, c.textured) << c.name;
    if (in.textures) {
      EXPECT_EQ(in.textures->clamp, 1) << c.name;
      EXPECT_EQ(in.textures->slots[kColourMap].width, c.detail == 1 ? 2 : 64) << c.name;
    }
    EXPECT_NE(in.uv, nullptr) << c.name;
    EXPECT_EQ(in.vertices[0].r, 5) << c.name;  // the colour grid's, at every detail
    EXPECT_EQ(in.flags & kKeyedMesh, kKeyedMesh) << c.name;
  }
}

TEST(CutoutCards, stamps_repeat_for_equal_cards_and_change_with_the_picture) {
  Figure fig("part body\nbox 0 0 1 1\ndraw pic\npart arm\nbox 0 0 1 1\ndraw other");
  fig.put("pic", tagged(1));
  fig.put("other", tagged(2));
  fig.scene.step();
  ASSERT_EQ(fig.draw(), 2);
  const u32 first = fig.at(0).key, other = fig.at(1).key;
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, other);
  ASSERT_EQ(fig.draw(), 2);
  EXPECT_EQ(fig.at(0).key, first);
  ASSERT_EQ(fig.draw(0), 2);
  EXPECT_NE(fig.at(0).key, first);  // another detail
  // A newer picture of the same size under the same name.
  fig.put("pic", tagged(200));
  ASSERT_EQ(fig.draw(), 2);
  EXPECT_EQ(fig.red(0), 200);
  EXPECT_NE(fig.at(0).key, first);
}

// The renderer's kept meshes, as the shell offers them: it holds whatever key it was given.
struct Kept {
  u32 key = 0;
  static bool has(void* context, u32 key, u16& vertices, u16& triangles) {
    if (key != static_cast<Kept*>(context)->key) return false;
    vertices = 32;
    triangles = 14;
    return true;
  }
};

TEST(CutoutCards, a_card_the_renderer_keeps_is_not_built_again) {
  writers::Picture alpha = writers::plainPicture(2, 2, 5, 6, 7, true);
  alpha.alphaWidth = alpha.alphaHeight = 2;
  alpha.alpha = {255, 255, 255, 255};
  Figure fig("part body\nbox 0 0 1 1\ndraw pic");
  fig.put("pic", writers::writePicture(alpha));
  fig.scene.step();
  ASSERT_EQ(fig.draw(), 1);
  Kept kept{fig.at(0).key};
  keptMeshes = {&kept, Kept::has};
  for (const int detail : {1, 0}) {
    ASSERT_EQ(fig.draw(detail), 1);
    const Instance& in = fig.at(0);
    // Kept only where the renderer keeps meshes (not at detail 0, and under another stamp).
    EXPECT_EQ(in.vertices == nullptr, detail == 1) << detail;
    EXPECT_EQ(in.vertexCount, 32) << detail;
    EXPECT_EQ(in.triangleCount, 14) << detail;
    EXPECT_NE(in.uv, nullptr) << detail;
    EXPECT_EQ(in.textures != nullptr, detail == 1) << detail;
  }
  keptMeshes = {};
}

TEST(CutoutCards, opacity_depth_and_order_place_each_card) {
  // Opacity comes from a machine; 16/4096 is neither drawn nor hit, 17/4096 drawn at byte 1.
  struct Case {
    const char* opacity;
    int drawn;
    int opacityByte;
  };
  for (const Case& c : {Case{"0.00391", 1, 0}, Case{"0.00415", 2, 1}, Case{"0.5", 2, 127}}) {
    Figure fig("part body\nbox -1 0 1 2\ndraw pic\npart arm\nbox -1 0 1 2\ndraw pic",
               writers::text("animations", std::string("animation fade 1\narm opacity: 0 ") +
                                               c.opacity + ", 1 " + c.opacity) +
                   writers::text("machine", "layer l\nstate s: fade"));
    fig.put("pic", tagged(1));
    fig.scene.step();
    ASSERT_TRUE(fig.state().machineReady) << c.opacity;
    ASSERT_EQ(fig.draw(), c.drawn) << c.opacity;
    if (c.drawn == 2) {
      EXPECT_EQ(fig.at(1).opacity, c.opacityByte) << c.opacity;
    }
    CutoutDriven driven{fig.scene.space.get(), &fig.entity(), &fig.state(), nullptr};
    // The arm lies in front of the body: at the middle of the screen the arm is hit when seen.
    fig.scene.space->eye.point = {0, kOne, 3 * kOne};
    fig.scene.space->eye.back = {0, 0, kOne};
    fig.scene.space->eye.right = {kOne, 0, 0};
    fig.scene.space->eye.up = {0, kOne, 0};
    EXPECT_EQ(drivenUnder(&driven, 0, 0), c.drawn - 1) << c.opacity;
  }
  // Depths a layer apart, later parts of a depth a 64th of a layer in front.
  Figure fig(
      "part a\nbox 0 0 1 1\ndraw pic\npart b depth 1\nbox 0 0 1 1\ndraw pic\npart c\nbox 0 0 1 "
      "1\ndraw pic",
      writers::nums("layer", {2 * kOne / 5}) + writers::nums("bias", {3 * kOne}) +
          writers::nums("billboard", {0}));
  fig.put("pic", tagged(1));
  fig.scene.step();
  ASSERT_EQ(fig.draw(), 3);
  const Num layer = 2 * kOne / 5;
  EXPECT_EQ(fig.at(0).placement.t.z, 0);
  EXPECT_EQ(fig.at(1).placement.t.z, layer + layer / 64);
  EXPECT_EQ(fig.at(2).placement.t.z, layer * 2 / 64);
  EXPECT_EQ(fig.at(0).bias, 3);
  EXPECT_EQ(fig.at(1).bias, 1);
}

TEST(CutoutCards, each_part_shows_the_drawing_its_face_pose_view_and_outfit_choose) {
  struct Case {
    const char* name;
    const char* draws;  // the head's drawing lines
    const char* view;
    u8 mouth, expression, shut;
    const char* outfit;
    int red;  // the chosen picture's, 0 when the head is not drawn
  };
  const Case cases[] = {
      {"a resting mouth looks happy", "draw p1 as rest\ndraw p2 as happy", "front",
       face::shape::rest, 1, 0, "", 2},
      {"else rests", "draw p1 as closed\ndraw p2 as sad", "front", face::shape::rest, 1, 0, "", 1},
      {"an open mouth's shape", "draw p1 as happy\ndraw p2 as ah", "front", face::shape::aa, 1, 0,
       "", 2},
      {"its shape's later names", "draw p1 as rest\ndraw p2 as open", "front", face::shape::oo, 0,
       0, "", 2},
      {"the unnamed drawing last", "draw p1\ndraw p2 as x", "front", face::shape::aa, 0, 0, "", 1},
      {"only an outfit's drawing, none worn", "draw p1 for hat", "front", 0, 0, 0, "", 0},
      {"the worn outfit's first", "draw p1\ndraw p2 for hat", "front", 0, 0, 0, "hat", 2},
      {"three-quarter falls back to front", "draw p1\ndraw p2 in side", "three-quarter", 0, 0, 0,
       "", 1},
      {"side tries three-quarter first", "draw p1\ndraw p2 in three-quarter", "side", 0, 0, 0, "",
       2},
      {"a mouth without a back drawing is not drawn from behind", "draw p1", "back", 0, 0, 0, "",
       0},
      {"a mouth with one is", "draw p1\ndraw p2 in side\ndraw p3 in back as o", "back", 0, 0, 0, "",
       1},
  };
  for (const Case& c : cases) {
    Figure fig((std::string("part body\nbox 0 0 1 1\ndraw p3\npart head role mouth\nbox 0 1 1 "
                            "2\n") +
                c.draws)
                   .c_str(),
               writers::names("view", {c.view}) +
                   (c.outfit[0] ? writers::names("outfit", {c.outfit}) : writers::Bytes{}));
    fig.put("p1", tagged(1));
    fig.put("p2", tagged(2));
    fig.put("p3", tagged(3));
    fig.scene.step();
    fig.state().mouth = c.mouth;
    fig.state().expression = c.expression;
    fig.state().eyesShut = c.shut;
    const int n = fig.draw();
    ASSERT_GE(n, 1) << c.name;  // the body always
    EXPECT_EQ(n == 2 ? fig.red(1) : 0, c.red) << c.name;
  }
  // Eyes shut with no closed, blink or shut drawing take the expression's, then the pose's,
  // then the unnamed one; drawings said outright come before them all.
  struct Eyes {
    const char* name;
    const char* draws;
    writers::Bytes props;
    int red;
  };
  const Eyes eyes[] = {
      {"blink", "draw p1\ndraw p2 as blink\ndraw p3 as happy", {}, 2},
      {"the expression's", "draw p1\ndraw p2 as look\ndraw p3 as happy", {}, 3},
      {"the pose's", "draw p1\ndraw p2 as look", writers::names("pose", {"looking"}), 2},
      {"said outright", "draw p1\ndraw p2 as blink\ndraw p3 as x",
       writers::text("drawings", std::string("body p9\0head x", 14)), 3},
  };
  for (const Eyes& c : eyes) {
    Figure fig((std::string("part body\nbox 0 0 1 1\ndraw p3\npart head role eyes\nbox 0 1 1 2\n") +
                c.draws)
                   .c_str(),
               writers::text("poses", "pose looking: head look") + c.props);
    fig.put("p1", tagged(1));
    fig.put("p2", tagged(2));
    fig.put("p3", tagged(3));
    fig.scene.step();
    fig.state().eyesShut = 1;
    fig.state().expression = c.red == 3 && c.props.empty() ? 1 : 0;
    ASSERT_EQ(fig.draw(), 2) << c.name;
    EXPECT_EQ(fig.red(1), c.red) << c.name;
  }
}

TEST(CutoutCards, a_machines_listeners_hear_the_part_under_the_pointer) {
  struct Case {
    Num x;  // across the screen, -4096 to 4096
    Num hit;
  };
  // The arm lies over the body's right half, in front of it; the camera looks at the middle.
  for (const Case& c : {Case{0, 2 * kOne}, Case{1331, kOne}, Case{4000, 0}}) {
    fixtures::Scene scene;
    ASSERT_TRUE(scene.load(
        {{"camera", "camera", "",
          writers::nums("eye", {0, kOne, 3 * kOne}) + writers::nums("target", {0, kOne, 0}) +
              writers::nums("sway", {0})},
         {"c", "cutout", "",
          writers::text("rig", "part body\nbox -1 0 1 2\npart arm\nbox 0.5 0.5 1 1.5") +
              writers::text("animations", "animation still 1\nbody opacity: 0 1, 1 1") +
              writers::text("machine",
                            "number hit\non down arm: hit = 1\non down body: hit = 2\nlayer "
                            "l\nstate s: still")}}));
    scene.step();
    Entity& e = *scene.find("c");
    ASSERT_TRUE(static_cast<CutoutState*>(e.state)->machineReady);
    scene.space->touch.x = c.x;
    scene.space->touch.y = 0;
    scene.space->touch.fingers = 1;
    scene.step();
    EXPECT_EQ(e.props.num(fnv1a("hit"), 0), c.hit) << c.x;
  }
}

}  // namespace cutout_draw_tests
}  // namespace vk
