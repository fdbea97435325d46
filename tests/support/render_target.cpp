// Offscreen targets and bindings for the renderer's program tests.
#include "tests/support/render_target.h"

#include <algorithm>

#include "shells/desktop/render/blocks.h"
#include "shells/desktop/render/programs.h"

namespace zoket::testing {

namespace {

// Makes a render-target image with an attachment view: a depth view for kDepth32f, a colour view
// otherwise. It adds a texture view only when asked.
Renderer::Image image(int width, int height, gfx::PixelFormat format, int samples, bool texture) {
  Renderer::Image out;
  gfx::ImageDesc d;
  d.width = width;
  d.height = height;
  d.format = format;
  d.samples = samples;
  d.renderTarget = true;
  out.image = gfx::makeImage(d);
  const bool depth = format == gfx::PixelFormat::kDepth32f;
  if (texture) out.texture = gfx::makeView({gfx::ViewType::kTexture, out.image});
  gfx::ViewType attach = depth ? gfx::ViewType::kDepth : gfx::ViewType::kColour;
  out.attachment = gfx::makeView({attach, out.image});
  out.width = width;
  out.height = height;
  return out;
}

}  // namespace

TestTarget makeTarget(int width, int height, gfx::PixelFormat format, bool depth, int samples) {
  TestTarget t;
  t.width = width;
  t.height = height;
  t.samples = samples;
  // The single-sampled colour image is the one read back, so it always gets a texture view.
  t.colour = image(width, height, format, 1, true);
  // With multisampling, drawing goes into `msaa` and `colour` receives the resolve. The colour's
  // attachment view is destroyed and replaced by a resolve view of the same image.
  if (samples > 1) {
    t.msaa = image(width, height, format, samples, false);
    gfx::destroyView(t.colour.attachment);
    t.colour.attachment = gfx::makeView({gfx::ViewType::kResolve, t.colour.image});
  }
  // Depth gets a texture view only when single-sampled.
  if (depth) t.depth = image(width, height, gfx::PixelFormat::kDepth32f, samples, samples == 1);
  return t;
}

void releaseTarget(TestTarget& t) {
  t.colour.release();
  t.msaa.release();
  t.depth.release();
}

void beginTarget(const TestTarget& t, std::array<float, 4> clear) {
  gfx::PassAction action;
  for (int i = 0; i < 4; i++) action.clearColour[i] = clear[i];
  gfx::Attachments a;
  // With samples > 1 the pass draws into msaa and resolves into colour, which is the image
  // readColour reads.
  if (t.samples > 1) {
    a.colour = t.msaa.attachment;
    a.resolve = t.colour.attachment;
  } else {
    a.colour = t.colour.attachment;
  }
  a.depth = t.depth.attachment;
  EXPECT_TRUE(gfx::beginPass(action, a));
}

std::vector<std::uint8_t> readColour(const TestTarget& t) {
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(gfx::readPixels(t.colour.image, out));
  return out;
}

std::vector<float> readColourFloats(const TestTarget& t) {
  std::vector<float> out;
  EXPECT_TRUE(gfx::readFloats(t.colour.image, out));
  return out;
}

std::vector<float> readDepth(const TestTarget& t) {
  std::vector<float> out;
  EXPECT_TRUE(gfx::readFloats(t.depth.image, out));
  return out;
}

gfx::Buffer vertexBuffer(const void* data, std::size_t bytes) {
  gfx::BufferDesc d;
  d.size = bytes;
  d.data = data;
  return gfx::makeBuffer(d);
}

gfx::Bindings litBindings(const Renderer& r, gfx::Buffer vertices) {
  gfx::Bindings b;
  b.vertexBuffers[0] = vertices;
  // Both shadow maps are sampled through the renderer's shadowCompare sampler, and the picture
  // slot gets the renderer's white image.
  b.textures[kShadowMapSlot] = r.sunShadowMap.texture;
  b.samplers[kShadowMapSlot] = r.shadowCompare;
  b.textures[kLampMapSlot] = r.lampShadowMap.texture;
  b.samplers[kLampMapSlot] = r.shadowCompare;
  b.textures[kPictureSlot] = r.white.texture;
  b.samplers[kPictureSlot] = r.linearClamp;
  return b;
}

void drawProgram(Renderer& r, int program, int target, int variant, const gfx::Bindings& b,
                 Blocks blocks, int count, int instances) {
  gfx::applyPipeline(r.pipe(program, target, variant));
  gfx::applyBindings(b);
  // Each block is applied only when given. Its size comes from the block's type, so the pointer
  // must point at a whole VsParams, FsParams or FsMaterial.
  if (blocks.vs) gfx::applyUniforms(kVsParams, blocks.vs, sizeof(VsParams));
  if (blocks.fs) gfx::applyUniforms(kFsParams, blocks.fs, sizeof(FsParams));
  if (blocks.material) gfx::applyUniforms(kFsMaterial, blocks.material, sizeof(FsMaterial));
  gfx::draw(0, count, instances);
}

Box coverage(const std::vector<std::uint8_t>& rgba, int width, int height,
             std::array<std::uint8_t, 3> background) {
  // The box starts inverted (x0 = width, x1 = 0) so the first pixel found sets it. A picture of
  // only background leaves it empty().
  Box box{width, height, 0, 0};
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // Four bytes per pixel, with alpha ignored. A single pixel at (3, 5) gives the box 3, 5, 4,
      // 6.
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      if (p[0] == background[0] && p[1] == background[1] && p[2] == background[2]) continue;
      box.x0 = std::min(box.x0, x);
      box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x + 1);
      box.y1 = std::max(box.y1, y + 1);
    }
  }
  return box;
}

void RendererTest::SetUp() {
  GlTest::SetUp();
  // Stops when the base skipped or failed fatally, so the renderer is never started without the
  // base's GL set-up.
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(renderer.start());
}

}  // namespace zoket::testing
