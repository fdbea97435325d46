// The renderer's frame on llvmpipe: targets per view mode, the low-resolution path into the
// dithered scene, view preparation's camera and constants, bloom, keep and the show program,
// and the reference frame in every view mode and look against the pictures beside this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/stats.h"
#include "shells/desktop/render/programs.h"
#include "shells/desktop/render/renderer.h"
#include "shells/desktop/world.h"
#include "tests/support/reference_pictures.h"
#include "tests/support/render_target.h"
#include "tools/writers/frame_writer.h"

namespace zoket {
namespace {

using testing::kWindowHeight;
using testing::kWindowWidth;

// These tests run whole frames, and the steps inside them, on the fixture's renderer. Cases cover
// the letterbox rectangle, the targets each view mode makes, the five-bit low-resolution path and
// view preparation's projection, lamps, fog and ink. They also cover bloom, keep with wipes and
// crossfades, backdrop-only frames and frames that are run but not seen. Pass counts come from
// vk::stats.drawnBefore, which holds the previous frame's counters once a frame rolls them. Grain
// follows renderer.frameCount, so tests pin it before comparing pictures. The reference tests
// compare the scene or the swapchain with pictures stored beside this file, each within a
// per-channel tolerance.
TEST(ShownRect, letterboxes_the_fixed_targets_and_fills_the_window_in_mode_2) {
  struct Case {
    const char* name;
    int mode, width, height;
    int x, y, w, h;
  };
  // Mode 1 in a 1000x500 window keeps 4:3 at height 500: width 666.7 rounds to 667, and x = (1000
  // − 667) / 2 = 166. Mode 0 in 1280x720 gives 960 wide at x = 160. In a 64x64 window it is 64x48
  // with y = (64 − 48) / 2 = 8.
  constexpr Case kCases[] = {
      {"mode 1 wide", 1, 1000, 500, 166, 0, 667, 500},
      {"mode 0 at 720p", 0, 1280, 720, 160, 0, 960, 720},
      {"mode 0 tall", 0, 64, 64, 0, 8, 64, 48},
      {"mode 2", 2, 1000, 500, 0, 0, 1000, 500},
  };
  for (const Case& c : kCases) {
    int x, y, w, h;
    Renderer::shownRect(c.mode, c.width, c.height, x, y, w, h);
    EXPECT_EQ(x, c.x) << c.name;
    EXPECT_EQ(y, c.y) << c.name;
    EXPECT_EQ(w, c.w) << c.name;
    EXPECT_EQ(h, c.h) << c.name;
  }
}

// One frame shown whole, with an unlit front-facing triangle in the top left quarter.
struct OneView {
  std::unique_ptr<vk::Frame> frame = std::make_unique<vk::Frame>();
  std::vector<vk::Vertex> vertices;
  std::vector<vk::Tri> triangles = {{0, 2, 1, 0}};
  // One MiB of scratch memory for the world's draw arena.
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(1 << 20);
  vk::Arena arena{memory.data(), memory.size()};
  World world;

