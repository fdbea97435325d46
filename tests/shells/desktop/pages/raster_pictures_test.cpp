// Whole pictures from the page raster at 256 x 256: rounded boxes under a rotation, a card in
// perspective, nested clip masks, every filter and every gradient, compared with reference
// PNGs drawn by this raster and checked by eye. ZOKET_REWRITE_PICTURES=1 writes them afresh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include "shells/desktop/pages/raster.h"
#include "tests/shells/desktop/pages/raster_scripts.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace zoket::pages {

namespace scripts {

// Every channel within `tolerance` of the named reference; on a difference the picture drawn
// is left in the temporary folder.
void expectPicture(const std::string& name, const Raster& raster, int tolerance) {
  // The references are found next to this source file, by way of __FILE__, not relative to the
  // working directory.
  const std::filesystem::path folder = std::filesystem::path(__FILE__).parent_path() / "pictures";
  const std::filesystem::path path = folder / (name + ".png");
  const int width = raster.width(), height = raster.height();
  // The variable must be exactly "1"; then the drawn picture becomes the reference and nothing is
  // compared.
  const char* rewrite = std::getenv("ZOKET_REWRITE_PICTURES");
  if (rewrite != nullptr && std::string(rewrite) == "1") {
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(stbi_write_png(path.c_str(), width, height, 4, raster.pixels(), width * 4)) << path;
    return;
  }
  int w = 0, h = 0, channels = 0;
  // stbi_load is asked for four channels whatever the file holds, so its bytes line up with the
  // raster's RGBA pixels.
  std::unique_ptr<stbi_uc, void (*)(void*)> want(stbi_load(path.c_str(), &w, &h, &channels, 4),
                                                 stbi_image_free);
  ASSERT_TRUE(want) << name << ": " << stbi_failure_reason();
  ASSERT_EQ(w, width) << name;
  ASSERT_EQ(h, height) << name;
  // `off` counts the channels beyond the tolerance, and `worst` is the largest difference
  // anywhere.
  int off = 0, worst = 0, firstX = -1, firstY = -1;
  for (int i = 0; i < width * height * 4; ++i) {
    const int d = std::abs(want.get()[i] - raster.pixels()[i]);
    worst = std::max(worst, d);
    // The post-increment is 0 only on the first difference, so only its position is recorded.
    if (d > tolerance && off++ == 0) {
      // i / 4 is the pixel index; for example, byte 1030 of a 256-wide picture is pixel 257, at
      // (1, 1).
      firstX = i / 4 % width;
      firstY = i / 4 / width;
    }
  }
  if (off == 0) return;
  // A folder per process id keeps parallel test runs from overwriting each other's drawn pictures.
  const std::filesystem::path left =
      std::filesystem::path(::testing::TempDir()) / ("zoket-drawn-" + std::to_string(getpid()));
  std::filesystem::create_directories(left);
  const std::filesystem::path drawn = left / (name + ".png");
  stbi_write_png(drawn.c_str(), width, height, 4, raster.pixels(), width * 4);
  ADD_FAILURE() << name << ": " << off << " channels differ by more than " << tolerance
                << " (at most " << worst << "), the first at (" << firstX << ", " << firstY
                << "); drawn: " << drawn;
}

}  // namespace scripts

