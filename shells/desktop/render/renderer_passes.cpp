// The scene passes of view modes 1 and 2: a view's shadow maps, the view itself in its fixed
// order (backdrop, triangles, surfaces, kept meshes, clays, pictures, splats, see-through and
// additive light) and, in mode 2, its ink. The frame calls them for each prepared view.
#include <algorithm>

#include "engine/core/stats.h"
#include "engine/sculpt/clay_view.h"
#include "shells/desktop/render/programs.h"
#include "shells/desktop/render/renderer.h"

namespace zoket {
namespace {

// Upper bound on the shape count handed to the clay program: clayInfo.x is min(clay.count, 512),
// so a clay of 600 shapes reports 512.
constexpr int kClayShapes = 512;

// Builds the fragment material for surface-textured draws. It is shared by the surface loop in
// drawView and the kMeshsurf branch of drawKept. The mean colour is set only when a surface
// exists, with alpha 1. surfacing.x is the tiling divided by 4096, so a tiling of 8192 gives 2.0.
FsMaterial surfaceMaterial(const Renderer::Texture* surface, const vk::Instance& in) {
  FsMaterial m;
  if (surface != nullptr)
    setFloat4(m.mean, surface->mean[0], surface->mean[1], surface->mean[2], 1);
  setFloat4(m.surfacing, in.tiling / 4096.0f, 0, 0, 0);
  return m;
}

// Triangles use integer division per instance, so 36 vertices over 10 instances count 120
// triangles, and 7 vertices count 2 per instance.
void countDraw(std::uint32_t vertices, std::uint32_t instances = 1) {
  vk::stats.drawn.draws += 1;
  vk::stats.drawn.instances += instances;
  vk::stats.drawn.triangles += vertices / 3 * instances;
}

}  // namespace

// t is the target every pipeline here is keyed on. Lean asks for the per-vertex build only on
// kMidTarget, and pipe drops it for programs without one. Viewport and scissor are set once and
// then hold for every step below.
void Renderer::drawView(const ViewDraw& view, int t) {
  const bool lean = t == kMidTarget;  // per-vertex light only
  gfx::applyViewport(view.x, view.y, view.width, view.height);
  gfx::applyScissor(view.x, view.y, view.width, view.height);

  // Lit programs read both shadow maps and a picture; the stream feeds buffer 0.
  auto lit = [&](const Run& run) {
    gfx::Bindings b;
    b.vertexBuffers[0] = streamBuffer;
    b.vertexOffsets[0] = static_cast<int>(run.offset);
    b.textures[kShadowMapSlot] = sunShadowMap.texture;
    b.samplers[kShadowMapSlot] = shadowCompare;
    b.textures[kLampMapSlot] = lampShadowMap.texture;
    b.samplers[kLampMapSlot] = shadowCompare;
    // White is the default picture, so a lit program that samples it without a real picture reads
    // 1s. Surfaces and pictures overwrite this slot.
    b.textures[kPictureSlot] = white.texture;
    b.samplers[kPictureSlot] = linearClamp;
    return b;
  };
  // Vertex params are always applied. Fragment params are applied only when fs is true; the
  // backdrop passes false unless it is a fog sky.
  auto blocks = [&](bool fs) {
    gfx::applyUniforms(kVsParams, &view.vsBlock, sizeof view.vsBlock);
    if (fs) gfx::applyUniforms(kFsParams, &view.fsBlock, sizeof view.fsBlock);
  };
  // Empty runs issue nothing. In pipe, variant 0 on the mid and modern targets tests less and
  // writes depth (hdRun). Variant 1 tests less-equal and blends one/one (hdAddRun).
  auto triangles = [&](const Run& run, int variant) {
    if (run.count == 0) return;
    gfx::applyPipeline(pipe(kHd, t, variant, lean));
    gfx::applyBindings(lit(run));
    blocks(true);
    gfx::draw(0, static_cast<int>(run.count));
    countDraw(run.count);
  };
  // Materials are chosen only when the caller asks, which here is the opaque list. Textures need
  // both a texture set and uvs, otherwise a surface is used when present, otherwise plain kMesh.
  // The blended and additive lists pass false, so they always draw kMesh.
  auto kept = [&](const std::vector<KeptDrawing>& list, int variant, bool materials) {
    for (const KeptDrawing& d : list) {
      const vk::Instance& in = *d.instance;
      int program = kMesh;
      if (materials && in.textures != nullptr && in.uv != nullptr) {
        program = kMeshtex;
      } else if (materials && in.surface != nullptr) {
        program = kMeshsurf;
      }
      drawKept(program, t, variant, view, d, view.viewProj);
    }
  };
  // Called twice: pages false draws the other pictures with kTex, variant 1 when the instance has
  // kAdditive and 0 otherwise. Pages true draws page pictures with kPage, variant 3. pagePicture
  // puts each picture in exactly one of the two calls. When no picture is found, white stays
  // bound.
  auto pictures = [&](bool pages) {
    for (const ViewDraw::Drawn& p : view.pictures) {
      if (p.run.count == 0 || pagePicture(*p.instance) != pages) continue;
      const bool add = !pages && (p.instance->flags & vk::kAdditive) != 0;
      gfx::applyPipeline(pipe(pages ? kPage : kTex, t, pages ? 3 : add ? 1 : 0, lean));
      gfx::Bindings b = lit(p.run);
      const Image* picture = pages ? pageFrame(p.instance->page) : pictureFor(*p.instance);
      if (picture != nullptr) b.textures[kPictureSlot] = picture->texture;
      gfx::applyBindings(b);
      blocks(true);
      gfx::draw(0, static_cast<int>(p.run.count));
      countDraw(p.run.count);
    }
  };

  // 1. The backdrop, under everything and untested.
  if (view.backdrop == 1 && view.skyRun.count != 0) {
    // Variant 2 gets neither the depth compare that pipe sets for variants 0, 1 and 3 nor any
    // blend.
    gfx::applyPipeline(pipe(view.fogSky ? kFogsky : kPrim, t, 2));
    gfx::applyBindings(lit(view.skyRun));
    blocks(view.fogSky != 0);
    gfx::draw(0, static_cast<int>(view.skyRun.count));
    countDraw(view.skyRun.count);
  }
  // 2. The outside picture is not drawn by this renderer.
  // 3. Opaque triangles; 4. surfaces.
  triangles(view.hdRun, 0);
  // Each surface gets its own picture, a repeat sampler and an FsMaterial uniform applied after
  // the shared blocks.
  for (const ViewDraw::Drawn& s : view.surfaces) {
    if (s.run.count == 0) continue;
    const Texture* surface = surfaceFor(*s.instance);
    gfx::applyPipeline(pipe(kSurf, t, 0, lean));
    gfx::Bindings b = lit(s.run);
    if (surface != nullptr) b.textures[kPictureSlot] = surface->image.texture;
    // Repeat is set even when no surface was found, so white is then sampled with repeat.
    b.samplers[kPictureSlot] = linearRepeat;
    gfx::applyBindings(b);
    blocks(true);
    const FsMaterial m = surfaceMaterial(surface, *s.instance);
    gfx::applyUniforms(kFsMaterial, &m, sizeof m);
    gfx::draw(0, static_cast<int>(s.run.count));
    countDraw(s.run.count);
  }
  // 5. One pass more.
  vk::stats.drawn.passes += 1;
  // 6. Opaque kept meshes; 7. clays; 8. pictures; 9. splats.
  kept(view.keptOpaque, 0, true);
  // Clays and splats set their own pipelines and bindings and do not use the lit helper.
  drawClays(t, view);
  pictures(false);
  drawSplats(t, view);
  // 10. See-through kept meshes, farthest first; 11. painted pages; 12 and 13. added light.
  kept(view.keptBlended, 3, false);
  pictures(true);
  kept(view.keptAdditive, 1, false);
  // Additive triangles come last, on top of everything, with the same one/one blend as the
  // additive kept meshes.
  triangles(view.hdAddRun, 1);
}

// Shared by the view, shadow and ink passes; it returns the instance count. Vertex buffer 0 is the
// mesh, buffer 1 holds uvs only for kMeshtex, and buffer 2 is the stream at the drawing's run
// offset. run.count is used as the instance count. The bones picture is bound for every program.
std::uint32_t Renderer::drawKept(int program, int target, int variant, const ViewDraw& view,
                                 const KeptDrawing& drawing, const Mat4& matrix) {
  const KeptMesh& mesh = *drawing.mesh;
  const vk::Instance& in = *drawing.instance;
  // The per-vertex mode draws into the middle target only, without per-pixel light.
  gfx::applyPipeline(pipe(program, target, variant, target == kMidTarget));
  gfx::Bindings b;
  b.vertexBuffers[0] = mesh.vertices;
  if (program == kMeshtex) b.vertexBuffers[1] = mesh.uvs;
  b.vertexBuffers[2] = streamBuffer;
  b.vertexOffsets[2] = static_cast<int>(drawing.run.offset);
  b.indexBuffer = mesh.indices;
  b.textures[kBonesSlot] = bonesImage.texture;
  b.samplers[kBonesSlot] = dataNearest;
  FsMaterial material;
  // The shadow program binds no shadow maps or picture and, further down, gets no fragment params.
  if (program != kMeshshadow) {
    b.textures[kShadowMapSlot] = sunShadowMap.texture;
    b.samplers[kShadowMapSlot] = shadowCompare;
    b.textures[kLampMapSlot] = lampShadowMap.texture;
    b.samplers[kLampMapSlot] = shadowCompare;
    b.textures[kPictureSlot] = white.texture;
    b.samplers[kPictureSlot] = linearClamp;
  }
  if (program == kMeshsurf) {
    const Texture* surface = surfaceFor(in);
    if (surface != nullptr) b.textures[kPictureSlot] = surface->image.texture;
    b.samplers[kPictureSlot] = linearRepeat;
    material = surfaceMaterial(surface, in);
  } else if (program == kMeshtex) {
    const vk::TextureSet& set = *in.textures;
    // One sampler for every map of the set: mipmapped clamp when the set's clamp flag is set,
    // otherwise repeat.
    const gfx::Sampler mapSampler = set.clamp != 0 ? linearMipClamp : linearRepeat;
    for (int slot = 0; slot < vk::kTextureSlots; ++slot) {
      const vk::TextureMap& map = set.slots[slot];
      // A slot with no texels or a zero size binds white and sets has[slot] to 0, so the program
      // can tell a missing map from a white one.
      const Image* image = map.texels != nullptr && map.width != 0 && map.height != 0
                               ? mapFor(map.texels, map.width, map.height)
                               : nullptr;
      b.textures[kColourMapSlot + slot] = image != nullptr ? image->texture : white.texture;
      b.samplers[kColourMapSlot + slot] = mapSampler;
      material.has[slot] = image != nullptr ? 1.0f : 0;
    }
    const bool page = pagePicture(in);
    // A page instance shows its page frame in the picture slot and sets surfacing.y to 1.
    if (page) b.textures[kPictureSlot] = pageFrame(in.page)->texture;
    // Colour bytes scale to 0..1, so 255 becomes 1.0.
    for (int c = 0; c < 4; ++c) material.mapColour[c] = set.mapColour[c] / 255.0f;
    setFloat4(material.surfacing, 0, page ? 1.0f : 0, 0, 0);
  }
  gfx::applyBindings(b);

  // A copy of the view block with only the matrix swapped, so shadow cascades and faces reuse
  // everything else.
  VsParams vs = view.vsBlock;
  vs.viewProj = matrix;
  // skin.x is the bone count when posed, otherwise 0. skin.y is 1 only when posed and a bind pose
  // exists. skin.z is the drawing's bone row.
  const bool posed = in.bones != nullptr && in.boneCount > 0;
  setFloat4(vs.skin, posed ? static_cast<float>(in.boneCount) : 0,
            posed && in.bind != nullptr ? 1.0f : 0, static_cast<float>(drawing.boneRow), 0);
  gfx::applyUniforms(kVsParams, &vs, sizeof vs);
  if (program != kMeshshadow) gfx::applyUniforms(kFsParams, &view.fsBlock, sizeof view.fsBlock);
  if (program == kMeshsurf || program == kMeshtex) {
    gfx::applyUniforms(kFsMaterial, &material, sizeof material);
  }

  // A draw count below the mesh's triangles draws only that prefix.
  std::uint32_t indices = mesh.indexCount;
  // A mesh of 100 triangles with drawCount 40 draws 120 indices. A drawCount of 0, or of 100 or
  // more, draws mesh.indexCount.
  if (in.drawCount != 0 && in.drawCount < mesh.triangleCount) indices = 3u * in.drawCount;
  gfx::draw(0, static_cast<int>(indices), static_cast<int>(drawing.run.count));
  countDraw(indices, drawing.run.count);
  return drawing.run.count;
}

// Skipped when there are no clays or the ops image has id 0. Pipeline, bindings and view blocks
// are set once; each clay changes only its two uniform blocks. Clays bind no vertex buffer, and
// each draw is 36 vertices. The stats count only the draw, not triangles or instances.
void Renderer::drawClays(int target, const ViewDraw& view) {
  if (view.clays.empty() || clayOpsImage.image.id == 0) return;
  gfx::applyPipeline(pipe(kClay, target, 0));
  gfx::Bindings b;
  b.textures[kShadowMapSlot] = sunShadowMap.texture;
  b.samplers[kShadowMapSlot] = shadowCompare;
  b.textures[kLampMapSlot] = lampShadowMap.texture;
  b.samplers[kLampMapSlot] = shadowCompare;
  b.textures[kClayOpsSlot] = clayOpsImage.texture;
  b.samplers[kClayOpsSlot] = dataNearest;
  gfx::applyBindings(b);
  gfx::applyUniforms(kVsParams, &view.vsBlock, sizeof view.vsBlock);
  gfx::applyUniforms(kFsParams, &view.fsBlock, sizeof view.fsBlock);
  for (const ViewDraw::ClayOne& one : view.clays) {
    const vk::Instance& in = *one.instance;
    const vk::ClayView& clay = *in.clay;
    ClayBox box;
    box.clayWorld = mat4Of(in.placement);
    // Bounds are divided by 4096, so a min.x of 8192 becomes 2.0, with w set to 1.
    setFloat4(box.clayLo, clay.min.x / 4096.0f, clay.min.y / 4096.0f, clay.min.z / 4096.0f, 1);
    setFloat4(box.clayHi, clay.max.x / 4096.0f, clay.max.y / 4096.0f, clay.max.z / 4096.0f, 1);
    ClayParams p;
    p.clayViewProj = view.viewProj;
    p.clayInverse = inverse(box.clayWorld);
    p.clayToWorld = box.clayWorld;
    p.clayNormal = kIdentity;
    // clayNormal takes the transpose of the inverse in its upper 3x3, since m[4r+c] reads
    // inverse.m[4c+r]. The fourth row and column keep the identity's values.
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) p.clayNormal.m[4 * r + c] = p.clayInverse.m[4 * c + r];
    }
    std::copy_n(box.clayLo, 4, p.boxLo);
    std::copy_n(box.clayHi, 4, p.boxHi);
    // Metallic and roughness map 0..255 to 0..1, emission is divided by 16, and w is 1 for unlit
    // instances.
    setFloat4(p.clayMat, in.metallic / 255.0f, in.roughness / 255.0f, in.emission / 16.0f,
              (in.flags & vk::kUnlit) ? 1.0f : 0);
    setFloat4(p.clayEmissive, in.emissive[0] / 255.0f, in.emissive[1] / 255.0f,
              in.emissive[2] / 255.0f, 0);
    // clayInfo.y is the clay's row in the clay ops image.
    setFloat4(p.clayInfo, static_cast<float>(std::min<int>(clay.count, kClayShapes)),
              static_cast<float>(one.row), 0, 0);
    gfx::applyUniforms(kClayBox, &box, sizeof box);
    gfx::applyUniforms(kClayParams, &p, sizeof p);
    gfx::draw(0, 36);
    vk::stats.drawn.draws += 1;
  }
}

