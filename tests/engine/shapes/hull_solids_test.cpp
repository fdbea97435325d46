// The solid boxes of hard-surface shapes: along lofts, round each part, in the frames of the
// blocks they were read in, at most 48, and the bounds and reach check made from them.
#include <gtest/gtest.h>

#include <string>

#include "engine/shapes/hull_text.h"
#include "tests/engine/shapes/hull_cases.h"

namespace vk::hulltext::testing {

namespace {

// Every box, low corner then high, then the bounds.
Values boxes(const Hull& h) {
  Values v = {h.solidCount};
  for (int i = 0; i < h.solidCount; ++i) {
    const Solid& s = h.solids[i];
    v.insert(v.end(), {s.lo[0], s.lo[1], s.lo[2], s.hi[0], s.hi[1], s.hi[2]});
  }
  v.insert(v.end(), {h.lo[0], h.lo[1], h.lo[2], h.hi[0], h.hi[1], h.hi[2]});
  return v;
}

// The z range of each box.
Values depths(const Hull& h) {
  Values v = {h.solidCount};
  for (int i = 0; i < h.solidCount; ++i) v.insert(v.end(), {h.solids[i].lo[2], h.solids[i].hi[2]});
  return v;
}

// Makes section i at z i as a circle i + 1 wide. Each box takes the wider end of its span, so span
// 0 to 1 is ±1000 from the circle 2 wide. Six sections give four boxes, the last covering sections
// 3 to 5.
std::string loftOf(int sections) {
  return repeated(sections, [](int i) {
    return "section " + std::to_string(i) + " circle " + std::to_string(i + 1);
  });
}

}  // namespace

// Boxes and bounds are in thousandths, centred on a part's x y z. For example, box 0 0 0 2 1 4
// spans ±1000, ±500 and ±2000, and the rep's second copy, moved 3 along x, spans x 2000 to 4000.
const std::vector<HullCase> kSolidCases = {
    {"a box",
     "box 0 0 0 2 1 4",
     nullptr,
     0,
     boxes,
     {1, -1000, -500, -2000, 1000, 500, 2000, -1000, -500, -2000, 1000, 500, 2000}},
    {"a box in each copy",
     "rep 2 3 0 0\nbox 0 0 0 2 1 4\nend",
     nullptr,
     0,
     boxes,
     {2, -1000, -500, -2000, 1000, 500, 2000, 2000, -500, -2000, 4000, 500, 2000, -1000, -500,
      -2000, 4000, 500, 2000}},
    {"a box turned a quarter about y",
     "radial 4 y\nbox 1 0 0 0.2 0.4 0.6\nend",
     nullptr,
     0,
     [](const Hull& h) {
       // The second copy's centre turns from x 1 to z -1, and the sides swap with it: x spans ±300
       // from the depth 0.6, and z spans -1100 to -900 from the width 0.2.
       const Solid& s = h.solids[1];
       return Values{h.solidCount, s.lo[0], s.lo[1], s.lo[2], s.hi[0], s.hi[1], s.hi[2]};
     },
     {4, -300, -200, -1100, 300, 200, -900}},
    {"a loft of two sections", loftOf(2), nullptr, 0, depths, {1, 0, 1000}},
    {"a loft of three sections", loftOf(3), nullptr, 0, depths, {2, 0, 1000, 1000, 2000}},
    {"a loft of six sections",
     loftOf(6),
     nullptr,
     0,
     boxes,
     {4,                                       //
      -1000, -1000, 0,    1000, 1000, 1000,    // sections 0 to 1
      -1500, -1500, 1000, 1500, 1500, 2000,    // 1 to 2
      -2000, -2000, 2000, 2000, 2000, 3000,    // 2 to 3
      -3000, -3000, 3000, 3000, 3000, 5000,    // 3 to 5
      -3000, -3000, 0,    3000, 3000, 5000}},  // the bounds
    {"a loft's box rises and falls with its sections",
     "section 0 rect 2 1 up 1\nsection 1 rect 1 4 up -1",
     nullptr,
     0,
     boxes,
     {1, -1000, -3000, 0, 1000, 1500, 1000, -1000, -3000, 0, 1000, 1500, 1000}},
    {"a loft's box in its spine's frame",
     "loft 1 2 3\nsection 0 point\nsection 1 circle 2",
     nullptr,
     0,
     boxes,
     {1, 0, 1000, 3000, 2000, 3000, 4000, 0, 1000, 3000, 2000, 3000, 4000}},
    {"a wing",
     "wing 0 0 0 2 1",
     nullptr,
     0,
     boxes,
     {1, 0, -61, 0, 2000, 61, 1000, 0, -61, 0, 2000, 61, 1000}},
    {"a wing swept back, hanging down and cambered",
     "wing 0 0 0 2 1 to 0.5 sweep 45 dihedral -10 camber 0.05",
     nullptr,
     0,
     boxes,
     {1, 0, -413, 0, 2000, 111, 2500, 0, -413, 0, 2000, 111, 2500}},
    {"a lathe",
     "lathe 0 0 0 0 0 1 2",
     nullptr,
     0,
     boxes,
     {1, -1000, 0, -1000, 1000, 2000, 1000, -1000, 0, -1000, 1000, 2000, 1000}},
    {"a lathe along x",
     "lathe 1 0 0 x 0.5 -1 0.2 1",
     nullptr,
     0,
     boxes,
     {1, 0, -500, -500, 2000, 500, 500, 0, -500, -500, 2000, 500, 500}},
    {"a cone across its wider end",
     "cyl 0 0 0 1 2 x to 3",
     nullptr,
     0,
     boxes,
     {1, -1000, -1500, -1500, 1000, 1500, 1500, -1000, -1500, -1500, 1000, 1500, 1500}},
    {"an outline along x",
     "extrude 1 2 3 0.2 x 0 0 1 0 1 2",
     nullptr,
     0,
     boxes,
     {1, 900, 2000, 3000, 1100, 4000, 4000, 900, 2000, 3000, 1100, 4000, 4000}},
    {"an outline along y",
     "extrude 0 0 0 0.2 y 0 0 1 0 1 2",
     nullptr,
     0,
     boxes,
     {1, 0, -100, 0, 1000, 100, 2000, 0, -100, 0, 1000, 100, 2000}},
    {"a cut part has no box",
     "cut box 0 0 0 1 1 1\ncut wing 0 0 0 1 1",
     nullptr,
     0,
     boxes,
     {0, 0, 0, 0, 0, 0, 0}},
    {"the 49th box is dropped, loft boxes first",
     repeated(12, [](int) { return "loft\n" + loftOf(6); }) + "box 20 0 0 1 1 1",
     nullptr,
     0,
     [](const Hull& h) {
       // Twelve lofts of four boxes fill all 48, so the box at x 20 is kept as a part but gets no
       // box. The bounds stop at x 3000 and z 5000, taken from the loft boxes.
       return Values{h.solidCount, h.partCount, h.hi[0], h.solids[47].hi[2]};
     },
     {48, 1, 3000, 5000}},
    {"just inside 30 m",
     "box 29.5 0 0 1 1 1\nbox 0 -29.5 0 1 1 1",
     nullptr,
     0,
     [](const Hull& h) {
       // 29.5 + 0.5 reaches exactly 30 m and is allowed. In the next case, -29.6 - 0.5 passes it,
       // a fault that belongs to no line. A line's mistake is reported first even when a box also
       // reaches too far.
       return Values{h.lo[1], h.hi[0]};
     },
     {-30000, 30000}},
    {"past 30 m", "box 0 0 -29.6 1 1 1", "it reaches further than 30 m from its origin", 0},
    {"a mistake of a line comes before the reach", "box 0 0 100 1 1 1\nbogus", "no such command",
     2},
};

TEST(HullSolids, boxes_the_solid_cases) {
  expectCases(kSolidCases);
}

TEST(HullSolids, a_part_box_in_its_own_frame) {
  // The same box the part's frame turned: partBox gives it before the turn.
  const auto hull = readPlan("mirror x\nwedge 1 2 3 2 2 2\nend");
  ASSERT_EQ(hull->partCount, 2);
  int lo[3], hi[3];
  detail::partBox(*hull, hull->parts[1], lo, hi);
  EXPECT_EQ((Values{lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]}),
            (Values{0, 1000, 2000, 2000, 3000, 4000}));
  EXPECT_EQ(hull->solids[1].lo[0], -2000);
  EXPECT_EQ(hull->solids[1].hi[0], 0);
}

}  // namespace vk::hulltext::testing
