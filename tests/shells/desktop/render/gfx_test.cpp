// The graphics layer on llvmpipe: handles and pools, shaders bound by name, uniform space,
// passes with their actions, rectangles from the top left, checks, resolve and readback.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "shells/desktop/render/gfx.h"
#include "tests/support/gl_window.h"

namespace zoket {
namespace {

using testing::GlTest;

// Draws one oversized triangle from gl_VertexID alone. Ids 0, 1 and 2 give x 0, 2, 0 and y 0, 0,
// 2, so the clip positions are (-1,-1), (3,-1) and (-1,3); these cover the whole viewport, and
// draw(0, 3) needs no vertex buffer.
const char* const kFullscreen = R"GLSL(#version 330 core
void main() {
  float x = float((gl_VertexID << 1) & 2);
  float y = float(gl_VertexID & 2);
  gl_Position = vec4(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
}
)GLSL";

// Orange as 1, 0.5, 0 reads back in RGBA8 as 255, 128, 0, the value the pass tests compare
// against.
const char* const kConstant = R"GLSL(#version 330 core
out vec4 colour;
void main() { colour = vec4(1.0, 0.5, 0.0, 1.0); }
)GLSL";

// Each name's position in its list is its slot number, so a nullptr leaves that slot unnamed;
// blocks and textures are counted separately, which is why i starts over.
gfx::Shader shader(const char* fragment, std::initializer_list<const char*> blocks = {},
                   std::initializer_list<const char*> textures = {}) {
  gfx::ShaderDesc d;
  d.vertex = kFullscreen;
  d.fragment = fragment;
  int i = 0;
  for (const char* b : blocks) d.blocks[i++] = b;
  i = 0;
  for (const char* t : textures) d.textures[i++] = t;
  return gfx::makeShader(d);
}

// The defaults (RGBA8 colour, one sample, no depth) match a single-sampled target from target(); a
// pipeline that differs from its pass is refused.
gfx::Pipeline pipeline(gfx::Shader s, gfx::PixelFormat colour = gfx::PixelFormat::kRgba8,
                       int samples = 1, gfx::PixelFormat depth = gfx::PixelFormat::kNone) {
  gfx::PipelineDesc d;
  d.shader = s;
  d.colourFormat = colour;
  d.depth.format = depth;
  d.samples = samples;
  d.label = "test";
  return gfx::makePipeline(d);
}

// colour attaches the image to a pass and texture samples it; texture stays unset for a
// multisampled image.
struct Target {
  gfx::Image image;
  gfx::View colour, texture;
};

Target target(int w, int h, gfx::PixelFormat format = gfx::PixelFormat::kRgba8, int samples = 1) {
  gfx::ImageDesc d;
  d.width = w;
  d.height = h;
  d.format = format;
  d.samples = samples;
  d.renderTarget = true;
  Target t;
  t.image = gfx::makeImage(d);
  t.colour = gfx::makeView({gfx::ViewType::kColour, t.image});
  if (samples == 1) t.texture = gfx::makeView({gfx::ViewType::kTexture, t.image});
  return t;
}

// Colour is cleared unless load says otherwise. A failed ASSERT_TRUE here returns only from this
// helper, so the calling test carries on after the failure is recorded.
void begin(const Target& t, std::array<float, 4> clear, gfx::Load load = gfx::Load::kClear) {
  gfx::PassAction a;
  a.colourLoad = load;
  for (int i = 0; i < 4; i++) a.clearColour[i] = clear[i];
  gfx::Attachments at;
  at.colour = t.colour;
  ASSERT_TRUE(gfx::beginPass(a, at));
}

// Rows are w * 4 bytes, top row first, as readPixels gives them; for w 4, x 2, y 2 the pixel
// starts at byte 40.
std::array<int, 4> pixel(const std::vector<std::uint8_t>& rgba, int w, int x, int y) {
  const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// ---- Pools and failures ----

class GfxFourImages : public GlTest {
  // The image pool holds only four images: the target and the first three images made below fill
  // it, so the fourth is invalid.
  gfx::Desc desc() override {
    gfx::Desc d = testing::shellDesc();
    d.images = 4;
    return d;
  }
};

TEST_F(GfxFourImages, gives_an_invalid_fifth_image_whose_draw_leaves_the_target_unchanged) {
  const Target t = target(4, 4);
  gfx::ImageDesc d;
  d.width = 2;
  d.height = 2;
  // Sixteen zero bytes are the four RGBA8 texels of the 2x2 image.
  const std::uint8_t texels[16] = {};
  d.data[0] = texels;
  gfx::Image images[4];
  for (auto& image : images) image = gfx::makeImage(d);
  EXPECT_TRUE(gfx::valid(images[2]));
  EXPECT_FALSE(gfx::valid(images[3]));
  // A view made from a dead image is invalid too.
  const gfx::View view = gfx::makeView({gfx::ViewType::kTexture, images[3]});
  EXPECT_FALSE(gfx::valid(view));

  gfx::SamplerDesc sd;
  const gfx::Sampler sampler = gfx::makeSampler(sd);
  // The shader would paint one minus the sampled texel, which is white for zero texels, so a
  // target that still holds the clear shows the draw was skipped.
  const gfx::Pipeline p = pipeline(shader(R"GLSL(#version 330 core
uniform sampler2D picture;
out vec4 colour;
void main() { colour = vec4(1.0) - texture(picture, vec2(0.5)); }
)GLSL",
                                          {}, {"picture"}));
  ASSERT_TRUE(gfx::valid(p));
  begin(t, {0.1f, 0.2f, 0.3f, 1});
  gfx::applyPipeline(p);
  gfx::Bindings b;
  b.textures[0] = view;
  b.samplers[0] = sampler;
  gfx::applyBindings(b);
  gfx::draw(0, 3);
  gfx::endPass();
  std::vector<std::uint8_t> read;
  ASSERT_TRUE(gfx::readPixels(t.image, read));
  // 26, 51, 76, 255 is the clear colour in bytes, left untouched by the draw.
  EXPECT_EQ(pixel(read, 4, 2, 2), (std::array<int, 4>{26, 51, 76, 255}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // A freed slot is made again, and the old handle to it stays dead.
  gfx::destroyImage(images[0]);
  // The freed slot takes the new image, yet the new id differs from the old handle's, and the old
  // handle stays invalid.
  const gfx::Image again = gfx::makeImage(d);
  EXPECT_TRUE(gfx::valid(again));
  EXPECT_FALSE(gfx::valid(images[0]));
  EXPECT_NE(again.id, images[0].id);
}

TEST_F(GlTest, refuses_a_broken_shader_with_the_drivers_log) {
  const gfx::Shader s = shader("#version 330 core\nout vec4 colour;\nvoid main() { colour = ; }\n");
  EXPECT_FALSE(gfx::valid(s));
  // lastShaderLog keeps the driver's compile log, which for this missing expression holds the word
  // error.
  EXPECT_NE(gfx::lastShaderLog().find("error"), std::string::npos) << gfx::lastShaderLog();
}

TEST_F(GlTest, deletes_every_gl_object_at_shutdown) {
  const std::uint8_t bytes[64] = {};
  gfx::BufferDesc bd;
  bd.size = sizeof bytes;
  bd.data = bytes;
  const gfx::Buffer buffer = gfx::makeBuffer(bd);
  const Target single = target(4, 4);
  const Target multi = target(4, 4, gfx::PixelFormat::kRgba8, 4);
  const gfx::Sampler sampler = gfx::makeSampler({});
  const gfx::Shader s = shader(kConstant);
  ASSERT_TRUE(gfx::valid(pipeline(s)));
  // glName gives each object's GL name; after shutdown the single-sampled target is checked as a
  // texture and the four-sample one as a renderbuffer.
  const GLuint names[] = {gfx::glName(buffer), gfx::glName(single.image), gfx::glName(multi.image),
                          gfx::glName(sampler), gfx::glName(s)};
  for (GLuint n : names) ASSERT_NE(n, 0u);
  // After shutdown, GL reports none of the five names as live, and handles made before it are
  // invalid.
  gfx::shutdown();
  EXPECT_FALSE(glIsBuffer(names[0]));
  EXPECT_FALSE(glIsTexture(names[1]));
  EXPECT_FALSE(glIsRenderbuffer(names[2]));
  EXPECT_FALSE(glIsSampler(names[3]));
  EXPECT_FALSE(glIsProgram(names[4]));
  EXPECT_FALSE(gfx::valid(buffer));
}

// ---- Shaders, uniforms ----

TEST_F(GlTest, binds_uniform_blocks_and_textures_to_their_slots_by_name) {
  // Block slots are tint at 3, absent at 4 and scale at 6; texture slots are nothing at 0 and
  // picture at 3. nothing is declared but unused, so only picture is active.
  const gfx::Shader s = shader(R"GLSL(#version 330 core
layout(std140) uniform tint { vec4 colour; } t;
layout(std140) uniform scale { vec4 by; } k;
uniform sampler2D nothing;
uniform sampler2D picture;
out vec4 colour;
void main() { colour = t.colour * k.by * texture(picture, vec2(0.5)); }
)GLSL",
                               {nullptr, nullptr, nullptr, "tint", "absent", nullptr, "scale"},
                               {"nothing", nullptr, nullptr, "picture"});
  ASSERT_TRUE(gfx::valid(s)) << gfx::lastShaderLog();
  EXPECT_EQ(gfx::uniformBlockSize(s, 4), 0);  // a name the program does not have
  // One std140 vec4 is 16 bytes.
  EXPECT_EQ(gfx::uniformBlockSize(s, 3), 16);
  EXPECT_EQ(gfx::uniformBlockSize(s, 6), 16);

  // 128 is about 0.502, so tint times scale times grey gives red 1 * 2 * 0.502 clamped to 255,
  // green 0.5 * 2 * 0.502 at 128, blue 0.25 * 2 * 0.502 at 64, and alpha 255.
  const std::uint8_t half[4] = {128, 128, 128, 128};
  gfx::ImageDesc id;
  id.width = 1;
  id.height = 1;
  id.data[0] = half;
  const gfx::View picture = gfx::makeView({gfx::ViewType::kTexture, gfx::makeImage(id)});
  const Target t = target(4, 4);
  begin(t, {0, 0, 0, 0});
  gfx::applyPipeline(pipeline(s));
  gfx::Bindings b;
  b.textures[3] = picture;  // only the active texture needs a view
  b.samplers[3] = gfx::makeSampler({});
  gfx::applyBindings(b);
  const float tint[4] = {1, 0.5f, 0.25f, 1};
  const float scale[4] = {2, 2, 2, 2};
  // Uniform data goes to the block slots named in the shader: slot 3 feeds tint and slot 6 feeds
  // scale.
  gfx::applyUniforms(3, tint, sizeof tint);
  gfx::applyUniforms(6, scale, sizeof scale);
  gfx::draw(0, 3);
  gfx::endPass();
  std::vector<std::uint8_t> read;
  ASSERT_TRUE(gfx::readPixels(t.image, read));
  const auto p = pixel(read, 4, 1, 1);
  EXPECT_NEAR(p[0], 255, 1);
  EXPECT_NEAR(p[1], 128, 1);
  EXPECT_NEAR(p[2], 64, 1);
  EXPECT_NEAR(p[3], 255, 1);
}

class GfxSmallUniforms : public GlTest {
  gfx::Desc desc() override {
    gfx::Desc d = testing::shellDesc();
    // Only 1024 bytes of uniform space, which is room for four of the 256-byte blocks below.
    d.uniformBytes = 1024;
    return d;
  }
};

TEST_F(GfxSmallUniforms, skips_the_draws_after_the_uniform_space_runs_out_until_commit) {
  const gfx::Shader s = shader(R"GLSL(#version 330 core
layout(std140) uniform big { vec4 colour; vec4 rest[15]; } b;
out vec4 colour;
void main() { colour = b.colour; }
)GLSL",
                               {"big"});
  // A vec4 and fifteen more make 16 vec4s of 16 bytes, which is 256 bytes.
  ASSERT_EQ(gfx::uniformBlockSize(s, 0), 256);
  const gfx::Pipeline p = pipeline(s);
  const Target t = target(8, 1);
  // The 64 floats make the 256-byte block; only the first vec4 is set, to white.
  float block[64] = {1, 1, 1, 1};
  auto frame = [&](int columns) {
    for (int x = 0; x < columns; x++) {
      // Each draw is clipped to one pixel of its own column, so that column shows whether the draw
      // happened.
      gfx::applyScissor(x, 0, 1, 1);
      gfx::applyPipeline(p);
      gfx::applyBindings({});
      gfx::applyUniforms(0, block, sizeof block);
      gfx::draw(0, 3);
    }
  };
  begin(t, {0, 0, 0, 1});
  frame(6);  // four blocks of 256 bytes fit
  gfx::endPass();
  std::vector<std::uint8_t> read;
  ASSERT_TRUE(gfx::readPixels(t.image, read));
  // Six draws are asked for and four fit: columns 0 to 3 are white, columns 4 and 5 were skipped,
  // and columns 6 and 7 were never drawn.
  for (int x = 0; x < 8; x++) EXPECT_EQ(pixel(read, 8, x, 0)[0], x < 4 ? 255 : 0) << "column " << x;
  int lines = 0;
  // rfind with start 0 tests for the prefix; running out is logged once, not once per skipped
  // draw.
  for (const auto& l : testing::loggedLines()) lines += l.rfind("renderer: ", 0) == 0;
  EXPECT_EQ(lines, 1);

  // commit frees the uniform space, so the next frame's draws fit again and column 1 turns white.
  gfx::commit();
  begin(t, {0, 0, 0, 1});
  frame(2);
  gfx::endPass();
  ASSERT_TRUE(gfx::readPixels(t.image, read));
  EXPECT_EQ(pixel(read, 8, 1, 0)[0], 255);
}

// A frame whose uniforms outgrow the space made at setup: the space grows mid-frame, a block
// given before the growth stays bound for the draws after it, and the next frame starts afresh.
TEST_F(GlTest, a_frame_outgrowing_the_first_uniform_space_draws_every_block_unchanged) {
  const gfx::Shader s = shader(R"GLSL(#version 330 core
layout(std140) uniform tint { vec4 colour; } t;
layout(std140) uniform big { vec4 colour; vec4 rest[255]; } b;
out vec4 colour;
void main() { colour = t.colour * b.colour; }
)GLSL",
                               {"tint", "big"});
  // 256 vec4s of 16 bytes make 4096 bytes.
  ASSERT_EQ(gfx::uniformBlockSize(s, 1), 4096);
  const gfx::Pipeline p = pipeline(s);
  constexpr int kColumns = 640;  // 2.5 MB of blocks: the space grows twice
  const Target t = target(kColumns, 1);
  // A second frame after commit checks that the grown space starts afresh and draws the same way.
  for (int frame = 0; frame < 2; frame++) {
    begin(t, {0, 0, 0, 0});
    gfx::applyPipeline(p);
    gfx::applyBindings({});
    const float tint[4] = {1, 0.5f, 1, 1};
    // tint is given once, before any growth, and must stay bound for all 640 draws.
    gfx::applyUniforms(0, tint, sizeof tint);
    // The block is zeroed once; each column rewrites only its first four floats.
    float block[1024] = {};
    for (int x = 0; x < kColumns; x++) {
      // Column x is red when x is odd and blue when x / 2 is odd; for x 3 that gives red 255,
      // green 128 from tint's 0.5, and blue 255.
      block[0] = static_cast<float>(x % 2);
      block[1] = 1;
      block[2] = static_cast<float>((x / 2) % 2);
      block[3] = 1;
      gfx::applyScissor(x, 0, 1, 1);
      gfx::applyUniforms(1, block, sizeof block);
      gfx::draw(0, 3);
    }
    gfx::endPass();
    std::vector<std::uint8_t> read;
    ASSERT_TRUE(gfx::readPixels(t.image, read));
    for (int x = 0; x < kColumns; x++) {
      const auto got = pixel(read, kColumns, x, 0);
      ASSERT_EQ(got[0], x % 2 * 255) << "frame " << frame << ", column " << x;
      ASSERT_NEAR(got[1], 128, 1) << "frame " << frame << ", column " << x;
      ASSERT_EQ(got[2], (x / 2) % 2 * 255) << "frame " << frame << ", column " << x;
    }
    gfx::commit();
  }
  // Growth is not reported: across both frames, no log line starts with renderer:.
  for (const auto& l : testing::loggedLines()) EXPECT_NE(l.rfind("renderer: ", 0), 0u) << l;
}

