// Triangles and clip masks: four samples a pixel with shared edges counted once, colours at the
// pixel centre, textures and transforms, and the clip mask's operations.
#include <gtest/gtest.h>

#include <limits>

#include "shells/desktop/pages/raster.h"
#include "tests/shells/desktop/pages/raster_scripts.h"

namespace zoket::pages {
namespace {

using scripts::at;
using scripts::colour;
using scripts::frame;
using scripts::hashText;
using scripts::Mesh;
using scripts::Pixel;

constexpr Pixel kNone{0, 0, 0, 0};

// Every pixel of a raster, for comparing two pictures.
std::vector<Pixel> picture(const Raster& raster) {
  std::vector<Pixel> out;
  for (int y = 0; y < raster.height(); ++y) {
    for (int x = 0; x < raster.width(); ++x) out.push_back(at(raster, x, y));
  }
  return out;
}

// The same numbers on every machine and compiler, so pinned pictures stay pinned.
struct Draws {
  std::uint32_t seed;
  std::uint32_t step() { return seed = seed * 1664525u + 1013904223u; }
  int below(int n) { return static_cast<int>((step() >> 8) % static_cast<std::uint32_t>(n)); }
};

std::vector<Pixel> drawn(int width, int height, const Mesh& mesh,
                         const Rml::Matrix4f* transform = nullptr) {
  Raster raster;
  const auto g = mesh.compile(raster);
  frame(raster, width, height, [&] {
    if (transform != nullptr) raster.SetTransform(transform);
    raster.RenderGeometry(g, {0, 0}, 0);
  });
  return picture(raster);
}

TEST(RasterTriangles, winding_does_not_change_the_pixels) {
  const auto c = colour(200, 100, 50, 255);
  const std::vector<Pixel> clockwise =
      drawn(16, 16, Mesh().triangle({1.3f, 2.1f}, {14.7f, 5.5f}, {6.2f, 13.9f}, c));
  const std::vector<Pixel> counter =
      drawn(16, 16, Mesh().triangle({1.3f, 2.1f}, {6.2f, 13.9f}, {14.7f, 5.5f}, c));
  EXPECT_EQ(clockwise, counter);
  EXPECT_NE(clockwise, drawn(16, 16, Mesh()));
}

TEST(RasterTriangles, a_quad_blends_its_shared_edge_once) {
  // Half-transparent over nothing: a pixel blended twice along the diagonal would differ.
  Raster raster;
  const auto g = Mesh().quad(0.6f, 1.3f, 13.2f, 11.7f, colour(0, 0, 128, 128)).compile(raster);
  frame(raster, 16, 16, [&] { raster.RenderGeometry(g, {0, 0}, 0); });
  for (int y = 2; y < 11; ++y) {
    for (int x = 1; x < 13; ++x)
      EXPECT_EQ(at(raster, x, y), (Pixel{0, 0, 128, 128})) << x << "," << y;
  }
}

TEST(RasterTriangles, a_whole_pixel_quad_covers_exactly_its_pixels) {
  Raster raster;
  const auto g = Mesh().quad(2, 2, 4, 4, colour(255, 255, 255)).compile(raster);
  frame(raster, 6, 6, [&] { raster.RenderGeometry(g, {0, 0}, 0); });
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 2 && x < 4 && y >= 2 && y < 4;
      EXPECT_EQ(at(raster, x, y), inside ? (Pixel{255, 255, 255, 255}) : kNone) << x << "," << y;
    }
  }
  EXPECT_EQ(raster.dirty(), (Box{0, 0, 6, 6}));  // a new raster
}

TEST(RasterTriangles, one_covered_sample_gives_a_quarter) {
  // Around the first sample of pixel (1, 1), at (1.375, 1.125), and no other.
  EXPECT_EQ(drawn(3, 3,
                  Mesh().triangle({1.3f, 1.05f}, {1.45f, 1.05f}, {1.375f, 1.2f},
                                  colour(255, 255, 255)))[4],
            (Pixel{64, 64, 64, 64}));
}

