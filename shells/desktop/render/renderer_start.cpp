// What the renderer makes before its first frame: the programs, the half-float probe, the
// samplers, the white picture, the shadow maps and the switches; then pictures from memory,
// pipelines on first use and the frame's byte stream.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/stats.h"
#include "shells/desktop/render/programs.h"
#include "shells/desktop/render/renderer.h"

namespace zoket {

// Both are set by start from the probes and later read by pipe and ink.
gfx::PixelFormat modernFormat = gfx::PixelFormat::kRgba8;
int modernSamples = 1;

namespace {

// Writes the driver's log, a "renderer: " line each.
void logLines(const std::string& text) {
  // Splits at each newline and skips empty lines; a last line with no newline is still printed.
  // "a\n\nb" logs two lines.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      gfx::log("renderer: %.*s", static_cast<int>(end - start), text.c_str() + start);
    }
    start = end + 1;
  }
}

// Every depth target here is a 32-bit float render target; samples above 1 make it multisampled.
gfx::Image depthImage(int width, int height, int samples, const char* label) {
  gfx::ImageDesc d;
  d.width = width;
  d.height = height;
  d.format = gfx::PixelFormat::kDepth32f;
  d.samples = samples;
  d.renderTarget = true;
  d.label = label;
  return gfx::makeImage(d);
}

// gl_VertexID 0, 1 and 2 give (x, y) of (0,0), (2,0) and (0,2), so clip corners (-1,-1), (3,-1)
// and (-1,3). That single triangle covers the whole target.
const char* const kProbeVertex = R"GLSL(#version 330 core
void main() {
  float x = float((gl_VertexID << 1) & 2);
  float y = float(gl_VertexID & 2);
  gl_Position = vec4(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
}
)GLSL";

// Red adds 1.5 for the blend; green reads halfway between texels of 0 and 2.
const char* const kProbeFragment = R"GLSL(#version 330 core
uniform sampler2D probe;
out vec4 colour;
void main() { colour = vec4(1.5, texture(probe, vec2(0.5, 0.5)).r, 0.0, 0.0); }
)GLSL";

// Half floats count when an RGBA16F framebuffer is complete, an additive draw of 1.5 onto
// 1.0 reads 2.5 and a linear read halfway between texels of 0 and 2 gives 1.0. Everything
// the probe makes, it deletes.
bool probeHalfFloats() {
  gfx::ImageDesc target;
  target.width = 1;
  target.height = 1;
  target.format = gfx::PixelFormat::kRgba16f;
  target.renderTarget = true;
  target.label = "half-float probe";
  const gfx::Image image = gfx::makeImage(target);
  const gfx::View colour = gfx::makeView({gfx::ViewType::kColour, image});

  // Two RGBA texels: the first all 0, the second all 2.
  const float texels[8] = {0, 0, 0, 0, 2, 2, 2, 2};
  gfx::ImageDesc source;
  source.width = 2;
  source.height = 1;
  source.format = gfx::PixelFormat::kRgba16f;
  source.data[0] = texels;
  const gfx::Image sourceImage = gfx::makeImage(source);
  const gfx::View sourceView = gfx::makeView({gfx::ViewType::kTexture, sourceImage});
  gfx::SamplerDesc linearDesc;
  linearDesc.minFilter = gfx::Filter::kLinear;
  linearDesc.magFilter = gfx::Filter::kLinear;
  const gfx::Sampler linear = gfx::makeSampler(linearDesc);
  gfx::ShaderDesc sd;
  sd.vertex = kProbeVertex;
  sd.fragment = kProbeFragment;
  sd.textures[0] = "probe";
  sd.label = "probe_shader";
  const gfx::Shader shader = gfx::makeShader(sd);
  gfx::PipelineDesc pd;
  pd.shader = shader;
  pd.depth.format = gfx::PixelFormat::kNone;
  pd.colourFormat = gfx::PixelFormat::kRgba16f;
  // One/one for colour and alpha: the red clear of 1 plus 1.5 reads 2.5, and the green clear of 0
  // plus the linear read of 1.0 reads 1.0.
  pd.blend = {true, gfx::BlendFactor::kOne, gfx::BlendFactor::kOne, gfx::BlendFactor::kOne,
              gfx::BlendFactor::kOne};
  pd.label = "probe_pipeline";
  const gfx::Pipeline pipeline = gfx::makePipeline(pd);

  gfx::Attachments attachments;
  attachments.colour = colour;
  // The draw runs only when every object is valid and the framebuffer is complete. The objects are
  // destroyed below whatever the result.
  bool ok = gfx::valid(pipeline) && gfx::valid(sourceView) && gfx::valid(colour) &&
            gfx::attachmentsComplete(attachments);
  if (ok) {
    gfx::PassAction action;
    action.clearColour[0] = 1;
    action.clearColour[1] = 0;
    action.clearColour[2] = 0;
    action.clearColour[3] = 1;
    gfx::beginPass(action, attachments);
    gfx::applyPipeline(pipeline);
    gfx::Bindings b;
    b.textures[0] = sourceView;
    b.samplers[0] = linear;
    gfx::applyBindings(b);
    gfx::draw(0, 3);
    gfx::endPass();
    std::vector<float> read;
    // Both checks allow 0.01, and a failed readback counts as no half floats.
    ok = gfx::readFloats(image, read) && std::fabs(read[0] - 2.5f) < 0.01f &&
         std::fabs(read[1] - 1.0f) < 0.01f;
  }
  gfx::destroyPipeline(pipeline);
  gfx::destroyShader(shader);
  gfx::destroySampler(linear);
  gfx::destroyView(sourceView);
  gfx::destroyImage(sourceImage);
  gfx::destroyView(colour);
  gfx::destroyImage(image);
  return ok;
}