  OneView() {
    // Three vertices at z = −2048, all in the negative-x, positive-y quarter; the index order 0,
    // 2, 1 makes the triangle front-facing.
    for (auto [x, y] : {std::pair{-1035, 739}, std::pair{-296, 739}, std::pair{-1035, 148}}) {
      vk::Vertex v;
      v.x = static_cast<vk::i16>(x);
      v.y = static_cast<vk::i16>(y);
      v.z = -2048;
      v.r = 250;
      v.g = 130;
      v.b = 20;
      vertices.push_back(v);
    }
    vk::Instance& in = *vk::addInstance(*frame);
    in.vertices = vertices.data();
    in.triangles = triangles.data();
    in.vertexCount = 3;
    in.triangleCount = 1;
    in.flags = vk::kUnlit;
    // A black sky, so any channel that is not 0 comes from the triangle.
    frame->skyTop[0] = frame->skyBottom[0] = 0;
    frame->skyTop[1] = frame->skyBottom[1] = 0;
    frame->skyTop[2] = frame->skyBottom[2] = 0;
    world.viewCount = 1;
    world.views[0].frame = frame.get();
    world.drawArena = &arena;
  }
};

class RendererFrame : public testing::RendererTest {};

TEST_F(RendererFrame, makes_each_modes_targets_in_their_sizes_formats_and_samples) {
  struct Expect {
    Renderer::Image Renderer::*image;
    int width, height;
    gfx::PixelFormat format;
    int samples;
    bool (Renderer::*firstNeed)() = nullptr;  // made only when a frame first needs it
  };
  using gfx::PixelFormat;
  struct Case {
    const char* name;
    int mode, width, height;
    std::vector<Expect> images;
  };
  // Mode 0 is always 320x240 and mode 1 640x480, whatever the window. Mode 2 takes the window
  // size, and its bloom targets are a quarter of it: 640 / 4 = 160 and 360 / 4 = 90.
  const std::vector<Case> cases = {
      {"mode 0", 0, 640, 360, {{&Renderer::scene, 320, 240, PixelFormat::kRgba8, 1}}},
      {"mode 1",
       1,
       640,
       360,
       {{&Renderer::scene, 640, 480, PixelFormat::kRgba8, 1},
        {&Renderer::midDepth, 640, 480, PixelFormat::kDepth32f, 1}}},
      {"mode 2",
       2,
       640,
       360,
       {{&Renderer::scene, 640, 360, modernFormat, 1},
        {&Renderer::modernDepth, 640, 360, PixelFormat::kDepth32f, modernSamples,
         &Renderer::drawnTargets},
        {&Renderer::sceneMsaa, 640, 360, modernFormat, modernSamples},
        {&Renderer::keptPicture, 640, 360, modernFormat, 1, &Renderer::keptTarget},
        {&Renderer::inkDepth, 640, 360, PixelFormat::kDepth32f, 1, &Renderer::inkTarget},
        {&Renderer::bloomA, 160, 90, PixelFormat::kRgba16f, 1, &Renderer::bloomTargets},
        {&Renderer::bloomB, 160, 90, PixelFormat::kRgba16f, 1}}},
      {"mode 2 of no window", 2, 0, 0, {{&Renderer::scene, 1, 1, modernFormat, 1}}},
  };
  for (const Case& c : cases) {
    renderer.targetFor(c.mode, c.width, c.height);
    for (const Expect& e : c.images) {
      // A target made on first need is invalid until its maker is called, and the maker reports
      // success by returning true.
      if (e.firstNeed != nullptr) {
        EXPECT_FALSE(gfx::valid((renderer.*e.image).image)) << c.name;
        EXPECT_TRUE((renderer.*e.firstNeed)()) << c.name;
      }
      const gfx::ImageDesc d = gfx::imageDesc((renderer.*e.image).image);
      EXPECT_EQ(d.width, e.width) << c.name;
      EXPECT_EQ(d.height, e.height) << c.name;
      EXPECT_EQ(d.format, e.format) << c.name;
      EXPECT_EQ(d.samples, e.samples) << c.name;
    }
    // Only mode 1 has the mid-resolution depth target.
    if (c.mode != 1) {
      EXPECT_FALSE(gfx::valid(renderer.midDepth.image)) << c.name;
    }
    if (c.mode != 2) {
      EXPECT_FALSE(renderer.keptTarget()) << c.name;
      EXPECT_FALSE(renderer.inkTarget()) << c.name;
    }
  }
  // Releasing the targets invalidates the scene image.
  renderer.releaseTarget();
  EXPECT_FALSE(gfx::valid(renderer.scene.image));
}

TEST_F(RendererFrame, targets_the_device_cannot_make_are_reported_as_nothing_drawn) {
  // Wider than any texture: the picture of that frame would be no picture of the scene.
  const struct {
    int mode, width, height;
    bool drew;
  } cases[] = {{2, 640, 360, true},
               {2, 16385, 8, false},
               {0, 16385, 8, true},
               {2, 8, 16385, false},
               {1, 640, 360, true}};
  for (const auto& c : cases) {
    renderer.targetFor(c.mode, c.width, c.height);
    EXPECT_EQ(renderer.drew(), c.drew) << c.mode << " " << c.width << "x" << c.height;
  }
  // With no targets at all, nothing counts as drawn.
  renderer.releaseTarget();
  EXPECT_FALSE(renderer.drew());
}

TEST_F(RendererFrame, mode_0_dithers_to_five_bits_and_repeats_exactly) {
  OneView v;
  renderer.frame(v.world, 0, 0, kWindowWidth, kWindowHeight);
  std::vector<std::uint8_t> first, second;
  ASSERT_TRUE(gfx::readPixels(renderer.scene.image, first));
  renderer.frame(v.world, 0, 0, kWindowWidth, kWindowHeight);
  ASSERT_TRUE(gfx::readPixels(renderer.scene.image, second));
  // The dither is the same on each run, so two frames of one world read back byte for byte equal.
  EXPECT_EQ(first, second);
  int lit = 0;
  for (std::size_t i = 0; i < first.size(); i += 4) {
    // Each colour channel is a multiple of 8, so only its top five bits can be set.
    for (int c = 0; c < 3; ++c) ASSERT_EQ(first[i + c] % 8, 0) << "pixel " << i / 4;
    if (first[i] != 0) ++lit;
  }
  EXPECT_GT(lit, 100);
  // The triangle sits in the top left quarter of the 320x240 target.
  const testing::Box box = testing::coverage(first, 320, 240);
  EXPECT_LT(box.x1, 160);
  EXPECT_LT(box.y1, 120);
  EXPECT_FALSE(box.empty());
}

TEST_F(RendererFrame, mode_0_backdrop_clear_colour_keeps_its_top_five_bits) {
  OneView v;
  v.frame->skyTop[0] = v.frame->skyBottom[0] = 255;
  v.frame->skyTop[1] = v.frame->skyBottom[1] = 7;
  v.frame->skyTop[2] = v.frame->skyBottom[2] = 129;
  v.frame->backdrop = 1;
  renderer.stream.clear();
  // prepare builds the vertex stream for one frame without drawing. The stream is cleared first so
  // that run offsets index only this call's vertices.
  renderer.prepare(v.world, 0);
  ASSERT_EQ(renderer.prepared.size(), 1u);
  const Renderer::Run run = renderer.prepared[0].loRuns.at(0).run;
  // Six vertices, two triangles, cover the backdrop.
  ASSERT_GE(run.count, 6u);
  for (int i = 0; i < 6; ++i) {
    PrimVertex p;
    std::memcpy(&p, renderer.stream.data() + run.offset + i * sizeof p, sizeof p);
    // Each channel keeps its top five bits, the same as masking with 248: 255 gives 248, 7 gives 0
    // and 129 gives 128.
    EXPECT_FLOAT_EQ(p.color[0], 248 / 255.0f) << i;
    EXPECT_FLOAT_EQ(p.color[1], 0) << i;
    EXPECT_FLOAT_EQ(p.color[2], 128 / 255.0f) << i;
  }
  // The prepared views point into this test's frame, so they are cleared before it is freed.
  renderer.prepared.clear();
}

TEST_F(RendererFrame, a_marker_at_the_scenes_top_left_shows_at_the_windows_top_left) {
  for (int mode : {0, 1, 2}) {
    OneView v;
    renderer.frame(v.world, mode, 0, kWindowWidth, kWindowHeight);
    std::vector<std::uint8_t> window;
    ASSERT_TRUE(gfx::readSwapchain(kWindowWidth, kWindowHeight, 4, window));
    int x, y, w, h;
    Renderer::shownRect(mode, kWindowWidth, kWindowHeight, x, y, w, h);
    // Letterbox rows stay the cleared black.
    for (int row = 0; row < y; ++row) {
      // Column 5, red channel, of each row above the shown rectangle.
      EXPECT_EQ(window[(row * kWindowWidth + 5) * 4], 0) << "mode " << mode << " row " << row;
    }
    if (mode == 0) {
      const testing::Box box = testing::coverage(window, kWindowWidth, kWindowHeight);
      ASSERT_FALSE(box.empty());
      EXPECT_LT(box.x1, kWindowWidth / 2);
      // In mode 0 the triangle's box lies inside the shown rectangle's upper half and the window's
      // left half.
      EXPECT_GE(box.y0, y);
      EXPECT_LT(box.y1, y + h / 2);
    }
  }
}

TEST_F(RendererFrame, skips_views_with_no_room_left) {
  OneView v;
  // x is a Q12 fraction of the window, so 4096 starts the view at the window's right edge and
  // leaves it no width.
  v.world.views[0].x = 4096;
  renderer.targetFor(2, 640, 360);
  renderer.prepare(v.world, 2);
  EXPECT_TRUE(renderer.prepared.empty());
  v.world.views[0].x = 0;
  renderer.prepare(v.world, 2);
  EXPECT_EQ(renderer.prepared.size(), 1u);
  renderer.prepared.clear();
}

TEST_F(RendererFrame, prepares_the_camera_projection_and_scene_constants) {
  renderer.targetFor(2, 640, 360);
  auto frame = std::make_unique<vk::Frame>();
  frame->near = 1024;
  frame->far = 64 * 4096;
  Renderer::ViewDraw wide;
  renderer.prepareView(*frame, true, 0, 0, 640, 360, wide);
  // m[5] is the vertical focal scale. m[0] divides it by the aspect ratio: 2.309 / (640 / 360) =
  // 1.299, and for 400x300, 2.309 / (4 / 3) = 1.732.
  EXPECT_NEAR(wide.proj.m[5], 2.309f, 0.001f);
  EXPECT_NEAR(wide.proj.m[0], 1.299f, 0.001f);
  // With near 1024 and far 64 × 4096, read at 4096 per unit, n = 0.25 and f = 64. Then (f + n) /
  // (n − f) = −1.00784 and 2fn / (n − f) = −0.50196.
  EXPECT_NEAR(wide.proj.m[10], -1.00784f, 0.00001f);
  EXPECT_EQ(wide.proj.m[11], -1.0f);
  EXPECT_NEAR(wide.proj.m[14], -0.50196f, 0.00001f);
  // The sky is two triangles, so six vertices.
  EXPECT_EQ(wide.skyRun.count, 6u);
  Renderer::ViewDraw square;
  renderer.prepareView(*frame, true, 0, 0, 400, 300, square);
  EXPECT_NEAR(square.proj.m[0], 1.732f, 0.001f);

  // V * P: a point 2 m before a camera moved 1 m along x lands at the clip point of the rows.
  frame->view.t = {-4096, 0, 0};
  Renderer::ViewDraw moved;
  renderer.prepareView(*frame, false, 0, 0, 400, 300, moved);
  const float p[4] = {1.5f, 0, -2, 1};
  float clip[4] = {};
  for (int j = 0; j < 4; ++j) {
    // viewProj is column-major: row j of the product is the sum over k of p[k] × m[4k + j].
    for (int k = 0; k < 4; ++k) clip[j] += p[k] * moved.viewProj.m[4 * k + j];
  }
  // The camera sits at x = 1, so the point is 0.5 to its right and 2 ahead. Clip x is 0.5 × m[0],
  // and w is the distance, 2.
  EXPECT_NEAR(clip[0], 0.5f * moved.proj.m[0], 1e-5f);
  EXPECT_NEAR(clip[3], 2.0f, 1e-5f);
  // The fragment constants carry the eye position in world units.
  EXPECT_NEAR(moved.fsBlock.eye[0], 1.0f, 1e-5f);
  EXPECT_EQ(moved.skyRun.count, 6u);
  renderer.prepared.clear();
}

TEST_F(RendererFrame, lamps_fog_and_looks_follow_the_view_mode) {
  renderer.targetFor(2, 640, 360);
  auto frame = std::make_unique<vk::Frame>();
  frame->physical = 1;
  frame->fog = 2048;
  // Twenty lamps are offered, but only sixteen are passed on; index 15 is the last one kept.
  frame->lampCount = 20;
  for (vk::Lamp& lamp : frame->lamps) {
    lamp.colour[0] = 255;
    lamp.colour[1] = 128;
    lamp.colour[2] = 0;
    lamp.intensity = 3 * 4096;
  }
  struct Case {
    const char* name;
    bool modern;
    float lamp[3];
    float fog;
    bool lit;
  };
  const Case kCases[] = {
      {"mode 1", false, {2, 1.004f, 0}, 0, false},
      {"mode 2 physical", true, {3, 0.659f, 0}, 0.5f, true},
  };
  for (const Case& c : kCases) {
    // prepareView sets lampLit, so it is reset before each case.
    renderer.lampLit = false;
    Renderer::ViewDraw d;
    renderer.prepareView(*frame, c.modern, 0, 0, 640, 360, d);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(d.fsBlock.lampColour[15][ch], c.lamp[ch], 0.001f) << c.name;
    }
    EXPECT_EQ(d.fsBlock.counts[0], 16.0f) << c.name;
    // Fog of 2048 reads as 0.5 in mode 2 physical; mode 1 passes no fog.
    EXPECT_EQ(d.fsBlock.fog[0], c.fog) << c.name;
    EXPECT_EQ(renderer.lampLit, c.lit) << c.name;
    EXPECT_EQ(d.fogSky, c.lit ? 1 : 0) << c.name;
  }
}

TEST_F(RendererFrame, ink_counts_rows_from_the_bottom_on_gl) {
  renderer.targetFor(2, 640, 360);
  auto frame = std::make_unique<vk::Frame>();
  frame->look = 2;
  frame->ink = 4096;
  Renderer::ViewDraw d;
  // The view starts 20 rows from the top and is 100 tall in a 360-row target. GL counts rows from
  // the bottom, so the view starts at row 360 − 20 − 100 = 240.
  renderer.prepareView(*frame, true, 10, 20, 300, 100, d);
  ASSERT_EQ(d.inkOn, 1);
  EXPECT_EQ(d.inkBlock.inkView[1], 360.0f - 20 - 100);
  EXPECT_EQ(d.inkBlock.inkMore[1], 1.0f);
  Renderer::ViewDraw painted;
  frame->look = 0;
  renderer.prepareView(*frame, true, 10, 20, 300, 100, painted);
  // Look 0 turns the ink pass off even though ink is set.
  EXPECT_EQ(painted.inkOn, 0);
}

TEST(Mat4, product_applies_the_left_first_and_singular_inverse_is_zero) {
  Mat4 move = kIdentity;
  move.m[12] = 3;  // x + 3
  Mat4 twice = kIdentity;
  twice.m[0] = 2;  // x * 2
  // The left operand applies first. At x = 0, moving gives 3 and doubling gives 6, which is the
  // translation m[12].
  const Mat4 both = move * twice;
  EXPECT_EQ(both.m[12], 6.0f);  // (x + 3) * 2 at x = 0
  EXPECT_EQ(both.m[0], 2.0f);
  // Inverting the all-zero, singular matrix gives all zeros.
  const Mat4 zero = inverse(Mat4{});
  for (float v : zero.m) EXPECT_EQ(v, 0.0f);
  const Mat4 back = inverse(both) * both;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(back.m[i], kIdentity.m[i], 1e-6f) << i;
}

// Fills `scene` with one colour and alpha, then runs the bloom passes.
std::vector<float> bloomOf(Renderer& r, float red, float alpha) {
  // A 64x64 window gives bloom targets of 16x16.
  r.targetFor(2, 64, 64);
  EXPECT_TRUE(r.drawnTargets());
  EXPECT_TRUE(r.bloomTargets());
  gfx::PassAction action;
  action.clearColour[0] = red;
  action.clearColour[1] = 0;
  action.clearColour[2] = 0;
  action.clearColour[3] = alpha;
  gfx::Attachments a;
  // With a multisampled scene the clear goes through it and resolves into the scene, so the bloom
  // passes read the cleared colour either way.
  a.colour = r.sceneMsaa.image.id ? r.sceneMsaa.attachment : r.scene.attachment;
  a.resolve = r.sceneMsaa.image.id ? r.sceneResolve : gfx::View{};
  gfx::beginPass(action, a);
  gfx::endPass();
  r.bloom();
  std::vector<float> out;
  gfx::readFloats(r.bloomA.image, out);
  return out;
}

TEST_F(RendererFrame, bright_blooms_only_light_above_one) {
  struct Case {
    const char* name;
    float alpha;
    float red;
  };
  // Red is 1 in both cases. The bloomed red is the part of red × alpha above one: 0 at alpha 1 and
  // 0.5 at alpha 1.5.
  constexpr Case kCases[] = {{"alpha 1", 1.0f, 0.0f}, {"alpha 1.5", 1.5f, 0.5f}};
  for (const Case& c : kCases) {
    const std::vector<float> out = bloomOf(renderer, 1.0f, c.alpha);
    ASSERT_FALSE(out.empty()) << c.name;
    // The middle of a uniform picture: the blur's weights sum to 1.
    const std::size_t mid = (8 * 16 + 8) * 4;
    EXPECT_NEAR(out[mid], c.red, 0.01f) << c.name;
    EXPECT_NEAR(out[mid + 3], 1.0f, 0.001f) << c.name;
  }
}

TEST_F(RendererFrame, keeps_only_in_mode_2_and_rolls_the_counters) {
  OneView v;
  v.frame->keep = 1;
  renderer.frame(v.world, 1, 0, kWindowWidth, kWindowHeight);
  EXPECT_FALSE(renderer.keptHolds);
  // Each frame rolls its counters into drawnBefore and starts drawn again at zero.
  EXPECT_GT(vk::stats.drawnBefore.passes, 0u);
  EXPECT_EQ(vk::stats.drawn.passes, 0u);
  renderer.frame(v.world, 2, 0, kWindowWidth, kWindowHeight);
  EXPECT_TRUE(renderer.keptHolds);
  renderer.frame(v.world, 1, 0, kWindowWidth, kWindowHeight);
  EXPECT_FALSE(renderer.keptHolds);  // the targets were remade
}

TEST_F(RendererFrame, letterbox_bars_are_black_and_the_veil_adds_its_colour) {
  OneView v;
  // A 2:1 picture in the square window leaves bars above and below.
  v.frame->bars = 2 * 4096;  // 2:1 in a square window
  v.frame->veil[2] = 255;
  v.frame->veil[3] = 128;
  renderer.frame(v.world, 2, 0, kWindowWidth, kWindowHeight);
  std::vector<std::uint8_t> window;
  ASSERT_TRUE(gfx::readSwapchain(kWindowWidth, kWindowHeight, 4, window));
  auto at = [&](int x, int y) { return &window[(y * kWindowWidth + x) * 4]; };
  for (int c = 0; c < 3; ++c) EXPECT_EQ(at(32, 2)[c], 0) << c;  // in the top bar
  EXPECT_EQ(at(32, 2)[3], 255);
  // Half of 255 blue on black is about 128; the tolerance is 6.
  EXPECT_NEAR(at(60, 40)[2], 128, 6);  // the black sky plus half the veil's blue
}

TEST_F(RendererFrame, blooms_only_in_mode_2_with_lamp_lit_light_and_half_floats) {
  struct Case {
    const char* name;
    int mode;
    std::uint8_t physical;
    std::uint32_t bloomPasses;
  };
  // Bloom adds five passes only when half floats are available; otherwise it adds none.
  const std::uint32_t bloom = renderer.halfFloats ? 5 : 0;  // bright, then four blurs
  const Case kCases[] = {
      {"mode 2 physical", 2, 1, bloom},
      {"mode 2 painted", 2, 0, 0},
      {"mode 1 physical", 1, 1, 0},
  };
  for (const Case& c : kCases) {
    OneView v;
    // Shadows stay off, so the pass counts of the two frames differ only in what physical turns
    // on.
    v.frame->shadows = 0;
    v.frame->physical = 0;
    renderer.frame(v.world, c.mode, 0, kWindowWidth, kWindowHeight);
    // The passes of the plain frame, read before the second frame rolls the counters again.
    const std::uint32_t plain = vk::stats.drawnBefore.passes;
    v.frame->physical = c.physical;
    renderer.frame(v.world, c.mode, 0, kWindowWidth, kWindowHeight);
    EXPECT_EQ(vk::stats.drawnBefore.passes - plain, c.bloomPasses) << c.name;
    EXPECT_EQ(renderer.lampLit, c.mode == 2 && c.physical != 0) << c.name;
  }
}

TEST_F(RendererFrame, with_no_view_the_scene_is_cleared_to_opaque_black) {
  for (int mode : {1, 2}) {
    OneView v;
    renderer.frame(v.world, mode, 0, kWindowWidth, kWindowHeight);  // something drawn first
    v.world.viewCount = 0;
    renderer.frame(v.world, mode, 0, kWindowWidth, kWindowHeight);
    std::vector<float> rgba;
    if (mode == 2 && modernFormat != gfx::PixelFormat::kRgba8) {
      ASSERT_TRUE(gfx::readFloats(renderer.scene.image, rgba));
    } else {
      std::vector<std::uint8_t> bytes;
      ASSERT_TRUE(gfx::readPixels(renderer.scene.image, bytes));
      for (std::uint8_t b : bytes) rgba.push_back(b / 255.0f);
    }
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      ASSERT_EQ(rgba[i], i % 4 == 3 ? 1.0f : 0.0f) << "mode " << mode << " at " << i;
    }
    // Two passes: one clears or resolves the scene, and the show program draws it to the window.
    EXPECT_EQ(vk::stats.drawnBefore.passes, 2u) << "mode " << mode;  // clear or resolve; show
  }
}