// ---- Passes ----

TEST_F(GlTest, takes_viewports_and_scissors_from_the_top_left) {
  const gfx::Pipeline p = pipeline(shader(kConstant));
  const Target t = target(64, 48);
  begin(t, {0, 0, 0, 1});
  // OpenGL counts rows from the bottom, but these rectangles count from the top. The first draw
  // fills the top-left 32x24, and the scissor covers x 40 to 47 and rows 30 to 33 from the top.
  gfx::applyViewport(0, 0, 32, 24);
  gfx::applyPipeline(p);
  gfx::applyBindings({});
  gfx::draw(0, 3);
  // The full viewport again, so the scissor alone limits the second draw.
  gfx::applyViewport(0, 0, 64, 48);
  gfx::applyScissor(40, 30, 8, 4);
  gfx::draw(0, 3);
  gfx::endPass();
  std::vector<std::uint8_t> read;
  ASSERT_TRUE(gfx::readPixels(t.image, read));
  for (int y = 0; y < 48; y++) {
    for (int x = 0; x < 64; x++) {
      const bool drawn = (x < 32 && y < 24) || (x >= 40 && x < 48 && y >= 30 && y < 34);
      ASSERT_EQ(pixel(read, 64, x, y)[0], drawn ? 255 : 0) << x << ", " << y;
    }
  }
}

