// The renderer's frame: the view mode's targets, preparing every view, the upload of the
// frame's stream, bones and clay rows, the passes, bloom, the kept picture and the show
// program that presents the picture to the window. The shell calls `frame` once a frame.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/stats.h"
#include "shells/desktop/cpu/lo.h"
#include "shells/desktop/render/programs.h"
#include "shells/desktop/render/renderer.h"
#include "shells/desktop/world.h"

namespace zoket {
namespace {

// The low mode draws at 320 × 240, the middle mode at 640 × 480.
constexpr int kLowWidth = 320, kLowHeight = 240;
constexpr int kMidWidth = 640, kMidHeight = 480;
// Stream buffer floor: 8 << 20 bytes, 8 MiB.
constexpr std::size_t kStreamMinimum = 8u << 20;
// The bones image is 1024 texels wide and at least 16 rows high.
constexpr int kBonesWide = 1024, kBonesMinRows = 16;
// A clay row is 2048 RGBA float texels, 2048 × 16 = 32768 bytes.
constexpr int kClayWide = 2048, kClayRowBytes = 32768, kClayMinRows = 8;

// A render target; the texture view is made only when asked for, the attachment view always.
Renderer::Image makeTarget(int width, int height, gfx::PixelFormat format, int samples,
                           bool texture, gfx::ViewType attachment, const char* label) {
  Renderer::Image out;
  gfx::ImageDesc d;
  d.width = width;
  d.height = height;
  d.format = format;
  d.samples = samples;
  d.renderTarget = true;
  d.label = label;
  out.image = gfx::makeImage(d);
  out.width = width;
  out.height = height;
  if (texture) out.texture = gfx::makeView({gfx::ViewType::kTexture, out.image});
  out.attachment = gfx::makeView({attachment, out.image});
  return out;
}

// An RGBA float image with stream usage, rewritten by `updateImage` each frame and only sampled.
Renderer::Image makeStreamImage(int width, int height, const char* label) {
  Renderer::Image out;
  gfx::ImageDesc d;
  d.width = width;
  d.height = height;
  d.format = gfx::PixelFormat::kRgba32f;
  d.usage = gfx::Usage::kStream;
  d.label = label;
  out.image = gfx::makeImage(d);
  out.texture = gfx::makeView({gfx::ViewType::kTexture, out.image});
  out.width = width;
  out.height = height;
  return out;
}

// Fixed point with 4096 as one: 2048 gives 0.5.
float num(vk::Num n) {
  return static_cast<float>(n) / 4096.0f;
}
// A byte to 0..1: 255 gives 1.0.
float byte(std::uint8_t b) {
  return static_cast<float>(b) / 255.0f;
}

// Draws three vertices with no vertex buffer and only the source texture bound; the caller begins
// and ends the pass.
void fullscreen(Renderer& r, int program, int target, const Renderer::Image& source,
                gfx::Sampler sampler, const FsPost& post) {
  gfx::applyPipeline(r.pipe(program, target, 0));
  gfx::Bindings b;
  b.textures[kShownSlot] = source.texture;
  b.samplers[kShownSlot] = sampler;
  gfx::applyBindings(b);
  gfx::applyUniforms(kFsPost, &post, sizeof post);
  gfx::draw(0, 3);
  vk::stats.drawn.draws += 1;
}

// True when the view draws its backdrop and nothing else: no triangles, surfaces, kept
// meshes, clays, pictures or pages, splats, added light or ink.
bool backdropOnly(const Renderer::ViewDraw& v) {
  return v.hdRun.count == 0 && v.hdAddRun.count == 0 && v.surfaces.empty() &&
         v.keptOpaque.empty() && v.keptBlended.empty() && v.keptAdditive.empty() &&
         v.clays.empty() && v.pictures.empty() && v.splats.empty() && v.inkOn == 0;
}

// Begins a colour-only pass, no depth; the caller ends it.
void onePass(Renderer::Image& into, gfx::Load load) {
  gfx::PassAction action;
  action.colourLoad = load;
  gfx::Attachments a;
  a.colour = into.attachment;
  gfx::beginPass(action, a);
  vk::stats.drawn.passes += 1;
}

}  // namespace

// Mode 2 fills the window. Modes 0 and 1 scale their fixed picture by the smaller ratio and centre
// it: 1920 × 1080 in mode 0 scales by min(4.5, 6) = 4.5 to 1440 × 1080 at x = 240, y = 0.
void Renderer::shownRect(int mode, int width, int height, int& x, int& y, int& w, int& h) {
  if (mode == 2) {
    x = 0;
    y = 0;
    w = width;
    h = height;
    return;
  }
  const int tw = mode == 0 ? kLowWidth : kMidWidth;
  const int th = mode == 0 ? kLowHeight : kMidHeight;
  const double scale = std::min(static_cast<double>(height) / th, static_cast<double>(width) / tw);
  w = static_cast<int>(scale * tw + 0.5);
  h = static_cast<int>(scale * th + 0.5);
  x = (width - w) / 2;
  y = (height - h) / 2;
}

// Releases every target and the resolve view; `keptHolds` is cleared because the kept picture goes
// with them.
void Renderer::releaseTarget() {
  targetsMade = false;
  if (sceneResolve.id) gfx::destroyView(sceneResolve);
  sceneResolve = {};
  for (Image* image :
       {&scene, &midDepth, &sceneMsaa, &modernDepth, &bloomA, &bloomB, &keptPicture, &inkDepth}) {
    if (image->image.id) image->release();
    *image = {};
  }
  keptHolds = false;
}

// Modes 0 and 1 have fixed sizes, so resizing the window in those modes keeps the targets; mode 2
// follows the window, at least 1 × 1.
void Renderer::targetFor(int mode, int width, int height) {
  const int w = mode == 0 ? kLowWidth : mode == 1 ? kMidWidth : std::max(1, width);
  const int h = mode == 0 ? kLowHeight : mode == 1 ? kMidHeight : std::max(1, height);
  if (mode == targetMode && w == targetWidth && h == targetHeight) return;
  releaseTarget();
  targetMode = mode;
  targetWidth = w;
  targetHeight = h;
  using gfx::PixelFormat;
  using gfx::ViewType;
  if (mode != 2) {
    // Mode 0 has no depth target; mode 1 adds one.
    scene = makeTarget(w, h, PixelFormat::kRgba8, 1, true, ViewType::kColour, "scene");
    if (mode == 1) {
      midDepth = makeTarget(w, h, PixelFormat::kDepth32f, 1, false, ViewType::kDepth, "midDepth");
    }
    targetsMade = scene.image.id != 0 && (mode != 1 || midDepth.image.id != 0);
    return;
  }
  // Only the picture that is shown is made here: a frame that draws no view is its cleared
  // background, and the largest targets (the multisampled scene and depth the views are drawn
  // into, at several times the picture's bytes each, which the driver clears as it makes them)
  // wait for the first frame that draws one.
  scene = makeTarget(w, h, modernFormat, 1, true, ViewType::kColour, "scene");
  targetsMade = scene.image.id != 0;
}

// In modes 0 and 1 this only reports `targetsMade`. In mode 2 it makes the multisampled colour
// target and its resolve view onto `scene` when samples are two or more, and the depth target at
// that sample count. Once it fails, `targetsMade` stays false until `targetFor` remakes the
// targets.
bool Renderer::drawnTargets() {
  if (targetMode != 2 || !targetsMade) return targetsMade;
  using gfx::PixelFormat;
  using gfx::ViewType;
  const bool msaa = modernSamples >= 2;
  if (msaa && sceneMsaa.image.id == 0) {
    sceneMsaa = makeTarget(targetWidth, targetHeight, modernFormat, modernSamples, false,
                           ViewType::kColour, "sceneMsaa");
    sceneResolve = gfx::makeView({ViewType::kResolve, scene.image});
  }
  if (modernDepth.image.id == 0) {
    modernDepth = makeTarget(targetWidth, targetHeight, PixelFormat::kDepth32f, modernSamples,
                             false, ViewType::kDepth, "modernDepth");
  }
  targetsMade =
      (!msaa || (sceneMsaa.image.id != 0 && sceneResolve.id != 0)) && modernDepth.image.id != 0;
  return targetsMade;
}

// Quarter-size half-float targets, made only in mode 2 and only with `halfFloats`: 1920 × 1080
// gives 480 × 270.
bool Renderer::bloomTargets() {
  if (bloomA.image.id == 0 && targetMode == 2 && halfFloats) {
    const int bw = std::max(1, targetWidth / 4), bh = std::max(1, targetHeight / 4);
    using gfx::PixelFormat;
    using gfx::ViewType;
    bloomA = makeTarget(bw, bh, PixelFormat::kRgba16f, 1, true, ViewType::kColour, "bloomA");
    bloomB = makeTarget(bw, bh, PixelFormat::kRgba16f, 1, true, ViewType::kColour, "bloomB");
  }
  return bloomA.image.id != 0 && bloomB.image.id != 0;
}

// The scene's size and format, so a copy of `scene` fills it pixel for pixel.
bool Renderer::keptTarget() {
  if (keptPicture.image.id == 0 && targetMode == 2) {
    keptPicture = makeTarget(targetWidth, targetHeight, modernFormat, 1, true,
                             gfx::ViewType::kColour, "keptPicture");
  }
  return keptPicture.image.id != 0;
}

// A depth target with a texture view, so it can also be sampled.
bool Renderer::inkTarget() {
  if (inkDepth.image.id == 0 && targetMode == 2) {
    inkDepth = makeTarget(targetWidth, targetHeight, gfx::PixelFormat::kDepth32f, 1, true,
                          gfx::ViewType::kDepth, "inkDepth");
  }
  return inkDepth.image.id != 0;
}

// View rectangles are in 4096ths of the target: x = 2048 and width 2048 on a 640-wide target give
// x0 = 320 and width 320. Mode 0 always uses 320 × 240.
void Renderer::prepare(World& world, int mode) {
  const int tw = mode == 0 ? kLowWidth : targetWidth;
  const int th = mode == 0 ? kLowHeight : targetHeight;
  const int count = std::clamp(world.viewCount, 0, kMaxWorldViews);
  for (int i = 0; i < count; ++i) {
    const vk::View& view = world.views[i];
    if (view.frame == nullptr) continue;
    int x0 = static_cast<int>(view.x / 4096.0 * tw + 0.5);
    int y0 = static_cast<int>(view.y / 4096.0 * th + 0.5);
    // Mode 0 is not clamped here; an origin past the target makes the width negative, and the view
    // is skipped below.
    if (mode != 0) {
      x0 = std::min(x0, tw);
      y0 = std::min(y0, th);
    }
    const int pw = std::min(static_cast<int>(view.width / 4096.0 * tw + 0.5), tw - x0);
    const int ph = std::min(static_cast<int>(view.height / 4096.0 * th + 0.5), th - y0);
    // Views under two pixels either way are skipped.
    if (pw < 2 || ph < 2) continue;

    ViewDraw draw;
    if (mode != 0) {
      prepareView(*view.frame, mode == 2, x0, y0, pw, ph, draw);
      prepared.push_back(std::move(draw));
      continue;
    }

    // The low-resolution path: the ordering table from its last bucket to its first.
    draw.x = x0;
    draw.y = y0;
    draw.width = pw;
    draw.height = ph;
    // One ordering table, made on first use and reused by every view and frame.
    if (!loList) loList = std::make_unique<vk::lo::PrimList>();
    vk::lo::PrimList& list = *loList;
    vk::Arena spare;
    // Without the world's arena, a local one serves this view only.
    vk::Arena& arena = world.drawArena ? *world.drawArena : spare;
    const vk::lo::Target target{static_cast<vk::i16>(pw), static_cast<vk::i16>(ph), 0};
    vk::lo::build(*view.frame, target, list, arena);

    std::vector<PrimVertex> vertices;
    std::uint8_t additive = 0;
    // Puts the vertices gathered so far into the stream as one run with the current additive flag.
    auto close = [&]() {
      if (vertices.empty()) return;
      draw.loRuns.push_back({put(vertices), additive});
      vertices.clear();
    };
    // Backdrop 1 adds two triangles covering the view in the cleared colour, first and not
    // additive, so everything else draws over it.
    if (view.frame->backdrop == 1) {
      float c[3];
      // The low three bits of each channel are dropped: 0xFF becomes 0xF8, 248 / 255.
      for (int k = 0; k < 3; ++k) c[k] = static_cast<float>(list.clear[k] & 0xF8) / 255.0f;
      const float fx0 = static_cast<float>(x0), fy0 = static_cast<float>(y0);
      const float fx1 = static_cast<float>(x0 + pw), fy1 = static_cast<float>(y0 + ph);
      const float corners[6][2] = {{fx0, fy0}, {fx1, fy0}, {fx1, fy1},
                                   {fx0, fy0}, {fx1, fy1}, {fx0, fy1}};
      for (const auto& p : corners) vertices.push_back({{p[0], p[1]}, {c[0], c[1], c[2]}});
    }
    // `kBuckets + 1` lists, each linked by `next` until `kEnd`.
    for (int bucket = vk::lo::kBuckets; bucket >= 0; --bucket) {
      for (vk::u16 t = list.heads[bucket]; t != vk::lo::kEnd; t = list.triangles[t].next) {
        const vk::lo::Triangle& tri = list.triangles[t];
        // A new run begins whenever the additive flag changes, since each run is drawn with one
        // pipeline.
        if (tri.additive != additive) {
          close();
          additive = tri.additive;
        }
        for (int k = 0; k < 3; ++k) {
          // Corners are offset by the view's origin into target pixels.
          vertices.push_back(
              {{static_cast<float>(x0 + tri.x[k]), static_cast<float>(y0 + tri.y[k])},
               {byte(tri.rgb[3 * k]), byte(tri.rgb[3 * k + 1]), byte(tri.rgb[3 * k + 2])}});
        }
        vk::stats.drawn.triangles += 1;
      }
    }
    close();
    prepared.push_back(std::move(draw));
  }
}

void Renderer::frame(World& world, int mode, int swapchain, int width, int height, bool seen) {
  // 1. The frame's start.
  frameCount += 1;
  // The sweep comes after the count is raised, so meshes marked by `hasMesh` for this frame are
  // not old.
  sweepMeshes();
  // Cleared here; it decides bloom and the glow in `present`.
  lampLit = false;
  stream.clear();
  bones.clear();
  // Cleared so last frame's instance addresses give no stale bone index.
  bonesOf.clear();
  clayOps.clear();

  // 2. Targets; 4 and 5: pages (none are painted yet) and the views.
  targetFor(mode, width, height);
  // Pages are painted only in modes 1 and 2.
  if (mode != 0) paintPages(world);
  prepare(world, mode);

  // 6. The stream.
  if (!stream.empty()) {
    // The buffer only grows, to twice the stream and at least 8 MiB: a 10 MiB stream makes a 20
    // MiB buffer.
    if (stream.size() > streamCapacity) {
      if (streamBuffer.id) gfx::destroyBuffer(streamBuffer);
      streamCapacity = std::max(2 * stream.size(), kStreamMinimum);
      gfx::BufferDesc d;
      d.usage = gfx::Usage::kStream;
      d.size = streamCapacity;
      d.label = "stream";
      streamBuffer = gfx::makeBuffer(d);
    }
    gfx::updateBuffer(streamBuffer, stream.data(), stream.size());
    vk::stats.drawn.uploadedBytes += stream.size();
  }

  // 7. The bones picture, padded with identities to whole rows.
  {
    // At least one row, so the bones image exists and is uploaded even with no bones; it only
    // grows, to at least `kBonesMinRows` rows.
    const int rows =
        std::max<int>(1, static_cast<int>((bones.size() + kBonesPerRow - 1) / kBonesPerRow));
    if (rows > bonesRows) {
      if (bonesImage.image.id) bonesImage.release();
      const int height = std::max(rows, kBonesMinRows);
      bonesImage = makeStreamImage(kBonesWide, height, "bones");
      bonesRows = height;
    }
    // Every slot past the frame's bones holds an identity.
    std::vector<Mat4> padded(static_cast<std::size_t>(bonesRows) * kBonesPerRow, kIdentity);
    std::copy(bones.begin(), bones.end(), padded.begin());
    gfx::updateImage(bonesImage.image, padded.data());
  }

  // 8. Clay operations.
  if (!clayOps.empty()) {
    const int rows = static_cast<int>(clayOps.size() / kClayRowBytes);
    // The clay image only grows, to at least `kClayMinRows` rows; its padding is zeros.
    if (rows > clayOpsRows) {
      if (clayOpsImage.image.id) clayOpsImage.release();
      clayOpsRows = std::max(rows, kClayMinRows);
      clayOpsImage = makeStreamImage(kClayWide, clayOpsRows, "clayOps");
    }
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(clayOpsRows) * kClayRowBytes, 0);
    std::copy(clayOps.begin(), clayOps.end(), padded.begin());
    gfx::updateImage(clayOpsImage.image, padded.data());
  }

