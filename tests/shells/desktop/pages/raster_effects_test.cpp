// Layers, filters and gradient shaders: what each filter does to a composited layer, the box
// blur's widths, the gradients' parameter and stops, and composites under the scissor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "shells/desktop/pages/raster.h"
#include "shells/desktop/pages/rml/math.h"
#include "tests/shells/desktop/pages/raster_scripts.h"

namespace zoket::pages {
namespace {

using scripts::at;
using scripts::colour;
using scripts::frame;
using scripts::Mesh;
using scripts::Pixel;
using scripts::stop;

// A 4 x 4 layer filled with `fill`, composited onto the empty page through the named filter;
// the pixel at (1, 1).
Pixel filtered(Rml::ColourbPremultiplied fill, const char* name,
               const Rml::Dictionary& parameters) {
  Raster raster;
  // CompileFilter returns 0 for a name it does not know, so a nonzero handle here means the filter
  // was built from `parameters`.
  const auto filter = raster.CompileFilter(name, parameters);
  EXPECT_NE(filter, 0u) << name;
  // The quad covers the whole 4 x 4 page, so the pixel at (1, 1) is inside the picture and away
  // from its edges.
  const auto box = Mesh().quad(0, 0, 4, 4, fill).compile(raster);
  frame(raster, 4, 4, [&] {
    // Compositing the pushed layer into handle 0, the empty page, with Blend over nothing leaves
    // exactly the filtered layer's bytes on the page.
    const auto layer = raster.PushLayer();
    raster.RenderGeometry(box, {0, 0}, 0);
    raster.CompositeLayers(layer, 0, Rml::BlendMode::Blend, {&filter, 1});
    raster.PopLayer();
  });
  return at(raster, 1, 1);
}

// Worked numbers for the expectations: invert 1 gives 255 - 200, 255 - 100, 255 - 50; values above
// 1 act as 1; invert 0.5 averages each channel with its inverse, so 127.5 rounds to 128; grayscale
// 0.2126 x 200 + 0.7152 x 100 + 0.0722 x 50 is about 117.65, so 118; opacity halves all four
// premultiplied channels, and alpha 127.5 rounds to 128.
TEST(RasterFilters, each_filter_acts_on_a_pixel_as_its_matrix_says) {
  struct Case {
    const char* name;
    Rml::Variant value;
    Pixel expected;  // from (200, 100, 50, 255)
  };
  const Case cases[] = {
      {"opacity", 0.5f, {100, 50, 25, 128}},
      {"invert", 1.0f, {55, 155, 205, 255}},
      {"invert", 2.0f, {55, 155, 205, 255}},
      {"invert", 0.5f, {128, 128, 128, 255}},
      {"invert", 0.0f, {200, 100, 50, 255}},
      {"brightness", 0.5f, {100, 50, 25, 255}},
      {"contrast", 0.0f, {128, 128, 128, 255}},
      {"grayscale", 1.0f, {118, 118, 118, 255}},
      {"grayscale", 0.0f, {200, 100, 50, 255}},
      {"sepia", 1.0f, {165, 147, 114, 255}},
      {"saturate", 1.0f, {200, 100, 50, 255}},
      {"saturate", 0.0f, {118, 118, 118, 255}},
      {"hue-rotate", 0.0f, {200, 100, 50, 255}},
      {"hue-rotate", 2 * std::numbers::pi_v<float>, {200, 100, 50, 255}},
      {"opacity", "0.5", {100, 50, 25, 128}},  // numbers as text are read too
  };
  // Colour channels may be off by one from rounding, but alpha must match exactly, because no
  // filter here but opacity touches it.
  for (const Case& c : cases) {
    const Pixel p = filtered(colour(200, 100, 50), c.name, {{"value", c.value}});
    const Pixel& e = c.expected;
    EXPECT_TRUE(std::abs(p.r - e.r) <= 1 && std::abs(p.g - e.g) <= 1 && std::abs(p.b - e.b) <= 1 &&
                p.a == e.a)
        << c.name << " " << c.value.Get<std::string>() << ": " << p << " for " << e;
  }
  // Exact where the arithmetic is whole.
  EXPECT_EQ(filtered(colour(200, 100, 50), "opacity", {{"value", 0.5f}}),
            (Pixel{100, 50, 25, 128}));
  // An integer variant is read as well as a float, and an invert of 2 clamps to the same result as
  // 1.
  EXPECT_EQ(filtered(colour(200, 100, 50), "invert", {{"value", 2}}), (Pixel{55, 155, 205, 255}));
}

TEST(RasterFilters, unknown_names_give_no_filter_and_null_entries_are_skipped) {
  Raster raster;
  // The name uses an underscore rather than the hyphen of "drop-shadow", so it is unknown and
  // gives 0, as does the empty name.
  EXPECT_EQ(raster.CompileFilter("drop_shadow", {}), 0u);
  EXPECT_EQ(raster.CompileFilter("", {}), 0u);
  // CompileShader rejects "linear", which is not one of the gradient names used below.
  EXPECT_EQ(raster.CompileShader("linear", {}), 0u);
  const auto opacity = raster.CompileFilter("opacity", {{"value", 0.0f}});
  const auto box = Mesh().quad(0, 0, 2, 2, colour(255, 0, 0)).compile(raster);
  frame(raster, 2, 2, [&] {
    const auto layer = raster.PushLayer();
    raster.RenderGeometry(box, {0, 0}, 0);
    // 0, an unknown handle and a geometry's handle are no filters; opacity 0 clears the copy.
    const Rml::CompiledFilterHandle list[] = {0, 77, box};
    // None of the three entries is a filter, so this composite copies the red box onto the page
    // unchanged.
    raster.CompositeLayers(layer, 0, Rml::BlendMode::Blend, list);
    const Rml::CompiledFilterHandle cleared[] = {opacity};
    // Destination 1 is the pushed layer itself; the Replace through opacity 0 clears only that
    // layer, so the page drawn by the first composite must keep its red.
    raster.CompositeLayers(layer, 1, Rml::BlendMode::Replace, cleared);
    raster.PopLayer();
  });
  EXPECT_EQ(at(raster, 0, 0), (Pixel{255, 0, 0, 255}));
}

TEST(RasterFilters, a_drop_shadow_stands_at_its_rounded_offset_under_the_picture) {
  Raster raster;
  const auto shadow = raster.CompileFilter(
      "drop-shadow", {{"color", "#ff000080"}, {"offset", Rml::Vector2f{3.6f, -2.4f}}});
  const auto dot = Mesh().quad(4, 4, 5, 5, colour(255, 255, 255)).compile(raster);
  frame(raster, 10, 10, [&] {
    const auto layer = raster.PushLayer();
    raster.RenderGeometry(dot, {0, 0}, 0);
    raster.CompositeLayers(layer, 0, Rml::BlendMode::Blend, {&shadow, 1});
    raster.PopLayer();
  });
  // The picture itself is composited over its own shadow and stays opaque white.
  EXPECT_EQ(at(raster, 4, 4), (Pixel{255, 255, 255, 255}));
  // 4 right and 2 up, hard-edged with sigma 0; the colour premultiplied: 255 x 128 / 255.
  EXPECT_EQ(at(raster, 8, 2), (Pixel{128, 0, 0, 128}));
  // Each neighbour of the shadow pixel, and the spot the unrounded offset would reach, must stay
  // empty: with no sigma given, the shadow is a single hard pixel.
  for (const auto& [x, y] : {std::pair{7, 2}, {9, 2}, {8, 1}, {8, 3}, {8, 4}, {7, 5}}) {
    EXPECT_EQ(at(raster, x, y), (Pixel{})) << x << ", " << y;
  }
}

TEST(RasterFilters, a_mask_image_keeps_the_layer_where_the_mask_was_drawn) {
  Raster raster;
  const auto left = Mesh().quad(0, 0, 2, 4, colour(255, 255, 255)).compile(raster);
  const auto fill = Mesh().quad(0, 0, 4, 4, colour(0, 0, 255)).compile(raster);
  frame(raster, 4, 4, [&] {
    raster.PushLayer();
    raster.RenderGeometry(left, {0, 0}, 0);
    // SaveLayerAsMaskImage returns a handle that CompositeLayers takes as a filter; the mask is
    // white only in columns 0 and 1.
    const auto mask = raster.SaveLayerAsMaskImage();
    raster.PopLayer();
    const auto layer = raster.PushLayer();
    raster.RenderGeometry(fill, {0, 0}, 0);
    // Compositing the blue fill through the mask keeps it where the mask has coverage, so (1, 2)
    // is blue and (2, 2) stays empty.
    raster.CompositeLayers(layer, 0, Rml::BlendMode::Blend, {&mask, 1});
    raster.PopLayer();
    raster.ReleaseFilter(mask);
  });
  EXPECT_EQ(at(raster, 1, 2), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(at(raster, 2, 2), (Pixel{}));
}

TEST(RasterFilters, a_replace_composite_changes_only_the_scissored_half) {
  Raster raster;
  const auto green = Mesh().quad(0, 0, 8, 4, colour(0, 255, 0)).compile(raster);
  // The colour is premultiplied, and alpha 50 with blue 50 is a valid pair.
  const auto faint = Mesh().quad(0, 0, 8, 4, colour(0, 0, 50, 50)).compile(raster);
  frame(raster, 8, 4, [&] {
    raster.RenderGeometry(green, {0, 0}, 0);
    const auto layer = raster.PushLayer();
    raster.RenderGeometry(faint, {0, 0}, 0);
    raster.SetScissorRegion(Rml::Rectanglei::FromCorners({0, 0}, {4, 4}));
    raster.EnableScissorRegion(true);
    // With Replace, the layer's bytes overwrite the page inside the scissor instead of blending
    // over green, so (3, 1) reads the faint bytes exactly.
    raster.CompositeLayers(layer, 0, Rml::BlendMode::Replace, {});
    raster.PopLayer();
  });
  EXPECT_EQ(at(raster, 3, 1), (Pixel{0, 0, 50, 50}));
  EXPECT_EQ(at(raster, 4, 1), (Pixel{0, 255, 0, 255}));
}

// Composites as their definition reads, a pixel at a time, against the raster's, which works
// only where the layers and the clip mask hold something: random layers of upright boxes (whose
// pixels are wholly in or out), sometimes empty; clip masks set, set inverse and intersected;
// scissors on, off and past the page; into the page or a layer, blended or replaced. Each raster
// paints two frames, so the second finds the layers and scratch of the first.
TEST(RasterFilters, composites_give_the_bytes_of_a_composite_a_pixel_at_a_time) {
  // A fixed seed makes every round repeatable, so a failure message's round number identifies its
  // case.
  std::mt19937 random(11);
  // below(n) gives 0 to n - 1, and n must be positive.
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Layer snapshots from SaveLayerAsTexture are read here as OwnedTexture pointers, to get at
  // their pixel bytes.
  const auto bytesOf = [](std::uintptr_t texture) {
    return reinterpret_cast<const OwnedTexture*>(texture)->texture.pixels;
  };
  for (int round = 0; round < 600; ++round) {
    Raster raster;
    // Page sizes run from 1 x 1 to 40 x 40.
    const int width = 1 + below(40), height = 1 + below(40);
    for (int f = 0; f < 2; ++f) {
      // Boxes that may reach past the page: none, a few, or one over all of it.
      struct Quad {
        int x0, y0, x1, y1;
      };
      const auto quad = [&] {
        // Corners start up to 4 pixels off the page, and extents run from 0 to size + 3, so boxes
        // may be empty, partly off the page, or cover all of it.
        const int x0 = below(width + 8) - 4, y0 = below(height + 8) - 4;
        return Quad{x0, y0, x0 + below(width + 4), y0 + below(height + 4)};
      };
      const auto boxes = [&](int most) {
        std::vector<Rml::CompiledGeometryHandle> list;
        Mesh mesh;
        for (int n = below(most + 1); n > 0; --n) {
          const Quad q = quad();
          // One box in four is opaque; otherwise each colour channel is drawn no higher than
          // alpha, which keeps the premultiplied colour valid.
          const int a = below(4) == 0 ? 255 : below(256);
          mesh.quad(static_cast<float>(q.x0), static_cast<float>(q.y0), static_cast<float>(q.x1),
                    static_cast<float>(q.y1), colour(below(a + 1), below(a + 1), below(a + 1), a));
        }
        // All boxes go into one mesh, and with zero boxes no geometry is compiled, so the layer
        // stays empty.
        if (!mesh.vertices.empty()) list.push_back(mesh.compile(raster));
        return list;
      };
      // A third of the time the layer underneath gets no boxes at all.
      const auto base = boxes(2), under = boxes(below(3) == 0 ? 0 : 3), top = boxes(3);
      // The clip mask: each shape sets 1 inside it, or adds 1 when intersected; the reference
      // is 1 after a set, 0 after a set inverse, one more after an intersection.
      std::vector<std::pair<Rml::ClipMaskOperation, Quad>> shapes;
      const int masks = below(4);
      for (int n = 0; n < masks; ++n) {
        // Only the first shape may be a Set or SetInverse, and a quarter of the time even it is an
        // Intersect with nothing set before.
        const auto operation = n > 0 || below(4) == 0 ? Rml::ClipMaskOperation::Intersect
                               : below(2) == 0        ? Rml::ClipMaskOperation::Set
                                                      : Rml::ClipMaskOperation::SetInverse;
        shapes.emplace_back(operation, quad());
      }
      // The clip test is enabled only when shapes were drawn, and then four times in five.
      const bool clip = masks > 0 && below(5) != 0;
      const bool scissored = below(3) != 0;
      const Quad scissor = quad();
      const int destination = below(2);
      const auto mode = below(2) == 0 ? Rml::BlendMode::Blend : Rml::BlendMode::Replace;

      std::uintptr_t saved[4];  // the page, the layer under, the top layer, the layer under after
      frame(raster, width, height, [&] {
        // The scissor is turned off before drawing, because the second frame reuses a raster whose
        // scissor was last set by the first.
        raster.EnableScissorRegion(false);
        for (auto g : base) raster.RenderGeometry(g, {0, 0}, 0);
        // Snapshots are taken before the composite, so the model below starts from what the page
        // and both layers held.
        saved[0] = raster.SaveLayerAsTexture();
        raster.PushLayer();
        for (auto g : under) raster.RenderGeometry(g, {0, 0}, 0);
        saved[1] = raster.SaveLayerAsTexture();
        raster.PushLayer();
        for (auto g : top) raster.RenderGeometry(g, {0, 0}, 0);
        saved[2] = raster.SaveLayerAsTexture();
        for (const auto& [operation, q] : shapes) {
          const auto g =
              Mesh()
                  .quad(static_cast<float>(q.x0), static_cast<float>(q.y0),
                        static_cast<float>(q.x1), static_cast<float>(q.y1), colour(255, 255, 255))
                  .compile(raster);
          raster.RenderToClipMask(operation, g, {0, 0});
        }
        raster.EnableClipMask(clip);
        raster.SetScissorRegion(
            Rml::Rectanglei::FromCorners({scissor.x0, scissor.y0}, {scissor.x1, scissor.y1}));
        raster.EnableScissorRegion(scissored);
        // Handles count 0 for the page, 1 for the first pushed layer and 2 for the second, so this
        // composites the top layer into either the page or the layer under it.
        raster.CompositeLayers(2, static_cast<Rml::LayerHandle>(destination), mode, {});
        // Clip and scissor are turned off before the pop, so the snapshot of the layer below is
        // taken without them.
        raster.EnableClipMask(false);
        raster.EnableScissorRegion(false);
        raster.PopLayer();
        saved[3] = raster.SaveLayerAsTexture();
        raster.PopLayer();
      });

      const std::vector<std::uint8_t> page = bytesOf(saved[0]), layer = bytesOf(saved[1]),
                                      source = bytesOf(saved[2]);
      // The model starts from the destination's bytes before the composite and changes only the
      // pixels that pass scissor and clip.
      std::vector<std::uint8_t> expected = destination == 0 ? page : layer;
      std::int32_t reference = 0;
      std::vector<int> mask(static_cast<std::size_t>(width * height), 0);
      for (const auto& [operation, q] : shapes) {
        // A Set or SetInverse discards all earlier counts, while an Intersect adds to them.
        if (operation != Rml::ClipMaskOperation::Intersect) std::fill(mask.begin(), mask.end(), 0);
        for (int y = std::max(q.y0, 0); y < std::min(q.y1, height); ++y) {
          for (int x = std::max(q.x0, 0); x < std::min(q.x1, width); ++x) {
            int& m = mask[static_cast<std::size_t>(y * width + x)];
            m = operation == Rml::ClipMaskOperation::Intersect ? m + 1 : 1;
          }
        }
        // For example, Set A then Intersect B gives a reference of 2, which only pixels inside
        // both A and B reach; after a lone SetInverse the reference is 0, which pixels outside its
        // shape keep.
        reference = operation == Rml::ClipMaskOperation::Set          ? 1
                    : operation == Rml::ClipMaskOperation::SetInverse ? 0
                                                                      : reference + 1;
      }
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const auto i = static_cast<std::size_t>(y * width + x);
          // The scissor is half-open like the boxes, and may lie partly or wholly off the page.
          if (scissored && (x < scissor.x0 || x >= scissor.x1 || y < scissor.y0 || y >= scissor.y1))
            continue;
          if (clip && mask[i] != reference) continue;
          const std::uint8_t* s = &source[i * 4];
          std::uint8_t* d = &expected[i * 4];
          for (int k = 0; k < 4; ++k) {
            // Replace copies the source bytes; Blend is premultiplied source-over per channel,
            // including alpha: source + destination x (1 - source alpha), through kFractions and
            // byteOf.
            d[k] = mode == Rml::BlendMode::Replace
                       ? s[k]
                       : static_cast<std::uint8_t>(
                             byteOf(kFractions[s[k]] + kFractions[d[k]] * (1 - kFractions[s[3]])));
          }
        }
      }
      const std::vector<std::uint8_t> drawn(
          raster.pixels(),
          raster.pixels() + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
      const std::vector<std::uint8_t> after = bytesOf(saved[3]);
      // Whichever surface was the destination must match the model byte for byte.
      ASSERT_EQ(destination == 0 ? drawn : after, expected)
          << "round " << round << ", frame " << f << ": " << width << " x " << height
          << (mode == Rml::BlendMode::Replace ? ", replaced" : ", blended") << " into layer "
          << destination << ", " << shapes.size() << " mask shapes, clip test " << clip;
      // The surface that was not the destination must be left exactly as it was before the
      // composite.
      ASSERT_EQ(destination == 0 ? after : drawn, destination == 0 ? layer : page)
          << "round " << round << ", frame " << f << ": the other layer changed";
    }
  }
}

// ---- Blur ------------------------------------------------------------------------------

// A row of 255 then 0 after three moving averages of `width` pixels, ends repeated.
std::vector<int> blurredStep(int length, int width) {
  std::vector<double> row(length);
  // The first half is 255 and the rest stays 0, so the row is a single step from white to black.
  for (int i = 0; i < length / 2; ++i) row[i] = 255;
  // Widths here are odd, so a window of 2r + 1 samples is exactly `width` wide; sigma 1 gives
  // width 3 and r 1.
  const int r = width / 2;
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<double> next(length);
    for (int i = 0; i < length; ++i) {
      // Clamping the index repeats the end pixels past each end, instead of treating the outside
      // as zero.
      for (int k = -r; k <= r; ++k) next[i] += row[std::clamp(i + k, 0, length - 1)] / width;
    }
    row = next;
  }
  std::vector<int> out;
  for (double v : row) out.push_back(static_cast<int>(std::lround(v)));
  return out;
}

TEST(RasterBlur, the_box_width_follows_sigma) {
  struct Case {
    float sigma;
    int width;  // of each box pass; 0 for no blur
  };
  // Sigma 0.2 is below the 0.25 at which blurring starts, so the image must come back untouched.
  for (const Case c : {Case{0.2f, 0}, Case{1, 3}, Case{10, 19}, Case{0.25f, 3}, Case{4, 9}}) {
    constexpr int kLength = 96;
    // Two rows of the same step, with all four channels 255 on the left half.
    std::vector<std::uint8_t> bytes(kLength * 2 * 4, 0);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < kLength / 2; ++x) {
        for (int k = 0; k < 4; ++k) bytes[(y * kLength + x) * 4 + k] = 255;
      }
    }
    const std::vector<std::uint8_t> before = bytes;
    blur(bytes, kLength, 2, {0, 0, kLength, 2}, c.sigma);
    if (c.width == 0) {
      EXPECT_EQ(bytes, before) << c.sigma;
      continue;
    }
    EXPECT_EQ(blurBoxWidth(c.sigma), c.width) << c.sigma;
    const std::vector<int> expected = blurredStep(kLength, c.width);
    for (int x = 0; x < kLength; ++x) {
      // Only the red channel of the second row is checked, within 1, against three clamped moving
      // averages of the computed box width.
      EXPECT_NEAR(bytes[(kLength + x) * 4], expected[x], 1) << "sigma " << c.sigma << " at " << x;
    }
  }
}

