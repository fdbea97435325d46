// The mark kind and its built-in artwork: bounds, the portal's points and ring tags in each
// view mode, how the portal opens and how a palette change ripples out, and the fonts and
// rings the font maker wrote.
#include "engine/words/mark.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/props.h"
#include "engine/words/font.h"
#include "engine/words/mark_art.h"
#include "tests/engine/words/screen_scene.h"

namespace vk {
namespace mark_tests {

using namespace literals;
using screen_scene::ScreenScene;
using screen_scene::shownNow;
using writers::names;
using writers::nums;
using writers::operator+;

// Loads a single mark entity named "m" from the given props and reads it back through markBounds,
// markPalettes, the drawn frame and its MarkState, then checks the built-in tables the mark draws
// from. The state and portal helpers hold only after a successful load, which loaded records. A
// draw yields the letters first and the portal last. The portal has six rings of equal point
// count, so ring i starts at point i times the per-ring count. The art tests read the font tables
// through Font and by raw header offsets, and check each ring table against its box with the reach
// helper below.
struct MarkScene : ScreenScene {
  explicit MarkScene(const writers::Bytes& props) {
    loaded = scene.load({{"m", "mark", "", props}});
  }
  bool loaded = false;
  const MarkState& state() { return *static_cast<const MarkState*>(entity("m").state); }
  // The portal's instance: the last one drawn, after the letters.
  const Instance& portal(int mode = 2) {
    const Frame& f = draw(mode);
    // Needs at least one instance, and a hidden mark draws none. For the symbol, which has no
    // letters, the single instance is the portal itself.
    return f.instances[f.instanceCount - 1];
  }
};

TEST(Mark, bounds_follow_size_symbol_and_align) {
  struct Case {
    const char* name;
    writers::Bytes props;
    Num x0, x1, y1;
  };
  // The wordmark numbers match the glyph's 3517-unit advance and 750-unit height at 410/1000 of
  // that: 3517 * 410 / 1000 = 1441.97 and 750 * 410 / 1000 = 307.5, both taken down. Centring
  // splits the 1441 as -720 to 721, and right alignment ends it at 0.
  const Case cases[] = {
      {"a symbol of a metre", nums("symbol", {kOne}) + nums("size", {kOne}), 0, kOne, kOne},
      {"the wordmark at 0.1", nums("size", {410}), 0, 1441, 307},
      {"centred", nums("size", {410}) + names("align", {"centre"}), -720, 721, 307},
      {"from the right", nums("size", {410}) + names("align", {"right"}), -1441, 0, 307},
  };
  for (const Case& c : cases) {
    MarkScene s(shownNow() + c.props);
    ASSERT_TRUE(s.loaded) << c.name;
    Vec3 lo, hi;
    ASSERT_TRUE(markBounds(s.space(), s.entity("m"), lo, hi)) << c.name;
    EXPECT_EQ(lo.x, c.x0) << c.name;
    EXPECT_EQ(hi.x, c.x1) << c.name;
    EXPECT_EQ(lo.y, 0) << c.name;
    EXPECT_EQ(hi.y, c.y1) << c.name;
  }
  // With appear set far ahead the mark is not shown yet, so the bounds report false and nothing is
  // drawn.
  MarkScene hidden(nums("appear", {100 * kOne}));
  Vec3 lo, hi;
  EXPECT_FALSE(markBounds(hidden.space(), hidden.entity("m"), lo, hi));
  EXPECT_EQ(hidden.draw().instanceCount, 0);
}

TEST(Mark, portal_points_and_ring_tags_by_mode) {
  struct Case {
    int mode, points;
  };
  // Every mode draws six rings: 78, 126 and 174 points are 13, 21 and 29 per ring. Each ring has
  // one triangle fewer than its points, so mode 2 gives 168 triangles, 28 per ring.
  for (const Case& c : {Case{0, 78}, Case{1, 126}, Case{2, 174}}) {
    MarkScene s(shownNow());
    const Frame& f = s.draw(c.mode);
    ASSERT_EQ(f.instanceCount, 2) << "letters, then the portal, mode " << c.mode;
    const Instance& letters = f.instances[0];
    const Instance& portal = f.instances[1];
    EXPECT_GT(letters.triangleCount, 20) << c.mode;
    EXPECT_EQ(letters.flags, kUnlit) << c.mode;
    EXPECT_EQ(letters.bias, -8) << c.mode;
    ASSERT_EQ(portal.vertexCount, c.points) << c.mode;
    ASSERT_EQ(portal.triangleCount, c.points - 6) << c.mode;
    EXPECT_EQ(portal.flags, kUnlit) << c.mode;
    const int perRing = portal.triangleCount / 6;
    for (int t = 0; t < portal.triangleCount; ++t) {
      // Tags count down from the outside, with t / perRing as the ring's index: ring 0 is 0xFF01,
      // ring 1 0xFE01, and so on down to 0xFA01 for ring 5.
      ASSERT_EQ(portal.triangles[t].flags, 0xFF01 - 0x100 * (t / perRing)) << c.mode << " " << t;
    }
    // Each ring a little in front of the one outside it.
    EXPECT_LT(portal.vertices[0].z, portal.vertices[portal.vertexCount - 1].z) << c.mode;
  }
  MarkScene glowing(shownNow() + nums("additive", {kOne}));
  EXPECT_EQ(glowing.draw().instances[0].flags, kUnlit | kAdditive);
  MarkScene symbol(shownNow() + nums("symbol", {kOne}));
  EXPECT_EQ(symbol.draw().instanceCount, 1) << "the symbol has no letters";
}

TEST(Mark, the_portal_opens_out_of_its_core) {
  MarkScene s(nums("open", {2 * kOne}) + nums("appear", {kOne}) + nums("symbol", {kOne}));
  ASSERT_TRUE(s.loaded);
  struct Case {
    u32 tick;
    int rings;
  };
  // Rings arrive one at a time: none at tick 180, the first at 181, five by 201, and all six from
  // 202 on.
  for (const Case& c : {Case{180, 0}, Case{181, 1}, Case{201, 5}, Case{202, 6}, Case{400, 6}}) {
    s.space().tick = c.tick;
    const Frame& f = s.draw();
    // Each ring is 29 points in the default mode, so the vertex count over 29 is the number of
    // rings present; no instance counts as none.
    EXPECT_EQ(f.instanceCount > 0 ? f.instances[0].vertexCount : 0, c.rings * 29) << c.tick;
  }
  // Settled: the core from tick 217 and the outermost ring from 238 are where they stay.
  s.space().tick = 1000;
  // The settled points are copied into still before the lambda draws again, so later draws compare
  // against a fixed copy.
  const Instance settled = s.draw().instances[0];
  std::vector<Vertex> still(settled.vertices, settled.vertices + settled.vertexCount);
  auto ring = [&](u32 tick, int i) {
    s.space().tick = tick;
    const Instance& in = s.draw().instances[0];
    // Locates ring i by counting back from the end of the current draw, because in the settled
    // draw ring i sits at 29 * i. Fully open, ring 5 starts at 174 - 29 = 145 = 29 * 5. The memcmp
    // then needs an exact byte match.
    const int first = in.vertexCount - 29 * (6 - i);
    return std::memcmp(in.vertices + first, still.data() + 29 * i, 29 * sizeof(Vertex)) == 0;
  };
  EXPECT_FALSE(ring(190, 5));
  EXPECT_TRUE(ring(217, 5));
  EXPECT_FALSE(ring(215, 0));
  EXPECT_TRUE(ring(238, 0));
}

TEST(Mark, cycles_the_first_four_palettes) {
  MarkScene s(nums("cycle", {kOne}) + nums("appear", {0}) + nums("open", {0}));
  struct Case {
    u32 tick;
    i32 current, previous;
  };
  // The palette steps every 144 ticks, at 204, 348, 492, 636 and 780, going 0, 1, 2, 3 and back to
  // 0, with previous holding the one before.
  for (const Case& c : {Case{203, 0, 0}, Case{204, 1, 0}, Case{347, 1, 0}, Case{348, 2, 1},
                        Case{492, 3, 2}, Case{636, 0, 3}, Case{780, 1, 0}}) {
    s.space().tick = c.tick;
    i32 current = -1, previous = -1;
    Num since = -1;
    markPalettes(s.space(), s.entity("m"), s.state(), current, previous, since);
    EXPECT_EQ(current, c.current) << c.tick;
    EXPECT_EQ(previous, c.previous) << c.tick;
  }
}

TEST(Mark, a_new_palette_ripples_out_from_the_core) {
  MarkScene s(shownNow());
  s.stepTo(100);
  const writers::Bytes ember = names("palette", {"ember"});
  // The bytes names writes are read as one Prop and set on the live entity. The following step
  // takes the change up, making palette 6 current with 0 as previous.
  ASSERT_TRUE(s.entity("m").props.set(*reinterpret_cast<const Prop*>(ember.data())));
  s.scene.step();
  ASSERT_EQ(s.state().current, 6);
  ASSERT_EQ(s.state().previous, 0);
  const u32 changed = static_cast<u32>(s.state().changed);
  auto ringColour = [&](u32 after, int ring) {
    s.space().tick = changed + after;
    const Instance& in = s.portal();
    EXPECT_EQ(in.vertexCount, 174);
    const Vertex& v = in.vertices[29 * ring];
    return std::string{static_cast<char>(v.r), static_cast<char>(v.g), static_cast<char>(v.b)};
  };
  auto palette = [](int p, int ring) {
    // Each palette row holds three bytes per ring, so ring r's colour starts at byte 3 * r.
    const u8* c = kPortalColours[p] + 3 * ring;
    return std::string(c, c + 3);
  };
  // The outermost ring keeps the old colour through 21 ticks after the change, blends from tick
  // 22, and has the new colour from tick 76.
  EXPECT_EQ(ringColour(21, 0), palette(0, 0)) << "the outermost keeps the old colour";
  EXPECT_NE(ringColour(22, 0), palette(0, 0));
  EXPECT_NE(ringColour(75, 0), palette(6, 0));
  EXPECT_EQ(ringColour(76, 0), palette(6, 0));
  // The ring next to the core goes first: already changing while the outermost waits.
  EXPECT_NE(ringColour(10, 4), palette(0, 4));
  // Ring 4 is already off the old colour 10 ticks in and has the new one by tick 59, well before
  // the outermost finishes.
  EXPECT_EQ(ringColour(59, 4), palette(6, 4));
}

TEST(MarkArt, fonts_hold_one_wordmark_glyph) {
  struct Table {
    const char* name;
    const u8* bytes;
    u32 size;
  };
  for (const Table& t :
       {Table{"coarse", kMarkCoarse, kMarkCoarseBytes}, Table{"fine", kMarkFine, kMarkFineBytes}}) {
    Font font;
    ASSERT_TRUE(font.open(t.bytes, t.size)) << t.name;
    u16 glyphs = 0;
    u32 glyphAt = 0;
    i16 ascent = 0, descent = 0, gap = 0;
    // Header fields are copied out of the byte table with memcpy in host byte order: the glyph
    // count at 6, ascent, descent and gap at 14, 16 and 18, and the glyph data's offset at 20.
    std::memcpy(&glyphs, t.bytes + 6, 2);
    std::memcpy(&ascent, t.bytes + 14, 2);
    std::memcpy(&descent, t.bytes + 16, 2);
    std::memcpy(&gap, t.bytes + 18, 2);
    std::memcpy(&glyphAt, t.bytes + 20, 4);
    EXPECT_EQ(glyphs, 1) << t.name;
    EXPECT_EQ(font.units(), 1000) << t.name;
    EXPECT_EQ(glyphAt, 40u) << t.name;
    EXPECT_EQ(ascent, 767) << t.name;
    EXPECT_EQ(descent, -17) << t.name;
    EXPECT_EQ(gap, 0) << t.name;
    const Glyph* w = font.glyph('w');
    ASSERT_NE(w, nullptr) << t.name;
    EXPECT_EQ(w->advance, 3517) << t.name;
    EXPECT_EQ(font.width("w"), 3517u) << t.name;

    // Drawn at 1000 units to the em, the letters span the advance and stand 750 high.
    i32 points = 0, triangles = 0;
    // cost gives the points and triangles the draw needs, and Dyn is begun with just that room.
    font.cost("w", points, triangles);
    std::vector<u8> memory(1 << 20);
    Arena arena(memory.data(), memory.size());
    Dyn dyn;
    ASSERT_TRUE(dyn.begin(arena, points, triangles));
    ASSERT_TRUE(
        font.draw(dyn, "w", {}, {kOne, 0, 0}, {0, kOne, 0}, 1000 * kOne / 1024, kPortalColours[0]));
    int left = 1 << 30, right = -(1 << 30), top = -(1 << 30);
    for (int i = 0; i < dyn.vertexCount; ++i) {
      left = std::min<int>(left, dyn.vertices[i].x),
      right = std::max<int>(right, dyn.vertices[i].x);
      top = std::max<int>(top, dyn.vertices[i].y);
    }
    EXPECT_NEAR(left, 0, 1) << t.name;
    EXPECT_NEAR(right, 3517, 2) << t.name;
    EXPECT_NEAR(top, 750, 2) << t.name;
    for (int i = 0; i < dyn.faceCount; ++i) {
      ASSERT_LT(dyn.faces[i].c, dyn.vertexCount) << t.name;
    }
  }
  EXPECT_LT(kMarkCoarseBytes, kMarkFineBytes) << "the coarse cut has fewer points";
}

// How far a turned rounded square reaches from its centre along x and y, by its points.
void reach(const i16* ring, i64& x, i64& y) {
  x = y = 0;
  // ring[5] is the turn. cos and sin give values scaled by 4096, which the shifts by 12 undo.
  const Num c = cos(ring[5]), s = sin(ring[5]);
  // ring[2] and ring[3] are the half-width and half-height and ring[4] the corner radius, so sx
  // and sy place the arc centres. For example, half-sizes 100 and 60 with radius 20 put them at
  // +-80 and +-40.
  const i64 sx = ring[2] - ring[4], sy = ring[3] - ring[4];
  for (int corner = 0; corner < 4; ++corner) {
    // Each corner is sampled at 17 points, 1024 apart, over a quarter turn of 16384 around the arc
    // centre in that corner's quadrant.
    for (int k = 0; k <= 16; ++k) {
      const Angle a = corner * 16384 + k * 1024;
      const i64 px = (corner == 0 || corner == 3 ? sx : -sx) + ((ring[4] * cos(a)) >> 12);
      const i64 py = (corner < 2 ? sy : -sy) + ((ring[4] * sin(a)) >> 12);
      // Turns each point by ring[5] and keeps its largest distance from the centre along each
      // axis.
      x = std::max<i64>(x, std::abs((px * c - py * s) >> 12));
      y = std::max<i64>(y, std::abs((px * s + py * c) >> 12));
    }
  }
}

// Every ring must lie inside its box: the counter for the portal, and the 0 to 1000 square for the
// symbol. Each ring's half-width and half-height must also be strictly smaller than the ring's
// before it.
TEST(MarkArt, rings_nest_inside_the_counter_and_the_symbols_square) {
  struct Table {
    const char* name;
    const i16 (*rings)[kRingValues];
    i64 left, bottom, right, top;
  };
  for (const Table& t : {Table{"portal", kMarkPortal, kMarkCounter[0], kMarkCounter[1],
                               kMarkCounter[2], kMarkCounter[3]},
                         Table{"symbol", kMarkSymbol, 0, 0, 1000, 1000}}) {
    for (int i = 0; i < kRings; ++i) {
      const i16* r = t.rings[i];
      i64 x = 0, y = 0;
      reach(r, x, y);
      EXPECT_GE(r[0] - x, t.left) << t.name << " ring " << i;
      EXPECT_LE(r[0] + x, t.right) << t.name << " ring " << i;
      EXPECT_GE(r[1] - y, t.bottom) << t.name << " ring " << i;
      EXPECT_LE(r[1] + y, t.top) << t.name << " ring " << i;
      if (i > 0) {
        EXPECT_LT(r[2], t.rings[i - 1][2]) << t.name << " ring " << i;
        EXPECT_LT(r[3], t.rings[i - 1][3]) << t.name << " ring " << i;
      }
    }
  }
  // The core sits at the middle of the counter.
  EXPECT_NEAR(kMarkPortal[5][0] * 2, kMarkCounter[0] + kMarkCounter[2], 2);
  EXPECT_NEAR(kMarkPortal[5][1] * 2, kMarkCounter[1] + kMarkCounter[3], 2);
  // Centre minus half-width is 0 and centre plus half-width is 1000, so the symbol's outer ring
  // spans the square's full width.
  EXPECT_EQ(kMarkSymbol[0][0] - kMarkSymbol[0][2], 0);
  EXPECT_EQ(kMarkSymbol[0][0] + kMarkSymbol[0][2], 1000);
  for (int p = 0; p < kPalettes; ++p) {
    // The core, ring 5 at bytes 15 to 17, is white in every palette.
    EXPECT_EQ(std::string(kPortalColours[p] + 15, kPortalColours[p] + 18), "\xff\xff\xff") << p;
  }
}

}  // namespace mark_tests
}  // namespace vk