namespace {

using scripts::at;
using scripts::colour;
using scripts::expectPicture;
using scripts::Mesh;

// The picture's bytes exactly as they were when its reference was approved: the drawing may
// get faster, never different.
void expectBytes(const char* name, const Raster& raster, std::uint64_t hash) {
  // expectPicture allows a tolerance; this requires pictureHash to equal the approved value, so no
  // byte may change.
  EXPECT_EQ(scripts::hashText(scripts::pictureHash(raster)), scripts::hashText(hash)) << name;
}
using scripts::stop;

constexpr int kSide = 256;

// Rotation by `angle` about (cx, cy), column-major.
Rml::Matrix4f rotation(float angle, float cx, float cy) {
  // The matrix fixes the point (cx, cy): for example, x' = c·cx - s·cy + cx - c·cx + s·cy = cx.
  const float c = std::cos(angle), s = std::sin(angle);
  return scripts::rows({c, -s, 0, cx - c * cx + s * cy,  //
                        s, c, 0, cy - s * cx - c * cy,   //
                        0, 0, 1, 0,                      //
                        0, 0, 0, 1});
}

// A page to filter: four rounded boxes of strong colours and a white bar.
Mesh colourful() {
  Mesh m;
  // The four boxes fill the quadrants from 16 to 120 and from 136 to 240, each with a different
  // corner radius.
  m.roundedBox(16, 16, 120, 120, 20, colour(220, 40, 40));
  m.roundedBox(136, 16, 240, 120, 30, colour(40, 180, 60));
  m.roundedBox(16, 136, 120, 240, 10, colour(40, 80, 220));
  m.roundedBox(136, 136, 240, 240, 50, colour(240, 200, 40));
  // The white bar spans y 118 to 138, overlapping the boxes on either side of the gap between the
  // rows.
  m.quad(40, 118, 216, 138, colour(255, 255, 255));
  return m;
}

// The colourful page in a layer, composited onto a grey page through `filters`, one set per
// scissored column (the page split into as many columns as sets).
void filterPicture(Raster& raster,
                   const std::vector<std::vector<std::pair<const char*, Rml::Dictionary>>>& sets) {
  const auto page = colourful().compile(raster);
  const auto grey = Mesh().quad(0, 0, kSide, kSide, colour(96, 96, 96)).compile(raster);
  std::vector<std::vector<Rml::CompiledFilterHandle>> compiled;
  for (const auto& set : sets) {
    compiled.emplace_back();
    for (const auto& [name, parameters] : set) {
      // Each set's filters are compiled in its own order and passed to CompositeLayers in that
      // order.
      compiled.back().push_back(raster.CompileFilter(name, parameters));
      EXPECT_NE(compiled.back().back(), 0u) << name;
    }
  }
  raster.begin(kSide, kSide);
  raster.RenderGeometry(grey, {0, 0}, 0);
  // The columns are split by integer division; three sets give 0 to 85, 85 to 170 and 170 to 256.
  const int columns = static_cast<int>(sets.size());
  for (int i = 0; i < columns; ++i) {
    // Each column pushes a fresh layer with the whole page in it, and the scissor limits its
    // composite to that column.
    const auto layer = raster.PushLayer();
    raster.RenderGeometry(page, {0, 0}, 0);
    raster.SetScissorRegion(
        Rml::Rectanglei::FromCorners({kSide * i / columns, 0}, {kSide * (i + 1) / columns, kSide}));
    raster.EnableScissorRegion(true);
    raster.CompositeLayers(layer, 0, Rml::BlendMode::Blend, compiled[i]);
    // The scissor is turned off before the pop, so the next column's drawing into its layer is not
    // clipped.
    raster.EnableScissorRegion(false);
    raster.PopLayer();
  }
  raster.end();
}

// Two gradients of one kind, plain above and repeating below.
void gradientPicture(Raster& raster, const char* name, Rml::Dictionary parameters) {
  // Two stops at 0.4 make a hard edge, and the last stop has alpha 160, so the gradient ends
  // translucent.
  const Rml::ColorStopList stops = {stop(0.1f, 220, 30, 30), stop(0.4f, 250, 220, 40),
                                    stop(0.4f, 30, 60, 200), stop(0.7f, 20, 200, 120, 160)};
  parameters["color_stop_list"] = stops;
  const auto plain = raster.CompileShader(name, parameters);
  // Both shaders are compiled from the same dictionary, which differs only by "repeating", added
  // after the plain compile.
  parameters["repeating"] = true;
  const auto repeating = raster.CompileShader(name, parameters);
  ASSERT_NE(plain, 0u);
  ASSERT_NE(repeating, 0u);
  // Texture coordinates are box-local pixels, as the gradients' points are.
  const auto top = Mesh().roundedBox(0, 0, 240, 116, 16, colour(0, 0, 0)).compile(raster);
  raster.begin(kSide, kSide);
  // The same 240 x 116 box is drawn at offsets (8, 8) and (8, 132), so the lower one ends at 248,
  // inside the page.
  raster.RenderShader(plain, top, {8, 8}, 0);
  raster.RenderShader(repeating, top, {8, 132}, 0);
  raster.end();
}

TEST(RasterPictures, rounded_boxes_under_a_rotation) {
  Raster raster;
  const auto boxes = colourful().compile(raster);
  const Rml::Matrix4f turn = rotation(0.4f, 128, 128);
  // Half scale plus a shift of 64 maps the page's 0 to 256 onto 64 to 192, a centred half-size
  // copy over the rotated one.
  const Rml::Matrix4f small =
      scripts::rows({0.5f, 0, 0, 64, 0, 0.5f, 0, 64, 0, 0, 1, 0, 0, 0, 0, 1});
  raster.begin(kSide, kSide);
  raster.SetTransform(&turn);
  raster.RenderGeometry(boxes, {0, 0}, 0);
  raster.SetTransform(&small);
  raster.RenderGeometry(boxes, {0, 0}, 0);
  // A null transform returns to drawing untransformed.
  raster.SetTransform(nullptr);
  raster.end();
  expectPicture("rotated_boxes", raster);
  expectBytes("rotated_boxes", raster, 0xaf47a5e45d292160ull);
}

TEST(RasterPictures, a_card_in_perspective) {
  Raster raster;
  // An 8 x 8 checker texture, its squares in two colours.
  std::vector<Rml::byte> checker;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Squares where x + y is odd are light, and the rest are blue, so neighbours always differ.
      const bool odd = (x + y) % 2 != 0;
      for (const int v : odd ? std::array{250, 250, 250, 255} : std::array{30, 60, 160, 255}) {
        checker.push_back(static_cast<Rml::byte>(v));
      }
    }
  }
  const auto texture = raster.GenerateTexture(checker, {8, 8});
  // The card is centred on the origin, 192 pixels across; the matrix's fourth column moves its
  // centre to (128, 128).
  const auto card = Mesh().quad(-96, -96, 96, 96, colour(255, 255, 255)).compile(raster);
  // Turned about the vertical axis by 50 degrees, seen from 300 px away, centred on the page.
  const float c = std::cos(0.87f), s = std::sin(0.87f), d = 300;
  // The bottom row makes w = 1 + x·s / d, so points on the far side of the turn shrink toward the
  // centre.
  const Rml::Matrix4f m = scripts::rows({c + 128 * s / d, 0, 0, 128,  //
                                         64 * s / d, 1, 0, 128,       //
                                         0, 0, 1, 0,                  //
                                         s / d, 0, 0, 1});
  raster.begin(kSide, kSide);
  raster.SetTransform(&m);
  raster.RenderGeometry(card, {0, 0}, texture);
  raster.end();
  expectPicture("perspective_card", raster);
  expectBytes("perspective_card", raster, 0x3a8efb97c454b42full);
}

