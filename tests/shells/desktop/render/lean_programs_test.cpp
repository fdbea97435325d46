// The lean builds of the programs (per-pixel light and the wipes held off) draw exactly what
// the full builds draw when a frame has both off, and programs built when first needed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "shells/desktop/render/blocks.h"
#include "shells/desktop/render/programs.h"
#include "shells/desktop/render/renderer.h"
#include "tests/support/render_target.h"

namespace zoket::lean_programs_tests {
namespace {

using testing::TestTarget;

constexpr int kSize = 24;

// Two triangles over the whole target, their normals and colours varying across it.
template <typename V>
std::vector<V> cover() {
  // Corners are in clip space, clockwise from the top-left, and the order splits the square into
  // triangles 0-1-2 and 0-2-3, which together cover every pixel of the target.
  const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  const int order[6] = {0, 1, 2, 0, 2, 3};
  std::vector<V> out;
  for (int k : order) {
    V v;
    v.pos[0] = corners[k][0];
    v.pos[1] = corners[k][1];
    // The normal's x follows the corner's x and its z follows the corner's y: corner 0 at (-1, 1)
    // gets (-0.3, 0.6, 0.9) and corner 2 at (1, -1) gets (0.3, 0.6, 0.5). Lighting therefore
    // changes across the square.
    v.normal[0] = 0.3f * corners[k][0];
    v.normal[1] = 0.6f;
    v.normal[2] = 0.7f + 0.2f * corners[k][1];
    // The requires-expression is checked at compile time. Only vertex types with a color member
    // get colour and material, and the rest compile without these lines. Green grows with k, so
    // corner 3 gets 0.4 + 0.6 = 1.0.
    if constexpr (requires { v.color; }) {
      v.color[0] = 0.8f;
      v.color[1] = 0.4f + 0.2f * static_cast<float>(k);
      v.color[2] = 0.3f;
      v.mat[1] = 0.5f;
    }
    // Texture coordinates run from 0 to 2, so with the repeating sampler bound in draw the picture
    // tiles twice along each axis. Corner 1 at (1, 1) gets (2, 0).
    if constexpr (requires { v.uv; }) {
      v.uv[0] = corners[k][0] > 0 ? 2.0f : 0.0f;
      v.uv[1] = corners[k][1] > 0 ? 0.0f : 2.0f;
    }
    out.push_back(v);
  }
  return out;
}

class LeanPrograms : public testing::RendererTest {
 protected:
  // What `program` draws over the target in its full or lean build.
  std::vector<std::uint8_t> draw(int program, int target, gfx::Buffer vertices, bool lean,
                                 const FsPost* post = nullptr) {
    TestTarget into =
        testing::makeTarget(kSize, kSize, gfx::PixelFormat::kRgba8, target == Renderer::kMidTarget);
    VsParams vs;
    vs.viewProj = kIdentity;
    const float sun[4] = {0.3f, 0.8f, 0.5f, 0};
    for (int i = 0; i < 4; i++) vs.toward[i] = sun[i];
    vs.ambient[0] = vs.ambient[1] = vs.ambient[2] = 0.3f;
    vs.directional[0] = vs.directional[1] = vs.directional[2] = 0.7f;
    vs.point[0] = 0.5f;
    vs.point[2] = 0.8f;
    vs.point[3] = 2.0f;
    vs.pointColor[0] = 1.0f;
    FsParams fs;
    fs.opts[0] = 0.9f;  // brightness; per-pixel light off
    // The fragment block copies the vertex block's light, so builds that light per vertex or per
    // pixel start from the same values.
    for (int i = 0; i < 4; i++) {
      fs.toward[i] = vs.toward[i];
      fs.ambient[i] = vs.ambient[i];
      fs.directional[i] = vs.directional[i];
      fs.point[i] = vs.point[i];
      fs.pointColor[i] = vs.pointColor[i];
    }
    fs.lampShadowOf[0] = fs.lampShadowOf[1] = -1;
    gfx::Bindings b = testing::litBindings(renderer, vertices);
    b.textures[kPictureSlot] = picture.texture;
    b.samplers[kPictureSlot] = renderer.linearRepeat;
    // The shown, glow and kept slots also get the picture, so every sampler a program may declare
    // has a texture. These three use the clamping sampler.
    b.textures[kShownSlot] = b.textures[kGlowTexSlot] = b.textures[kKeptTexSlot] = picture.texture;
    b.samplers[kShownSlot] = b.samplers[kGlowTexSlot] = b.samplers[kKeptTexSlot] =
        renderer.linearClamp;
    // A post draw reads no vertex buffer, so slot 0 is emptied.
    if (post != nullptr) b.vertexBuffers[0] = {};
    // This clear colour, stored as 8 bits, is (26, 51, 77): 0.1 × 255 = 25.5 rounds to 26 and 0.3
    // × 255 = 76.5 rounds to 77. The coverage check in the first test looks for pixels that differ
    // from it.
    testing::beginTarget(into, {0.1f, 0.2f, 0.3f, 1});
    gfx::applyPipeline(renderer.pipe(program, target, 2, lean));
    gfx::applyBindings(b);
    if (post != nullptr) {
      gfx::applyUniforms(kFsPost, post, sizeof *post);
      gfx::draw(0, 3);
    } else {
      gfx::applyUniforms(kVsParams, &vs, sizeof vs);
      gfx::applyUniforms(kFsParams, &fs, sizeof fs);
      gfx::draw(0, 6);
    }
    gfx::endPass();
    // The pixels are read before the target is released, because releasing frees the texture they
    // come from.
    std::vector<std::uint8_t> read = testing::readColour(into);
    testing::releaseTarget(into);
    return read;
  }