TEST(RasterBlur, huge_or_broken_sigmas_stay_within_the_image) {
  // There are no expectations: each call with a huge, infinite, NaN or negative sigma only has to
  // return.
  for (const float sigma : {1e30f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), -5.0f}) {
    std::vector<std::uint8_t> bytes(5 * 3 * 4, 0);
    bytes[0] = bytes[3] = 255;
    blur(bytes, 5, 3, {-10, -10, 100, 100}, sigma);
    // Here the box's corners are reversed, so it is empty.
    blur(bytes, 5, 3, {3, 3, 1, 1}, sigma);
  }
}

// The blur as its definition reads, a line at a time: every row of the box, then every column,
// three running sums over floats with the ends repeated, each rounded back to bytes. The raster's
// blur works many lines and channels side by side and skips what is zero; its bytes must be
// these to the last bit.
void blurByLines(std::vector<std::uint8_t>& bytes, int width, int height, Box box, float sigma) {
  // Written as a negated test so that NaN, which fails every comparison, also returns with no
  // blur, as do negative sigmas and those below 0.25.
  if (!(sigma >= 0.25f)) return;
  box = intersect(box, {0, 0, width, height});
  if (box.empty()) return;
  // The radius is capped at the longer side of the box, so sigmas like 1e30 cost no more than a
  // window spanning the whole box.
  const int radius =
      std::min((blurBoxWidth(sigma) - 1) / 2, std::max(box.x1 - box.x0, box.y1 - box.y0));
  const auto line = [&](int count, const auto& pixel) {
    std::vector<float> a(static_cast<std::size_t>(count) * 4), b(a.size());
    for (int i = 0; i < count; ++i) {
      for (int k = 0; k < 4; ++k) a[i * 4 + k] = pixel(i)[k];
    }
    for (int pass = 0; pass < 3; ++pass) {
      // Indices past either end clamp to the end pixel, which repeats the ends; the 64-bit index
      // keeps i + radius + 1 from overflowing.
      const auto at = [&](long i) { return &a[std::clamp<std::int64_t>(i, 0, count - 1) * 4]; };
      float sum[4] = {0, 0, 0, 0};
      // This seeds the running sum for pixel 0 with the window -radius to radius.
      for (std::int64_t i = -radius; i <= radius; ++i) {
        for (int k = 0; k < 4; ++k) sum[k] += at(i)[k];
      }
      for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 4; ++k) b[i * 4 + k] = sum[k] / static_cast<float>(2 * radius + 1);
        // The window slides by adding the pixel that enters at i + radius + 1 and removing the one
        // that leaves at i - radius.
        for (int k = 0; k < 4; ++k) sum[k] += at(i + radius + 1)[k] - at(i - radius)[k];
      }
      // After the swap, this pass's output becomes the next pass's input.
      a.swap(b);
    }
    for (int i = 0; i < count; ++i) {
      for (int k = 0; k < 4; ++k) {
        pixel(i)[k] = static_cast<std::uint8_t>(Rml::Math::RoundToInteger(a[i * 4 + k], 0, 255));
      }
    }
  };
  const auto at = [&](int x, int y) {
    return &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
  };
  // All rows are blurred and rounded to bytes before any column, and that order decides the last
  // bit of the result.
  for (int y = box.y0; y < box.y1; ++y) {
    line(box.x1 - box.x0, [&](int i) { return at(box.x0 + i, y); });
  }
  for (int x = box.x0; x < box.x1; ++x) {
    line(box.y1 - box.y0, [&](int i) { return at(x, box.y0 + i); });
  }
}