// The pipeline is set once with variant 3. Each splat binds the stream at its run offset and its
// data picture, then draws 6 vertices per instance for run.count instances, counted as 2 triangles
// each.
void Renderer::drawSplats(int target, const ViewDraw& view) {
  if (view.splats.empty()) return;
  gfx::applyPipeline(pipe(kSplat, target, 3));
  for (const ViewDraw::SplatOne& one : view.splats) {
    gfx::Bindings b;
    b.vertexBuffers[0] = streamBuffer;
    b.vertexOffsets[0] = static_cast<int>(one.run.offset);
    b.textures[kSplatDataSlot] = one.kept->picture.texture;
    b.samplers[kSplatDataSlot] = dataNearest;
    gfx::applyBindings(b);
    SplatParams p;
    p.splatView = one.toView;
    p.splatProj = view.proj;
    // Packs the view's pixel size, its near plane and the splat's brightness into one vector.
    setFloat4(p.splatScreen, static_cast<float>(view.width), static_cast<float>(view.height),
              view.nearPlane, one.brightness);
    gfx::applyUniforms(kSplatParams, &p, sizeof p);
    gfx::draw(0, 6, static_cast<int>(one.run.count));
    vk::stats.drawn.draws += 1;
    vk::stats.drawn.instances += one.run.count;
    vk::stats.drawn.triangles += 2 * one.run.count;
  }
}