// 4 when the driver allows it and both the modern colour format and 32F depth take 4
// samples in one framebuffer; else 1.
int probeSamples(gfx::PixelFormat format) {
  // Short-circuits to 1 without creating anything when the driver reports fewer than 4 samples.
  if (gfx::maxSamples() < 4) return 1;
  gfx::ImageDesc d;
  d.width = 1;
  d.height = 1;
  d.format = format;
  d.samples = 4;
  d.renderTarget = true;
  const gfx::Image colour = gfx::makeImage(d);
  const gfx::Image depth = depthImage(1, 1, 4, "sample probe");
  const gfx::View colourView = gfx::makeView({gfx::ViewType::kColour, colour});
  const gfx::View depthView = gfx::makeView({gfx::ViewType::kDepth, depth});
  gfx::Attachments attachments;
  attachments.colour = colourView;
  attachments.depth = depthView;
  const bool ok =
      gfx::valid(colourView) && gfx::valid(depthView) && gfx::attachmentsComplete(attachments);
  gfx::destroyView(depthView);
  gfx::destroyView(colourView);
  gfx::destroyImage(depth);
  gfx::destroyImage(colour);
  return ok ? 4 : 1;
}

// Pairs a pointer to a Renderer sampler member with its description, so start can fill each member
// through this->*field.
struct SamplerRow {
  gfx::Sampler Renderer::*field;
  gfx::SamplerDesc desc;
};

using gfx::Compare;
using gfx::Filter;
using gfx::Wrap;

// shadowCompare differs from linearClamp only by its less-equal compare, which makes it a
// depth-comparison sampler for the shadow maps.
const SamplerRow kSamplers[] = {
    {&Renderer::linearClamp,
     {Filter::kLinear, Filter::kLinear, Filter::kNearest, Wrap::kClampToEdge, Wrap::kClampToEdge,
      Compare::kNever, "linearClamp"}},
    {&Renderer::nearestClamp,
     {Filter::kNearest, Filter::kNearest, Filter::kNearest, Wrap::kClampToEdge, Wrap::kClampToEdge,
      Compare::kNever, "nearestClamp"}},
    {&Renderer::linearRepeat,
     {Filter::kLinear, Filter::kLinear, Filter::kLinear, Wrap::kRepeat, Wrap::kRepeat,
      Compare::kNever, "linearRepeat"}},
    {&Renderer::linearMipClamp,
     {Filter::kLinear, Filter::kLinear, Filter::kLinear, Wrap::kClampToEdge, Wrap::kClampToEdge,
      Compare::kNever, "linearMipClamp"}},
    {&Renderer::dataNearest,
     {Filter::kNearest, Filter::kNearest, Filter::kNearest, Wrap::kClampToEdge, Wrap::kClampToEdge,
      Compare::kNever, "dataNearest"}},
    {&Renderer::shadowCompare,
     {Filter::kLinear, Filter::kLinear, Filter::kNearest, Wrap::kClampToEdge, Wrap::kClampToEdge,
      Compare::kLessEqual, "shadowCompare"}},
};

