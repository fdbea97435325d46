// The renderer's start on llvmpipe (programs, probes, samplers, default pictures, switches),
// pictures from memory, pipelines and the frame's stream.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "shells/desktop/render/blocks.h"
#include "shells/desktop/render/programs.h"
#include "shells/desktop/render/renderer.h"
#include "tests/support/render_target.h"

namespace zoket {
namespace {

using testing::RendererTest;

class RendererStart : public RendererTest {};

TEST_F(RendererStart, starts_on_llvmpipe_as_opengl_with_half_floats_and_four_samples) {
  // Pictures are compared only on llvmpipe, so the test stops at once on any other GL renderer.
  const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  ASSERT_NE(std::strstr(name, "llvmpipe"), nullptr)
      << "pictures are only ever compared on llvmpipe, not " << name;
  EXPECT_EQ(gfx::backend(), 0);
  EXPECT_STREQ(gfx::kBackendNames[gfx::backend()], "OpenGL");
  EXPECT_TRUE(renderer.halfFloats);
  EXPECT_EQ(modernFormat, gfx::PixelFormat::kRgba16f);
  EXPECT_EQ(modernSamples, 4);
  // gtest builds the failure message only when the check fails, so front() is reached only with
  // lines present.
  EXPECT_TRUE(testing::loggedLines().empty()) << testing::loggedLines().front();
}

TEST_F(RendererStart, builds_all_twenty_programs_with_shadow_and_surfshadow_as_one) {
  for (int p = 0; p < Renderer::kPrograms; p++) {
    EXPECT_TRUE(gfx::valid(renderer.shaders[p])) << programName(p);
  }
  // Both names lead to one program id.
  EXPECT_EQ(renderer.shaders[Renderer::kShadow].id, renderer.shaders[Renderer::kSurfshadow].id);
}

TEST_F(RendererStart, makes_samplers_whose_gl_state_matches_their_table) {
  struct Case {
    const char* name;
    // A pointer to member lets one loop check every sampler of the renderer.
    gfx::Sampler Renderer::*sampler;
    GLint min, mag, wrap, compareMode, compareFunc;
  };
  const Case cases[] = {
      {"linearClamp", &Renderer::linearClamp, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_CLAMP_TO_EDGE,
       GL_NONE, 0},
      {"nearestClamp", &Renderer::nearestClamp, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST,
       GL_CLAMP_TO_EDGE, GL_NONE, 0},
      {"linearRepeat", &Renderer::linearRepeat, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT,
       GL_NONE, 0},
      {"linearMipClamp", &Renderer::linearMipClamp, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR,
       GL_CLAMP_TO_EDGE, GL_NONE, 0},
      {"dataNearest", &Renderer::dataNearest, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST,
       GL_CLAMP_TO_EDGE, GL_NONE, 0},
      {"shadowCompare", &Renderer::shadowCompare, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR,
       GL_CLAMP_TO_EDGE, GL_COMPARE_REF_TO_TEXTURE, GL_LEQUAL},
  };
  for (const Case& c : cases) {
    const GLuint s = gfx::glName(renderer.*c.sampler);
    ASSERT_TRUE(glIsSampler(s)) << c.name;
    GLint v = 0;
    glGetSamplerParameteriv(s, GL_TEXTURE_MIN_FILTER, &v);
    EXPECT_EQ(v, c.min) << c.name;
    glGetSamplerParameteriv(s, GL_TEXTURE_MAG_FILTER, &v);
    EXPECT_EQ(v, c.mag) << c.name;
    glGetSamplerParameteriv(s, GL_TEXTURE_WRAP_S, &v);
    EXPECT_EQ(v, c.wrap) << c.name;
    // Both wrap directions must match the one value in the row.
    glGetSamplerParameteriv(s, GL_TEXTURE_WRAP_T, &v);
    EXPECT_EQ(v, c.wrap) << c.name;
    glGetSamplerParameteriv(s, GL_TEXTURE_COMPARE_MODE, &v);
    EXPECT_EQ(v, c.compareMode) << c.name;
    if (c.compareFunc) {
      glGetSamplerParameteriv(s, GL_TEXTURE_COMPARE_FUNC, &v);
      EXPECT_EQ(v, c.compareFunc) << c.name;
    }
  }
}

TEST_F(RendererStart, makes_a_white_picture_and_two_one_texel_depth_shadow_maps) {
  std::vector<std::uint8_t> texels;
  ASSERT_TRUE(gfx::readPixels(renderer.white.image, texels));
  EXPECT_EQ(texels, (std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff}));
  EXPECT_TRUE(gfx::valid(renderer.white.texture));
  // The white picture is only sampled, so it has a texture but no attachment; the shadow maps are
  // both.
  EXPECT_FALSE(gfx::valid(renderer.white.attachment));
  for (const Renderer::Image* map : {&renderer.sunShadowMap, &renderer.lampShadowMap}) {
    const gfx::ImageDesc d = gfx::imageDesc(map->image);
    EXPECT_EQ(d.format, gfx::PixelFormat::kDepth32f);
    EXPECT_EQ(d.width, 1);
    EXPECT_EQ(d.height, 1);
    EXPECT_EQ(map->width, 1);
    EXPECT_EQ(map->height, 1);
    EXPECT_TRUE(gfx::valid(map->texture));
    EXPECT_TRUE(gfx::valid(map->attachment));
  }
  // The sun and lamp maps are separate images.
  EXPECT_NE(renderer.sunShadowMap.image.id, renderer.lampShadowMap.image.id);
}

TEST(RendererSwitches, act_only_when_set_to_exactly_one) {
  struct Case {
    const char* variable;
    const char* value;  // null: unset
    bool raymarchClays;
    std::uint32_t splatLimit;
  };
  const Case cases[] = {
      {"ZOKET_CLAY_MESH", "1", false, 1048576},     {"ZOKET_CLAY_MESH", nullptr, true, 1048576},
      {"ZOKET_CLAY_MESH", "", true, 1048576},       {"ZOKET_CLAY_MESH", "1 ", true, 1048576},
      {"ZOKET_CLAY_MESH", "true", true, 1048576},   {"ZOKET_CLAY_MESH", "0", true, 1048576},
      {"ZOKET_SPLAT_POINTS", "1", true, 0},         {"ZOKET_SPLAT_POINTS", "01", true, 1048576},
      {"ZOKET_SPLAT_POINTS", "yes", true, 1048576},
  };
  // Both variables are cleared before each case so one case's setting cannot leak into the next.
  for (const Case& c : cases) {
    unsetenv("ZOKET_CLAY_MESH");
    unsetenv("ZOKET_SPLAT_POINTS");
    if (c.value) setenv(c.variable, c.value, 1);
    Renderer r;
    // Fields start at the opposite of the expected value and at 7, so each case proves
    // readSwitches wrote them.
    r.raymarchClays = !c.raymarchClays;
    r.splatLimit = 7;
    r.readSwitches();
    const std::string name = std::string(c.variable) + "=" + (c.value ? c.value : "(unset)");
    EXPECT_EQ(r.raymarchClays, c.raymarchClays) << name;
    EXPECT_EQ(r.splatLimit, c.splatLimit) << name;
  }
  // Cleared afterwards so other tests see neither switch.
  unsetenv("ZOKET_CLAY_MESH");
  unsetenv("ZOKET_SPLAT_POINTS");
}

TEST(RendererStream, puts_at_sixteen_byte_boundaries_with_zeros_between) {
  Renderer r;
  std::vector<std::uint8_t> first(20, 0xaa);
  // The first put lands at 0; the next starts at 20 rounded up to 32.
  EXPECT_EQ(r.put(first.data(), first.size()), 0u);
  const std::uint8_t three[3] = {1, 2, 3};
  EXPECT_EQ(r.put(three, 3), 32u);
  // No padding follows the last put: 32 + 3 = 35 bytes.
  ASSERT_EQ(r.stream.size(), 35u);
  for (int i = 20; i < 32; i++) EXPECT_EQ(r.stream[i], 0) << "byte " << i;
  EXPECT_EQ(r.stream[32], 1);
  EXPECT_EQ(r.stream[34], 3);

  // An empty run gets offset 0 and count 0, not the next boundary at 48.
  const Renderer::Run none = r.put(std::vector<HdVertex>{});
  EXPECT_EQ(none.offset, 0u);
  EXPECT_EQ(none.count, 0u);

  // Growth keeps what was put before.
  std::vector<float> many(100000, 0.5f);
  // 35 rounds up to 48; count is in elements, and the 400000 bytes force the stream to grow.
  const Renderer::Run run = r.put(many);
  EXPECT_EQ(run.offset, 48u);
  EXPECT_EQ(run.count, 100000u);
  EXPECT_EQ(r.stream[0], 0xaa);
  EXPECT_EQ(r.stream[19], 0xaa);
  EXPECT_EQ(r.stream[33], 2);
  float last = 0;
  // The last float starts at 48 + 99999 * 4.
  std::memcpy(&last, &r.stream[48 + 99999 * 4], 4);
  EXPECT_EQ(last, 0.5f);
}

}  // namespace
}  // namespace zoket