// Each map is cleared to depth 1 once per pass and then filled as an atlas of square tiles. Each
// tile gets its own viewport, scissor and matrix.
void Renderer::shadows(const ViewDraw& view) {
  // Everything opaque but the pictures, clays and splats casts: the triangles and surfaces
  // whole, the kept meshes as culled for this cascade or face.
  auto cast = [&](const Mat4& matrix, const std::vector<KeptDrawing>& list, int x, int y,
                  int size) {
    gfx::applyViewport(x, y, size, size);
    gfx::applyScissor(x, y, size, size);
    VsParams vs = view.vsBlock;
    vs.viewProj = matrix;
    // kShadowTarget pipelines test less, write depth and carry a depth bias of 1 and a slope bias
    // of 2.
    auto depthOnly = [&](int program, const Run& run) {
      if (run.count == 0) return;
      gfx::applyPipeline(pipe(program, kShadowTarget, 0));
      gfx::Bindings b;
      b.vertexBuffers[0] = streamBuffer;
      b.vertexOffsets[0] = static_cast<int>(run.offset);
      gfx::applyBindings(b);
      gfx::applyUniforms(kVsParams, &vs, sizeof vs);
      gfx::draw(0, static_cast<int>(run.count));
      countDraw(run.count);
    };
    depthOnly(kShadow, view.hdRun);
    // kSurfshadow shares kShadow's shader (see buildProgram) but is its own pipeline key.
    for (const ViewDraw::Drawn& s : view.surfaces) depthOnly(kSurfshadow, s.run);
    vk::stats.drawn.passes += 1;
    // Kept meshes come from this tile's culled list, drawn with the tile's matrix rather than the
    // view's.
    for (const KeptDrawing& d : list) drawKept(kMeshshadow, kShadowTarget, 0, view, d, matrix);
  };
  auto depthPass = [](const Image& map) {
    gfx::PassAction action;
    action.depthLoad = gfx::Load::kClear;
    action.clearDepth = 1;
    action.depthStore = gfx::Store::kStore;
    gfx::Attachments a;
    a.depth = map.attachment;
    gfx::beginPass(action, a);
  };

  if (view.sunShadows) {
    depthPass(sunShadowMap);
    // Cascades sit side by side in one row: cascade 2 starts at x 2048.
    constexpr int kSize = 1024;
    for (int c = 0; c < kCascades; ++c)
      cast(view.sunViewProj[c], view.sunKept[c], kSize * c, 0, kSize);
    gfx::endPass();
  }
  if (view.lampShadows > 0) {
    depthPass(lampShadowMap);
    constexpr int kSize = 512;
    // At most kShadowLamps lamps, with a row per lamp and a column per face: lamp 1, face 3 lands
    // at (1536, 512).
    for (int l = 0; l < std::min(view.lampShadows, kShadowLamps); ++l) {
      for (int f = 0; f < kCubeFaces; ++f) {
        cast(view.lampViewProj[l][f], view.lampKept[l][f], kSize * f, kSize * l, kSize);
      }
    }
    gfx::endPass();
  }
}

