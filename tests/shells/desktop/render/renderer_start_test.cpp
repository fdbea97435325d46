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
  const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  ASSERT_NE(std::strstr(name, "llvmpipe"), nullptr)
      << "pictures are only ever compared on llvmpipe, not " << name;
  EXPECT_EQ(gfx::backend(), 0);
  EXPECT_STREQ(gfx::kBackendNames[gfx::backend()], "OpenGL");
  EXPECT_TRUE(renderer.halfFloats);
  EXPECT_EQ(modernFormat, gfx::PixelFormat::kRgba16f);
  EXPECT_EQ(modernSamples, 4);
  EXPECT_TRUE(testing::loggedLines().empty()) << testing::loggedLines().front();
}

TEST_F(RendererStart, builds_all_twenty_programs_with_shadow_and_surfshadow_as_one) {
  for (int p = 0; p < Renderer::kPrograms; p++) {
    EXPECT_TRUE(gfx::valid(renderer.shaders[p])) << programName(p);
  }
  EXPECT_EQ(renderer.shaders[Renderer::kShadow].id, renderer.shaders[Renderer::kSurfshadow].id);
}

TEST_F(RendererStart, makes_samplers_whose_gl_state_matches_their_table) {
  struct Case {
    const char* name;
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
  for (const Case& c : cases) {
    unsetenv("ZOKET_CLAY_MESH");
    unsetenv("ZOKET_SPLAT_POINTS");
    if (c.value) setenv(c.variable, c.value, 1);
    Renderer r;
    r.raymarchClays = !c.raymarchClays;
    r.splatLimit = 7;
    r.readSwitches();
    const std::string name = std::string(c.variable) + "=" + (c.value ? c.value : "(unset)");
    EXPECT_EQ(r.raymarchClays, c.raymarchClays) << name;
    EXPECT_EQ(r.splatLimit, c.splatLimit) << name;
  }
  unsetenv("ZOKET_CLAY_MESH");
  unsetenv("ZOKET_SPLAT_POINTS");
}

TEST(RendererStream, puts_at_sixteen_byte_boundaries_with_zeros_between) {
  Renderer r;
  std::vector<std::uint8_t> first(20, 0xaa);
  EXPECT_EQ(r.put(first.data(), first.size()), 0u);
  const std::uint8_t three[3] = {1, 2, 3};
  EXPECT_EQ(r.put(three, 3), 32u);
  ASSERT_EQ(r.stream.size(), 35u);
  for (int i = 20; i < 32; i++) EXPECT_EQ(r.stream[i], 0) << "byte " << i;
  EXPECT_EQ(r.stream[32], 1);
  EXPECT_EQ(r.stream[34], 3);

  const Renderer::Run none = r.put(std::vector<HdVertex>{});
  EXPECT_EQ(none.offset, 0u);
  EXPECT_EQ(none.count, 0u);

  // Growth keeps what was put before.
  std::vector<float> many(100000, 0.5f);
  const Renderer::Run run = r.put(many);
  EXPECT_EQ(run.offset, 48u);
  EXPECT_EQ(run.count, 100000u);
  EXPECT_EQ(r.stream[0], 0xaa);
  EXPECT_EQ(r.stream[19], 0xaa);
  EXPECT_EQ(r.stream[33], 2);
  float last = 0;
  std::memcpy(&last, &r.stream[48 + 99999 * 4], 4);
  EXPECT_EQ(last, 0.5f);
}

}  // namespace
}  // namespace zoket
