// Paths and charts drawn by their top panel: the meshes their points, arcs, ranges, grids,
// bars, slices and labels make, compared through the frame the scene's draw fills.
#include "engine/words/ui_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/mesh_builder.h"
#include "tests/engine/words/panel_scene.h"

namespace vk {
namespace ui_paths_tests {

using namespace literals;
using panel_scene::PanelScene;
using writers::names;
using writers::nums;
using writers::text;
using writers::operator+;

// A top panel at its top-left corner, an eighth of a metre to a unit, shown at once, holding
// one element: a unit is then 128 vertex steps, and y runs down into negative metres.
struct Drawn {
  // Checks what paths and charts put into the frame by drawing a scene of one top panel and one
  // shape, then keeping the frame's last instance, which holds the shape's mesh. drawOne loads and
  // draws the scene, values writes a list of numbers under a hashed key, and sameMesh compares two
  // results byte for byte, so tests can show that a property changes nothing. Counts of vertices
  // and triangles stand for structure: each grid line, dot, bar or letter adds a fixed number of
  // triangles.
  std::vector<Vertex> vertices;
  std::vector<Tri> faces;
  int instances = 0;
  i16 bias = 0;
};

Drawn drawOne(const char* kind, const writers::Bytes& props, int mode = 2) {
  PanelScene s(
      {{"top", "panel", "",
        names("anchor", {"top-left"}) + nums("unit", {512}) + nums("appear", {-10 * kOne})},
       {"shape", kind, "top", props}});
  EXPECT_TRUE(s.loaded);
  Frame& f = s.draw(mode);
  Drawn d;
  d.instances = f.instanceCount;
  // An empty Drawn lets tests check that the shape drew nothing without indexing into an empty
  // frame.
  if (f.instanceCount == 0) return d;
  // The top panel has no fill and draws no box, so the shape is the last instance.
  const Instance& in = f.instances[f.instanceCount - 1];
  d.vertices.assign(in.vertices, in.vertices + in.vertexCount);
  d.faces.assign(in.triangles, in.triangles + in.triangleCount);
  d.bias = in.bias;
  return d;
}

bool sameMesh(const Drawn& a, const Drawn& b) {
  // Sizes are compared first so that memcmp reads equal lengths from both sides.
  if (a.vertices.size() != b.vertices.size() || a.faces.size() != b.faces.size()) return false;
  return std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(Vertex)) ==
             0 &&
         std::memcmp(a.faces.data(), b.faces.data(), a.faces.size() * sizeof(Tri)) == 0;
}

writers::Bytes colour(const char* key, int r, int g, int b) {
  return nums(key, {r * kOne, g * kOne, b * kOne});
}

writers::Bytes values(std::initializer_list<double> v, const char* key = "values") {
  std::vector<Num> n;
  // Each double is converted by writers::num before the record is written under the FNV-1a hash of
  // the key.
  for (double x : v) n.push_back(writers::num(x));
  writers::Bytes out;
  writers::putRecord(out, fnv1a(key), 0, n.data(), static_cast<u32>(n.size()));
  return out;
}

TEST(PanelPath, points_lines_dots_and_fills) {
  const writers::Bytes points = values({0, 0, 100, 0, 100, 50}, "points");
  struct Case {
    const char* name;
    writers::Bytes props;
    size_t vertices, faces;
  };
  // Three points make two segments. Closing the line adds 4 vertices and 2 triangles for the
  // segment back to the start. A fill of three points is one triangle on those points, and a
  // single point gives neither a line nor a fill.
  const Case cases[] = {
      {"an open line", points + colour("stroke", 255, 0, 0), 35, 28},
      {"a closed line", points + colour("stroke", 255, 0, 0) + nums("closed", {kOne}), 39, 30},
      {"a fill alone", points + colour("fill", 0, 255, 0), 3, 1},
      {"one point", values({5, 5}, "points") + colour("stroke", 255, 0, 0), 0, 0},
  };
  for (const Case& c : cases) {
    const Drawn d = drawOne("path", c.props);
    EXPECT_EQ(d.vertices.size(), c.vertices) << c.name;
    EXPECT_EQ(d.faces.size(), c.faces) << c.name;
    if (c.faces > 0) {
      EXPECT_EQ(d.bias, -4) << c.name << ": under a top panel at depth 1";
      EXPECT_EQ(d.vertices[0].z, 128 * 1024 / 1024 * 1) << c.name << ": a unit in front";
    }
  }
}

TEST(PanelPath, arcs_are_cut_by_their_sweep_from_three_o_clock) {
  struct Case {
    std::initializer_list<double> arc;
    size_t points;
  };
  // An arc lists centre x, centre y, radius, start angle and end angle. A full turn gives 61
  // points and 10 degrees gives 5; the reversed full turn also gives 61, and a sweep of 100000 is
  // held to one turn.
  for (const Case& c : {Case{{100, 60, 50, 0, 360}, 61}, Case{{100, 60, 50, 0, 10}, 5},
                        Case{{100, 60, 50, 360, 0}, 61}, Case{{100, 60, 50, 0, 100000}, 61}}) {
    const Drawn d = drawOne("path", values(c.arc, "arc") + colour("fill", 1, 2, 3));
    ASSERT_EQ(d.vertices.size(), c.points) << *(c.arc.begin() + 4);
  }
  const Drawn circle =
      drawOne("path", values({100, 60, 50, 0, 360}, "arc") + colour("fill", 1, 2, 3));
  // Three o'clock first, then clockwise on the screen: y grows downward in panel units.
  EXPECT_EQ(circle.vertices[0].x, 150 * 128);
  EXPECT_EQ(circle.vertices[0].y, -60 * 128);
  // With 60 steps to the turn, step 15 is a quarter turn, which moves from (150, 60) to (100,
  // 110), straight below the centre on the screen.
  EXPECT_EQ(circle.vertices[15].x, 100 * 128);
  EXPECT_EQ(circle.vertices[15].y, -110 * 128);
  // Points past 160 are ignored, the arc's too.
  std::vector<Num> many(400, kOne);
  writers::Bytes long_;
  writers::putRecord(long_, fnv1a("points"), 0, many.data(), static_cast<u32>(many.size()));
  const Drawn capped =
      drawOne("path", long_ + values({0, 0, 10, 0, 360}, "arc") + colour("fill", 1, 2, 3));
  // The 400 numbers are 200 points; even with the arc added, the fill stays within 160.
  EXPECT_LE(capped.vertices.size(), size_t{160});
}

TEST(PanelChart, ranges_from_the_values_or_the_given_bounds) {
  const writers::Bytes four = values({1, 2, 3, 4});
  const Drawn plain = drawOne("chart", four);
  EXPECT_TRUE(sameMesh(plain, drawOne("chart", four + nums("min", {0}) + nums("max", {18024}))))
      << "0 to 4 and a tenth of the range";
  // One step above 18024 already changes the mesh, so the default top for values 1 to 4 is exactly
  // 18024.
  EXPECT_FALSE(sameMesh(plain, drawOne("chart", four + nums("max", {18025}))));

  // The nought line of [-2, 2] up to 2 lies mid-plot: 60 units down, -7.5 m.
  const Drawn mid = drawOne("chart", values({-2, 2}) + nums("max", {2 * kOne}));
  ASSERT_GE(mid.vertices.size(), size_t{4});
  // The first four vertices are the nought line, and the mean of their y values is its middle.
  EXPECT_EQ((mid.vertices[0].y + mid.vertices[3].y) / 2, -60 * 128);
  // The bar of 2 stands from there to the top, the bar of -2 from there to the bottom.
  EXPECT_EQ(mid.vertices[4].y, -60 * 128);
  // Each bar takes four vertices in value order: vertices 4 and 6 belong to the bar of -2, and
  // vertices 8 and 10 to the bar of 2. The plot spans y from 0 to -120 × 128.
  EXPECT_EQ(mid.vertices[6].y, -120 * 128);
  EXPECT_EQ(mid.vertices[8].y, 0);
  EXPECT_EQ(mid.vertices[10].y, -60 * 128);
}

TEST(PanelChart, grid_lines_gaps_and_bars) {
  const writers::Bytes one = values({1}) + names("type", {"line"});
  struct Case {
    const char* name;
    writers::Bytes props;
    size_t faces;
  };
  // One value in a line chart draws the nought line's 2 triangles and a dot of 8. A grid of n
  // draws n + 1 lines of 2 triangles, held to 12 + 1 lines. Each bar takes 2 triangles.
  const Case cases[] = {
      {"no grid: the nought line and a dot", one, 2 + 8},
      {"grid 20 counts as 12", one + nums("grid", {20 * kOne}), 13 * 2 + 8},
      {"grid 11", one + nums("grid", {11 * kOne}), 12 * 2 + 8},
      {"grid below 0 draws none", one + nums("grid", {-3 * kOne}), 2 + 8},
      {"two series of 3 and 2 values: 5 bars", values({1, 2, 3}) + values({1, 2}, "values2"),
       2 + 5 * 2},
      {"an area of 3 points", values({1, 2, 3}) + names("type", {"area"}), 2 + 3 + 2 * 2 + 3 * 8},
  };
  for (const Case& c : cases) EXPECT_EQ(drawOne("chart", c.props).faces.size(), c.faces) << c.name;

  const writers::Bytes bars = values({1, 2, 3});
  EXPECT_TRUE(sameMesh(drawOne("chart", bars + nums("gap", {kOne})),
                       drawOne("chart", bars + nums("gap", {3686}))))
      << "a gap of 1 is held to 0.9";
  // 3600 lies below the 3686 that a gap of 1 is held to, so it draws a different mesh.
  EXPECT_FALSE(sameMesh(drawOne("chart", bars + nums("gap", {kOne})),
                        drawOne("chart", bars + nums("gap", {3600}))));
}

TEST(PanelChart, pies_go_clockwise_from_twelve_in_the_palette) {
  const Drawn pie = drawOne("chart", values({1, 1, 1, 1}) + names("type", {"pie"}));
  ASSERT_EQ(pie.faces.size(), size_t{4 * 18});
  // Each equal slice is 18 triangles, and the first vertex of triangle t carries its slice's
  // colour, palette[t / 18].
  for (int t = 0; t < 72; ++t) {
    const Vertex& v = pie.vertices[3 * t];
    const u8* want = ui::palette[t / 18];
    ASSERT_EQ(v.r, want[0]) << "triangle " << t;
    ASSERT_EQ(v.g, want[1]) << "triangle " << t;
    ASSERT_EQ(v.b, want[2]) << "triangle " << t;
  }
  // 200 by 120 units: radius 60 about (100, 60). The first slice runs from twelve to three.
  EXPECT_EQ(pie.vertices[0].x, 100 * 128);
  EXPECT_EQ(pie.vertices[0].y, -60 * 128);
  EXPECT_EQ(pie.vertices[1].x, 100 * 128);
  EXPECT_EQ(pie.vertices[1].y, 0);
  // The first slice's last triangle ends at (160, 60), three o'clock, so the slices run clockwise
  // from twelve.
  EXPECT_EQ(pie.vertices[3 * 17 + 2].x, 160 * 128);
  EXPECT_EQ(pie.vertices[3 * 17 + 2].y, -60 * 128);

  const Drawn nine = drawOne("chart", values({1, 1, 1, 1, 1, 1, 1, 1, 1}) + names("type", {"pie"}));
  ASSERT_FALSE(nine.vertices.empty());
  const Vertex& last = nine.vertices[nine.vertices.size() - 1];
  // The ninth slice comes back to the palette's first colour.
  EXPECT_EQ(last.r, ui::palette[0][0]);
  EXPECT_EQ(last.b, ui::palette[0][2]);

  const Drawn given =
      drawOne("chart", values({1, 1}) + names("type", {"pie"}) + values({300, -5, 7}, "colours"));
  ASSERT_FALSE(given.vertices.empty());
  // The given colour 300, -5, 7 is held to 255, 0, 7 for the first slice. The second slice has no
  // colour given, so it takes palette[1], its own index, rather than palette[0].
  EXPECT_EQ(given.vertices[0].r, 255);
  EXPECT_EQ(given.vertices[0].g, 0);
  EXPECT_EQ(given.vertices[0].b, 7);
  EXPECT_EQ(given.vertices[given.vertices.size() - 1].r, ui::palette[1][0]);

  const Drawn donut = drawOne("chart", values({1, 1, 1, 1}) + names("type", {"donut"}));
  // A donut doubles each slice's triangles.
  EXPECT_EQ(donut.faces.size(), size_t{4 * 18 * 2});
  EXPECT_EQ(drawOne("chart", values({0, -1}) + names("type", {"pie"})).instances, 0)
      << "nothing to share";
  EXPECT_EQ(drawOne("chart", names("type", {"pie"})).instances, 0) << "no values";
}

TEST(PanelChart, labels_sit_under_their_slots_but_not_under_a_pie) {
  // The panel font's letters are two triangles each.
  const writers::Bytes five = values({1, 2, 3, 4, 5});
  const Drawn bare = drawOne("chart", five);
  const Drawn labelled = drawOne("chart", five + text("labels", "mon|tue|wed"));
  // "mon|tue|wed" splits at the bars into 9 letters of 2 triangles each.
  EXPECT_EQ(labelled.faces.size(), bare.faces.size() + 9 * 2);
  // With two values only mon and tue are drawn, which is 6 letters, and there are three fewer bars
  // of 2 triangles than with five values.
  EXPECT_EQ(drawOne("chart", values({1, 2}) + text("labels", "mon|tue|wed")).faces.size(),
            bare.faces.size() - 3 * 2 + 6 * 2)
      << "no more labels than values";
  // The band takes 27 units off the plot: the tallest bar no longer reaches the top.
  EXPECT_NE(bare.vertices[bare.vertices.size() - 4].y,
            labelled.vertices[bare.vertices.size() - 4].y);

  const writers::Bytes pie = values({1, 1, 1, 1}) + names("type", {"pie"});
  // A pie draws no labels, so its mesh is byte for byte the same with or without them.
  EXPECT_TRUE(sameMesh(drawOne("chart", pie), drawOne("chart", pie + text("labels", "mon|tue"))));
}

}  // namespace ui_paths_tests
}  // namespace vk