// Does nothing unless ink is on and inkDepth has been made. It runs two passes: a single-sampled
// depth rebuild, then one full-view triangle of kInk over the colour.
void Renderer::ink(const ViewDraw& view) {
  if (!view.inkOn || inkDepth.image.id == 0) return;
  // 1. The view's depth once more, single-sampled, where the ink program can read it.
  {
    gfx::PassAction action;
    action.depthLoad = gfx::Load::kClear;
    action.clearDepth = 1;
    action.depthStore = gfx::Store::kStore;
    gfx::Attachments a;
    a.depth = inkDepth.attachment;
    gfx::beginPass(action, a);
    gfx::applyViewport(view.x, view.y, view.width, view.height);
    gfx::applyScissor(view.x, view.y, view.width, view.height);
    auto depthOnly = [&](int program, const Run& run) {
      if (run.count == 0) return;
      gfx::applyPipeline(pipe(program, kInkTarget, 0));
      gfx::Bindings b;
      b.vertexBuffers[0] = streamBuffer;
      b.vertexOffsets[0] = static_cast<int>(run.offset);
      gfx::applyBindings(b);
      gfx::applyUniforms(kVsParams, &view.vsBlock, sizeof view.vsBlock);
      gfx::draw(0, static_cast<int>(run.count));
      countDraw(run.count);
    };
    // The casters are the same as for shadows, but the kept meshes come from inkKept with the
    // view's own matrix.
    depthOnly(kShadow, view.hdRun);
    for (const ViewDraw::Drawn& s : view.surfaces) depthOnly(kSurfshadow, s.run);
    for (const KeptDrawing& d : view.inkKept) {
      drawKept(kMeshshadow, kInkTarget, 0, view, d, view.viewProj);
    }
    gfx::endPass();
  }
  // 2. The ink over the scene's colour.
  const bool msaa = modernSamples >= 2 && sceneMsaa.image.id != 0;
  // Colour is loaded so the ink composes over the finished scene; depth is neither loaded nor
  // stored. The multisampled scene is used when 2 or more samples were accepted and its image
  // exists.
  gfx::PassAction action;
  action.colourLoad = gfx::Load::kLoad;
  action.depthLoad = gfx::Load::kDontCare;
  action.depthStore = gfx::Store::kDontStore;
  gfx::Attachments a;
  a.colour = msaa ? sceneMsaa.attachment : scene.attachment;
  // The pipeline is kModernTarget, so Depth32f at modernSamples, and it needs this depth
  // attachment to match.
  a.depth = modernDepth.attachment;
  gfx::beginPass(action, a);
  gfx::applyViewport(view.x, view.y, view.width, view.height);
  gfx::applyScissor(view.x, view.y, view.width, view.height);
  // Variant 4 blends premultiplied-over without a depth compare set.
  gfx::applyPipeline(pipe(kInk, kModernTarget, 4));
  gfx::Bindings b;
  b.textures[kInkDepthSlot] = inkDepth.texture;
  b.samplers[kInkDepthSlot] = nearestClamp;
  gfx::applyBindings(b);
  gfx::applyUniforms(kFsInk, &view.inkBlock, sizeof view.inkBlock);
  gfx::draw(0, 3);
  vk::stats.drawn.draws += 1;
  gfx::endPass();
  vk::stats.drawn.passes += 2;
}

}  // namespace zoket