// A modern frame of skies alone is drawn straight into the scene, with no multisampled
// target, depth or resolve, and shows what the multisampled way shows: the sky's two
// triangles cover whole pixels, so only the pixels on their shared diagonal could differ, by
// a rounding of the same gradient.
// How two RGBA pictures differ: the pixels that differ at all and the largest difference of
// a channel.
struct Difference {
  int pixels = 0;
  float most = 0;
};
// Pixels are compared four channels at a time, up to the end of the shorter vector. A pixel counts
// as different when any channel differs, and most keeps the largest channel gap.
template <typename T>
Difference differenceOf(const std::vector<T>& a, const std::vector<T>& b) {
  Difference out;
  for (std::size_t p = 0; p + 4 <= a.size() && p + 4 <= b.size(); p += 4) {
    float most = 0;
    for (std::size_t c = p; c < p + 4; ++c) {
      most = std::max(most, std::fabs(static_cast<float>(a[c]) - static_cast<float>(b[c])));
    }
    out.pixels += most > 0 ? 1 : 0;
    out.most = std::max(out.most, most);
  }
  return out;
}

class BackdropFrames : public testing::RendererTest {
 protected:
  BackdropFrames() {
    // A small window keeps each frame's read-back short.
    windowWidth = 320;
    windowHeight = 180;
  }
};