TEST(RasterPictures, nested_clip_masks) {
  Raster raster;
  const auto circle = Mesh().roundedBox(28, 28, 228, 228, 100, colour(0, 0, 0), 24).compile(raster);
  const auto bar = Mesh().quad(0, 90, 256, 166, colour(0, 0, 0)).compile(raster);
  const auto diamond = Mesh()
                           .triangle({128, 20}, {236, 128}, {128, 236}, colour(0, 0, 0))
                           .triangle({128, 20}, {128, 236}, {20, 128}, colour(0, 0, 0))
                           .compile(raster);
  const auto page = colourful().compile(raster);
  const auto back = Mesh().quad(0, 0, kSide, kSide, colour(40, 40, 40)).compile(raster);
  raster.begin(kSide, kSide);
  raster.RenderGeometry(back, {0, 0}, 0);
  // After Set circle and Intersect diamond, the first page drawing shows only where the two
  // overlap.
  raster.RenderToClipMask(Rml::ClipMaskOperation::Set, circle, {0, 0});
  raster.RenderToClipMask(Rml::ClipMaskOperation::Intersect, diamond, {0, 0});
  raster.EnableClipMask(true);
  raster.RenderGeometry(page, {0, 0}, 0);
  // SetInverse replaces the whole mask with the area outside the bar, so the second drawing
  // ignores the circle and the diamond.
  raster.RenderToClipMask(Rml::ClipMaskOperation::SetInverse, bar, {0, 0});
  raster.RenderGeometry(page, {0, 0}, 0);  // outside the bar again: only where it hides nothing
  raster.EnableClipMask(false);
  raster.end();
  expectPicture("nested_clip_masks", raster);
  expectBytes("nested_clip_masks", raster, 0xb9572feb771aa253ull);
}

TEST(RasterPictures, opacity_and_blur) {
  Raster raster;
  filterPicture(raster, {{{"opacity", {{"value", 0.4f}}}},
                         {{"blur", {{"sigma", 3.0f}}}},
                         {{"blur", {{"sigma", 8.0f}}}, {"opacity", {{"value", 0.7f}}}}});
  expectPicture("opacity_and_blur", raster);
  expectBytes("opacity_and_blur", raster, 0x3d6cafddf487d644ull);
}