// An unset variable, or any value other than exactly "1" such as "true" or "01", reads as off.
bool switchOn(const char* name) {
  const char* value = std::getenv(name);
  return value && std::strcmp(value, "1") == 0;
}

}  // namespace

// Views are destroyed only when their id is non-zero, then the image. Finally every field returns
// to its default.
void Renderer::Image::release() {
  if (texture.id) gfx::destroyView(texture);
  if (attachment.id) gfx::destroyView(attachment);
  gfx::destroyImage(image);
  *this = {};
}

// With no pixels or a non-positive size, only width and height are filled and no image is made.
Renderer::Image textureOf(const std::uint8_t* pixels, int width, int height, bool mipmaps) {
  Renderer::Image out;
  out.width = width;
  out.height = height;
  if (!pixels || width <= 0 || height <= 0) return out;

  // Level 0 is the picture; each further level averages 2x2 blocks of the one before, the
  // last column and row repeated where the level is odd, until one is made from a level
  // under 4x4 both ways.
  std::vector<std::vector<std::uint8_t>> levels;
  int w = width, h = height;
  // A 1x1 picture, or a call without mipmaps, keeps level 0 alone. The loop also stops before the
  // level count reaches gfx::kMaxMipLevels.
  if (mipmaps && (width > 1 || height > 1)) {
    const std::uint8_t* from = pixels;
    while (static_cast<int>(levels.size()) + 1 < gfx::kMaxMipLevels) {
      const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
      std::vector<std::uint8_t> level(static_cast<std::size_t>(nw) * nh * 4);
      for (int y = 0; y < nh; y++) {
        // On an odd edge the last row or column is reused: for h 5 and y 2, y0 and y1 are both 4.
        const int y0 = 2 * y, y1 = std::min(2 * y + 1, h - 1);
        for (int x = 0; x < nw; x++) {
          const int x0 = 2 * x, x1 = std::min(2 * x + 1, w - 1);
          for (int c = 0; c < 4; c++) {
            const int sum = from[(y0 * w + x0) * 4 + c] + from[(y0 * w + x1) * 4 + c] +
                            from[(y1 * w + x0) * 4 + c] + from[(y1 * w + x1) * 4 + c];
            level[(static_cast<std::size_t>(y) * nw + x) * 4 + c] =
                static_cast<std::uint8_t>((sum + 2) / 4);
          }
        }
      }
      // Checked before halving, so 8x8 makes 4x4, 2x2 and then 1x1 from the 2x2, and stops with 4
      // levels in all.
      const bool last = w < 4 && h < 4;
      levels.push_back(std::move(level));
      from = levels.back().data();
      w = nw;
      h = nh;
      if (last) break;
    }
  }
  gfx::ImageDesc d;
  d.width = width;
  d.height = height;
  d.format = gfx::PixelFormat::kRgba8;
  d.levels = 1 + static_cast<int>(levels.size());
  d.data[0] = pixels;
  for (std::size_t i = 0; i < levels.size(); i++) d.data[i + 1] = levels[i].data();
  d.label = "picture";
  out.image = gfx::makeImage(d);
  out.texture = gfx::makeView({gfx::ViewType::kTexture, out.image});
  return out;
}

// Results are cached in shaders. kSurfshadow reuses kShadow's shader object. A missing description
// or a failed compile logs the driver's text and returns false.
bool Renderer::buildProgram(int program) {
  if (gfx::valid(shaders[program])) return true;
  if (program == kSurfshadow) {
    if (!buildProgram(kShadow)) return false;
    shaders[program] = shaders[kShadow];
    return true;
  }
  gfx::ShaderDesc desc;
  if (programShader(gfx::backend(), program, desc)) shaders[program] = gfx::makeShader(desc);
  if (!gfx::valid(shaders[program])) {
    gfx::log("renderer: a shader (%d) didn't compile", program);
    logLines(gfx::lastShaderLog());
    return false;
  }
  return true;
}