TEST(RasterBlur, gives_the_bytes_of_a_blur_a_line_at_a_time) {
  std::mt19937 random(7);
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const float sigmas[] = {0.25f, 0.6f, 1, 2.5f, 7, 13.3f, 40, 1e4f, 1e30f};
  for (int round = 0; round < 1500; ++round) {
    // A quarter of the images are 1 to 3 pixels on a side, which exercises windows wider than the
    // image.
    const int width = 1 + below(below(4) == 0 ? 3 : 90);
    const int height = 1 + below(below(4) == 0 ? 3 : 90);
    // Blobs of colour, of alpha alone (a black shadow) or of a few channels, or noise.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4, 0);
    // The four bits of `channels` choose which channels the blobs fill; it is 1 to 15, so at least
    // one channel is filled.
    const int channels = 1 + below(15);
    const bool noise = below(5) == 0;
    // Between one and four blobs, each later one in a lighter value: 255, 215, 175, 135.
    for (int blob = below(4); blob >= 0; --blob) {
      const int x0 = below(width), y0 = below(height);
      const int x1 = std::min(width, x0 + 1 + below(width)),
                y1 = std::min(height, y0 + 1 + below(height));
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          for (int k = 0; k < 4; ++k) {
            if ((channels >> k & 1) != 0)
              bytes[(y * width + x) * 4 + k] =
                  static_cast<std::uint8_t>(noise ? below(256) : 255 - blob * 40);
          }
        }
      }
    }
    // The whole image, a box past its edges, one pixel, or any box.
    Box box{0, 0, width, height};
    if (const int shape = below(4); shape == 1) {
      // The box reaches up to 3 pixels past each edge of the image.
      box = {-below(4), -below(4), width + below(4), height + below(4)};
    } else if (shape == 2) {
      box.x0 = below(width);
      box.y0 = below(height);
      box = {box.x0, box.y0, box.x0 + 1, box.y0 + 1};
    } else if (shape == 3) {
      box.x0 = below(width + 2) - 1;
      box.y0 = below(height + 2) - 1;
      // The box may start at -1 and may have zero width or height.
      box = {box.x0, box.y0, box.x0 + below(width + 1), box.y0 + below(height + 1)};
    }
    const float sigma = sigmas[below(static_cast<int>(std::size(sigmas)))];
    std::vector<std::uint8_t> expected = bytes;
    blurByLines(expected, width, height, box, sigma);
    blur(bytes, width, height, box, sigma);
    // The two results must match byte for byte, not within a tolerance.
    ASSERT_EQ(bytes, expected) << "round " << round << ": " << width << " x " << height << ", box "
                               << box.x0 << ", " << box.y0 << " to " << box.x1 << ", " << box.y1
                               << ", sigma " << sigma;
  }
}