  // The passes are nearly all of a frame's cost on a software rasteriser; a frame nobody sees
  // needs them only to keep its picture.
  const vk::Frame* only = world.viewCount == 1 ? world.views[0].frame : nullptr;
  // An unseen frame skips the passes and `present` unless it is mode 2 with a single view whose
  // frame keeps its picture; the counters still roll and the prepared views are dropped.
  if (!seen && !(mode == 2 && only != nullptr && only->keep != 0)) {
    vk::stats.drawnBefore = vk::stats.drawn;
    vk::stats.drawn = {};
    prepared.clear();
    return;
  }

  // 9. The passes.
  if (mode == 0) {
    gfx::PassAction action;
    action.clearColour[3] = 1;
    gfx::Attachments a;
    a.colour = scene.attachment;
    gfx::beginPass(action, a);
    vk::stats.drawn.passes += 1;
    VsParams vs;
    vs.vopts[1] = kLowWidth;
    vs.vopts[2] = kLowHeight;
    for (const ViewDraw& view : prepared) {
      gfx::applyScissor(view.x, view.y, view.width, view.height);
      for (const ViewDraw::LoRun& run : view.loRuns) {
        // Additive runs use the pipeline's variant 1.
        gfx::applyPipeline(pipe(kDither, kLowTarget, run.additive ? 1 : 0));
        gfx::Bindings b;
        b.vertexBuffers[0] = streamBuffer;
        // Each run is read from its own offset in the frame's stream buffer.
        b.vertexOffsets[0] = static_cast<int>(run.run.offset);
        gfx::applyBindings(b);
        gfx::applyUniforms(kVsParams, &vs, sizeof vs);
        gfx::draw(0, static_cast<int>(run.run.count));
        vk::stats.drawn.draws += 1;
      }
    }
    gfx::endPass();
  } else {
    // A modern frame whose views draw only their backdrops goes straight into `scene`, with
    // no depth, no multisampling and no resolve: a backdrop is two triangles covering whole
    // pixels of its view, so every sample of a pixel would hold the same value and the
    // resolve's average would be that value. Drawing, clearing and resolving four samples a
    // pixel was three fifths of such a frame's cost.
    const bool alone = mode == 2 && !backdropsMultisampled && !prepared.empty() &&
                       std::all_of(prepared.begin(), prepared.end(), backdropOnly);
    // The targets views are drawn into are made with the first view drawn.
    if (!prepared.empty() && !alone && !drawnTargets()) prepared.clear();
    // Multisampling only when the views are not drawn alone and the multisampled target exists.
    const bool msaa = !alone && mode == 2 && modernSamples >= 2 && sceneMsaa.image.id != 0;
    const int target = mode == 1 ? kMidTarget : alone ? kBackdropTarget : kModernTarget;
    gfx::Attachments a;
    a.colour = msaa ? sceneMsaa.attachment : scene.attachment;
    // Views drawn alone have no depth attachment.
    if (!alone) a.depth = mode == 2 ? modernDepth.attachment : midDepth.attachment;
    bool first = true;
    // Each view has its own pass: the first clears, the rest load, so earlier views stay.
    // `shadows` runs before the pass begins and `ink` after it ends.
    for (ViewDraw& view : prepared) {
      shadows(view);
      gfx::PassAction action;
      action.colourLoad = first ? gfx::Load::kClear : gfx::Load::kLoad;
      action.clearColour[3] = transparent ? 0 : 1;
      gfx::beginPass(action, a);
      vk::stats.drawn.passes += 1;
      drawView(view, target);
      gfx::endPass();
      if (mode == 2) ink(view);
      first = false;
    }
    if (prepared.empty()) {
      // Nothing drawn: the picture is the cleared background, opaque where the scene is
      // multisampled, as the resolve of its cleared samples would give it.
      gfx::PassAction action;
      // Opaque when the scene is multisampled, as the resolve of its cleared samples would give.
      action.clearColour[3] = transparent && !(mode == 2 && modernSamples >= 2) ? 0 : 1;
      gfx::Attachments clear;
      clear.colour = scene.attachment;
      gfx::beginPass(action, clear);
      gfx::endPass();
      vk::stats.drawn.passes += 1;
    } else if (msaa) {
      // Loads the multisampled picture, resolves it into `scene`, and stores none of the samples.
      gfx::PassAction action;
      action.colourLoad = gfx::Load::kLoad;
      action.colourStore = gfx::Store::kDontStore;
      gfx::Attachments resolve;
      resolve.colour = sceneMsaa.attachment;
      resolve.resolve = sceneResolve;
      gfx::beginPass(action, resolve);
      gfx::endPass();
      vk::stats.drawn.passes += 1;
    }
    // Bloom needs mode 2, a lit lamp and its targets.
    if (mode == 2 && lampLit && bloomTargets()) bloom();
  }