bool Renderer::buildPrograms() {
  bool built = true;
  // The build is called before the &&, so every program is tried and logged even after a failure.
  for (int program = 0; program < kPrograms; program++) built = buildProgram(program) && built;
  return built;
}

bool Renderer::start() {
  // 1. The programs of this backend: all now, or each when a pipeline first needs it.
  const int backend = gfx::backend();
  // Every program must have a description for this backend, or start fails. It builds them all now
  // unless programsWhenNeeded defers each to its first pipe.
  for (int program = 0; program < kPrograms; program++) {
    gfx::ShaderDesc desc;
    if (!programShader(backend, program, desc)) {
      gfx::log("renderer: no shaders for this backend");
      return false;
    }
    if (!programsWhenNeeded && !buildProgram(program)) return false;
  }

  // 2. Half floats, and what the modern targets are made of.
  halfFloats = probeHalfFloats();
  modernFormat = halfFloats ? gfx::PixelFormat::kRgba16f : gfx::PixelFormat::kRgba8;
  // The sample probe tests the format just chosen, so 4 samples must work with half floats when
  // those are in use.
  modernSamples = probeSamples(modernFormat);

  // 3. The samplers, in the table's order.
  for (const SamplerRow& row : kSamplers) this->*row.field = gfx::makeSampler(row.desc);

  // 4. The white picture.
  const std::uint8_t opaqueWhite[4] = {0xff, 0xff, 0xff, 0xff};
  white = textureOf(opaqueWhite, 1, 1, false);

  // 5. The shadow maps, 1x1 until shadows are drawn.
  for (Image* map : {&sunShadowMap, &lampShadowMap}) {
    map->image = depthImage(1, 1, 1, "shadow map");
    map->texture = gfx::makeView({gfx::ViewType::kTexture, map->image});
    map->attachment = gfx::makeView({gfx::ViewType::kDepth, map->image});
    map->width = 1;
    map->height = 1;
  }

  // 6. The switches.
  readSwitches();

  // The frame counts start from nothing: what an earlier renderer, or work done outside any
  // frame, left in them would otherwise land in this renderer's first frame.
  vk::stats.drawn = {};
  vk::stats.drawnBefore = {};
  return true;
}

// The switches act only when set to exactly "1".
void Renderer::readSwitches() {
  // ZOKET_CLAY_MESH=1 turns raymarching off. ZOKET_SPLAT_POINTS=1 sets the splat limit to 0,
  // otherwise it is 1048576.
  raymarchClays = !switchOn("ZOKET_CLAY_MESH");
  splatLimit = switchOn("ZOKET_SPLAT_POINTS") ? 0 : 1048576;
}