TEST(RasterPictures, drop_shadows) {
  Raster raster;
  filterPicture(
      raster,
      {{{"drop-shadow", {{"sigma", 0.0f}, {"color", "#000000"}, {"offset", Rml::Vector2f{6, 6}}}}},
       {{"drop-shadow",
         {{"sigma", 6.0f}, {"color", "rgba(255, 0, 255, 200)"}, {"offset", "-4, 10"}}}}});
  expectPicture("drop_shadows", raster);
  expectBytes("drop_shadows", raster, 0x08be690d286c67b2ull);
}

TEST(RasterPictures, brightness_and_contrast) {
  Raster raster;
  filterPicture(raster, {{{"brightness", {{"value", 0.5f}}}},
                         {{"brightness", {{"value", 1.6f}}}},
                         {{"contrast", {{"value", 0.4f}}}},
                         {{"contrast", {{"value", 2.0f}}}}});
  expectPicture("brightness_and_contrast", raster);
  expectBytes("brightness_and_contrast", raster, 0x6a9ae246c8953340ull);
}

TEST(RasterPictures, invert_and_grayscale) {
  Raster raster;
  filterPicture(raster, {{{"invert", {{"value", 1.0f}}}},
                         {{"invert", {{"value", 0.3f}}}},
                         {{"grayscale", {{"value", 1.0f}}}},
                         {{"grayscale", {{"value", 0.5f}}}}});
  expectPicture("invert_and_grayscale", raster);
  expectBytes("invert_and_grayscale", raster, 0x4e8fdeb3653d68c7ull);
}

TEST(RasterPictures, sepia_and_saturate) {
  Raster raster;
  filterPicture(raster, {{{"sepia", {{"value", 1.0f}}}},
                         {{"saturate", {{"value", 0.2f}}}},
                         {{"saturate", {{"value", 3.0f}}}}});
  expectPicture("sepia_and_saturate", raster);
  expectBytes("sepia_and_saturate", raster, 0x01513668cd812380ull);
}

TEST(RasterPictures, hue_rotations) {
  Raster raster;
  // Angles are in radians, as in the test where 2 pi gives back the original colours.
  filterPicture(raster, {{{"hue-rotate", {{"value", 1.0f}}}},
                         {{"hue-rotate", {{"value", 2.5f}}}},
                         {{"hue-rotate", {{"value", 4.0f}}}}});
  expectPicture("hue_rotations", raster);
  expectBytes("hue_rotations", raster, 0x81a7007ab4ff8357ull);
}

TEST(RasterPictures, linear_gradients) {
  Raster raster;
  gradientPicture(raster, "linear-gradient",
                  {{"p0", Rml::Vector2f{20, 10}}, {"p1", Rml::Vector2f{160, 100}}});
  expectPicture("linear_gradients", raster);
  expectBytes("linear_gradients", raster, 0xc58c5d035e45310full);
}

TEST(RasterPictures, radial_gradients) {
  Raster raster;
  gradientPicture(raster, "radial-gradient",
                  {{"center", Rml::Vector2f{120, 58}}, {"radius", Rml::Vector2f{150, 70}}});
  expectPicture("radial_gradients", raster);
  expectBytes("radial_gradients", raster, 0x4189e8fc281ec98cull);
}

TEST(RasterPictures, conic_gradients) {
  Raster raster;
  gradientPicture(raster, "conic-gradient", {{"center", Rml::Vector2f{120, 58}}, {"angle", 0.6f}});
  expectPicture("conic_gradients", raster);
  expectBytes("conic_gradients", raster, 0x4377c6b1dd375d37ull);
}