namespace zoket {
namespace {

using testing::beginTarget;
using testing::makeTarget;
using testing::readColour;
using testing::TestTarget;

// Two triangles over the whole target (viewProj the identity), the picture's top row at the
// top, texture coordinates 0..`repeat`.
std::vector<TexVertex> texQuad(float repeat = 1, float unlit = 1) {
  // Each vertex faces +z with the given clip position, texture coordinate and unlit value.
  auto v = [&](float x, float y, float u, float t) {
    TexVertex out;
    out.pos[0] = x;
    out.pos[1] = y;
    out.normal[2] = 1;
    out.uv[0] = u;
    out.uv[1] = t;
    out.unlit = unlit;
    return out;
  };
  const float r = repeat;
  // Two triangles, top left to bottom right, together covering the whole clip square.
  return {v(-1, 1, 0, 0), v(1, 1, r, 0),  v(1, -1, r, r),
          v(-1, 1, 0, 0), v(1, -1, r, r), v(-1, -1, 0, r)};
}

TEST_F(RendererStart, mipmaps_pictures_down_to_one_texel_with_rounded_block_averages) {
  std::vector<std::uint8_t> pixels(5 * 3 * 4);
  for (std::size_t i = 0; i < pixels.size(); i++)
    pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
  Renderer::Image picture = textureOf(pixels.data(), 5, 3, true);
  const gfx::ImageDesc d = gfx::imageDesc(picture.image);
  // 5 by 3 halves to 2 by 1 and then 1 by 1, three levels, each size rounding down.
  ASSERT_EQ(d.levels, 3);
  EXPECT_EQ(picture.width, 5);
  EXPECT_EQ(picture.height, 3);
  EXPECT_FALSE(gfx::valid(picture.attachment));

  const int sizes[3][2] = {{5, 3}, {2, 1}, {1, 1}};
  std::vector<std::uint8_t> above = pixels;
  for (int level = 0; level < 3; level++) {
    const int w = sizes[level][0], h = sizes[level][1];
    std::vector<std::uint8_t> expected = above;
    if (level > 0) {
      const int pw = sizes[level - 1][0], ph = sizes[level - 1][1];
      expected.assign(static_cast<std::size_t>(w) * h * 4, 0);
      for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
          for (int c = 0; c < 4; c++) {
            auto at = [&](int px, int py) {
              // Edges clamp: going from 2 by 1 to 1 by 1, the missing second row repeats the
              // first, and the fifth column and third row of level 0 are dropped.
              return above[(std::min(py, ph - 1) * pw + std::min(px, pw - 1)) * 4 + c];
            };
            // The +2 rounds the average of four: 10, 11, 12 and 13 sum to 46, and (46 + 2)/4 = 12.
            expected[(y * w + x) * 4 + c] =
                static_cast<std::uint8_t>((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) +
                                           at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1) + 2) /
                                          4);
          }
        }
      }
    }
    std::vector<std::uint8_t> read;
    ASSERT_TRUE(gfx::readPixels(picture.image, read, level));
    EXPECT_EQ(read, expected) << "level " << level;
    above = expected;
  }
  picture.release();
  EXPECT_FALSE(gfx::valid(picture.image));

  struct Case {
    int width, height;
    bool mipmaps;
  };
  // A 1 by 1 picture has no level below it, and pictures without mipmaps keep one level whatever
  // their size.
  for (const Case& c : {Case{1, 1, true}, Case{4, 4, false}, Case{7, 2, false}}) {
    std::vector<std::uint8_t> plain(static_cast<std::size_t>(c.width) * c.height * 4, 9);
    Renderer::Image one = textureOf(plain.data(), c.width, c.height, c.mipmaps);
    EXPECT_EQ(gfx::imageDesc(one.image).levels, 1) << c.width << "x" << c.height;
    one.release();
  }
}