TEST(RasterTriangles, degenerate_and_broken_triangles_draw_nothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Mesh mesh;
  };
  Mesh pastTheEnd = Mesh().quad(0, 0, 4, 4, colour(255, 0, 0));
  pastTheEnd.indices = {0, 1, 4, -1, 2, 3, 0, 1};  // and two indices short of a triangle
  Mesh thin;
  thin.triangle({0, 0}, {4, 4}, {2, 2.000000001f}, colour(255, 0, 0));
  const Case cases[] = {
      {"no area", thin},
      {"indices past the vertices", pastTheEnd},
      {"a NaN position", Mesh().triangle({0, 0}, {nan, 4}, {0, 4}, colour(255, 0, 0))},
      {"an infinite position", Mesh().triangle({0, 0}, {inf, 4}, {0, 4}, colour(255, 0, 0))},
  };
  for (const Case& c : cases) {
    Raster raster;
    const auto g = c.mesh.compile(raster);
    frame(raster, 4, 4, [] {});
    frame(raster, 4, 4, [&] { raster.RenderGeometry(g, {0, 0}, 0); });
    EXPECT_EQ(picture(raster), std::vector<Pixel>(16)) << c.name;
    EXPECT_TRUE(raster.dirty().empty()) << c.name;
  }
}

TEST(RasterTriangles, a_zero_w_is_taken_as_a_millionth) {
  // w = 0 everywhere, x and y scaled by a millionth: the divide by 1e-6 gives them back.
  const Rml::Matrix4f m = scripts::rows({1e-6f, 0, 0, 0, 0, 1e-6f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
  const Mesh quad = Mesh().quad(1, 1, 3, 4, colour(0, 255, 0));
  EXPECT_EQ(drawn(5, 5, quad, &m), drawn(5, 5, quad));
}

TEST(RasterTriangles, a_perspective_transform_divides_by_w) {
  // w = 1 + x / 8: the quad's right edge at x 8 lands at 8 / 2 = 4.
  const Rml::Matrix4f m = scripts::rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.125f, 0, 0, 1});
  const std::vector<Pixel> p = drawn(10, 2, Mesh().quad(0, 0, 8, 2, colour(255, 0, 0)), &m);
  EXPECT_EQ(p[3], (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(p[4], kNone);
}

TEST(RasterTriangles, alpha_texels_scale_the_vertex_colour) {
  struct Case {
    std::uint8_t texel;
    Pixel expected;
  };
  for (const Case& c : {Case{255, {200, 100, 50, 255}}, Case{0, kNone}}) {
    auto atlas = std::make_unique<Texture>(Texture{1, 1, 1, {c.texel}, nullptr});
    const std::int32_t index = Raster::addAtlas(atlas.get());
    Raster raster;
    Rml::Vector2i size;
    const auto texture = raster.LoadTexture(size, "zoket-font:" + std::to_string(index));
    const auto g = Mesh().quad(0, 0, 2, 2, colour(200, 100, 50)).compile(raster);
    frame(raster, 2, 2, [&] { raster.RenderGeometry(g, {0, 0}, texture); });
    EXPECT_EQ(at(raster, 1, 1), c.expected) << int(c.texel);
    Raster::dropAtlas(index);
  }
}

TEST(RasterTriangles, textures_are_sampled_bilinearly_between_texel_centres) {
  Raster raster;
  // Two texels, black and white; a 4-pixel-wide quad maps their centres to x 1 and x 3.
  const std::vector<Rml::byte> bytes = {0, 0, 0, 255, 255, 255, 255, 255};
  const auto texture = raster.GenerateTexture(bytes, {2, 1});
  const auto g = Mesh().quad(0, 0, 4, 1, colour(255, 255, 255)).compile(raster);
  frame(raster, 4, 1, [&] { raster.RenderGeometry(g, {0, 0}, texture); });
  EXPECT_EQ(at(raster, 0, 0), (Pixel{0, 0, 0, 255}));  // clamped to the first texel
  EXPECT_EQ(at(raster, 1, 0).r, 64);                   // a quarter of the way
  EXPECT_EQ(at(raster, 2, 0).r, 191);
  EXPECT_EQ(at(raster, 3, 0), (Pixel{255, 255, 255, 255}));
}

// Quads drawn texel for pixel, as saved shadows and layers are, and a little off it: over a
// half-covered base, each picture is pinned to the bytes bilinear sampling gave before quads
// that land on texel centres were read straight from their texels.
TEST(RasterTriangles, a_quad_drawn_texel_for_pixel_keeps_the_bilinear_bytes) {
  constexpr int kWide = 61, kTall = 37;
  std::vector<Rml::byte> bytes;
  Draws draws{12345};
  const auto next = [&draws] { return static_cast<int>(draws.step() >> 24); };
  for (int i = 0; i < kWide * kTall; ++i) {
    // Premultiplied: no channel above the alpha; some texels clear, some opaque.
    const int roll = next();
    const int alpha = roll < 40 ? 0 : roll > 215 ? 255 : next();
    for (int k = 0; k < 3; ++k) bytes.push_back(static_cast<Rml::byte>(next() * alpha / 255));
    bytes.push_back(static_cast<Rml::byte>(alpha));
  }
  struct Case {
    float nudge, scale;
    int grey;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {0, 1, 255, 0x3d5c181d47ae47cfull},        {1e-5f, 1, 255, 0x3d5c181d47ae47cfull},
      {9e-5f, 1, 255, 0x3d5c181d47ae47cfull},    {3e-4f, 1, 255, 0x3d5c181d47ae47cfull},
      {2e-3f, 1, 255, 0xe57787384b3acf81ull},    {0.5f, 1, 255, 0xcc6c37257e3f0bd9ull},
      {0, 1.00001f, 255, 0x3d5c181d47ae47cfull}, {0, 1.01f, 255, 0xe3927a47d29016c1ull},
      {0, 1, 254, 0xd5a6fa562234749eull},        {1e-5f, 1, 253, 0xd9d2a1b65f55dda7ull},
  };
  for (const Case& c : cases) {
    Raster raster;
    const auto texture = raster.GenerateTexture(bytes, {kWide, kTall});
    const auto base = Mesh().quad(0, 0, 80, 25.5f, colour(30, 60, 90, 128)).compile(raster);
    const float x = 5 + c.nudge, y = 7 - c.nudge;
    const auto quad = Mesh()
                          .quad(x, y, x + kWide * c.scale, y + kTall * c.scale,
                                colour(c.grey, c.grey, c.grey, c.grey))
                          .compile(raster);
    frame(raster, 80, 50, [&] {
      raster.RenderGeometry(base, {0, 0}, 0);
      raster.RenderGeometry(quad, {0, 0}, texture);
    });
    EXPECT_EQ(hashText(scripts::pictureHash(raster)), hashText(c.hash))
        << c.nudge << " " << c.scale << " " << c.grey;
  }
}

// A texture put down texel for pixel goes straight to its layer; it must leave the very bytes
// the triangles give, which an identity transform still draws through. Random textures (clear,
// opaque and translucent texels), sizes from a pixel to wider than the limit of the shortcut,
// whole and fractional places partly off the page, both diagonals, tints, a scissor and a clip
// mask, over a base that is partly empty.
TEST(RasterTriangles, a_texture_put_down_texel_for_pixel_leaves_the_triangles_bytes) {
  Draws draws{777};
  const auto next = [&draws](int n) { return draws.below(n); };
  const Rml::Matrix4f identity = scripts::rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  for (int round = 0; round < 160; ++round) {
    const int kind = round % 8;
    const int wide = kind == 0 ? 1 + next(4) : kind == 1 ? 900 + next(1100) : 1 + next(300);
    const int tall = kind == 2 ? 1 + next(3) : 1 + next(120);
    std::vector<Rml::byte> texels;
    for (int i = 0; i < wide * tall; ++i) {
      const int roll = next(256);
      const int alpha = roll < 50 ? 0 : roll > 200 ? 255 : next(256);
      for (int k = 0; k < 3; ++k) texels.push_back(static_cast<Rml::byte>(next(256) * alpha / 255));
      texels.push_back(static_cast<Rml::byte>(alpha));
    }
    const int pageWide = std::min(2048, wide + 40 + next(200)), pageTall = tall + 20 + next(60);
    const float x = static_cast<float>(next(pageWide) - wide / 2);
    const float y = static_cast<float>(next(pageTall) - tall / 2);
    const Rml::Vector2f shift =
        kind == 3 ? Rml::Vector2f{0.5f, 0.25f} : Rml::Vector2f{static_cast<float>(next(9) - 4), 0};
    const int grey = kind == 4 ? 250 : 255;
    Mesh quad = Mesh().quad(x, y, x + static_cast<float>(wide), y + static_cast<float>(tall),
                            colour(grey, grey, grey, grey));
    if (kind == 5) quad.indices = {0, 1, 3, 1, 2, 3};  // the other diagonal
    if (kind == 6) quad.indices = {0, 1, 2, 2, 3, 1};  // not a rectangle's halves
    const bool clipped = round % 3 == 0, scissored = round % 5 == 0;
    std::vector<Pixel> pictures[2];
    for (int way = 0; way < 2; ++way) {
      Raster raster;
      const auto texture = raster.GenerateTexture(texels, {wide, tall});
      const auto base = Mesh()
                            .quad(0, 0, static_cast<float>(pageWide) * 0.6f,
                                  static_cast<float>(pageTall), colour(30, 60, 90, 128))
                            .compile(raster);
      const auto hole =
          Mesh()
              .quad(3, 2, static_cast<float>(pageWide) * 0.7f, 9.5f, colour(255, 255, 255, 255))
              .compile(raster);
      const auto drawnQuad = quad.compile(raster);
      frame(raster, pageWide, pageTall, [&] {
        raster.RenderGeometry(base, {0, 0}, 0);
        if (clipped) {
          raster.RenderToClipMask(Rml::ClipMaskOperation::SetInverse, hole, {0, 0});
          raster.EnableClipMask(true);
        }
        if (scissored) {
          raster.SetScissorRegion(Rml::Rectanglei::FromCorners({5, 3}, {pageWide - 7, 15}));
          raster.EnableScissorRegion(true);
        }
        if (way == 1) raster.SetTransform(&identity);
        raster.RenderGeometry(drawnQuad, shift, texture);
      });
      pictures[way] = picture(raster);
    }
    EXPECT_EQ(pictures[0], pictures[1])
        << "round " << round << ": " << wide << "x" << tall << " at " << x << "," << y;
  }
}

// Wholly covered pixels are laid down eight at a time where eight in a row are; a scissor
// narrower than eight keeps every pixel to the one-at-a-time path, and drawing the page in such
// stripes must give the same bytes. Random translucent and opaque fans, one-coloured and
// shaded, over a partly empty base, with and without a clip mask.
TEST(RasterTriangles, whole_pixels_laid_eight_at_a_time_match_one_at_a_time) {
  Draws draws{4242};
  const auto next = [&draws](int n) { return draws.below(n); };
  constexpr int kWide = 96, kTall = 40, kStripe = 7;
  for (int round = 0; round < 60; ++round) {
    const auto any = [&] {
      const int alpha = round % 3 == 0 ? 255 : next(256);
      return colour(next(alpha + 1), next(alpha + 1), next(alpha + 1), alpha);
    };
    const Rml::ColourbPremultiplied one = any();
    Mesh shapes;
    for (int k = 0; k < 3; ++k) {
      const float x0 = static_cast<float>(next(kWide)) - 10, y0 = static_cast<float>(next(kTall));
      const float x1 = x0 + 20 + static_cast<float>(next(60)),
                  y1 = y0 + 5 + static_cast<float>(next(20));
      shapes.roundedBox(x0, y0, x1, y1, static_cast<float>(next(5)), round % 2 == 0 ? one : any(),
                        3);
    }
    if (round % 4 == 1) {
      for (Rml::Vertex& v : shapes.vertices) v.colour = any();  // shaded
    }
    const bool clipped = round % 5 < 2;
    std::vector<Pixel> pictures[2];
    for (int way = 0; way < 2; ++way) {
      Raster raster;
      const auto base =
          Mesh().quad(0, 0, kWide * 0.6f, kTall, colour(30, 60, 90, 128)).compile(raster);
      const auto hole = Mesh()
                            .triangle({2, 3}, {90, 12.5f}, {20, 38}, colour(255, 255, 255, 255))
                            .compile(raster);
      const auto drawnShapes = shapes.compile(raster);
      frame(raster, kWide, kTall, [&] {
        raster.RenderGeometry(base, {0, 0}, 0);
        if (clipped) {
          raster.RenderToClipMask(Rml::ClipMaskOperation::Set, hole, {0, 0});
          raster.EnableClipMask(true);
        }
        if (way == 0) {
          raster.RenderGeometry(drawnShapes, {0, 0}, 0);
          return;
        }
        raster.EnableScissorRegion(true);
        for (int x = 0; x < kWide; x += kStripe) {
          raster.SetScissorRegion(Rml::Rectanglei::FromCorners({x, 0}, {x + kStripe, kTall}));
          raster.RenderGeometry(drawnShapes, {0, 0}, 0);
        }
      });
      pictures[way] = picture(raster);
    }
    EXPECT_EQ(pictures[0], pictures[1]) << "round " << round;
  }
}

// Every whole pixel over every other, in whole numbers as in the floats a blend once took:
// the first channel takes every source, destination and alpha, the others other pairings.
TEST(RasterTriangles, whole_pixels_blend_in_whole_numbers_as_in_floats) {
  const auto fraction = [](std::uint32_t b) { return static_cast<float>(b) / 255.0f; };
  const auto inFloats = [&](std::uint32_t s, std::uint32_t d, std::uint32_t a) {
    const float value = (fraction(s) + fraction(d) * (1 - fraction(a))) * 255.0f;
    const float clamped = value < 255 ? value : 255.0f;
    const auto whole = static_cast<std::uint32_t>(clamped);
    return whole + (clamped - static_cast<float>(whole) >= 0.5f ? 1 : 0);
  };
  int wrong = 0;
  for (std::uint32_t a = 0; a < 256; ++a) {
    for (std::uint32_t s = 0; s < 256; ++s) {
      for (std::uint32_t d = 0; d < 256; ++d) {
        const std::uint32_t channels[2][4] = {{s, 255u - s, s ^ 0x5au, a},
                                              {d, d ^ 0xa5u, 255u - d, d}};
        std::uint32_t source = 0, held = 0, want = 0;
        for (int k = 0; k < 4; ++k) {
          source |= channels[0][k] << (8 * k);
          held |= channels[1][k] << (8 * k);
          want |= inFloats(channels[0][k], channels[1][k], a) << (8 * k);
        }
        wrong += blendWord(source, held, 255 - a) != want;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// One-coloured triangles of every shape, slivers and fans of them among them, far off the page
// and tiny, translucent so every covered pixel blends: each picture pinned to the bytes the
// weighted colour gave before a colour that weights cannot move was taken as it is.
TEST(RasterTriangles, one_coloured_slivers_keep_their_weighted_bytes) {
  Draws draws{777};
  const auto next = [&draws] { return draws.step() >> 8; };
  const std::uint64_t want[] = {0x24a0b9ed50bca9f7ull, 0xa556267c1ecb892aull, 0xa79663fb073d14a7ull,
                                0xeb93a37eb091bbf7ull};
  for (int run = 0; run < 4; ++run) {
    Mesh mesh;
    for (int t = 0; t < 60; ++t) {
      // Drawn in order before use: the order a call's arguments are worked out is open.
      float n[6];
      for (float& v : n) v = static_cast<float>(next() % 100000) / 100000.0f;
      int k[4];
      for (int& v : k) v = static_cast<int>(next() % 128);
      const auto c = colour(k[0], k[1], k[2], 128 + k[3]);
      const auto at = [&n](int i, float span) { return n[i] * span - span * 0.1f; };
      switch (run) {
        case 0:  // anywhere
          mesh.triangle({at(0, 97), at(1, 61)}, {at(2, 97), at(3, 61)}, {at(4, 97), at(5, 61)}, c);
          break;
        case 1: {  // long slivers a few pixels tall
          const float y = at(0, 61);
          mesh.triangle({at(1, 5), y}, {90 + at(2, 7), y + at(3, 3)}, {90 + at(4, 7), y + at(5, 3)},
                        c);
          break;
        }
        case 2: {  // a fan from one corner of a long box, as rounded boxes are drawn
          const float y = static_cast<float>(t % 12) * 5;
          for (int j = 0; j < 8; ++j) {
            mesh.triangle({1.3f, y}, {95.7f - j * 0.4f, y + j * 0.6f},
                          {95.7f - (j + 1) * 0.4f, y + (j + 1) * 0.6f}, c);
          }
          break;
        }
        default:  // corners far beyond the page
          mesh.triangle({at(0, 97) * 300, at(1, 61)}, {at(2, 97), at(3, 61)},
                        {at(4, 97), at(5, 61) * 300}, c);
          break;
      }
    }
    Raster raster;
    const auto g = mesh.compile(raster);
    frame(raster, 97, 61, [&] { raster.RenderGeometry(g, {0.25f, 0.5f}, 0); });
    EXPECT_EQ(hashText(scripts::pictureHash(raster)), hashText(want[run])) << run;
  }
}

TEST(RasterTriangles, scissor_limits_drawing_and_the_dirty_area) {
  Raster raster;
  const auto g = Mesh().quad(0, 0, 8, 8, colour(255, 0, 0)).compile(raster);
  frame(raster, 8, 8, [] {});
  frame(raster, 8, 8, [&] {
    raster.SetScissorRegion(Rml::Rectanglei::FromCorners({2, 3}, {5, 20}));
    raster.EnableScissorRegion(true);
    raster.RenderGeometry(g, {0, 0}, 0);
  });
  EXPECT_EQ(raster.dirty(), (Box{2, 3, 5, 8}));
  EXPECT_EQ(at(raster, 1, 4), kNone);
  EXPECT_EQ(at(raster, 2, 3), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(at(raster, 5, 4), kNone);
}

// ---- Clip masks ------------------------------------------------------------------------

TEST(RasterClipMasks, the_operations_let_drawing_through_where_they_say) {
  struct Case {
    const char* name;
    std::vector<Rml::ClipMaskOperation> operations;  // on the squares below, in turn
    bool inFirst, inBoth, outside;                   // drawn there
  };
  using Op = Rml::ClipMaskOperation;
  const Case cases[] = {
      {"set", {Op::Set}, true, true, false},
      {"set inverse", {Op::SetInverse}, false, false, true},
      {"set then intersect", {Op::Set, Op::Intersect}, false, true, false},
  };
  for (const Case& c : cases) {
    Raster raster;
    // Squares (2..6) and (4..8) on a 10 x 10 page: (3, 3) is in the first only, (5, 5) in both.
    const Mesh squares[2] = {Mesh().quad(2, 2, 6, 6, colour(0, 0, 0)),
                             Mesh().quad(4, 4, 8, 8, colour(0, 0, 0))};
    const auto fill = Mesh().quad(0, 0, 10, 10, colour(0, 255, 0)).compile(raster);
    frame(raster, 10, 10, [&] {
      for (std::size_t i = 0; i < c.operations.size(); ++i) {
        raster.RenderToClipMask(c.operations[i], squares[i].compile(raster), {0, 0});
      }
      raster.EnableClipMask(true);
      raster.RenderGeometry(fill, {0, 0}, 0);
    });
    EXPECT_EQ(at(raster, 3, 3).g == 255, c.inFirst) << c.name;
    EXPECT_EQ(at(raster, 5, 5).g == 255, c.inBoth) << c.name;
    EXPECT_EQ(at(raster, 9, 0).g == 255, c.outside) << c.name;
  }
}

TEST(RasterClipMasks, a_pixel_needs_half_its_samples_in_the_mask) {
  Raster raster;
  // The mask's right edge at 2.5 covers two of pixel 2's samples (x .125 and .375); at 2.3, one.
  const auto fill = Mesh().quad(0, 0, 4, 1, colour(255, 0, 0)).compile(raster);
  for (const float edge : {2.5f, 2.3f}) {
    const auto shape = Mesh().quad(0, 0, edge, 1, colour(0, 0, 0)).compile(raster);
    frame(raster, 4, 1, [&] {
      raster.RenderToClipMask(Rml::ClipMaskOperation::Set, shape, {0, 0});
      raster.EnableClipMask(true);
      raster.RenderGeometry(fill, {0, 0}, 0);
    });
    EXPECT_EQ(at(raster, 2, 0).r, edge == 2.5f ? 255 : 0) << edge;
  }
}

TEST(RasterClipMasks, the_test_off_or_no_mask_lets_everything_through) {
  Raster raster;
  const auto fill = Mesh().quad(0, 0, 4, 4, colour(255, 0, 0)).compile(raster);
  const auto shape = Mesh().quad(0, 0, 1, 1, colour(0, 0, 0)).compile(raster);
  frame(raster, 4, 4, [&] {
    raster.EnableClipMask(true);
    raster.RenderGeometry(fill, {0, 0}, 0);  // no mask drawn yet: all passes
  });
  EXPECT_EQ(at(raster, 3, 3).r, 255);
  frame(raster, 4, 4, [&] {
    raster.RenderToClipMask(Rml::ClipMaskOperation::Set, shape, {0, 0});
    raster.EnableClipMask(false);
    raster.RenderGeometry(fill, {0, 0}, 0);
  });
  EXPECT_EQ(at(raster, 3, 3).r, 255);
}

}  // namespace
}  // namespace zoket::pages
