// Card outlines: reading a picture's alpha block, the lattice's samples and card coordinates,
// marching squares' counts and crossings, and the points of a card bent along its limb and
// coloured from the picture's grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/art/cutout_card.h"
#include "engine/core/arena.h"
#include "engine/core/mesh_builder.h"
#include "tools/writers/picture_writer.h"

namespace vk {
namespace cutout_card_tests {

// A picture read from written bytes, kept alive with them.
struct Read {
  writers::Bytes bytes;
  CardPicture picture;
  bool good = false;
  explicit Read(const writers::Picture& p) : bytes(writers::writePicture(p)) {
    good = readCardPicture(bytes.data(), bytes.size(), picture);
  }
};

writers::Picture withAlpha(std::uint16_t w, std::uint16_t h, std::vector<std::uint8_t> alpha) {
  writers::Picture p = writers::plainPicture(2, 2, 10, 20, 30, false);
  p.alphaWidth = w;
  p.alphaHeight = h;
  p.alpha = std::move(alpha);
  return p;
}

// A card's mesh and texture coordinates in memory of their own.
struct Mesh {
  std::vector<u8> memory = std::vector<u8>(1 << 20);
  Arena arena{memory.data(), memory.size()};
  Dyn dyn;
  std::vector<u16> uv = std::vector<u16>(2 * 4096);
  Emit emit;
  explicit Mesh(const CardPicture* picture, Card card = {0, 0, kOne, kOne}) {
    EXPECT_TRUE(dyn.begin(arena, 4096, 4096));
    emit.mesh = &dyn;
    emit.uv = uv.data();
    emit.picture = picture;
    emit.card = card;
  }
  double x(u16 i) const { return dyn.vertices[i].x / 1024.0; }
  double y(u16 i) const { return dyn.vertices[i].y / 1024.0; }
};

TEST(CardOutline, the_alpha_block_counts_only_when_it_fits_whole) {
  struct Case {
    const char* name;
    writers::Bytes bytes;
    bool alpha;
  };
  const writers::Bytes good = writers::writePicture(withAlpha(3, 2, {1, 2, 3, 4, 5, 6}));
  writers::Bytes short1 = good, badMagic = good, thin = writers::writePicture(withAlpha(1, 5, {}));
  short1.pop_back();
  badMagic[writers::writePicture(withAlpha(0, 0, {})).size()] = 'X';
  writers::Picture textured = withAlpha(2, 2, {9, 9, 9, 9});
  textured.textureWidth = textured.textureHeight = 3;
  writers::Bytes huge = good;  // its sizes stated as 65535 x 65535
  for (std::size_t i = huge.size() - 10; i < huge.size() - 6; ++i) huge[i] = 0xff;
  const Case cases[] = {
      {"whole", good, true},
      {"a byte short", short1, false},
      {"another magic", badMagic, false},
      {"one pixel wide", thin, false},
      {"after a texture", writers::writePicture(textured), true},
      {"stated far larger than the asset", huge, false},
      {"none", writers::writePicture(withAlpha(0, 0, {})), false},
  };
  for (const Case& c : cases) {
    CardPicture p;
    ASSERT_TRUE(readCardPicture(c.bytes.data(), c.bytes.size(), p)) << c.name;
    EXPECT_EQ(p.alpha != nullptr, c.alpha) << c.name;
  }
  CardPicture p;
  ASSERT_TRUE(readCardPicture(good.data(), good.size(), p));
  EXPECT_EQ(p.alphaWidth, 3);
  EXPECT_EQ(p.alpha[5], 6);
}

TEST(CardOutline, an_opaque_two_by_two_lattice_is_one_quad_in_a_ring) {
  Read r(withAlpha(2, 2, {255, 255, 255, 255}));
  ASSERT_TRUE(r.good);
  Sampler s{&r.picture, 2, 2, 1, 1, 0};
  int vertices = 0, triangles = 0;
  march(s, 4096, nullptr, vertices, triangles);
  EXPECT_EQ(vertices, 32);
  EXPECT_EQ(triangles, 14);
  Mesh m(&r.picture);
  int v2 = 0, t2 = 0;
  march(s, 4096, &m.emit, v2, t2);
  EXPECT_EQ(v2, 32);
  EXPECT_EQ(m.dyn.vertexCount, 32);
  EXPECT_EQ(m.dyn.faceCount, 14);
  // The full quad spans the pixels' middles; the ring's points lie within half a pixel of
  // the card's edges.
  for (int i = 0; i < 32; ++i) {
    const Num u = static_cast<Num>(m.uv[2 * i]), v = static_cast<Num>(m.uv[2 * i + 1]);
    const Num nearU = std::min(u, kOne - u), nearV = std::min(v, kOne - v);
    EXPECT_LE(std::min(nearU, nearV), kOne / 4) << i;
    EXPECT_LE(std::max(nearU, nearV), kOne / 4) << i;
  }
}

TEST(CardOutline, inside_starts_at_140_and_sides_are_crossed_where_alpha_passes_it) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> alpha;  // 2 x 2
    int vertices;
    Num crossedAt;  // a u every crossing of the top row's side lies at, -1 none
  };
  const Case cases[] = {
      {"140 is inside", {140, 0, 0, 0}, 12, -1},
      {"139 is outside", {139, 0, 0, 0}, 0, -1},
      {"240 to 40 is crossed at half", {240, 40, 240, 40}, -1, kOne / 2},
  };
  for (const Case& c : cases) {
    // In texture mode the lattice's two columns lie on the card's edges.
    writers::Picture p = writers::plainPicture(2, 2, 1, 2, 3, true);
    for (int i = 0; i < 4; ++i) p.texture[4 * i + 3] = c.alpha[i];
    Read r(p);
    Sampler s{&r.picture, 2, 2, 1, 1, 1};
    EXPECT_EQ(s.alpha(0, 0), c.alpha[0]) << c.name;
    Mesh m(&r.picture);
    int vertices = 0, triangles = 0;
    march(s, 4096, &m.emit, vertices, triangles);
    if (c.vertices >= 0) {
      EXPECT_EQ(vertices, c.vertices) << c.name;
    }
    EXPECT_EQ(m.dyn.vertexCount, vertices) << c.name;
    if (c.crossedAt >= 0) {
      int crossings = 0;
      for (int i = 0; i < vertices; ++i) {
        const Num u = m.uv[2 * i], v = m.uv[2 * i + 1];
        if (u > 0 && u < kOne && (v == 0 || v == kOne)) {
          EXPECT_EQ(u, c.crossedAt) << c.name;
          ++crossings;
        }
      }
      EXPECT_GE(crossings, 2) << c.name;
    }
  }
}