TEST_F(RendererStart, samples_the_smallest_level_of_a_mipmapped_picture) {
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 8 * 8; i++) pixels.insert(pixels.end(), {200, 100, 50, 255});
  Renderer::Image picture = textureOf(pixels.data(), 8, 8, true);
  // 8, 4, 2 and 1 texels across make four levels.
  ASSERT_EQ(gfx::imageDesc(picture.image).levels, 4);
  TestTarget target = makeTarget(8, 8, gfx::PixelFormat::kRgba8, true);
  // 64 repeats over 8 pixels: each pixel spans the whole picture, so the 1x1 level is read.
  const auto quad = texQuad(64);
  const gfx::Buffer vertices = testing::vertexBuffer(quad);
  VsParams vs;
  vs.viewProj = kIdentity;
  FsParams fs;
  fs.opts[0] = 1;
  gfx::Bindings b = testing::litBindings(renderer, vertices);
  b.textures[kPictureSlot] = picture.texture;
  b.samplers[kPictureSlot] = renderer.linearRepeat;
  beginTarget(target);
  testing::drawProgram(renderer, Renderer::kTex, Renderer::kMidTarget, 2, b, {&vs, &fs}, 6);
  gfx::endPass();
  const auto read = readColour(target);
  EXPECT_NEAR(read[0], 200, 1);
  EXPECT_NEAR(read[1], 100, 1);
  EXPECT_NEAR(read[2], 50, 1);
  testing::releaseTarget(target);
  picture.release();
}

