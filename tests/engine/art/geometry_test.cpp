// Flattening, filling and stroking. The view -16 -16 16 16 makes a board unit an art unit with
// y turned up, so shapes are written in art units and checked in board units (art y negated).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/art/geometry.h"
#include "engine/core/arena.h"
#include "tests/support/art_texts.h"

namespace vk::drawing {
namespace {

using fixtures::Art;

constexpr Num U = kOne;  // one board unit

// A shape work in an arena of its own.
struct Scratch {
  std::vector<u8> memory = std::vector<u8>(2 << 20);
  Arena arena{memory.data(), memory.size()};
  Work* work = takeWork(arena);
};

// Reads one shape line and flattens its first shape into the work's outline.
Flat& flattenLine(Art& art, Work& w, const std::string& line, Num tolerance = U / 16) {
  const Problem& p = art.read(("view -16 -16 16 16\n" + line).c_str());
  EXPECT_EQ(p.message, nullptr) << line << ": " << art.message();
  flatten(*art, art->shapes[0], tolerance, w.outline());
  return w.outline();
}

double pieceArea(const Work& w, int tag = -1) {
  double total = 0;
  for (u32 i = 0; i < w.pieceCount; ++i) {
    const Piece& p = w.pieces[i];
    if (tag >= 0 && p.tag != tag) continue;
    double s = 0;
    for (int k = 0; k < p.count; ++k) {
      const Pt a = w.piecePoints[p.first + k], b = w.piecePoints[p.first + (k + 1) % p.count];
      s += double(a.x) * b.y - double(b.x) * a.y;
    }
    total += std::abs(s) / 2 / (double(U) * U);
  }
  return total;
}

// Flattens and fills the first shape of `line` and gives the area filled, in square units.
double filledArea(Art& art, Work& w, const std::string& line, bool evenOdd, Num cell = 0) {
  w.clear();
  addEdges(w, flattenLine(art, w, line), false);
  fillEdges(w, evenOdd, false, cell, kPieceFill);
  return pieceArea(w);
}

TEST(ArtFlatten, outlines_of_curves_moves_and_arcs) {
  Art art;
  Scratch s;
  Work& w = *s.work;
  struct Case {
    const char* line;
    std::vector<Pt> points;  // every point of the outline, one subpath
  };
  const Case cases[] = {
      // A quadratic with its control midway is one line, ending on its end point.
      {"path M 0 0 Q 5 -5 10 -10", {{0, 0}, {10 * U, 10 * U}}},
      // The one-point subpath at A is dropped when B opens.
      {"path M 1 1 M 2 2 L 3 3", {{2 * U, -2 * U}, {3 * U, -3 * U}}},
      // An arc to its own start adds that point again; rx 0 is a line.
      {"path M 1 1 A 5 5 0 0 1 1 1", {{U, -U}, {U, -U}}},
      {"path M 0 0 A 0 5 0 0 1 10 0", {{0, 0}, {10 * U, 0}}},
  };
  for (const Case& c : cases) {
    const Flat& f = flattenLine(art, w, c.line);
    ASSERT_EQ(f.subpathCount, 1u) << c.line;
    ASSERT_EQ(f.subpaths[0].count, c.points.size()) << c.line;
    for (size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_EQ(f.points[i].x, c.points[i].x) << c.line << " point " << i;
      EXPECT_EQ(f.points[i].y, c.points[i].y) << c.line << " point " << i;
    }
  }
}

TEST(ArtFlatten, curves_stay_within_tolerance_and_end_exactly) {
  Art art;
  Scratch s;
  Work& w = *s.work;
  struct Case {
    const char* line;
    double cx, cy, r;  // the circle every point lies on, board units
    Pt end;
  };
  const Case cases[] = {
      {"path M -10 0 A 10 10 0 0 1 10 0", 0, 0, 10, {10 * U, 0}},
      {"path M -10 0 A 10 10 0 1 0 10 0", 0, 0, 10, {10 * U, 0}},
      {"path M 0 0 A 4 4 30 0 1 4 4", 0, 0, 0, {4 * U, -4 * U}},  // radius checked below
  };
  for (Num tol : {U / 64, U / 8, U / 2}) {
    for (const Case& c : cases) {
      const Flat& f = flattenLine(art, w, c.line, tol);
      ASSERT_EQ(f.subpathCount, 1u);
      const u32 n = f.subpaths[0].count;
      EXPECT_GE(n, 3u) << c.line;
      EXPECT_LE(n, 65u) << c.line;
      EXPECT_EQ(f.points[n - 1], c.end) << c.line;
      if (c.r == 0) continue;
      for (u32 i = 0; i < n; ++i) {
        const double d =
            std::hypot(f.points[i].x / double(U) - c.cx, f.points[i].y / double(U) - c.cy);
        EXPECT_NEAR(d, c.r, 0.01) << c.line << " point " << i;
      }
      // The chords stray from the circle by about the tolerance at most.
      for (u32 i = 0; i + 1 < n; ++i) {
        const double mx = (f.points[i].x + f.points[i + 1].x) / 2.0 / U;
        const double my = (f.points[i].y + f.points[i + 1].y) / 2.0 / U;
        EXPECT_LE(c.r - std::hypot(mx - c.cx, my - c.cy), 2.0 * tol / U + 0.01) << c.line;
      }
    }
  }
  // A half circle by arc goes through the side its sweep flag names (y up on the board).
  const Flat& upper = flattenLine(art, w, "path M -10 0 A 10 10 0 0 1 10 0");
  EXPECT_GT(upper.points[upper.subpaths[0].count / 2].y, 9 * U);
  // A cubic's points follow the curve's own formula.
  const Flat& cubic = flattenLine(art, w, "path M 0 0 C 0 -10 10 -10 10 0", U / 32);
  const u32 n = cubic.subpaths[0].count;
  ASSERT_GT(n, 4u);
  for (u32 i = 0; i < n; ++i) {
    const double t = double(i) / (n - 1);
    const double x = 3 * (1 - t) * t * t * 10 + t * t * t * 10;
    const double y = 3 * (1 - t) * (1 - t) * t * 10 + 3 * (1 - t) * t * t * 10;
    EXPECT_NEAR(cubic.points[i].x / double(U), x, 0.01) << i;
    EXPECT_NEAR(cubic.points[i].y / double(U), y, 0.01) << i;
  }
}

TEST(ArtFill, winding_rules_areas_and_degenerate_outlines) {
  Art art;
  Scratch s;
  Work& w = *s.work;
  struct Case {
    const char* line;
    bool evenOdd;
    double area;
  };
  const Case cases[] = {
      {"rect 0 0 10 10", false, 100},
      {"rect 0 0 10 10", true, 100},
      // A square drawn twice the same way: once by non-zero, not at all by even-odd.
      {"path M 0 0 H 10 V 10 H 0 Z M 0 0 H 10 V 10 H 0 Z", false, 100},
      {"path M 0 0 H 10 V 10 H 0 Z M 0 0 H 10 V 10 H 0 Z", true, 0},
      // A hole drawn the other way, and one drawn the same way.
      {"path M 0 0 H 10 V 10 H 0 Z M 2 2 V 8 H 8 V 2 Z", false, 64},
      {"path M 0 0 H 10 V 10 H 0 Z M 2 2 H 8 V 8 H 2 Z", false, 100},
      {"path M 0 0 H 10 V 10 H 0 Z M 2 2 H 8 V 8 H 2 Z", true, 64},
      // A bow tie: two triangles meeting at a crossing.
      {"path M 0 0 L 10 10 L 0 10 L 10 0 Z", false, 50},
      {"path M 0 0 L 10 0", false, 0},
  };
  for (const Case& c : cases) {
    const double area = filledArea(art, w, c.line, c.evenOdd);
    EXPECT_NEAR(area, c.area, c.area * 0.002 + 0.01) << c.line << (c.evenOdd ? " even-odd" : "");
    EXPECT_FALSE(w.overflowed()) << c.line;
  }
  // A circle's chords cut off at most the tolerance (1/16) along its rim.
  const double circle = filledArea(art, w, "circle 0 0 10", false);
  EXPECT_LT(circle, 3.14159265 * 100);
  EXPECT_GT(circle, 3.14159265 * (100 - 20 / 16.0));
}

TEST(ArtFill, breakpoints_split_crossings_and_grid_cells) {
  Art art;
  Scratch s;
  Work& w = *s.work;
  // The figure-eight crosses at board y -5: no piece reaches across it.
  filledArea(art, w, "path M 0 0 L 10 10 L 0 10 L 10 0 Z", false);
  bool breaksAtCrossing = false;
  for (u32 i = 0; i < w.breakCount; ++i) breaksAtCrossing |= std::abs(w.breaks[i] + 5 * U) <= 1;
  EXPECT_TRUE(breaksAtCrossing);
  for (u32 i = 0; i < w.pieceCount; ++i) {
    const Piece& p = w.pieces[i];
    bool below = false, above = false;
    for (int k = 0; k < p.count; ++k) {
      below |= w.piecePoints[p.first + k].y < -5 * U - 1;
      above |= w.piecePoints[p.first + k].y > -5 * U + 1;
    }
    EXPECT_FALSE(below && above) << "piece " << i;
  }

  // Cell 1 on a 10 by 10 square from the origin: rows 1 to 10, a piece to a cell.
  EXPECT_NEAR(filledArea(art, w, "rect 0 -10 10 10", false, U), 100, 0.01);
  std::vector<i32> rows(w.breaks, w.breaks + w.breakCount);
  std::vector<i32> expected;
  for (int k = 0; k <= 10; ++k) expected.push_back(k * U);
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(w.pieceCount, 100u);
  for (u32 i = 0; i < w.pieceCount; ++i) {
    const Piece& p = w.pieces[i];
    Num minX = kNumMax, minY = kNumMax, maxX = -kNumMax, maxY = -kNumMax;
    for (int k = 0; k < p.count; ++k) {
      const Pt q = w.piecePoints[p.first + k];
      minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
      minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
    }
    EXPECT_EQ(minX / U, (maxX - 1) / U) << "piece " << i;
    EXPECT_EQ(minY / U, (maxY - 1) / U) << "piece " << i;
  }
}

TEST(ArtFill, clips_keep_the_inside_of_both_outlines) {
  Art art;
  Scratch s;
  Work& w = *s.work;
  const Problem& p = art.read("view -16 -16 16 16\nrect 0 0 10 10\nrect 5 -5 10 10\n");
  ASSERT_EQ(p.message, nullptr);
  struct Case {
    const char* name;
    bool clipEdges;
    Affine map;
    double area;
  };
  const Case cases[] = {
      {"overlap", true, {}, 25},
      {"moved clip", true, {kOne, 0, 0, kOne, 5 * U, -5 * U}, 0},
      {"halved clip", true, {kOne, 0, 0, kOne / 2, 0, 0}, 12.5},
      // A clip part without shapes adds no clip edges: nothing is inside it.
      {"empty clip", false, {}, 0},
  };
  for (const Case& c : cases) {
    w.clear();
    flatten(*art, art->shapes[0], U / 16, w.outline());
    addEdges(w, w.outline(), false);
    if (c.clipEdges) {
      flatten(*art, art->shapes[1], U / 16, w.clipOutline());
      addEdges(w, w.clipOutline(), true, &c.map);
    }
    fillEdges(w, false, true, 0, kPieceFill);
    EXPECT_NEAR(pieceArea(w), c.area, 0.01) << c.name;
  }
}

TEST(ArtFill, full_arrays_raise_the_overflow_flag) {
  Art art;
  Scratch s;
  Work& w = *s.work;
  // Ten thousand grid cells cannot all be pieces... at cell 1/4096 they would be millions.
  filledArea(art, w, "rect -15 -15 30 30", false, 4);
  EXPECT_TRUE(w.overflowed());
  EXPECT_LE(w.pieceCount, kMaxPieces);
  EXPECT_LE(w.piecePointCount, kMaxPiecePoints);
  // A star of many points flattened coarsely still fills within the limits after a clear.
  EXPECT_GT(filledArea(art, w, "star 0 0 15 5 40", false), 100);
  EXPECT_FALSE(w.overflowed());
}

// ---- Stroking --------------------------------------------------------------------------------

struct Stroke {
  Art art;
  Scratch s;
  Work& w = *s.work;
  Stroker st{w};