TEST_F(BackdropFrames, sky_alone_skips_multisampling_and_shows_the_multisampled_picture) {
  constexpr int kW = 320, kH = 180;
  auto frame = std::make_unique<vk::Frame>();
  frame->skyTop[0] = 30;
  frame->skyTop[1] = 90;
  frame->skyTop[2] = 200;
  frame->skyBottom[0] = 220;
  frame->skyBottom[1] = 180;
  frame->skyBottom[2] = 120;
  World world;
  world.viewCount = 1;
  world.views[0].frame = frame.get();
  // The scene's floats (or bytes over 255) and the window's bytes after the show program.
  struct Shown {
    std::vector<float> scene;
    std::vector<std::uint8_t> window;
    std::uint32_t passes = 0;
  };
  auto draw = [&](bool multisampled) {
    renderer.backdropsMultisampled = multisampled;
    // frameCount is set before each frame, so both paths get the same grain.
    renderer.frameCount = 59;  // the same grain both ways
    renderer.frame(world, 2, 0, kW, kH);
    Shown out;
    if (modernFormat == gfx::PixelFormat::kRgba8) {
      std::vector<std::uint8_t> bytes;
      EXPECT_TRUE(gfx::readPixels(renderer.scene.image, bytes));
      for (std::uint8_t b : bytes) out.scene.push_back(b / 255.0f);
    } else {
      EXPECT_TRUE(gfx::readFloats(renderer.scene.image, out.scene));
    }
    EXPECT_TRUE(gfx::readSwapchain(kW, kH, 4, out.window));
    out.passes = vk::stats.drawnBefore.passes;
    return out;
  };

  // Three passes, and no multisampled colour or depth target is made.
  EXPECT_EQ(draw(false).passes, 3u);  // the scene, the view, the show program
  EXPECT_FALSE(gfx::valid(renderer.sceneMsaa.image));
  EXPECT_FALSE(gfx::valid(renderer.modernDepth.image));

  struct Rect {
    const char* name;
    vk::i32 x, y, width, height;  // Q12 fractions of the window
  };
  constexpr Rect kRects[] = {{"whole", 0, 0, 4096, 4096}, {"inset", 614, 819, 2458, 2253}};
  for (const bool fog : {false, true}) {
    for (const Rect& rect : kRects) {
      for (const bool transparent : {false, true}) {
        const std::string name = std::string(fog ? "fog sky, " : "plain sky, ") + rect.name +
                                 (transparent ? ", transparent" : ", opaque");
        frame->physical = fog ? 1 : 0;
        frame->fog = fog ? 2048 : 0;
        world.views[0].x = rect.x;
        world.views[0].y = rect.y;
        world.views[0].width = rect.width;
        world.views[0].height = rect.height;
        renderer.transparent = transparent;
        const Shown multisampled = draw(true);
        const Shown alone = draw(false);
        // The multisampled path adds one pass, the resolve, only when the device gives two or more
        // samples.
        EXPECT_EQ(multisampled.passes - alone.passes, modernSamples >= 2 ? 1u : 0u) << name;
        ASSERT_EQ(alone.scene.size(), multisampled.scene.size()) << name;
        ASSERT_EQ(alone.window.size(), multisampled.window.size()) << name;
        const Difference scene = differenceOf(alone.scene, multisampled.scene);
        const Difference window = differenceOf(alone.window, multisampled.window);
        // The scene may differ by one byte step, 1/255, and the window by one byte.
        EXPECT_LE(scene.most, 1.0f / 255) << name << ": " << scene.pixels << " pixels differ";
        EXPECT_LE(window.most, 1.0f) << name << ": " << window.pixels << " pixels differ";
      }
    }
  }
  // transparent is renderer state, so it is reset for later tests.
  renderer.transparent = false;
}