TEST_F(RendererStart, keys_pipelines_by_program_target_and_variant_and_keeps_them) {
  const gfx::Pipeline hd = renderer.pipe(Renderer::kHd, Renderer::kMidTarget, 3);
  ASSERT_TRUE(gfx::valid(hd));
  EXPECT_EQ(renderer.pipe(Renderer::kHd, Renderer::kMidTarget, 3).id, hd.id);
  // The key packs program, target << 8 and variant << 16; this one holds only if kHd is 3 and
  // kMidTarget is 1, giving 3 + 256 + 196608 = 196867.
  const std::uint32_t key = 3 | 1 << 8 | 3 << 16;
  ASSERT_EQ(renderer.pipelines.count(key), 1u);
  EXPECT_EQ(renderer.pipelines[key].id, hd.id);

  renderer.transparent = true;
  const gfx::Pipeline see = renderer.pipe(Renderer::kHd, Renderer::kMidTarget, 3);
  EXPECT_NE(see.id, hd.id);
  // A see-through window adds bit 24 to the key of variant 3.
  ASSERT_EQ(renderer.pipelines.count(key | 1u << 24), 1u);
  EXPECT_EQ(renderer.pipelines[key | 1u << 24].id, see.id);
  // Only variant 3 blends alpha for a see-through window.
  EXPECT_EQ(renderer.pipe(Renderer::kHd, Renderer::kMidTarget, 4).id,
            renderer.pipelines[3 | 1 << 8 | 4 << 16].id);
  EXPECT_EQ(renderer.pipelines.count(3 | 1 << 8 | 4 << 16 | 1u << 24), 0u);
  // A program number one past the last gives an invalid pipeline.
  EXPECT_FALSE(gfx::valid(renderer.pipe(Renderer::kPrograms, 0, 0)));
}