TEST(CardOutline, full_cells_merge_along_rows_up_to_the_limit) {
  writers::Picture p = withAlpha(6, 2, std::vector<std::uint8_t>(12, 255));
  Read r(p);
  Sampler s{&r.picture, 6, 2, 1, 1, 0};
  struct Case {
    int merge, vertices, triangles;
  };
  // The ring: four corners of 3 points and twelve sides of 4 (60 points, 28 triangles).
  for (const Case& c :
       {Case{4096, 4 + 60, 2 + 28}, Case{1, 20 + 60, 10 + 28}, Case{2, 12 + 60, 6 + 28}}) {
    int vertices = 0, triangles = 0;
    march(s, c.merge, nullptr, vertices, triangles);
    EXPECT_EQ(vertices, c.vertices) << c.merge;
    EXPECT_EQ(triangles, c.triangles) << c.merge;
  }
}

TEST(CardOutline, lattice_coordinates_take_pixel_middles_and_mirror_outside) {
  Read r(withAlpha(8, 4, std::vector<std::uint8_t>(32, 255)));
  Sampler s{&r.picture, 3, 2, 4, 4, 0};
  EXPECT_EQ(s.u(0), 256);  // half a pixel of 8
  EXPECT_EQ(s.u(1), (4 * 4096 + 2048) / 8);
  EXPECT_EQ(s.u(2), (8 * 4096 - 2048) / 8);  // the last pixel's middle
  EXPECT_EQ(s.u(-1), -256);
  EXPECT_EQ(s.u(3), 2 * kOne - s.u(2));
  EXPECT_EQ(s.v(1), (4 * 4096 - 2048) / 4);
  EXPECT_EQ(s.alpha(0, 3), 0);
  EXPECT_EQ(s.alpha(-1, 0), 0);
}

TEST(CardOutline, a_bent_card_follows_its_limbs_arc) {
  // The limb runs along +x from the pivot, 1 m long; the card spans it, 1 m high.
  struct Case {
    const char* name;
    Num bend;
    Num u, v;
    double x, y;
  };
  const Case cases[] = {
      {"tip on the axis at 90", 90 * kOne, kOne, kOne / 2, 0.64, 0.64},
      {"middle of the axis at 90", 90 * kOne, 2 * kOne / 3, kOne / 2, 0.45, 0.19},
      {"behind the pivot", 90 * kOne, 0, 0, -0.5, 0.5},
      {"on the axis at 1 degree", kOne, 2 * kOne / 3, kOne / 2, 0.5, 0},
      {"across the tip at 1 degree", kOne, kOne, 0, 1.0 - std::sin(M_PI / 180) * 0.5,
       0.5 * std::cos(M_PI / 180)},
  };
  for (const Case& c : cases) {
    Card card{-kOne / 2, -kOne / 2, 3 * kOne / 2, kOne, 1, c.bend, kOne, 0, kOne};
    Mesh m(nullptr, card);
    const u16 i = m.emit.point(c.u, c.v);
    EXPECT_NEAR(m.x(i), c.x, 0.01) << c.name;
    EXPECT_NEAR(m.y(i), c.y, 0.01) << c.name;
  }
  // The 1-degree bend turns what lies across the tip by less than the whole degree.
  Card card{-kOne / 2, -kOne / 2, 3 * kOne / 2, kOne, 1, kOne, kOne, 0, kOne};
  Mesh m(nullptr, card);
  EXPECT_LT(m.x(m.emit.point(kOne, 0)), 1.0);
}

TEST(CardOutline, points_take_the_colour_grid_corner_for_corner) {
  writers::Picture p = writers::plainPicture(3, 2, 0, 0, 0, false);
  p.grid = {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0, 50, 0, 0, 60, 0, 0};
  Read r(p);
  Mesh m(&r.picture);
  struct Case {
    Num u, v;
    u8 red;
  };
  for (const Case& c : {Case{0, 0, 10}, Case{kOne, kOne, 60}, Case{kOne / 2, 0, 20},
                        Case{kOne, 0, 30}, Case{-kOne, 2 * kOne, 40}}) {
    const u16 i = m.emit.point(c.u, c.v);
    EXPECT_EQ(m.dyn.vertices[i].r, c.red) << c.u << "," << c.v;
    EXPECT_EQ(m.uv[2 * i], std::clamp(c.u, 0, kOne)) << c.u;
  }
  // Without a picture the card is grey.
  Mesh plain(nullptr);
  EXPECT_EQ(plain.dyn.vertices[plain.emit.point(0, 0)].g, 200);
}

}  // namespace cutout_card_tests
}  // namespace vk