  Stroke() {
    st.half = U;
    st.tolerance = U / 16;
  }
  // The pieces with `points` points.
  int piecesOf(int points) const {
    int n = 0;
    for (u32 i = 0; i < w.pieceCount; ++i) n += w.pieces[i].count == points;
    return n;
  }
};

TEST(ArtStroke, joins_by_angle_and_kind) {
  Stroke k;
  struct Case {
    const char* name;
    u8 join;
    Num limit;
    double turnDegrees;
    int points;  // of the join's piece, 0 for none
  };
  const Case cases[] = {
      {"straight", kJoinMiter, 4 * U, 0, 0},
      {"right angle mitred", kJoinMiter, 4 * U, 90, 4},
      {"right angle, limit 1", kJoinMiter, U, 90, 3},
      {"sharp turn bevelled", kJoinMiter, 4 * U, 165, 3},
      {"u-turn bevelled", kJoinMiter, 4 * U, 180, 3},
      {"bevel", kJoinBevel, 4 * U, 90, 3},
      {"no limit", kJoinMiter, 0, 30, 3},
  };
  for (const Case& c : cases) {
    k.w.clear();
    k.st.join = c.join;
    k.st.miterLimit = c.limit;
    const double t = c.turnDegrees * 3.14159265358979 / 180;
    k.st.joinAt({0, 0}, U, 0, Num(std::lround(std::cos(t) * U)), Num(std::lround(std::sin(t) * U)));
    if (c.points == 0) {
      EXPECT_EQ(k.w.pieceCount, 0u) << c.name;
      continue;
    }
    ASSERT_EQ(k.w.pieceCount, 1u) << c.name;
    EXPECT_EQ(k.w.pieces[0].count, c.points) << c.name;
  }
  // The 90° miter's corner is half width / cos 45° from the point, on the outer side.
  k.w.clear();
  k.st.join = kJoinMiter;
  k.st.miterLimit = 4 * U;
  k.st.joinAt({0, 0}, U, 0, 0, U);
  const Pt corner = k.w.piecePoints[2];
  EXPECT_NEAR(corner.x / double(U), 1, 0.01);
  EXPECT_NEAR(corner.y / double(U), -1, 0.01);
  // A round join of a right angle fans a quarter circle: at half width 1 and tolerance 1/16
  // the step is 40.5°, so three segments of 30°.
  k.w.clear();
  k.st.join = kJoinRound;
  k.st.joinAt({0, 0}, U, 0, 0, U);
  EXPECT_NEAR(pieceArea(k.w), 3 * 0.5 * 0.5, 0.005);
  EXPECT_EQ(k.w.piecePointCount, 5u);
}

TEST(ArtStroke, caps_fans_and_collinear_polylines) {
  Stroke k;
  // Three collinear points: two quads, no join; butt caps add nothing.
  const Problem& p = k.art.read("view -16 -16 16 16\nline 0 0 5 0 10 0 stroke red 2\n");
  ASSERT_EQ(p.message, nullptr);
  flatten(*k.art, k.art->shapes[0], U / 16, k.w.outline());
  k.st.stroke(k.w.outline());
  EXPECT_EQ(k.w.pieceCount, 2u);
  EXPECT_NEAR(pieceArea(k.w), 20, 0.01);
  // Square caps stretch the band by half its width at both ends.
  k.w.pieceCount = k.w.piecePointCount = 0;
  k.st.cap = kCapSquare;
  k.st.stroke(k.w.outline());
  EXPECT_NEAR(pieceArea(k.w), 24, 0.01);

  // A round cap is a half disc of 2 to 32 segments, more for wider strokes.
  struct Case {
    Num half, tolerance;
    int segments;
  };
  const Case cases[] = {{U / 16, U, 2}, {U, U / 16, 0}, {8 * U, 1, 32}};
  k.st.cap = kCapRound;
  int before = 0;
  for (const Case& c : cases) {
    k.w.clear();
    k.st.half = c.half;
    k.st.tolerance = c.tolerance;
    k.st.capAt({0, 0}, U, 0);
    int rimSegments = 0;
    for (u32 i = 0; i < k.w.pieceCount; ++i) rimSegments += k.w.pieces[i].count - 2;
    if (c.segments)
      EXPECT_EQ(rimSegments, c.segments) << c.half;
    else
      EXPECT_GT(rimSegments, before);
    before = rimSegments;
    // The half disc's chords: rimSegments triangles of the half turn.
    const double r = c.half / double(U);
    const double fanArea = rimSegments * 0.5 * r * r * std::sin(3.14159265 / rimSegments);
    EXPECT_NEAR(pieceArea(k.w), fanArea, fanArea * 0.02 + 1e-5) << c.half;
    // Every rim point lies beyond the end, on the side the cap faces.
    for (u32 i = 0; i < k.w.piecePointCount; ++i) EXPECT_GE(k.w.piecePoints[i].x, -1);
  }
}

TEST(ArtStroke, trims_take_stretches_of_the_length) {
  Stroke k;
  struct Case {
    const char* line;
    Num start, end, offset;
    std::vector<std::vector<Pt>> stretches;
  };
  const Case cases[] = {
      {"poly 0 0 10 0 10 -10 0 -10",
       U / 4,
       3 * U / 4,
       0,
       {{{10 * U, 0}, {10 * U, 10 * U}, {0, 10 * U}}}},
      {"poly 0 0 10 0 10 -10 0 -10",
       U / 4,
       3 * U / 4,
       U / 2,
       {{{0, 10 * U}, {0, 0}}, {{0, 0}, {10 * U, 0}}}},
      {"line 0 0 10 0",
       1229,  // 0.3
       2867,  // 0.7
       U / 2,
       {{{8 * U, 0}, {10 * U, 0}}, {{0, 0}, {2 * U, 0}}}},
      {"line 0 0 10 0", U / 2, U / 2, 0, {}},
  };
  for (const Case& c : cases) {
    const Problem& p = k.art.read(("view -16 -16 16 16\n" + std::string(c.line)).c_str());
    ASSERT_EQ(p.message, nullptr) << c.line;
    k.w.clear();
    flatten(*k.art, k.art->shapes[0], U / 16, k.w.outline());
    trim(k.w.outline(), c.start, c.end, c.offset, k.w.trimmed());
    const Flat& t = k.w.trimmed();
    ASSERT_EQ(t.subpathCount, c.stretches.size()) << c.line;
    for (u32 s = 0; s < t.subpathCount; ++s) {
      EXPECT_EQ(t.subpaths[s].closed, 0) << c.line;
      ASSERT_EQ(t.subpaths[s].count, c.stretches[s].size()) << c.line << " stretch " << s;
      for (u32 i = 0; i < t.subpaths[s].count; ++i) {
        EXPECT_NEAR(t.points[t.subpaths[s].first + i].x, c.stretches[s][i].x, 2) << c.line;
        EXPECT_NEAR(t.points[t.subpaths[s].first + i].y, c.stretches[s][i].y, 2) << c.line;
      }
    }
  }
  // The one stretch of a trimmed closed square is capped at both of its ends.
  k.art.read("view -16 -16 16 16\npoly 0 0 10 0 10 -10 0 -10");
  k.w.clear();
  flatten(*k.art, k.art->shapes[0], U / 16, k.w.outline());
  trim(k.w.outline(), U / 4, 3 * U / 4, 0, k.w.trimmed());
  k.st.cap = kCapSquare;
  k.st.join = kJoinBevel;
  k.st.stroke(k.w.trimmed());
  // Two sides of 10 by 2, one bevel of half a unit square, two square caps of 2 by 1.
  EXPECT_NEAR(pieceArea(k.w), 40 + 0.5 + 4, 0.01);
}

TEST(ArtStroke, clipped_strokes_become_edges_that_fill_once) {
  Stroke k;
  const Problem& p =
      k.art.read("view -16 -16 16 16\npoly 0 0 10 0 10 -10 0 -10\nrect -5 -20 30 30\n");
  ASSERT_EQ(p.message, nullptr);
  flatten(*k.art, k.art->shapes[0], U / 16, k.w.outline());
  k.st.mode = 1;
  k.st.join = kJoinMiter;
  k.st.stroke(k.w.outline());
  flatten(*k.art, k.art->shapes[1], U / 16, k.w.clipOutline());
  addEdges(k.w, k.w.clipOutline(), true);
  fillEdges(k.w, false, true, 0, kPieceStroke);
  // The mitred band around a 10 by 10 square, 2 wide: the overlaps are covered once.
  EXPECT_NEAR(pieceArea(k.w), 12 * 12 - 8 * 8, 0.01);
  EXPECT_EQ(k.piecesOf(4) + k.piecesOf(3), int(k.w.pieceCount));
}

}  // namespace
}  // namespace vk::drawing