  void SetUp() override {
    RendererTest::SetUp();
    std::vector<std::uint8_t> texels;
    // Each 8x8 texel takes red 30 × column and green 30 × row, with blue 140 and alpha 255. Texel
    // 9 at column 1, row 1 is (30, 30, 140, 255).
    for (int i = 0; i < 8 * 8; i++) {
      texels.insert(texels.end(), {static_cast<std::uint8_t>(30 * (i % 8)),
                                   static_cast<std::uint8_t>(30 * (i / 8)), 140, 255});
    }
    picture = textureOf(texels.data(), 8, 8, false);
  }
  void TearDown() override {
    picture.release();
    RendererTest::TearDown();
  }

  Renderer::Image picture;
};

TEST_F(LeanPrograms, draw_the_same_pixels_as_the_full_builds_when_their_switches_are_off) {
  const auto hd = cover<HdVertex>();
  const auto surf = cover<SurfVertex>();
  const auto tex = cover<TexVertex>();
  const gfx::Buffer hdBuffer = testing::vertexBuffer(hd);
  const gfx::Buffer surfBuffer = testing::vertexBuffer(surf);
  const gfx::Buffer texBuffer = testing::vertexBuffer(tex);
  struct Case {
    const char* name;
    int program;
    gfx::Buffer vertices;
  };
  const Case cases[] = {
      {"hd", Renderer::kHd, hdBuffer},
      {"surf", Renderer::kSurf, surfBuffer},
      {"tex", Renderer::kTex, texBuffer},
      {"page", Renderer::kPage, texBuffer},
  };
  for (const Case& c : cases) {
    // A program without a lean build returns its full pipeline for a lean request, as the second
    // test shows. Comparing would then compare a build with itself, so the loop stops here
    // instead.
    ASSERT_TRUE(programHasLean(c.program)) << c.name;
    const auto full = draw(c.program, Renderer::kMidTarget, c.vertices, false);
    const auto lean = draw(c.program, Renderer::kMidTarget, c.vertices, true);
    // Different shader ids show that the lean build was compiled on its own, so the equal pixels
    // below are not the same program drawn twice.
    EXPECT_NE(renderer.leanShaders[c.program].id, renderer.shaders[c.program].id) << c.name;
    EXPECT_EQ(lean, full) << c.name;
    // Something was drawn over the clear colour.
    EXPECT_TRUE(testing::coverage(full, kSize, kSize, {26, 51, 77}).x1 > 0) << c.name;
  }

  // The show program with grain, vignette, a crossfade and a veil, but no wipe.
  FsPost post;
  post.post[0] = 1;
  post.post[1] = 0.018f;
  post.post[2] = 1.5f;
  post.finish[1] = 1;
  post.finish[2] = 0.4f;
  post.veil[0] = 0.2f;
  post.veil[3] = 0.3f;
  // Both draws target the low target with no vertices. Only the lean flag differs, so the post
  // settings above must give the same pixels in both builds.
  EXPECT_EQ(draw(Renderer::kShow, Renderer::kLowTarget, {}, true, &post),
            draw(Renderer::kShow, Renderer::kLowTarget, {}, false, &post));
  // gtest evaluates the streamed message only on failure, so front() is called only when the log
  // is not empty.
  EXPECT_TRUE(testing::loggedLines().empty()) << testing::loggedLines().front();
}

TEST_F(LeanPrograms, are_kept_apart_from_the_full_builds_and_only_where_a_program_has_one) {
  const gfx::Pipeline full = renderer.pipe(Renderer::kHd, Renderer::kMidTarget, 0);
  const gfx::Pipeline lean = renderer.pipe(Renderer::kHd, Renderer::kMidTarget, 0, true);
  EXPECT_NE(full.id, lean.id);
  // The lean request adds exactly one entry to the pipeline cache, stored under this composite
  // key.
  EXPECT_EQ(renderer.pipelines.count(3 | 1 << 8 | 1u << 25), 1u);
  // Programs that read neither switch have one build.
  EXPECT_FALSE(programHasLean(Renderer::kPrim));
  // kPrim has no lean build, so asking for one returns the very pipeline of the full request.
  EXPECT_EQ(renderer.pipe(Renderer::kPrim, Renderer::kMidTarget, 2, true).id,
            renderer.pipe(Renderer::kPrim, Renderer::kMidTarget, 2).id);
  // An id of 0 shows that no lean shader was ever made for this program.
  EXPECT_EQ(renderer.leanShaders[Renderer::kPrim].id, 0u);
}

TEST_F(LeanPrograms, built_when_first_needed_wait_for_their_first_pipeline) {
  // A separate renderer starts with no programs built, unlike the fixture's renderer.
  Renderer later;
  later.on = true;
  later.programsWhenNeeded = true;
  ASSERT_TRUE(later.start());
  for (int p = 0; p < Renderer::kPrograms; p++) {
    // With programsWhenNeeded set, start() succeeds without compiling any program.
    EXPECT_FALSE(gfx::valid(later.shaders[p])) << programName(p);
  }
  // The first request for a pipeline compiles the program that pipeline needs.
  EXPECT_TRUE(gfx::valid(later.pipe(Renderer::kSurfshadow, Renderer::kShadowTarget, 0)));
  EXPECT_TRUE(gfx::valid(later.shaders[Renderer::kShadow]));
  // kShadow and kSurfshadow share one compiled shader, so building one makes the other valid too.
  EXPECT_EQ(later.shaders[Renderer::kShadow].id, later.shaders[Renderer::kSurfshadow].id);
  // Programs that no requested pipeline needs stay unbuilt.
  EXPECT_FALSE(gfx::valid(later.shaders[Renderer::kHd]));
  // buildPrograms compiles every program still missing, which the loop below checks.
  ASSERT_TRUE(later.buildPrograms());
  for (int p = 0; p < Renderer::kPrograms; p++) {
    EXPECT_TRUE(gfx::valid(later.shaders[p])) << programName(p);
  }
  EXPECT_TRUE(testing::loggedLines().empty()) << testing::loggedLines().front();
}

}  // namespace
}  // namespace zoket::lean_programs_tests