TEST_F(RendererFrame, two_per_frame_cards_with_equal_counts_draw_their_own_geometry) {
  OneView v;
  // Drop OneView's own instance, so that only the two cards are drawn.
  v.frame->instanceCount = 0;
  const std::uint8_t white[4] = {255, 255, 255, 255};
  std::vector<vk::Vertex> left = v.vertices, right = v.vertices;
  for (vk::Vertex& p : right) p.x = static_cast<vk::i16>(-p.x);  // the mirror image
  for (std::vector<vk::Vertex>* card : {&left, &right}) {
    vk::Instance& in = *vk::addInstance(*v.frame);
    in.vertices = card->data();
    in.triangles = v.triangles.data();
    in.vertexCount = 3;
    in.triangleCount = 1;
    in.flags = vk::kUnlit;
    in.picture = white;
    in.pictureWidth = in.pictureHeight = 1;
    in.halfWidth = in.halfHeight = 4096;
    in.page = 5;  // wrapped for a page that is never painted
  }
  renderer.frame(v.world, 1, 0, kWindowWidth, kWindowHeight);
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(gfx::readPixels(renderer.scene.image, bytes));
  // Inside the left triangle, its mirror image, and between them in the 640x480 scene.
  const auto lit = [&](int x, int y) { return bytes[4 * (static_cast<std::size_t>(y) * 640 + x)]; };
  EXPECT_EQ(lit(100, 80), 255);
  EXPECT_EQ(lit(540, 80), 255);
  // Both cards have the same vertex and triangle counts. The dark middle and the lit mirror image
  // show the second card drew its own vertices, not the first card's.
  EXPECT_EQ(lit(320, 80), 0);
}