// Out-of-range arguments return a default pipeline. The cache key packs program into bits 0-7,
// target into 8-15, variant into 16-23, blendAlpha into 24 and lean into 25. Program 3, target 2,
// variant 1, not lean gives 0x00010203. Because transparent feeds blendAlpha, toggling it selects
// another cached pipeline rather than changing one.
gfx::Pipeline Renderer::pipe(int program, int target, int variant, bool lean) {
  if (program < 0 || program >= kPrograms || target < 0 || target >= kTargets || variant < 0 ||
      variant >= kVariants) {
    return {};
  }
  lean = lean && programHasLean(program);
  const std::uint32_t blendAlpha = variant == 3 && transparent ? 1 : 0;
  const std::uint32_t key = static_cast<std::uint32_t>(program) |
                            static_cast<std::uint32_t>(target) << 8 |
                            static_cast<std::uint32_t>(variant) << 16 | blendAlpha << 24 |
                            static_cast<std::uint32_t>(lean) << 25;
  if (auto found = pipelines.find(key); found != pipelines.end()) return found->second;

  gfx::PipelineDesc d;
  // The full shader is built only for non-lean pipelines; leanShader falls back to it by itself.
  if (!lean) buildProgram(program);
  d.shader = lean ? leanShader(program) : shaders[program];
  programLayout(program, d);
  d.label = programName(program);

  switch (target) {
    case kMidTarget:
    case kModernTarget:
    case kShadowTarget:
    case kInkTarget:
      d.depth.format = gfx::PixelFormat::kDepth32f;
      break;
    case kSwapchainTarget:
      d.depth.format = gfx::PixelFormat::kDefault;
      break;
    default:
      d.depth.format = gfx::PixelFormat::kNone;
      break;
  }
  d.samples = target == kModernTarget ? modernSamples : 1;

  // Depth-only targets write no colour. Only shadow depth is biased, against self-shadowing.
  if (target == kShadowTarget || target == kInkTarget) {
    // Depth only.
    d.colours = 0;
    d.depth.compare = gfx::Compare::kLess;
    d.depth.write = true;
    if (target == kShadowTarget) {
      d.depth.bias = 1.0f;
      d.depth.slopeBias = 2.0f;
    }
  } else {
    switch (target) {
      case kLowTarget:
      case kMidTarget:
        d.colourFormat = gfx::PixelFormat::kRgba8;
        break;
      case kModernTarget:
      case kKeptTarget:
      case kBackdropTarget:
        d.colourFormat = modernFormat;
        break;
      case kBloomTarget:
        d.colourFormat = gfx::PixelFormat::kRgba16f;
        break;
      default:
        d.colourFormat = gfx::PixelFormat::kDefault;
        break;
    }
    if (target == kMidTarget || target == kModernTarget) {
      // On the mid and modern targets, variant 0 tests less and writes. Variants 1 and 3 test
      // less-equal and leave depth unwritten. Other variants set no compare.
      if (variant == 0) {
        d.depth.compare = gfx::Compare::kLess;
        d.depth.write = true;
      } else if (variant == 1 || variant == 3) {
        d.depth.compare = gfx::Compare::kLessEqual;
      }
    }
    using gfx::BlendFactor;
    if (variant == 1) {
      // Colour is added; alpha zero/one keeps the destination's alpha.
      d.blend = {true, BlendFactor::kOne, BlendFactor::kOne, BlendFactor::kZero, BlendFactor::kOne};
    } else if (variant == 3 || variant == 4) {
      // Premultiplied over for colour. Destination alpha is kept unless blendAlpha makes alpha
      // blend over as well.
      d.blend = {true, BlendFactor::kOne, BlendFactor::kOneMinusSrcAlpha, BlendFactor::kZero,
                 BlendFactor::kOne};
      if (blendAlpha) {
        d.blend.srcAlpha = BlendFactor::kOne;
        d.blend.dstAlpha = BlendFactor::kOneMinusSrcAlpha;
      }
    }
  }
  const gfx::Pipeline pipeline = gfx::makePipeline(d);
  pipelines[key] = pipeline;
  return pipeline;
}

// Cached in leanShaders. On failure the full shader is stored in its place, so later calls return
// it without trying the lean build again.
gfx::Shader Renderer::leanShader(int program) {
  gfx::Shader& lean = leanShaders[program];
  if (lean.id != 0) return lean;
  gfx::ShaderDesc desc;
  if (programShader(gfx::backend(), program, desc, true)) lean = gfx::makeShader(desc);
  if (!gfx::valid(lean)) {
    // The full build draws the same picture, only slower.
    gfx::log("renderer: a shader (%d) didn't compile in its lean build", program);
    logLines(gfx::lastShaderLog());
    buildProgram(program);
    lean = shaders[program];
  }
  return lean;
}

// Rounds the stream's end up to kStreamAlign, pads with zeros and appends. It returns the start
// offset the draws use: size 10 with align 16 returns 16 after 6 padding bytes. A zero length
// still pads. Capacity at least doubles when it grows.
std::uint32_t Renderer::put(const void* bytes, std::size_t length) {
  const std::size_t offset = (stream.size() + kStreamAlign - 1) / kStreamAlign * kStreamAlign;
  const std::size_t needed = offset + length;
  if (needed > stream.capacity()) stream.reserve(std::max(needed, stream.capacity() * 2));
  stream.resize(offset, 0);
  if (length > 0) {
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    stream.insert(stream.end(), from, from + length);
  }
  return static_cast<std::uint32_t>(offset);
}

}  // namespace zoket