// ---- Gradients -------------------------------------------------------------------------

Shader shaderOf(Raster& raster, const char* name, Rml::Dictionary parameters,
                Rml::ColorStopList stops) {
  // The stops are passed to CompileShader in the same dictionary, under "color_stop_list".
  parameters["color_stop_list"] = std::move(stops);
  const auto handle = raster.CompileShader(name, parameters);
  EXPECT_NE(handle, 0u) << name;
  // The handle is read as a pointer to the compiled Shader, which is copied out; a failed compile
  // yields a default Shader.
  return handle == 0 ? Shader{} : *reinterpret_cast<const Shader*>(handle);
}

// Channels here are compared within 1e-4.
void expectSame(const Rgba& a, const Rgba& b, const char* what) {
  EXPECT_NEAR(a.r, b.r, 1e-4) << what;
  EXPECT_NEAR(a.g, b.g, 1e-4) << what;
  EXPECT_NEAR(a.b, b.b, 1e-4) << what;
  EXPECT_NEAR(a.a, b.a, 1e-4) << what;
}

TEST(RasterGradients, a_repeating_gradient_repeats_between_its_first_and_last_stops) {
  Raster raster;
  const Shader s = shaderOf(raster, "linear-gradient",
                            {{"p0", Rml::Vector2f{0, 0}}, {"p1", "1, 0"}, {"repeating", true}},
                            {stop(0.25f, 255, 0, 0), stop(0.75f, 0, 0, 255)});
  // The "repeating" flag picks the repeating kind of linear shader.
  EXPECT_EQ(s.kind, ShaderKind::kRepeatingLinear);
  expectSame(gradientColour(s, 0.8f, 0), gradientColour(s, 0.3f, 0), "0.8 as 0.3");
  // The stops 0.25 and 0.75 repeat with a period of 0.5, so 0.8 maps to 0.3 and 0.1 to 0.6; y is 7
  // here to show that it does not matter on a horizontal gradient.
  expectSame(gradientColour(s, 0.1f, 7), gradientColour(s, 0.6f, 0), "0.1 as 0.6");
  // Smoothstep between the stops: a quarter of the way is 0.15625 of the second colour.
  EXPECT_NEAR(gradientColour(s, 0.375f, 0).b, 0.15625f, 1e-5);
}