TEST_F(RendererFrame, wipes_and_crossfade_show_only_after_a_keep_in_mode_2) {
  OneView v;
  v.frame->wipeProgress = 128;
  auto window = [&](std::uint8_t wipe, std::uint8_t crossfade) {
    v.frame->wipe = wipe;
    v.frame->crossfade = crossfade;
    // frameCount is pinned so that only the wipe or crossfade changes between pictures.
    renderer.frameCount = 59;  // the same grain every time
    renderer.frame(v.world, 2, 0, kWindowWidth, kWindowHeight);
    std::vector<std::uint8_t> rgba;
    EXPECT_TRUE(gfx::readSwapchain(kWindowWidth, kWindowHeight, 4, rgba));
    return rgba;
  };
  struct Case {
    const char* name;
    std::uint8_t wipe, crossfade;
  };
  constexpr Case kCases[] = {
      {"tear", 1, 0}, {"slide", 2, 0}, {"whip", 3, 0}, {"crossfade", 0, 128}};
  const std::vector<std::uint8_t> plain = window(0, 0);
  // Without a kept picture, every wipe and the crossfade look the same as the plain frame.
  for (const Case& c : kCases) EXPECT_TRUE(window(c.wipe, c.crossfade) == plain) << c.name;

  // Keep a blue sky; the triangle on black then wipes or fades from it.
  v.frame->skyTop[2] = v.frame->skyBottom[2] = 255;
  v.frame->keep = 1;
  window(0, 0);
  ASSERT_TRUE(renderer.keptHolds);
  v.frame->skyTop[2] = v.frame->skyBottom[2] = 0;
  v.frame->keep = 0;
  // With nothing to wipe from, a frame after the keep still looks the same as the plain frame.
  EXPECT_TRUE(window(0, 0) == plain);
  for (const Case& c : kCases) EXPECT_FALSE(window(c.wipe, c.crossfade) == plain) << c.name;
}

