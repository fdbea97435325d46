// Head plans: what each line makes of the mesh, mirroring, units, and every refusal with its
// message and line.
#include "engine/words/head_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/words/face.h"

namespace vk::face {
namespace {

// A plan read twice, as the head reads it: counted, then filled into arrays of that room.
struct PlanOf {
  HeadFacts facts;
  PlanMesh mesh;
  std::vector<i16> vertices;
  std::vector<PlanFacet> facets;
  std::vector<PlanMove> moves;

  explicit PlanOf(const std::string& text) {
    facts = readHeadPlan(text.c_str());
    // Three i16 coordinates per mesh vertex, as x() reads every third; each array gets one element
    // past its count, so data() points at storage even when a count is zero.
    vertices.resize(3 * static_cast<std::size_t>(facts.vertices) + 3);
    facets.resize(static_cast<std::size_t>(facts.facets) + 1);
    moves.resize(static_cast<std::size_t>(facts.moves) + 1);
    // On a refusal the fill pass is skipped and mesh stays unbound, so only facts means anything
    // to the test.
    if (facts.message != nullptr) return;
    mesh.vertices = vertices.data();
    mesh.facets = facets.data();
    mesh.moves = moves.data();
    // A fresh report, because readPlanInto reads nothing into a report that already holds a
    // message, as the last test shows.
    HeadFacts filled;
    // The fill pass walks the same text again and must end with the counts the first pass gave, or
    // the arrays sized above would be too small.
    readPlanInto(text.c_str(), &mesh, filled);
    EXPECT_EQ(filled.message, nullptr);
    EXPECT_EQ(filled.vertices, facts.vertices);
    EXPECT_EQ(filled.facets, facts.facets);
    EXPECT_EQ(filled.moves, facts.moves);
  }
  // x of mesh vertex v; a twin sits right after the vertex it mirrors, so one off-middle vertex
  // puts x, then -x.
  i16 x(int v) const { return vertices[3 * static_cast<std::size_t>(v)]; }
};

// A colour and a facet, so that plans about other lines read cleanly.
const std::string kSkin = "c skin e0b090\n";
// Uses plan vertices 0, 1 and 2 and the colour skin, so every plan it closes must say three
// vertices after kSkin.
const std::string kTriangle = "f 0 1 2 skin\n";

// The default unit is millimetres and a metre is 1024 mesh steps: v 10 is 10.24, kept as 10; -3 is
// -3.072, kept as -3; unit 10 makes v 400 4000 mm, so 4096; unit 1000 makes v 1 a full 1024.
TEST(HeadPlan, vertices_twin_across_the_middle_at_their_unit) {
  struct Case {
    const char* name;
    std::string plan;
    int vertices;
    std::vector<i16> xs;
  };
  const Case cases[] = {
      {"a vertex off the middle has a twin", "v 10 0 0\nv 0 5 0\nv 0 0 5\n", 4, {10, -10, 0, 0}},
      {"mirror off makes none", "mirror off\nv 10 0 0\nv 0 5 0\nv 0 0 5\n", 3, {10, 0, 0}},
      {"unit 10: 400 is four metres",
       "unit 10\nv 400 0 0\nv 0 5 0\nv 0 0 5\n",
       4,
       {4096, -4096, 0, 0}},
      {"millimetres truncate toward zero",
       "mirror off\nv -3 0 0\nv 0 5 0\nv 0 0 5\n",
       3,
       {-3, 0, 0}},
      {"unit 1000: a metre", "unit 1000\nmirror off\nv 1 0 0\nv 0 1 0\nv 0 0 1\n", 3, {1024, 0, 0}},
  };
  for (const Case& c : cases) {
    // Each plan sits between a colour and a facet, so only its own lines change the counts.
    const PlanOf r(kSkin + c.plan + kTriangle);
    ASSERT_EQ(r.facts.message, nullptr) << c.name << ": " << r.facts.message;
    EXPECT_EQ(r.facts.vertices, c.vertices) << c.name;
    // Only the listed xs are checked, in mesh order, where a twin follows its vertex.
    for (std::size_t i = 0; i < c.xs.size(); ++i)
      EXPECT_EQ(r.x(static_cast<int>(i)), c.xs[i]) << c.name;
  }
}

// Plan vertex 0 lies on the middle and stays one mesh vertex; plans 1 and 2 each become a vertex
// and its twin, so facet 0 1 2 becomes mesh 0 1 3, and its mirror uses the twins with the winding
// reversed, 0 4 2.
TEST(HeadPlan, a_facet_on_a_twinned_vertex_has_a_reversed_mirror) {
  const PlanOf r(kSkin +
                 "g mouth 301818\nv 0 0 0\nv 10 0 0\nv 10 10 0\nf 0 1 2 skin\nf 0 1 2 mouth 3\n");
  ASSERT_EQ(r.facts.message, nullptr) << r.facts.message;
  // Mesh: 0 = plan 0, 1 and 2 = plan 1 and its twin, 3 and 4 = plan 2 and its twin.
  ASSERT_EQ(r.facts.facets, 4);
  // Each plan facet is followed by its mirror: index 1 mirrors index 0, and index 3 mirrors the
  // mouth facet.
  const PlanFacet& f = r.facets[0];
  EXPECT_EQ((std::vector<int>{f.a, f.b, f.c}), (std::vector<int>{0, 1, 3}));
  const PlanFacet& m = r.facets[1];
  EXPECT_EQ((std::vector<int>{m.a, m.b, m.c}), (std::vector<int>{0, 4, 2}));
  // The mouth facet keeps its layer 3 and colour index 1, the second colour said.
  EXPECT_EQ(r.facets[3].layer, 3);
  EXPECT_EQ(r.facets[3].colour, 1);
  // g says an unlit colour, so only the skin facet and its mirror count as lit.
  EXPECT_EQ(r.mesh.litFacets, 2);
  EXPECT_EQ(r.mesh.colours[1].unlit, 1);
  EXPECT_EQ(r.mesh.colours[0].r, 0xe0);
  EXPECT_EQ(r.mesh.colours[0].b, 0x90);
  // Bounds over all five mesh vertices.
  EXPECT_EQ(r.mesh.least[0], -10);
  EXPECT_EQ(r.mesh.greatest[0], 10);
  EXPECT_EQ(r.mesh.greatest[1], 10);
}

// Plan vertex 3 at x = 10 is mesh vertex 3 with twin 4, so each move line on it makes two moves.
TEST(HeadPlan, moves_of_a_twin_follow_s_and_the_sign_rule) {
  const std::string base = kSkin + "v 0 0 0\nv 0 1 0\nv 0 0 1\nv 10 0 0\n" + kTriangle;
  struct Case {
    const char* name;
    std::string lines;
    int firstTarget, twinTarget;
    i16 dx, twinDx, dy;
  };
  // d 3 0 4 0 moves plan vertex 3 by (0, 4, 0) under the latest target; an s name splits into a
  // Left target for the vertex and a Right one for its twin, while t gives both the same target,
  // here index 1 after jawOpen.
  const Case cases[] = {
      {"s: Left, then Right for the twin", "s mouthSmile\nd 3 0 4 0\n", 0, 1, 0, 0, 4},
      {"e keeps the sign of x", "s mouthSmile\ne 3 5 0 0\n", 0, 1, 5, 5, 0},
      {"d turns it over", "s mouthSmile\nd 3 5 0 0\n", 0, 1, 5, -5, 0},
      {"t: the same target", "t jawOpen\nt lookLeft\nd 3 5 0 0\n", 1, 1, 5, -5, 0},
  };
  for (const Case& c : cases) {
    const PlanOf r(base + c.lines);
    ASSERT_EQ(r.facts.message, nullptr) << c.name << ": " << r.facts.message;
    ASSERT_EQ(r.facts.moves, 2) << c.name;
    EXPECT_EQ(r.moves[0].vertex, 3) << c.name;
    EXPECT_EQ(r.moves[1].vertex, 4) << c.name;
    EXPECT_EQ(r.moves[0].target, c.firstTarget) << c.name;
    EXPECT_EQ(r.moves[1].target, c.twinTarget) << c.name;
    // e keeps dx for the twin, and d negates it as a mirror across x = 0 does; dy is kept either
    // way.
    EXPECT_EQ(r.moves[0].dx, c.dx) << c.name;
    EXPECT_EQ(r.moves[1].dx, c.twinDx) << c.name;
    EXPECT_EQ(r.moves[1].dy, c.dy) << c.name;
  }
  // s mouthSmile makes two targets, Left then Right; t lookLeft makes one target that drives two
  // face values, first and second.
  const PlanOf s(base + "s mouthSmile\n");
  EXPECT_EQ(s.mesh.targets[0].first, kMouthSmileLeft);
  EXPECT_EQ(s.mesh.targets[1].first, kMouthSmileRight);
  const PlanOf pair(base + "t lookLeft\n");
  EXPECT_EQ(pair.mesh.targets[0].first, kEyeLookOutLeft);
  EXPECT_EQ(pair.mesh.targets[0].second, kEyeLookInRight);
}

// Only the counting pass runs. Lines count from 1, comments and blanks included, and no facets
// falls on the line after the last newline: the four lines of kSkin and verts give 5, and empty
// text gives 1.
TEST(HeadPlan, refusals_name_their_line) {
  const std::string verts = "v 0 0 0\nv 0 1 0\nv 0 0 1\n";
  std::string colours;
  // Twenty-five distinct colours: the 25th line is refused, as 24 is the most.
  for (int i = 0; i < 25; ++i) colours += "c k" + std::to_string(i) + " 102030\n";
  std::string targets;
  for (int i = 0; i < 49; ++i) targets += "t jawOpen\n";
  struct Case {
    std::string plan;
    const char* message;
    int line;
  };
  const Case cases[] = {
      {"unit 10\nv 401 0 0\n", "a vertex: within 4 metres of the origin", 2},
      {"unit 1000\nv 1000009 0 0\n", "a vertex: within 4 metres of the origin", 2},
      {"v 1000099 0 0\n", "a vertex: v x y z", 1},
      {"v 1 2\n", "a vertex: v x y z", 1},
      {"v +1 2 3\n", "a vertex: v x y z", 1},
      {"v 1.5 2 3\n", "a vertex: v x y z", 1},
      {"unit 0\n", "unit: a whole number of millimetres, 1 to 1000", 1},
      {"unit 1001\n", "unit: a whole number of millimetres, 1 to 1000", 1},
      {"t smile\n", "a target's name isn't one of the face language's", 1},
      {"s jawOpen\n", "a target's name isn't one of the face language's", 1},
      {"t mouthSmileLeftAndRight\n", "a target's name isn't one of the face language's", 1},
      {"t\n", "a target: t name", 1},
      {targets, "too many targets: 48 at most", 49},
      {colours, "too many colours: 24 at most", 25},
      {"c skin e0b09\n", "a colour: c name rrggbb", 1},
      {"c skin e0b09x\n", "a colour: six hex digits", 1},
      {"g skin\n", "a colour: c name rrggbb", 1},
      {"mirror maybe\n", "mirror: on or off", 1},
      {"x 1 2\n", "not a word a plan knows (unit c g mirror v f t s d e)", 1},
      {kSkin + verts, "no facets", 5},
      {"", "no facets", 1},
      {"# only a comment\n\n", "no facets", 3},
      {verts + "d 0 1 1 1\n", "a move comes after a target", 4},
      {verts + "t jawOpen\nd 3 1 1 1\n", "a move names a vertex not said yet", 5},
      {verts + "t jawOpen\nd 0 1001 0 0\n", "a move: within a metre", 5},
      {verts + "t jawOpen\nd 0 1 1\n", "a move: d vertex x y z", 5},
      {verts + "t jawOpen\ne 0 a 1 1\n", "a move: d vertex x y z", 5},
      {kSkin + verts + "f 0 1 3 skin\n", "a facet names a vertex not said yet", 5},
      {kSkin + verts + "f 0 1 2 hair\n", "a facet names a colour not said yet", 5},
      {kSkin + verts + "f 0 1 2 skin top\n", "a facet's layer: a whole number", 5},
      {kSkin + verts + "f 0 1 skin\n", "a facet: f a b c colour [layer]", 5},
  };
  for (const Case& c : cases) {
    const HeadFacts f = readHeadPlan(c.plan.c_str());
    ASSERT_NE(f.message, nullptr) << c.plan;
    EXPECT_STREQ(f.message, c.message) << c.plan;
    EXPECT_EQ(f.line, c.line) << c.plan;
  }
}

TEST(HeadPlan, comments_blanks_and_limits_read_as_written) {
  // A comment right after a word, tabs and carriage returns between words.
  const PlanOf r("c skin e0b090# warm\r\nv\t0 0 0\nv 0 1 0 #top\nv 0 0 1\n\nf 0 1 2 skin 257\n");
  ASSERT_EQ(r.facts.message, nullptr) << r.facts.message;
  EXPECT_EQ(r.facets[0].layer, 1);  // only the low 8 bits of a layer
  // A later colour of the same name hides the earlier one for the facets that follow.
  const PlanOf again(kSkin +
                     "v 0 0 0\nv 0 1 0\nv 0 0 1\nf 0 1 2 skin\nc skin 000000\nf 0 1 2 skin\n");
  // The first skin is colour 0; the second c skin adds colour 1 rather than replacing it.
  EXPECT_EQ(again.facets[0].colour, 0);
  EXPECT_EQ(again.facets[1].colour, 1);
  // 2048 plan vertices on the middle plane fit; a 2049th does not, nor 1025 twinned ones.
  std::string many = kSkin;
  // x = 0 keeps every vertex on the middle plane, so none is twinned; y cycles below 1000 to stay
  // in range.
  for (int i = 0; i < 2048; ++i) many += "v 0 " + std::to_string(i % 1000) + " 0\n";
  EXPECT_EQ(PlanOf(many + kTriangle).facts.message, nullptr);
  // One vertex more than fits: the 2049th is refused before any facet is looked for.
  EXPECT_STREQ(readHeadPlan((many + "v 0 0 0\n").c_str()).message, "too many vertices");
  std::string twins;
  for (int i = 0; i < 1025; ++i) twins += "v 1 " + std::to_string(i % 1000) + " 0\n";
  const HeadFacts t = readHeadPlan(twins.c_str());
  EXPECT_STREQ(t.message, "too many vertices");
  EXPECT_EQ(t.line, 1025);
  // A report that already holds a message reads nothing.
  HeadFacts held;
  held.message = "earlier";
  // With a null mesh and a held message nothing is read, so the vertex count stays 0.
  readPlanInto(many.c_str(), nullptr, held);
  EXPECT_EQ(held.vertices, 0);
}

}  // namespace
}  // namespace vk::face