TEST_F(GlTest, clears_loads_and_keeps_attachments_as_each_pass_asks) {
  const Target t = target(2, 2);
  // The first pass clears to red; the second loads, so its blue clear is never applied and the
  // pixel stays red.
  begin(t, {1, 0, 0, 1});
  gfx::endPass();
  begin(t, {0, 0, 1, 1}, gfx::Load::kLoad);
  gfx::endPass();
  std::vector<std::uint8_t> read;
  ASSERT_TRUE(gfx::readPixels(t.image, read));
  EXPECT_EQ(pixel(read, 2, 1, 1), (std::array<int, 4>{255, 0, 0, 255}));

  gfx::ImageDesc dd;
  dd.width = 2;
  dd.height = 2;
  dd.format = gfx::PixelFormat::kDepth32f;
  dd.renderTarget = true;
  const gfx::Image depth = gfx::makeImage(dd);
  gfx::PassAction a;
  // With no colour attachment, the pass clears only the depth image, and readFloats gives one 0.25
  // for each texel of the 2x2.
  a.clearDepth = 0.25f;
  gfx::Attachments at;
  at.depth = gfx::makeView({gfx::ViewType::kDepth, depth});
  ASSERT_TRUE(gfx::beginPass(a, at)) << testing::loggedLines().front();
  gfx::endPass();
  std::vector<float> depths;
  ASSERT_TRUE(gfx::readFloats(depth, depths));
  EXPECT_EQ(depths, (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
}

TEST_F(GlTest, refuses_a_pipeline_whose_formats_or_samples_differ_from_the_pass) {
  const gfx::Shader s = shader(kConstant);
  struct Case {
    const char* name;
    gfx::PixelFormat colour;
    int samples;
  };
  // Each case differs from the RGBA8, one-sample target in a single way: the format or the sample
  // count.
  for (const Case& c : {Case{"half floats on RGBA8", gfx::PixelFormat::kRgba16f, 1},
                        Case{"four samples on one", gfx::PixelFormat::kRgba8, 4}}) {
    // Clearing the log makes the count below apply to each case alone.
    testing::loggedLines().clear();
    const Target t = target(2, 2);
    begin(t, {0, 0, 0, 1});
    gfx::applyPipeline(pipeline(s, c.colour, c.samples));
    gfx::applyBindings({});
    gfx::draw(0, 3);
    gfx::endPass();
    std::vector<std::uint8_t> read;
    ASSERT_TRUE(gfx::readPixels(t.image, read));
    // The refused pipeline draws nothing, so the pixel keeps the black clear and exactly one
    // renderer: line is logged.
    EXPECT_EQ(pixel(read, 2, 0, 0)[0], 0) << c.name;
    ASSERT_EQ(testing::loggedLines().size(), 1u) << c.name;
    EXPECT_EQ(testing::loggedLines()[0].rfind("renderer: ", 0), 0u) << testing::loggedLines()[0];
  }
}

TEST_F(GlTest, resolves_four_samples_and_reads_targets_and_the_window_top_down) {
  const gfx::Shader s = shader(kConstant);
  const Target resolved = target(8, 8);
  const Target msaa = target(8, 8, gfx::PixelFormat::kRgba8, 4);
  gfx::PassAction a;
  gfx::Attachments at;
  at.colour = msaa.colour;
  at.resolve = gfx::makeView({gfx::ViewType::kResolve, resolved.image});
  ASSERT_TRUE(gfx::beginPass(a, at));
  // Only the top two of the eight rows are drawn.
  gfx::applyViewport(0, 0, 8, 2);
  gfx::applyPipeline(pipeline(s, gfx::PixelFormat::kRgba8, 4));
  gfx::applyBindings({});
  gfx::draw(0, 3);
  gfx::endPass();
  std::vector<std::uint8_t> read;
  ASSERT_TRUE(gfx::readPixels(resolved.image, read));
  EXPECT_EQ(pixel(read, 8, 3, 1), (std::array<int, 4>{255, 128, 0, 255}));
  // Row 2 keeps the default clear, which reads back as opaque black.
  EXPECT_EQ(pixel(read, 8, 3, 2), (std::array<int, 4>{0, 0, 0, 255}));

  // The action is reused, so the window pass also clears, now to 0, 0, 1, 1.
  a.clearColour[2] = 1;  // blue under the drawn row
  gfx::beginSwapchainPass(a, testing::kWindowWidth, testing::kWindowHeight);
  gfx::applyViewport(0, 0, testing::kWindowWidth, 1);
  // The window pass takes kDefault formats for colour and depth.
  gfx::applyPipeline(pipeline(s, gfx::PixelFormat::kDefault, 1, gfx::PixelFormat::kDefault));
  gfx::applyBindings({});
  gfx::draw(0, 3);
  gfx::endPass();
  for (int channels : {3, 4}) {
    ASSERT_TRUE(gfx::readSwapchain(testing::kWindowWidth, testing::kWindowHeight, channels, read));
    EXPECT_EQ(read[0], 255) << channels;
    EXPECT_EQ(read[1], 128) << channels;
    // The readback is top down, with rows of width times channels bytes, so below is the first
    // byte of the second row and its blue is at below + 2.
    const std::size_t below = static_cast<std::size_t>(testing::kWindowWidth) * channels;
    EXPECT_EQ(read[below], 0) << channels;
    EXPECT_EQ(read[below + 2], 255) << channels;
  }
}

// A multisampled target's clear waits for its first draw; until then resolving it gives the
// clear, and a later pass that loads it and draws keeps the clear around the drawing.
TEST_F(GlTest, a_multisampled_target_cleared_and_not_drawn_resolves_to_its_clear) {
  const gfx::Shader s = shader(kConstant);
  const Target resolved = target(8, 8);
  const Target msaa = target(8, 8, gfx::PixelFormat::kRgba8, 4);
  gfx::Attachments at;
  at.colour = msaa.colour;
  at.resolve = gfx::makeView({gfx::ViewType::kResolve, resolved.image});
  gfx::Attachments drawn;
  drawn.colour = msaa.colour;
  gfx::PassAction clearBlue;
  clearBlue.clearColour[2] = 1;
  gfx::PassAction load;
  load.colourLoad = gfx::Load::kLoad;
  std::vector<std::uint8_t> read;

  ASSERT_TRUE(gfx::beginPass(clearBlue, at));
  gfx::endPass();
  ASSERT_TRUE(gfx::readPixels(resolved.image, read));
  EXPECT_EQ(pixel(read, 8, 5, 5), (std::array<int, 4>{0, 0, 255, 255}));

  clearBlue.clearColour[1] = 1;  // cyan, in a pass without a resolve, then loaded and resolved
  ASSERT_TRUE(gfx::beginPass(clearBlue, drawn));
  gfx::endPass();
  ASSERT_TRUE(gfx::beginPass(load, at));
  gfx::endPass();
  ASSERT_TRUE(gfx::readPixels(resolved.image, read));
  EXPECT_EQ(pixel(read, 8, 5, 5), (std::array<int, 4>{0, 255, 255, 255}));

  clearBlue.clearColour[1] = 0;  // blue again, drawn over in a later pass
  ASSERT_TRUE(gfx::beginPass(clearBlue, drawn));
  gfx::endPass();
  ASSERT_TRUE(gfx::beginPass(load, at));
  gfx::applyViewport(0, 0, 8, 2);
  gfx::applyPipeline(pipeline(s, gfx::PixelFormat::kRgba8, 4));
  gfx::applyBindings({});
  gfx::draw(0, 3);
  gfx::endPass();
  ASSERT_TRUE(gfx::readPixels(resolved.image, read));
  EXPECT_EQ(pixel(read, 8, 3, 1), (std::array<int, 4>{255, 128, 0, 255}));
  // Below the two drawn rows, the blue clear from the earlier pass survives the load.
  EXPECT_EQ(pixel(read, 8, 3, 2), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST_F(GlTest, the_pass_clock_names_each_pass_by_its_target_in_order_and_only_while_on) {
  gfx::ImageDesc d;
  d.width = 8;
  d.height = 4;
  d.renderTarget = true;
  // Labels become the target names in the pass times.
  d.label = "plain";
  const gfx::Image plain = gfx::makeImage(d);
  d.label = "many";
  // d is reused, so each image keeps the earlier 8x4 size and render-target flag.
  d.samples = 4;
  const gfx::Image many = gfx::makeImage(d);
  d.label = "depth";
  d.samples = 1;
  d.format = gfx::PixelFormat::kDepth32f;
  const gfx::Image depth = gfx::makeImage(d);
  gfx::Attachments plainPass, resolvePass, depthPass;
  plainPass.colour = gfx::makeView({gfx::ViewType::kColour, plain});
  resolvePass.colour = gfx::makeView({gfx::ViewType::kColour, many});
  resolvePass.resolve = gfx::makeView({gfx::ViewType::kResolve, plain});
  depthPass.depth = gfx::makeView({gfx::ViewType::kDepth, depth});
  auto passes = [&]() {
    for (const gfx::Attachments& a : {plainPass, resolvePass, depthPass}) {
      gfx::beginPass({}, a);
      gfx::endPass();
    }
    gfx::beginSwapchainPass({}, testing::kWindowWidth, testing::kWindowHeight);
    gfx::endPass();
  };

  passes();
  // While the clock is off, no pass is recorded.
  EXPECT_TRUE(gfx::takePassTimes().empty());
  gfx::clockPasses(true);
  passes();
  const std::vector<gfx::PassTime> times = gfx::takePassTimes();
  gfx::clockPasses(false);
  std::vector<std::string> targets;
  for (const gfx::PassTime& t : times) {
    targets.push_back(t.target);
    EXPECT_GE(t.cpu, 0) << t.target;
    EXPECT_GE(t.wall, 0) << t.target;
  }
  const std::string window = "window " + std::to_string(testing::kWindowWidth) + "x" +
                             std::to_string(testing::kWindowHeight);
  // A resolve pass is named by its multisampled image with x4 and by the image it resolves into;
  // the window pass is named by its size.
  EXPECT_EQ(targets,
            (std::vector<std::string>{"plain 8x4", "many 8x4 x4 into plain", "depth 8x4", window}));
  // takePassTimes empties the record, and after clockPasses(false) new passes add nothing to it.
  EXPECT_TRUE(gfx::takePassTimes().empty());
  passes();
  EXPECT_TRUE(gfx::takePassTimes().empty());
}

}  // namespace
}  // namespace zoket