// ---- Reference pictures ----
//
// The renderer's own output on llvmpipe, at most 640x480, checked by eye when made. With
// ZOKET_REWRITE_PICTURES=1 the ReferencePictures tests write them afresh instead of comparing
// (tools/README.md).

const std::filesystem::path kPictures = std::filesystem::path(__FILE__).parent_path() / "pictures";

// Packed RGB rows, three bytes per pixel, read with at(x, y).
struct Rgb {
  std::vector<std::uint8_t> bytes;
  int width = 0, height = 0;
  const std::uint8_t* at(int x, int y) const {
    return &bytes[3 * (static_cast<std::size_t>(y) * width + x)];
  }
};

// Drops the fourth byte of each RGBA pixel.
Rgb rgbOf(const std::vector<std::uint8_t>& rgba, int width, int height) {
  Rgb out{{}, width, height};
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    out.bytes.insert(out.bytes.end(), rgba.begin() + static_cast<std::ptrdiff_t>(i),
                     rgba.begin() + static_cast<std::ptrdiff_t>(i) + 3);
  }
  return out;
}

// Float targets as the bytes a picture holds: clamped to 0..1 and rounded.
Rgb rgbOf(const std::vector<float>& rgba, int width, int height) {
  Rgb out{{}, width, height};
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    if (i % 4 == 3) continue;
    // For example, 0.5 × 255 = 127.5 rounds to 128, and 1.2 clamps to 255.
    out.bytes.push_back(
        static_cast<std::uint8_t>(std::lround(std::clamp(rgba[i], 0.0f, 1.0f) * 255)));
  }
  return out;
}

// The scene target as bytes, whatever its format.
Rgb sceneOf(const Renderer& r) {
  const gfx::ImageDesc d = gfx::imageDesc(r.scene.image);
  if (d.format == gfx::PixelFormat::kRgba8) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(gfx::readPixels(r.scene.image, bytes));
    return rgbOf(bytes, d.width, d.height);
  }
  std::vector<float> floats;
  EXPECT_TRUE(gfx::readFloats(r.scene.image, floats));
  return rgbOf(floats, d.width, d.height);
}

// Reads the window back as three bytes per pixel.
Rgb windowOf(int width, int height) {
  std::vector<std::uint8_t> rgb;
  EXPECT_TRUE(gfx::readSwapchain(width, height, 3, rgb));
  return {rgb, width, height};
}

// Compares against the named picture in the pictures folder, channel by channel within tolerance.
void expectPicture(const std::string& name, const Rgb& got, int tolerance) {
  fixtures::expectPicture(kPictures, name, got.width, got.height, got.bytes, tolerance);
}

// The reference frame as the World's one view.
struct ReferenceView {
  writers::ReferenceFrame reference;
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(1 << 20);
  vk::Arena arena{memory.data(), memory.size()};
  World world;

  // look picks the reference frame's look, as the mode 2 cases show.
  explicit ReferenceView(int look) : reference(look) {
    world.viewCount = 1;
    world.views[0].frame = reference.frame.get();
    world.drawArena = &arena;
  }
};

class ReferencePictures : public testing::RendererTest {};

TEST_F(ReferencePictures, mode_1_draws_the_reference_frame_like_its_picture) {
  ReferenceView v(1);
  renderer.frame(v.world, 1, 0, kWindowWidth, kWindowHeight);
  // The mode 1 scene, compared within 2 per channel.
  expectPicture("mode_1", sceneOf(renderer), 2);
}

class ReferencePictures720 : public testing::RendererTest {
 protected:
  ReferencePictures720() {
    windowWidth = 1280;
    windowHeight = 720;
  }
};