TEST_F(RendererStart, gives_each_target_and_variant_its_depth_format_blend_and_samples) {
  using gfx::BlendFactor;
  using gfx::Compare;
  using gfx::PixelFormat;
  struct TargetRow {
    PixelFormat depth, colour;
    int samples;
    bool sceneDepth;  // the variant chooses the depth rules
  };
  const TargetRow targets[] = {
      {PixelFormat::kNone, PixelFormat::kRgba8, 1, false},
      {PixelFormat::kDepth32f, PixelFormat::kRgba8, 1, true},
      {PixelFormat::kDepth32f, PixelFormat::kRgba16f, 4, true},
      {PixelFormat::kDepth32f, PixelFormat::kNone, 1, false},
      {PixelFormat::kNone, PixelFormat::kRgba16f, 1, false},
      {PixelFormat::kDepthStencil, PixelFormat::kRgba8, 1, false},  // the swapchain's
      {PixelFormat::kNone, PixelFormat::kRgba16f, 1, false},
      {PixelFormat::kDepth32f, PixelFormat::kNone, 1, false},
      {PixelFormat::kNone, PixelFormat::kRgba16f, 1, false},  // the modern scene alone
  };
  // Fails to compile if the table and the renderer's target count differ.
  static_assert(sizeof targets / sizeof targets[0] == Renderer::kTargets);
  struct VariantRow {
    Compare compare;
    bool write;
    gfx::BlendState blend;
  };
  const gfx::BlendState off{};
  const gfx::BlendState add{true, BlendFactor::kOne, BlendFactor::kOne, BlendFactor::kZero,
                            BlendFactor::kOne};
  const gfx::BlendState over{true, BlendFactor::kOne, BlendFactor::kOneMinusSrcAlpha,
                             BlendFactor::kZero, BlendFactor::kOne};
  const VariantRow variants[] = {
      {Compare::kLess, true, off},     {Compare::kLessEqual, false, add},
      {Compare::kAlways, false, off},  {Compare::kLessEqual, false, over},
      {Compare::kAlways, false, over},
  };
  for (int t = 0; t < Renderer::kTargets; t++) {
    for (int v = 0; v < Renderer::kVariants; v++) {
      const gfx::PipelineDesc d = gfx::pipelineDesc(renderer.pipe(Renderer::kPrim, t, v));
      const std::string name = "target " + std::to_string(t) + " variant " + std::to_string(v);
      // Targets 3 and 7 have no colour; they always test less and write depth, and target 3 alone
      // adds a bias of 1 and a slope bias of 2.
      const bool depthOnly = t == 3 || t == 7;
      EXPECT_EQ(d.depth.format, targets[t].depth) << name;
      EXPECT_EQ(d.colourFormat, targets[t].colour) << name;
      EXPECT_EQ(d.colours, depthOnly ? 0 : 1) << name;
      EXPECT_EQ(d.samples, targets[t].samples) << name;
      // Targets with scene depth take the variant's compare and write; the rest always pass and
      // never write.
      const Compare compare = depthOnly               ? Compare::kLess
                              : targets[t].sceneDepth ? variants[v].compare
                                                      : Compare::kAlways;
      EXPECT_EQ(d.depth.compare, compare) << name;
      EXPECT_EQ(d.depth.write, depthOnly || (targets[t].sceneDepth && variants[v].write)) << name;
      EXPECT_EQ(d.depth.bias, t == 3 ? 1.0f : 0.0f) << name;
      EXPECT_EQ(d.depth.slopeBias, t == 3 ? 2.0f : 0.0f) << name;
      // Blend state is checked field by field only when blending is on.
      const gfx::BlendState& b = depthOnly ? off : variants[v].blend;
      EXPECT_EQ(d.blend.on, b.on) << name;
      if (b.on) {
        EXPECT_EQ(d.blend.srcRgb, b.srcRgb) << name;
        EXPECT_EQ(d.blend.dstRgb, b.dstRgb) << name;
        EXPECT_EQ(d.blend.srcAlpha, b.srcAlpha) << name;
        EXPECT_EQ(d.blend.dstAlpha, b.dstAlpha) << name;
      }
    }
  }
}

