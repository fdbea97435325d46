// The renderer's GPU caches: kept meshes by key, pictures, surfaces and maps by their pixels,
// painted pages by id, the frame's bone matrices and the shadow map sizes. View preparation
// asks them for what an instance draws; the shell installs `hasMesh` and calls
// `forgetWrittenOver`.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/stats.h"
#include "engine/look/splats.h"
#include "shells/desktop/pages/pages.h"
#include "shells/desktop/render/renderer.h"
#include "shells/desktop/world.h"

namespace zoket {
namespace {

// Destroys only the buffers that exist (nonzero id), then zeroes all three handles, so calling it
// again or refilling the same entry never destroys a buffer twice.
void destroyMesh(Renderer::KeptMesh& mesh) {
  if (mesh.vertices.id) gfx::destroyBuffer(mesh.vertices);
  if (mesh.indices.id) gfx::destroyBuffer(mesh.indices);
  if (mesh.uvs.id) gfx::destroyBuffer(mesh.uvs);
  mesh.vertices = mesh.indices = mesh.uvs = {};
}

// Makes a buffer whose contents are given at creation; no usage is set, so it takes whatever
// `gfx::BufferDesc` defaults to.
gfx::Buffer immutable(gfx::BufferType type, const void* data, std::size_t size, const char* label) {
  gfx::BufferDesc d;
  d.type = type;
  d.size = size;
  d.data = data;
  d.label = label;
  return gfx::makeBuffer(d);
}

// True only for an address in [base, base + capacity); a null pool or a pool with no base answers
// false, so `textureFor` treats those pixels as changeable and hashes them.
bool inPool(const vk::AssetPool* pool, const void* address) {
  if (pool == nullptr || pool->base == nullptr) return false;
  const auto* p = static_cast<const std::uint8_t*>(address);
  return p >= pool->base && p < pool->base + pool->capacity;
}

// Hashes width × height × 4 bytes, four bytes a pixel; the size is computed in `std::size_t`, so
// 64 × 32 pixels gives 8192 bytes.
std::uint64_t hashOf(const std::uint8_t* pixels, int width, int height) {
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
  return vk::fnv1a64(std::string_view(reinterpret_cast<const char*>(pixels), bytes));
}

// The inverse of a transform by the cofactors of its 3x3 part, the translation carried
// through; a zero determinant gives a zero reciprocal.
Mat4 inverseRigid(const Mat4& a) {
  const float* m = a.m;
  // Determinant of the 3x3 part, expanded along its first three elements.
  const float det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                    m[2] * (m[4] * m[9] - m[5] * m[8]);
  // With a zero determinant every element of the inverted 3x3 part is zero, and so is the
  // translation carried through it.
  const float r = det == 0 ? 0 : 1.0f / det;
  Mat4 out = kIdentity;
  // The nine cofactors times the reciprocal: the adjugate of the 3x3 part divided by its
  // determinant.
  out.m[0] = (m[5] * m[10] - m[6] * m[9]) * r;
  out.m[1] = (m[2] * m[9] - m[1] * m[10]) * r;
  out.m[2] = (m[1] * m[6] - m[2] * m[5]) * r;
  out.m[4] = (m[6] * m[8] - m[4] * m[10]) * r;
  out.m[5] = (m[0] * m[10] - m[2] * m[8]) * r;
  out.m[6] = (m[2] * m[4] - m[0] * m[6]) * r;
  out.m[8] = (m[4] * m[9] - m[5] * m[8]) * r;
  out.m[9] = (m[1] * m[8] - m[0] * m[9]) * r;
  out.m[10] = (m[0] * m[5] - m[1] * m[4]) * r;
  // The new translation is the old one (elements 12 to 14) taken through the inverted 3x3 part and
  // negated; a pure move by (1, 2, 3) with an identity 3x3 part gives a translation of (-1, -2,
  // -3).
  for (int col = 0; col < 3; ++col) {
    out.m[12 + col] = -(m[12] * out.m[col] + m[13] * out.m[4 + col] + m[14] * out.m[8 + col]);
  }
  return out;
}

}  // namespace

// The cache is keyed by `in.key` alone; an entry whose counts or coordinates do not fit is rebuilt
// under the same key, not kept beside the new one.
const Renderer::KeptMesh* Renderer::meshFor(const vk::Instance& in) {
  // 1. A kept mesh of the same counts, with coordinates whenever the instance has them.
  auto found = meshCache.find(in.key);
  if (found != meshCache.end()) {
    KeptMesh& kept = found->second;
    // A kept mesh with coordinates also serves an instance without them; only an instance with
    // `uv` needs `kept.uvs`.
    if (kept.vertexCount == in.vertexCount && kept.triangleCount == in.triangleCount &&
        (in.uv == nullptr || kept.uvs.id != 0)) {
      vk::stats.drawn.meshHits += 1;
      kept.lastUsed = frameCount;
      return &kept;
    }
  }
  // 2. Nothing to make it from: an entry that did not match stays as it was.
  if (in.vertices == nullptr || in.triangles == nullptr) return nullptr;

  // 3 and 4. Upload, replacing the entry's buffers in place.
  vk::stats.drawn.uploads += 1;
  // Counts 16 bytes a vertex and 6 a triangle (three 16-bit indices): 100 vertices and 50
  // triangles add 1900.
  vk::stats.drawn.uploadedBytes += std::uint64_t{in.vertexCount} * 16 + in.triangleCount * 6u;
  // `operator[]` makes an empty entry for a new key; for a mismatched one, `destroyMesh` frees its
  // old buffers before the new ones are made.
  KeptMesh& mesh = meshCache[in.key];
  destroyMesh(mesh);
  // An index past the vertices becomes a degenerate triangle, so nothing reads outside them.
  std::vector<std::uint16_t> indices;
  // One more than the indices, for the padding index added below.
  indices.reserve(std::size_t{in.triangleCount} * 3 + 1);
  for (int t = 0; t < in.triangleCount; ++t) {
    const vk::Tri& tri = in.triangles[t];
    // One corner past the vertices makes all three zero: with 10 vertices, (2, 5, 12) becomes (0,
    // 0, 0).
    const bool inside = tri.a < in.vertexCount && tri.b < in.vertexCount && tri.c < in.vertexCount;
    indices.push_back(inside ? tri.a : 0);
    indices.push_back(inside ? tri.b : 0);
    indices.push_back(inside ? tri.c : 0);
  }
  // Pads to an even count so the index data is a whole multiple of four bytes; one triangle's 3
  // indices become 4, 8 bytes. `indexCount` stays at three a triangle, so the pad is never drawn.
  if (indices.size() % 2 == 1) indices.push_back(0);
  // With no vertices the handle stays zero, as `destroyMesh` left it.
  if (in.vertexCount > 0) {
    mesh.vertices = immutable(gfx::BufferType::kVertex, in.vertices,
                              std::size_t{in.vertexCount} * sizeof(vk::Vertex), "kept mesh");
  }
  if (!indices.empty()) {
    mesh.indices = immutable(gfx::BufferType::kIndex, indices.data(),
                             indices.size() * sizeof(std::uint16_t), "kept indices");
  }
  if (in.uv != nullptr && in.vertexCount > 0) {
    // Four bytes of coordinates a vertex.
    mesh.uvs = immutable(gfx::BufferType::kVertex, in.uv, std::size_t{in.vertexCount} * 4,
                         "kept coordinates");
  }
  mesh.indexCount = std::uint32_t{in.triangleCount} * 3;
  mesh.vertexCount = in.vertexCount;
  mesh.triangleCount = in.triangleCount;

  // 5. Bounds in metres.
  float lo[3] = {}, hi[3] = {};
  // Positions are divided by 1024 to give metres: x = 2048 is 2 m. Without vertices `lo` and `hi`
  // stay zero, so the centre is the origin and both radii are zero.
  for (int v = 0; v < in.vertexCount; ++v) {
    const float p[3] = {in.vertices[v].x / 1024.0f, in.vertices[v].y / 1024.0f,
                        in.vertices[v].z / 1024.0f};
    for (int a = 0; a < 3; ++a) {
      lo[a] = v == 0 ? p[a] : std::min(lo[a], p[a]);
      hi[a] = v == 0 ? p[a] : std::max(hi[a], p[a]);
    }
  }
  // The centre of the axis-aligned box, not the mean of the vertices.
  for (int a = 0; a < 3; ++a) mesh.centre[a] = (lo[a] + hi[a]) / 2;
  mesh.radius = 0;
  mesh.reach = 0;
  for (int v = 0; v < in.vertexCount; ++v) {
    const float p[3] = {in.vertices[v].x / 1024.0f, in.vertices[v].y / 1024.0f,
                        in.vertices[v].z / 1024.0f};
    const float dx = p[0] - mesh.centre[0], dy = p[1] - mesh.centre[1], dz = p[2] - mesh.centre[2];
    // `radius` is the farthest vertex from that centre, `reach` the farthest from the mesh's own
    // origin: vertices at x = 0 and x = 2048 give centre 1 m, radius 1 m, reach 2 m.
    mesh.radius = std::max(mesh.radius, std::sqrt(dx * dx + dy * dy + dz * dz));
    mesh.reach = std::max(mesh.reach, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
  }

  // 6 and 7. The source, unless the key alone names the mesh.
  mesh.source = (in.flags & vk::kKeyedMesh) ? nullptr : in.vertices;
  mesh.lastUsed = frameCount;
  return &mesh;
}

// A callback with `context` as the renderer; it reports a kept mesh's counts without uploading
// anything and leaves comparing them to the caller.
bool Renderer::hasMesh(void* context, std::uint32_t key, std::uint16_t& vertices,
                       std::uint16_t& triangles) {
  auto* r = static_cast<Renderer*>(context);
  auto found = r->meshCache.find(key);
  if (found == r->meshCache.end()) return false;
  // Marked as used in the next frame; `frame` raises `frameCount` to that value before it sweeps,
  // so the mesh is not counted as unused.
  found->second.lastUsed = r->frameCount + 1;  // the frame about to be drawn
  vertices = found->second.vertexCount;
  triangles = found->second.triangleCount;
  return true;
}

// Runs only every `kSweepEvery` frames; entries of the mesh, splat and three texture caches unused
// for more than `kUnusedFor` frames lose their GPU objects and are erased. Page paints are swept
// in `paintPages`.
void Renderer::sweepMeshes() {
  if (frameCount % kSweepEvery != 0) return;
  auto old = [&](std::uint32_t lastUsed) { return frameCount - lastUsed > kUnusedFor; };
  for (auto it = meshCache.begin(); it != meshCache.end();) {
    if (old(it->second.lastUsed)) {
      destroyMesh(it->second);
      it = meshCache.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = splatCache.begin(); it != splatCache.end();) {
    if (old(it->second.lastUsed)) {
      it->second.picture.release();
      it = splatCache.erase(it);
    } else {
      ++it;
    }
  }
  for (TextureCache* cache : {&pictureCache, &surfaceCache, &mapCache}) {
    for (auto it = cache->begin(); it != cache->end();) {
      if (old(it->second.lastUsed)) {
        it->second.image.release();
        it = cache->erase(it);
      } else {
        ++it;
      }
    }
  }
}

// The key is the pixels' address with width and height, so the same address at another size is
// another entry, and new contents at the same address and size reuse the entry, checked below.
const Renderer::Texture* Renderer::textureFor(TextureCache& cache, const std::uint8_t* pixels,
                                              int width, int height, bool mipmaps, bool mean) {
  if (pixels == nullptr || width <= 0 || height <= 0) return nullptr;
  const PixelKey key{pixels, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
  auto found = cache.find(key);
  if (found != cache.end()) {
    Texture& t = found->second;
    t.lastUsed = frameCount;
    // Pooled pixels are never rehashed here; `forgetWrittenOver` drops them when they are written.
    // Other pixels are hashed at most once a frame.
    if (t.pooled || t.hashedAt == frameCount) return &t;
    // Pixels outside the pool may be rewritten in place: look once a frame.
    t.hashedAt = frameCount;
    const std::uint64_t now = hashOf(pixels, width, height);
    if (now == t.hash) return &t;
    // Changed contents: the old entry is released and erased, and a new one is made below.
    t.image.release();
    cache.erase(found);
  }
  Texture t;
  t.image = textureOf(pixels, width, height, mipmaps);
  t.lastUsed = frameCount;
  // Whether the pixels are pooled is decided once, when the entry is made.
  t.pooled = inPool(pool, pixels);
  if (!t.pooled) {
    t.hash = hashOf(pixels, width, height);
    t.hashedAt = frameCount;
  }
  // Mean of the red, green and blue bytes over every pixel, scaled to 0..1, alpha ignored: a 2 × 1
  // picture with red 255 and 0 gives red 0.5.
  if (mean) {
    double sum[3] = {};
    for (int i = 0; i < width * height; ++i) {
      for (int c = 0; c < 3; ++c) sum[c] += pixels[4 * i + c];
    }
    const double n = std::max(1, width * height);
    for (int c = 0; c < 3; ++c) t.mean[c] = static_cast<float>(sum[c] / n / 255.0);
  }
  // The key is absent here, never found or just erased, so `emplace` inserts.
  return &cache.emplace(key, t).first->second;
}

// Order of choice: the shader's frame, then the instance's painted page, then its picture pixels
// without mipmaps or mean.
const Renderer::Image* Renderer::pictureFor(const vk::Instance& in) {
  if (const Image* shader = shaderFrame(in.shader)) return shader;
  if (in.page != 0) {
    if (const Image* page = pageFrame(in.page)) return page;
  }
  const Texture* t =
      textureFor(pictureCache, in.picture, in.pictureWidth, in.pictureHeight, false, false);
  return t ? &t->image : nullptr;
}

// Surfaces get mipmaps and their mean colour.
const Renderer::Texture* Renderer::surfaceFor(const vk::Instance& in) {
  return textureFor(surfaceCache, in.surface, in.surfaceWidth, in.surfaceHeight, true, true);
}

// Maps get mipmaps but no mean.
const Renderer::Image* Renderer::mapFor(const std::uint8_t* pixels, int width, int height) {
  const Texture* t = textureFor(mapCache, pixels, width, height, true, false);
  return t ? &t->image : nullptr;
}

// Without fonts it returns before painting and before either sweep, so page paints then outlive
// `kPageUnusedFor`.
void Renderer::paintPages(World& world) {
  if (!pages::hasFonts()) return;
  for (int v = 0; v < std::clamp(world.viewCount, 0, kMaxWorldViews); ++v) {
    const vk::Frame* frame = world.views[v].frame;
    if (frame == nullptr) continue;
    for (int i = 0; i < std::clamp(frame->pageCount, 0, vk::kMaxRequests); ++i) {
      const vk::Page& page = frame->pages[i];
      const pages::Painted* painted = pages::paint(page);
      if (painted == nullptr) continue;
      // `operator[]` makes an entry for a new id; `lastUsed` is set even when the paint is
      // unchanged.
      PagePaint& paint = pagePaints[page.id];
      paint.lastUsed = frameCount;
      // A new document's first picture has the serial of the last one's: both must match.
      if (paint.image.image.id && paint.version == static_cast<std::uint32_t>(painted->serial) &&
          paint.document == painted->document) {
        continue;
      }
      // The old image is released before the new one replaces it.
      if (paint.image.image.id) paint.image.release();
      paint.image = textureOf(painted->pixels, painted->width, painted->height, false);
      paint.width = painted->width;
      paint.height = painted->height;
      paint.version = static_cast<std::uint32_t>(painted->serial);
      paint.document = painted->document;
      paint.blank = false;
    }
  }
  // After painting, paints unused for more than `kPageUnusedFor` frames are released and erased.
  pages::sweep();
  for (auto it = pagePaints.begin(); it != pagePaints.end();) {
    if (frameCount - it->second.lastUsed > kPageUnusedFor) {
      if (it->second.image.image.id) it->second.image.release();
      it = pagePaints.erase(it);
    } else {
      ++it;
    }
  }
}

// Page 0 means none; a blank paint counts as none too.
const Renderer::Image* Renderer::pageFrame(std::uint32_t page) const {
  if (page == 0) return nullptr;
  auto found = pagePaints.find(page);
  if (found == pagePaints.end() || found->second.blank) return nullptr;
  return &found->second.image;
}

// True exactly when `pictureFor` would return the painted page: no shader frame and a paint that
// is not blank.
bool Renderer::pagePicture(const vk::Instance& in) const {
  return in.page != 0 && shaderFrame(in.shader) == nullptr && pageFrame(in.page) != nullptr;
}

// Appends 3n matrices for an instance, n world ones, then n skinning ones, then n rest ones, and
// returns the first one's index. `bonesOf` keys by the instance's address and is cleared each
// frame, so an instance drawn twice in a frame uploads once.
std::uint32_t Renderer::bonesFor(const vk::Instance& in) {
  if (in.bones == nullptr || in.boneCount == 0) return 0;
  if (auto found = bonesOf.find(&in); found != bonesOf.end()) return found->second;
  // No more than `kMaxInstanceBones` matrices of each kind.
  const int n = std::min<int>(in.boneCount, vk::kMaxInstanceBones);
  // The largest image height, read once, at least 1.
  if (bonesMostRows == 0) bonesMostRows = std::max(1, gfx::maxImageSize());
  // Rows needed once these 3n matrices are added, rounded up so a part row counts whole.
  const std::size_t rows = (bones.size() + 3 * static_cast<std::size_t>(n) + kBonesPerRow - 1) /
                           static_cast<std::size_t>(kBonesPerRow);
  // Past the bones image's largest height the instance is counted in `instancesShort` and
  // `kNoBones` is remembered, so later calls this frame return it at once.
  if (rows > static_cast<std::size_t>(bonesMostRows)) {
    ++vk::stats.instancesShort;
    bonesOf[&in] = kNoBones;
    return kNoBones;
  }
  const auto index = static_cast<std::uint32_t>(bones.size());
  bonesOf[&in] = index;
  const Mat4 placement = mat4Of(in.placement);
  const std::size_t start = bones.size();
  bones.resize(start + 3 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Each bone's matrix is followed by the instance's placement.
    const Mat4 world = mat4Of(in.bones[i]) * placement;
    bones[start + i] = world;
    if (in.bind != nullptr) {
      const Mat4 rest = mat4Of(in.bind[i]);
      bones[start + 2 * n + i] = rest;
      // Skinning matrix: the inverted rest pose, then the bone's world matrix.
      bones[start + n + i] = inverseRigid(rest) * world;
    } else {
      // Without a rest pose all three matrices are the world matrix.
      bones[start + n + i] = world;
      bones[start + 2 * n + i] = world;
    }
  }
  return index;
}

// Remakes the map on any change of size, larger or smaller, or when it has no image; the texture
// view is for sampling it and the depth view for drawing into it.
void Renderer::growShadowMap(Image& image, int width, int height) {
  if (image.width == width && image.height == height && image.image.id) return;
  if (image.image.id) image.release();
  gfx::ImageDesc d;
  d.width = width;
  d.height = height;
  d.format = gfx::PixelFormat::kDepth32f;
  d.renderTarget = true;
  d.label = "shadow map";
  image.image = gfx::makeImage(d);
  image.texture = gfx::makeView({gfx::ViewType::kTexture, image.image});
  image.attachment = gfx::makeView({gfx::ViewType::kDepth, image.image});
  image.width = width;
  image.height = height;
}

// Releases every texture, mesh and splat entry; page paints, shadow maps and render targets are
// kept.
void Renderer::forgetTextures() {
  for (TextureCache* cache : {&pictureCache, &surfaceCache, &mapCache}) {
    for (auto& [key, t] : *cache) t.image.release();
    cache->clear();
  }
  for (auto& [key, mesh] : meshCache) destroyMesh(mesh);
  meshCache.clear();
  for (auto& [key, kept] : splatCache) kept.picture.release();
  splatCache.clear();
}

void Renderer::forgetWrittenOver(vk::AssetPool& written) {
  // True for an address inside `written` that lies in a recorded range, or any address inside it
  // once the ranges have overflowed.
  auto over = [&](const void* address) {
    if (!inPool(&written, address)) return false;
    if (written.overflow) return true;
    const auto* p = static_cast<const std::uint8_t*>(address);
    for (std::uint32_t i = 0; i < written.rangeCount; ++i) {
      if (p >= written.ranges[i].start && p < written.ranges[i].end) return true;
    }
    return false;
  };
  for (TextureCache* cache : {&pictureCache, &surfaceCache, &mapCache}) {
    for (auto it = cache->begin(); it != cache->end();) {
      if (over(it->first.pixels)) {
        it->second.image.release();
        it = cache->erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto it = meshCache.begin(); it != meshCache.end();) {
    // A keyed mesh has no source, so writes to the pool never drop it.
    if (it->second.source != nullptr && over(it->second.source)) {
      destroyMesh(it->second);
      it = meshCache.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = splatCache.begin(); it != splatCache.end();) {
    if (over(it->second.source)) {
      it->second.picture.release();
      it = splatCache.erase(it);
    } else {
      ++it;
    }
  }
  // Ranges are reset so the next call sees only writes made after this one.
  written.rangeCount = 0;
  written.overflow = 0;
}

// The splat count is cut to `splatLimit`; the entry is made on first use of `set.key`.
Renderer::KeptSplats* Renderer::splatsFor(const vk::Splats& set) {
  const std::uint32_t n = std::min(set.count, splatLimit);
  KeptSplats& kept = splatCache[set.key];
  kept.lastUsed = frameCount;
  // Reused while the source address and count match and a picture exists (none is needed for
  // zero); contents are not hashed.
  if (kept.source == set.splats && kept.count == n && (n == 0 || kept.picture.image.id)) {
    return &kept;
  }
  kept.picture.release();
  // The entry is reset whole, so `lastUsed` is set again.
  kept = {};
  kept.source = set.splats;
  kept.count = n;
  kept.lastUsed = frameCount;
  // A null source leaves an entry with a count but no picture.
  if (n == 0 || set.splats == nullptr) return &kept;

  // Each splat is 16 floats, four RGBA texels, so 512 splats fill a 2048-texel row. Splat 1000
  // lands in row 1, texel 488 × 4 = 1952, float (2048 + 1952) × 4 = 16000.
  constexpr std::uint32_t kPerRow = 512, kWide = 2048;
  const std::uint32_t rows = (n + kPerRow - 1) / kPerRow;
  // Zero-filled, so the tail of the last row holds zeros.
  std::vector<float> texels(static_cast<std::size_t>(rows) * kWide * 4, 0.0f);
  for (std::uint32_t i = 0; i < n; ++i) {
    float out[16];
    vk::splat::texels(set.splats[i], out);
    const std::size_t at = (static_cast<std::size_t>(i / kPerRow) * kWide + (i % kPerRow) * 4) * 4;
    std::copy_n(out, 16, texels.begin() + static_cast<std::ptrdiff_t>(at));
  }
  gfx::ImageDesc d;
  d.width = static_cast<int>(kWide);
  d.height = static_cast<int>(rows);
  d.format = gfx::PixelFormat::kRgba32f;
  d.data[0] = texels.data();
  d.label = "splats";
  kept.picture.image = gfx::makeImage(d);
  kept.picture.texture = gfx::makeView({gfx::ViewType::kTexture, kept.picture.image});
  kept.picture.width = d.width;
  kept.picture.height = d.height;
  // Counts the whole picture, padding included.
  vk::stats.drawn.uploadedBytes += texels.size() * sizeof(float);
  return &kept;
}

}  // namespace zoket