TEST(RasterGradients, equal_stops_make_a_hard_edge) {
  Raster raster;
  // With p1 at (10, 0) and both stops at 0.5, the colour jumps at x 5.
  const Shader s = shaderOf(raster, "linear-gradient", {{"p1", Rml::Vector2f{10, 0}}},
                            {stop(0.5f, 255, 0, 0), stop(0.5f, 0, 0, 255)});
  EXPECT_EQ(gradientColour(s, 4.99f, 0).r, 1.0f);
  // The edge belongs to the second stop: 4.99 is still red, and 5.0 is already blue.
  EXPECT_EQ(gradientColour(s, 5.0f, 0).b, 1.0f);
  EXPECT_EQ(gradientColour(s, 9.0f, 0).b, 1.0f);
  // Before the first stop the first colour, after the last the last.
  EXPECT_EQ(gradientColour(s, -100.0f, 0).r, 1.0f);
}

TEST(RasterGradients, conic_and_radial_parameters) {
  Raster raster;
  const Rml::ColorStopList blackToWhite = {stop(0, 0, 0, 0), stop(1, 255, 255, 255)};
  const Shader up =
      shaderOf(raster, "conic-gradient", {{"center", Rml::Vector2f{0, 0}}}, blackToWhite);
  // An angle of pi / 2 moves the start of the sweep from straight up to pointing right.
  const Shader right =
      shaderOf(raster, "conic-gradient", {{"angle", std::numbers::pi_v<float> / 2}}, blackToWhite);
  // Just clockwise of the start is near the first colour, just anticlockwise near the last.
  EXPECT_LT(gradientColour(up, 0.1f, -1).r, 0.01f);
  EXPECT_GT(gradientColour(up, -0.1f, -1).r, 0.99f);
  EXPECT_LT(gradientColour(right, 1, 0.1f).r, 0.01f);
  EXPECT_GT(gradientColour(right, 1, -0.1f).r, 0.99f);
  EXPECT_NEAR(gradientColour(up, 0, 1).r, 0.5f, 1e-5);  // straight down is half way

  const Shader ellipse =
      shaderOf(raster, "radial-gradient", {{"center", "10 10"}, {"radius", Rml::Vector2f{4, 2}}},
               blackToWhite);
  // With radii 4 and 2, the points 4 right and 2 below the centre both sit at the ellipse's edge,
  // which is the last stop, so both are white.
  expectSame(gradientColour(ellipse, 14, 10), gradientColour(ellipse, 10, 12), "both radii");
  EXPECT_EQ(gradientColour(ellipse, 14, 10).r, 1.0f);
  const Shader none = shaderOf(raster, "radial-gradient", {}, {});
  EXPECT_EQ(gradientColour(none, 3, 3).a, 0.0f);  // no stops: transparent
}

TEST(RasterGradients, a_shader_colours_geometry_by_its_texture_coordinates) {
  Raster raster;
  const auto shader = raster.CompileShader(
      "linear-gradient",
      {{"p0", Rml::Vector2f{0, 0}},
       {"p1", Rml::Vector2f{8, 0}},
       {"color_stop_list", Rml::ColorStopList{stop(0, 255, 0, 0), stop(1, 0, 0, 255)}}});
  // Vertex colours are ignored under a shader; coordinates run with the page.
  const auto box = Mesh().quad(0, 0, 8, 1, colour(0, 255, 0), 0, 0, 8, 1).compile(raster);
  frame(raster, 8, 1, [&] { raster.RenderShader(shader, box, {0, 0}, 0); });
  // Green from the vertex colour would show here if the vertex colour were used.
  EXPECT_EQ(at(raster, 0, 0).g, 0);
  EXPECT_GT(at(raster, 0, 0).r, 250);
  EXPECT_GT(at(raster, 7, 0).b, 250);
  EXPECT_EQ(at(raster, 7, 0).a, 255);
}

}  // namespace
}  // namespace zoket::pages