TEST_F(ReferencePictures720,
       mode_0_shows_its_five_bit_picture_three_times_over_between_black_bars) {
  constexpr int kW = 1280, kH = 720;
  ReferenceView v(1);
  // The balls' 20,000 triangles would fill the list's 4096 before the column, the wall and
  // the cards have their turn; without them every part of the frame shows.
  vk::Frame& f = *v.reference.frame;
  for (vk::Instance* in = f.instances; in != f.instances + f.instanceCount; ++in) {
    // Instances that use the detailed vertex data lose it, which takes the balls out of the frame.
    if (in->vertices == v.reference.detailed.vertices.data()) in->vertices = nullptr;
  }
  renderer.frame(v.world, 0, 0, kW, kH);
  const Rgb scene = sceneOf(renderer);
  const Rgb first = windowOf(kW, kH);
  renderer.frame(v.world, 0, 0, kW, kH);
  EXPECT_TRUE(windowOf(kW, kH).bytes == first.bytes) << "a second run differs";

  int notStep = 0, notBlack = 0, notScene = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::uint8_t* p = first.at(x, y);
      // Additive runs add two stepped colours, which the RGBA8 target clamps at 255.
      for (int c = 0; c < 3; ++c) notStep += p[c] % 8 != 0 && p[c] != 255;
      // The 320x240 scene is shown three times over as 960x720. That leaves 160 columns of bar on
      // each side, and window pixel (x, y) shows scene pixel ((x − 160) / 3, y / 3).
      if (x < 160 || x >= 1120) {
        notBlack += p[0] != 0 || p[1] != 0 || p[2] != 0;
      } else {
        notScene += std::memcmp(p, scene.at((x - 160) / 3, y / 3), 3) != 0;
      }
    }
  }
  EXPECT_EQ(notStep, 0) << "channels off the five-bit steps";
  EXPECT_EQ(notBlack, 0) << "pixels in the side bars";
  EXPECT_EQ(notScene, 0) << "pixels unlike the 320x240 scene they show";
  ASSERT_EQ(scene.width, 320);
  expectPicture("mode_0", scene, 8);  // one five-bit step
}

class ReferencePictures320 : public testing::RendererTest {
 protected:
  ReferencePictures320() {
    windowWidth = 320;
    windowHeight = 180;
  }
};

TEST_F(ReferencePictures320,
       mode_2_draws_each_look_and_wipes_or_fades_to_the_next_like_their_pictures) {
  constexpr int kW = 320, kH = 180;
  struct Case {
    const char* name;
    int look;  // kept, then shown before the next case's look
    int next;
    std::uint8_t wipe, progress, seed, crossfade;
  };
  constexpr Case kCases[] = {
      {"painted", 0, 1, 1, 90, 40, 0},    // torn to physical
      {"physical", 1, 2, 2, 128, 60, 0},  // slid away to the left for cartoon
      {"cartoon", 2, 3, 3, 128, 0, 0},    // whipped to paper
      {"paper", 3, 0, 0, 0, 0, 128},      // half faded into painted
  };
  constexpr const char* kLooks[] = {"painted", "physical", "cartoon", "paper"};
  for (const Case& c : kCases) {
    ReferenceView old(c.look);
    old.reference.frame->keep = 1;
    renderer.frame(old.world, 2, 0, kW, kH);
    // keep leaves the look's picture held, ready for the next case to wipe or fade from.
    ASSERT_TRUE(renderer.keptHolds) << c.name;
    // The passes' result before the show program adds vignette and grain.
    expectPicture(std::string("mode_2_") + c.name, sceneOf(renderer), 2);

    ReferenceView now(c.next);
    vk::Frame& f = *now.reference.frame;
    f.wipe = c.wipe;
    f.wipeProgress = c.progress;
    f.seed = c.seed;
    f.crossfade = c.crossfade;
    // Frame 119 is counted on to 120 inside the frame, so every run gets the same grain.
    renderer.frameCount = 119;  // the grain of frame 120
    renderer.frame(now.world, 2, 0, kW, kH);
    // The window after the show program, compared within 4 per channel.
    expectPicture(std::string("mode_2_") + c.name + "_to_" + kLooks[c.next], windowOf(kW, kH), 4);
  }
}

// Frames nobody sees run no passes, yet the next frame that is seen shows what it would had
// every frame been drawn, its grain's frame count included; an unseen frame that keeps its
// picture still draws it, so the wipe after it shows the kept picture.
TEST_F(ReferencePictures320, frames_nobody_sees_leave_the_next_picture_as_drawing_them_would) {
  // Two renderers, so one can draw every frame while the other skips some.
  constexpr int kW = 320, kH = 180;
  // Both count the same frames, so their grain matches whenever their pictures should.
  Renderer drawn, skipping;
  ASSERT_TRUE(drawn.start());
  ASSERT_TRUE(skipping.start());
  for (int mode : {0, 1, 2}) {
    ReferenceView v(1);
    for (int i = 0; i < 3; ++i) drawn.frame(v.world, mode, 0, kW, kH);
    const Rgb expected = windowOf(kW, kH);
    for (int i = 0; i < 2; ++i) {
      // The last argument marks the frame as not seen, and such a frame runs no passes.
      skipping.frame(v.world, mode, 0, kW, kH, false);
      EXPECT_EQ(vk::stats.drawnBefore.passes, 0u) << "mode " << mode;
    }
    skipping.frame(v.world, mode, 0, kW, kH);
    // After two unseen frames and one seen frame, the window matches three drawn frames.
    EXPECT_TRUE(windowOf(kW, kH).bytes == expected.bytes) << "mode " << mode;
  }

  ReferenceView old(0);
  old.reference.frame->keep = 1;
  drawn.frame(old.world, 2, 0, kW, kH);
  // An unseen frame that keeps still draws its picture, so keptHolds is set.
  skipping.frame(old.world, 2, 0, kW, kH, false);
  EXPECT_TRUE(skipping.keptHolds);
  ReferenceView now(1);
  now.reference.frame->wipe = 1;
  now.reference.frame->wipeProgress = 90;
  now.reference.frame->seed = 40;
  drawn.frame(now.world, 2, 0, kW, kH);
  const Rgb wiped = windowOf(kW, kH);
  skipping.frame(now.world, 2, 0, kW, kH);
  // The wipe after it starts from the kept picture, just as it does for the renderer that drew
  // every frame.
  EXPECT_TRUE(windowOf(kW, kH).bytes == wiped.bytes);
}

}  // namespace
}  // namespace zoket