TEST(RasterPictures, text_like_quads_from_an_atlas) {
  // A small alpha atlas of two "glyphs" (a ring and a bar) drawn many times in colours.
  static Texture glyphs = [] {
    Texture t{16, 8, 1, std::vector<std::uint8_t>(16 * 8, 0), nullptr};
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // The distance from the centre of the 8 x 8 cell; pixels between 1.5 and 3.5 from it form
        // the ring.
        const float d = std::hypot(x - 3.5f, y - 3.5f);
        t.pixels[y * 16 + x] = static_cast<std::uint8_t>(d > 1.5f && d < 3.5f ? 255 : 0);
        // In the right half, rows 3 and 4 are solid and the rest are faint at 40, so the bar has a
        // low background.
        t.pixels[y * 16 + 8 + x] = static_cast<std::uint8_t>(y >= 3 && y <= 4 ? 255 : 40);
      }
    }
    return t;
  }();
  // The atlas is registered only once, even when the test repeats; its index is named in the
  // texture source below.
  static const std::int32_t index = Raster::addAtlas(&glyphs);
  Raster raster;
  Rml::Vector2i size;
  const auto texture = raster.LoadTexture(size, "zoket-font:" + std::to_string(index));
  Mesh text;
  for (int row = 0; row < 12; ++row) {
    for (int i = 0; i < 20; ++i) {
      // Each row shifts 0.3 pixels right and sits 20.5 below the last, so glyphs land on
      // fractional pixel positions.
      const float x = 8 + i * 12 + row * 0.3f, y = 8 + row * 20.5f;
      const float scale = 1 + row * 0.15f;
      const bool ring = (i + row) % 3 != 0;
      // Rings sample u 0 to 0.5 of the atlas, and bars sample 0.5 to 1; two glyphs in three are
      // rings.
      text.quad(x, y, x + 8 * scale, y + 8 * scale,
                colour(255 - row * 15, 80 + i * 8, 120 + row * 10), ring ? 0 : 0.5f, 0,
                ring ? 0.5f : 1, 1);
    }
  }
  const auto g = text.compile(raster);
  raster.begin(kSide, kSide);
  raster.RenderGeometry(g, {0, 0}, texture);
  raster.end();
  expectPicture("text_quads", raster);
  expectBytes("text_quads", raster, 0x817c2a8f96c61f43ull);
}

// ---- Measured points -------------------------------------------------------------------

TEST(RasterPictures, a_linear_gradient_meets_half_way_at_the_middle_column) {
  Raster raster;
  // With p1 at x 255, the gradient's middle falls at x 127.5, between columns 127 and 128.
  const auto shader = raster.CompileShader(
      "linear-gradient",
      {{"p0", Rml::Vector2f{0, 0}},
       {"p1", Rml::Vector2f{255, 0}},
       {"color_stop_list", Rml::ColorStopList{stop(0, 255, 0, 0), stop(1, 0, 0, 255)}}});
  // The texture coordinates equal page pixels, so the shader sees each pixel's own x.
  const auto page =
      Mesh().quad(0, 0, kSide, kSide, colour(0, 0, 0), 0, 0, kSide, kSide).compile(raster);
  raster.begin(kSide, kSide);
  raster.RenderShader(shader, page, {0, 0}, 0);
  raster.end();
  // The middle is the column whose red and blue are closest.
  int middle = -1, closest = 256;
  for (int x = 0; x < kSide; ++x) {
    const int gap = std::abs(at(raster, x, 100).r - at(raster, x, 100).b);
    if (gap < closest) {
      closest = gap;
      middle = x;
    }
  }
  EXPECT_TRUE(middle == 127 || middle == 128) << middle;
  EXPECT_GT(at(raster, 0, 5).r, 250);
  EXPECT_GT(at(raster, 255, 5).b, 250);
}

TEST(RasterPictures, a_soft_shadow_edge_stands_at_its_offset) {
  Raster raster;
  const auto shadow = raster.CompileFilter(
      "drop-shadow", {{"sigma", 2.0f}, {"color", "#000"}, {"offset", Rml::Vector2f{20, 30}}});
  // The box spans 60 to 150, so with offset (20, 30) the shadow spans 80 to 170 across and 90 to
  // 180 down.
  const auto box = Mesh().quad(60, 60, 150, 150, colour(255, 255, 255)).compile(raster);
  raster.begin(kSide, kSide);
  const auto layer = raster.PushLayer();
  raster.RenderGeometry(box, {0, 0}, 0);
  raster.CompositeLayers(layer, 0, Rml::BlendMode::Blend, {&shadow, 1});
  raster.PopLayer();
  raster.end();
  // The box's right edge at 150 and bottom edge at 150: the shadow's at 170 and 180, where its
  // alpha crosses a half.
  const auto crossing = [&](bool across) {
    // The scan starts just past the box's own edge, along row 170 or down column 130, both inside
    // the shadow but outside the box, and returns -1 if alpha never drops below half.
    for (int i = 151; i < kSide; ++i) {
      if ((across ? at(raster, i, 170) : at(raster, 130, i)).a < 128) return i;
    }
    return -1;
  };
  EXPECT_NEAR(crossing(true), 170, 1);
  EXPECT_NEAR(crossing(false), 180, 1);
}

}  // namespace
}  // namespace zoket::pages