  // 10. The picture finish of the only view.
  finish = {};
  if (world.viewCount == 1 && world.views[0].frame) {
    const vk::Frame& f = *world.views[0].frame;
    finish.bars = f.bars;
    std::memcpy(finish.veil, f.veil, sizeof finish.veil);
    finish.crossfade = f.crossfade;
    finish.keep = f.keep;
    finish.wipe = f.wipe;
    finish.wipeProgress = f.wipeProgress;
    finish.seed = f.seed;
  }

  // 11. Keep a copy of the picture for later crossfades and wipes.
  if (mode == 2 && finish.keep != 0 && keptTarget()) {
    onePass(keptPicture, gfx::Load::kDontCare);
    gfx::applyPipeline(pipe(kCopy, kKeptTarget, 0));
    gfx::Bindings b;
    b.textures[kShownSlot] = scene.texture;
    b.samplers[kShownSlot] = nearestClamp;
    gfx::applyBindings(b);
    gfx::draw(0, 3);
    vk::stats.drawn.draws += 1;
    gfx::endPass();
    keptHolds = true;
  }

  // 12. Present; 13. roll the counters; 14. drop the prepared views.
  present(mode, swapchain, width, height);
  vk::stats.drawnBefore = vk::stats.drawn;
  vk::stats.drawn = {};
  prepared.clear();
}