TEST_F(RendererStart, blends_a_premultiplied_half_alpha_colour_by_each_rule) {
  const std::uint8_t premultiplied[4] = {100, 50, 0, 128};
  Renderer::Image picture = textureOf(premultiplied, 1, 1, false);
  const auto quad = texQuad();
  const gfx::Buffer vertices = testing::vertexBuffer(quad);
  VsParams vs;
  vs.viewProj = kIdentity;
  FsParams fs;
  fs.opts[0] = 1;
  gfx::Bindings b = testing::litBindings(renderer, vertices);
  b.textures[kPictureSlot] = picture.texture;
  const std::array<float, 4> under = {0.2f, 0.4f, 0.6f, 0.8f};
  // Source in 0..1: red 0.392, green 0.196, alpha 0.502, drawn over a clear of 0.2, 0.4, 0.6, 0.8.
  const float src[4] = {100 / 255.0f, 50 / 255.0f, 0, 128 / 255.0f};
  struct Case {
    const char* name;
    int variant;
    bool transparent;
    float rgbUnder;  // times the colour under it
    bool alphaOver;  // alpha blends too, else it stays
    bool replaces;
  };
  // Worked premultiplied case: red 0.392 + 0.2 * 0.498 = 0.492; see-through alpha 0.502 + 0.8 *
  // 0.498 = 0.900, otherwise alpha stays 0.8.
  const Case cases[] = {
      {"opaque", 0, false, 0, false, true},
      {"additive", 1, false, 1, false, false},
      {"backdrop", 2, false, 0, false, true},
      {"premultiplied", 3, false, 1 - src[3], false, false},
      {"premultiplied see-through", 3, true, 1 - src[3], true, false},
      {"overlay", 4, false, 1 - src[3], false, false},
  };
  for (const Case& c : cases) {
    // Left at the last case's value, false, after the loop.
    renderer.transparent = c.transparent;
    TestTarget target = makeTarget(4, 4, gfx::PixelFormat::kRgba8, false);
    beginTarget(target, under);
    testing::drawProgram(renderer, Renderer::kPage, Renderer::kLowTarget, c.variant, b, {&vs, &fs},
                         6);
    gfx::endPass();
    const auto read = readColour(target);
    for (int ch = 0; ch < 4; ch++) {
      float expected;
      if (c.replaces) {
        expected = src[ch];
      } else if (ch < 3) {
        expected = src[ch] + under[ch] * c.rgbUnder;
      } else {
        expected = c.alphaOver ? src[3] + under[3] * (1 - src[3]) : under[3];
      }
      // Additive green 0.196 + 0.4 is 0.596, and any sum past 1 clamps to 1; the tolerance is one
      // 8-bit step.
      EXPECT_NEAR(read[ch] / 255.0f, std::min(expected, 1.0f), 1.0f / 255 + 1e-4f)
          << c.name << " channel " << ch;
    }
    testing::releaseTarget(target);
  }
  picture.release();
}

}  // namespace
}  // namespace zoket
