// The graphic kind seen from an outside view: where its card lies on the screen, how long it
// stays once cleared, the page it asks for, and when it draws nothing.
#include "engine/words/graphic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "tests/engine/words/screen_scene.h"

namespace vk {
namespace graphic_tests {

using namespace literals;
using screen_scene::ScreenScene;
using writers::names;
using writers::nums;
using writers::operator+;

// sizeof counts the closing zero, so the library entry is 13 bytes.
constexpr char kPage[] = "<p>score</p>";

struct GraphicScene : ScreenScene {
  // Loads one graphic entity "g" with the "card" page unless withPage is false, then appends the
  // case's props. It turns the outside view on, looking from 1 m up and 5 m back toward 0.25 m
  // right (4096 to a metre).
  explicit GraphicScene(const writers::Bytes& props, bool withPage = true) {
    scene.library.add("card"_h, kPage, sizeof kPage);
    loaded = scene.load(
        {{"g", "graphic", "", (withPage ? names("page", {"card"}) : writers::Bytes{}) + props}});
    space().outside.on = 1;
    space().outside.view = lookAt({0, 4096, 5 * 4096}, {1024, 4096, 0});
  }
  bool loaded = false;
  // Only valid after a successful load, since it casts the entity's state without checking.
  const GraphicState& state() { return *static_cast<const GraphicState*>(entity("g").state); }
  void setOn(bool on) {
    const Num v = on ? kOne : 0;
    space().set(entity("g").id, "on"_h, &v, 1);
  }
};

// The card's corners on the screen, as fractions of the view's half width and half height.
struct OnScreen {
  // The bounds start beyond any vertex, so the first vertex sets all four through fmin and fmax.
  double left = 1e9, right = -1e9, bottom = 1e9, top = -1e9;
};

// Vertices are stored in quarter units, hence the *4 before the placement is applied. Depth is the
// offset along the eye's negative back axis. The right and up components divided by depth give a
// perspective point, and dividing by the eye's half extents makes ±1 the view's edges.
OnScreen project(const Space& space, const Instance& in) {
  const Space::Eye& eye = space.eye;
  OnScreen s;
  for (int i = 0; i < in.vertexCount; ++i) {
    const Vertex& v = in.vertices[i];
    const Vec3 world = apply(in.placement, {v.x * 4, v.y * 4, v.z * 4});
    const double rx = world.x - eye.point.x, ry = world.y - eye.point.y, rz = world.z - eye.point.z;
    const double depth = -(rx * eye.back.x + ry * eye.back.y + rz * eye.back.z) / 4096;
    const double x = (rx * eye.right.x + ry * eye.right.y + rz * eye.right.z) / 4096 / depth;
    const double y = (rx * eye.up.x + ry * eye.up.y + rz * eye.up.z) / 4096 / depth;
    const double sx = x * 4096 / eye.halfWidth, sy = y * 4096 / eye.halfHeight;
    s.left = std::fmin(s.left, sx), s.right = std::fmax(s.right, sx);
    s.bottom = std::fmin(s.bottom, sy), s.top = std::fmax(s.top, sy);
  }
  return s;
}

TEST(Graphic, covers_its_area_of_the_view_and_asks_for_its_page) {
  struct Case {
    const char* name;
    writers::Bytes props;
    OnScreen want;
    u16 across;
  };
  // area is left, bottom, right and top, with kOne at an edge. The lower third's top -1365 is
  // -1365/4096 ≈ -0.333. A 10-unit-wide sliver spans 0.0024 of the half width, about 2 of 1920
  // columns, yet asks for 16.
  const Case cases[] = {
      {"the whole view", {}, {-1, 1, -1, 1}, 1920},
      {"the right half", nums("area", {0, -kOne, kOne, kOne}), {0, 1, -1, 1}, 960},
      {"a lower third", nums("area", {-kOne, -kOne, kOne, -1365}), {-1, 1, -1, -0.333}, 1920},
      {"past the edges, held to them",
       nums("area", {-3 * kOne, 0, 9 * kOne, 2 * kOne}),
       {-1, 1, 0, 1},
       1920},
      {"a sliver asks 16 across", nums("area", {0, 0, 10, kOne}), {0, 0.0024, 0, 1}, 16},
  };
  for (const Case& c : cases) {
    GraphicScene s(c.props);
    ASSERT_TRUE(s.loaded) << c.name;
    const Frame& f = s.draw();
    ASSERT_EQ(f.instanceCount, 1) << c.name;
    const OnScreen got = project(s.space(), f.instances[0]);
    EXPECT_NEAR(got.left, c.want.left, 0.01) << c.name;
    EXPECT_NEAR(got.right, c.want.right, 0.01) << c.name;
    EXPECT_NEAR(got.bottom, c.want.bottom, 0.01) << c.name;
    EXPECT_NEAR(got.top, c.want.top, 0.01) << c.name;
    ASSERT_EQ(f.pageCount, 1) << c.name;
    // The width asked for follows the card's share of the view, while pixels stays 1280 in every
    // case.
    EXPECT_EQ(f.pages[0].units, c.across) << c.name;
    EXPECT_EQ(f.pages[0].pixels, 1280) << c.name;
    EXPECT_EQ(f.pages[0].on, 1) << c.name;
    // The instance names its page by the request's id.
    EXPECT_EQ(f.instances[0].page, f.pages[0].id) << c.name;
  }
}

TEST(Graphic, an_unpainted_card_is_black_and_additive_in_front) {
  GraphicScene s({});
  const Frame& f = s.draw();
  ASSERT_EQ(f.instanceCount, 1);
  const Instance& in = f.instances[0];
  // Drawn unlit and additive, the black vertices add nothing to the picture.
  EXPECT_EQ(in.flags, kUnlit | kAdditive);
  EXPECT_EQ(in.bias, -4);
  for (int i = 0; i < in.vertexCount; ++i) {
    EXPECT_EQ(in.vertices[i].r | in.vertices[i].g | in.vertices[i].b, 0);
  }
}

TEST(Graphic, stays_for_its_out_seconds_once_cleared) {
  struct Case {
    const char* name;
    Num out;
    u32 lastDrawn;
  };
  // Clearing lands on tick 1000. One second keeps it through tick 1059, so 60 ticks make a second.
  // 45 s is held to 30, giving 1000 + 1800 - 1 = 2799. An out of 0 or below is gone from tick
  // 1000, so its last drawn tick is 999.
  for (const Case& c : {Case{"one second", kOne, 1059}, Case{"45 counts as 30", 45 * kOne, 2799},
                        Case{"none", 0, 999}, Case{"below none", -kOne, 999}}) {
    GraphicScene s(nums("out", {c.out}));
    s.stepTo(999);
    s.setOn(false);
    s.scene.step();
    ASSERT_EQ(s.state().cleared, 1000) << c.name;
    // The tick is set directly so the draw lands on the exact last tick and the one after.
    s.space().tick = c.lastDrawn;
    const Frame& drawn = s.draw();
    if (c.lastDrawn >= 1000) {
      ASSERT_EQ(drawn.instanceCount, 1) << c.name;
      ASSERT_EQ(drawn.pageCount, 1) << c.name;
      EXPECT_EQ(drawn.pages[0].on, 0) << c.name << ": the page plays its way off";
    }
    s.space().tick = c.lastDrawn + 1;
    EXPECT_EQ(s.draw().instanceCount, 0) << c.name;
  }

  // Taken again, it is drawn at once; made cleared, never.
  GraphicScene again({});
  again.stepTo(10);
  again.setOn(false);
  again.stepTo(2000);
  again.setOn(true);
  again.scene.step();
  EXPECT_EQ(again.draw().instanceCount, 1);
  // With on 0 from the load it is never drawn, even after 600 ticks.
  GraphicScene cleared(nums("on", {0}));
  EXPECT_EQ(cleared.draw().instanceCount, 0);
  cleared.stepTo(600);
  EXPECT_EQ(cleared.draw().instanceCount, 0);
}

TEST(Graphic, stays_put_on_the_screen_when_its_entity_moves_or_turns) {
  GraphicScene still({});
  const Instance a = still.draw().instances[0];
  GraphicScene moved(nums("at", {3 * kOne, -2 * kOne, 7 * kOne}) +
                     nums("turn", {30 * kOne, 90 * kOne, 10 * kOne}));
  const Instance b = moved.draw().instances[0];
  // Within the rounding of turning there and back with 12-bit rotations, about a centimetre
  // at the entity's eight metres.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.placement.m[i], b.placement.m[i], 8) << i;
  EXPECT_NEAR(a.placement.t.x, b.placement.t.x, 48);
  EXPECT_NEAR(a.placement.t.y, b.placement.t.y, 48);
  EXPECT_NEAR(a.placement.t.z, b.placement.t.z, 48);
  // Keeps the test from passing on two all-zero placements.
  EXPECT_NE(a.placement.t.x, 0);
}

TEST(Graphic, leaves_no_instance_without_a_page_a_view_or_room) {
  GraphicScene none({}, false);
  EXPECT_EQ(none.draw().instanceCount, 0) << "no page";
  GraphicScene missing(names("page", {"nowhere"}), false);
  EXPECT_EQ(missing.draw().instanceCount, 0) << "a page the library lacks";
  // Left and right are both kOne, so the area has no width.
  GraphicScene flat(nums("area", {kOne, -kOne, kOne, kOne}));
  EXPECT_EQ(flat.draw().instanceCount, 0) << "an area of no width";

  GraphicScene full({});
  clearFrame(*full.frame);
  // Fills every request slot with its own id, so no page can be asked for and the card is left
  // out.
  full.frame->pageCount = kMaxRequests;
  for (int i = 0; i < kMaxRequests; ++i) full.frame->pages[i].id = 100 + i;
  full.space().draw(*full.frame, full.drawArena, 2);
  EXPECT_EQ(full.frame->instanceCount, 0) << "sixteen pages asked already";
}

}  // namespace graphic_tests
}  // namespace vk