// A bright pass from `scene`, stepping one full-resolution pixel, fills `bloomA`; four blurs then
// go A to B across and B to A down, twice, so the result ends in `bloomA`, which `present` samples
// as the glow.
void Renderer::bloom() {
  const float bw = static_cast<float>(bloomA.width), bh = static_cast<float>(bloomA.height);
  FsPost post;
  setFloat4(post.stride, 0, 0, 1.0f / static_cast<float>(targetWidth),
            1.0f / static_cast<float>(targetHeight));
  onePass(bloomA, gfx::Load::kDontCare);
  fullscreen(*this, kBright, kBloomTarget, scene, linearClamp, post);
  gfx::endPass();
  for (int i = 0; i < 4; ++i) {
    const bool across = i % 2 == 0;
    Image& into = across ? bloomB : bloomA;
    const Image& from = across ? bloomA : bloomB;
    // Across steps one bloom texel horizontally, otherwise one vertically.
    setFloat4(post.stride, across ? 1.0f / bw : 0, across ? 0 : 1.0f / bh, 0, 0);
    onePass(into, gfx::Load::kDontCare);
    fullscreen(*this, kBlur, kBloomTarget, from, linearClamp, post);
    gfx::endPass();
  }
}

// Draws the picture to the window inside `shownRect`; the last pipeline argument is false only
// while a kept picture is being wiped.
void Renderer::present(int mode, int /*swapchain*/, int width, int height) {
  gfx::PassAction action;
  action.clearColour[3] = transparent ? 0 : 1;
  gfx::beginSwapchainPass(action, width, height);
  vk::stats.drawn.passes += 1;
  int x, y, w, h;
  shownRect(mode, width, height, x, y, w, h);
  gfx::applyViewport(x, y, w, h);

  const bool glow = mode == 2 && lampLit && bloomA.image.id != 0;
  const bool kept = mode == 2 && keptHolds;
  gfx::applyPipeline(pipe(kShow, kSwapchainTarget, 0, !(kept && finish.wipe != 0)));
  gfx::Bindings b;
  b.textures[kShownSlot] = scene.texture;
  // Mode 2 samples linearly; the fixed low and middle pictures are scaled with nearest sampling.
  b.samplers[kShownSlot] = mode == 2 ? linearClamp : nearestClamp;
  // The glow and kept slots fall back to `scene`, so every slot has a texture bound.
  b.textures[kGlowTexSlot] = glow ? bloomA.texture : scene.texture;
  b.samplers[kGlowTexSlot] = linearClamp;
  b.textures[kKeptTexSlot] = kept ? keptPicture.texture : scene.texture;
  b.samplers[kKeptTexSlot] = linearClamp;
  gfx::applyBindings(b);

  // Grain only in mode 2, without an outside texture and not transparent.
  const bool grain = mode == 2 && outsideTexture == 0 && !transparent;
  const float aspect =
      static_cast<float>(targetWidth) / static_cast<float>(std::max(targetHeight, 1));
  FsPost post;
  // The time value is `frameCount % 600` / 60, repeating every 600 frames: frame 630 gives 0.5.
  setFloat4(post.post, grain ? 1.0f : 0, grain ? 0.018f : 0,
            static_cast<float>(frameCount % 600) / 60.0f, glow ? 1.0f : 0);
  setFloat4(post.veil, byte(finish.veil[0]), byte(finish.veil[1]), byte(finish.veil[2]),
            byte(finish.veil[3]));
  // Bars only in mode 2, as fixed point; the crossfade is zero unless a kept picture exists.
  setFloat4(post.finish, mode == 2 ? num(finish.bars) : 0, aspect,
            kept ? byte(finish.crossfade) : 0, transparent ? 1.0f : 0);
  setFloat4(post.wipe, kept ? static_cast<float>(finish.wipe) : 0, byte(finish.wipeProgress),
            byte(finish.seed), aspect);
  gfx::applyUniforms(kFsPost, &post, sizeof post);
  gfx::draw(0, 3);
  vk::stats.drawn.draws += 1;
  gfx::endPass();
}

}  // namespace zoket
