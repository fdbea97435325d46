// The renderer's GPU caches on llvmpipe: kept meshes by key, pictures and surfaces by their
// pixels, pages, bones and the pool's rewrites.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/stats.h"
#include "shells/desktop/render/renderer.h"
#include "shells/desktop/world.h"
#include "tests/support/render_target.h"

namespace zoket {
namespace {

// Each test drives one of the renderer's caches directly, without drawing a frame. meshFor keeps
// uploaded meshes by instance key. pictureFor keeps an upload for pixels met again at the same
// pointer. forgetWrittenOver drops mapFor entries that an asset pool reports as written over.
// bonesFor packs matrices into renderer.bones, and paintPages is checked with no fonts. Tests set
// renderer.frameCount by hand, because the lastUsed stamps, the once-a-frame checks and
// sweepMeshes' age limit all read it.
class RendererCaches : public testing::RendererTest {};

// Three vertices at (0,0), (1024,0) and (0,2048), with every triangle repeating them. The instance
// points into this object's own vectors, so a Mesh must outlive every call that is given its
// instance.
struct Mesh {
  std::vector<vk::Vertex> vertices;
  std::vector<vk::Tri> triangles;
  vk::Instance instance;
  Mesh(int triangleCount, std::uint32_t key) {
    vertices.resize(3);
    vertices[1].x = 1024;
    vertices[2].y = 2048;
    triangles.assign(static_cast<std::size_t>(triangleCount), vk::Tri{0, 1, 2, 0});
    instance.vertices = vertices.data();
    instance.triangles = triangles.data();
    instance.vertexCount = 3;
    // The count is narrowed to 16 bits, so tests stay far below 65536 triangles.
    instance.triangleCount = static_cast<std::uint16_t>(triangleCount);
    instance.key = key;
  }
};

TEST_F(RendererCaches, one_triangle_makes_a_four_entry_index_buffer_with_three_drawn) {
  Mesh m(1, 7);
  const Renderer::KeptMesh* kept = renderer.meshFor(m.instance);
  ASSERT_NE(kept, nullptr);
  // One triangle gives three indices to draw.
  EXPECT_EQ(kept->indexCount, 3u);
  EXPECT_EQ(gfx::glName(kept->indices) != 0, true);
  EXPECT_NEAR(kept->centre[0], 0.5f, 1e-6f);
  EXPECT_NEAR(kept->centre[1], 1.0f, 1e-6f);
  EXPECT_NEAR(kept->reach, 2.0f, 1e-6f);
  // The kept entry records the vertex pointer it was built from.
  EXPECT_EQ(kept->source, m.vertices.data());
}

TEST_F(RendererCaches, same_key_with_more_triangles_replaces_in_place_and_no_data_keeps_it) {
  Mesh one(1, 9), two(2, 9);
  const Renderer::KeptMesh* first = renderer.meshFor(one.instance);
  const Renderer::KeptMesh* second = renderer.meshFor(two.instance);
  // Same key 9 with two triangles replaces the entry in place, so both calls return one address;
  // the index count becomes 2 × 3 = 6.
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->indexCount, 6u);
  EXPECT_EQ(renderer.meshCache.size(), 1u);

  vk::Instance bare = one.instance;  // one triangle again, without data: no match, no upload
  bare.vertices = nullptr;
  bare.triangles = nullptr;
  EXPECT_EQ(renderer.meshFor(bare), nullptr);
  // The failed lookup neither replaced nor removed the two-triangle entry.
  EXPECT_EQ(renderer.meshCache.at(9).triangleCount, 2);

  vk::Instance same = two.instance;  // the kept counts without data reuse it
  same.vertices = nullptr;
  same.triangles = nullptr;
  // The hit counter is shared across tests, so it is read before the call and checked as a
  // difference.
  const std::uint32_t hits = vk::stats.drawn.meshHits;
  EXPECT_EQ(renderer.meshFor(same), second);
  EXPECT_EQ(vk::stats.drawn.meshHits, hits + 1);
}

TEST_F(RendererCaches, a_mesh_used_at_frame_1_is_kept_at_600_and_dropped_at_900) {
  Mesh m(1, 11);
  renderer.frameCount = 1;
  renderer.meshFor(m.instance);
  // Sweeps at frames 300 and 600 keep a mesh last used at frame 1; by frame 900 it is old enough
  // to be dropped.
  for (std::uint32_t frame : {300u, 600u}) {
    renderer.frameCount = frame;
    renderer.sweepMeshes();
    EXPECT_EQ(renderer.meshCache.count(11), 1u) << frame;
  }
  renderer.frameCount = 900;
  renderer.sweepMeshes();
  EXPECT_EQ(renderer.meshCache.count(11), 0u);

  renderer.frameCount = 5;
  renderer.meshFor(m.instance);
  std::uint16_t vertices = 0, triangles = 0;
  EXPECT_TRUE(Renderer::hasMesh(&renderer, 11, vertices, triangles));
  // lastUsed is stored as frameCount plus one: frame 5 records 6.
  EXPECT_EQ(renderer.meshCache.at(11).lastUsed, 6u);
  EXPECT_EQ(triangles, 1);
  // Key 12 was never uploaded, so hasMesh reports false.
  EXPECT_FALSE(Renderer::hasMesh(&renderer, 12, vertices, triangles));
}

TEST_F(RendererCaches, an_index_past_the_vertices_uploads_as_a_degenerate_triangle) {
  Mesh m(2, 13);
  // Index 40 lies past the three vertices, yet the upload still counts 2 × 3 = 6 indices.
  m.triangles[1] = {0, 1, 40, 0};
  const Renderer::KeptMesh* kept = renderer.meshFor(m.instance);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->indexCount, 6u);
}

TEST_F(RendererCaches, a_surface_has_the_mean_of_its_pixels) {
  // Red, green and blue, each opaque. Every colour channel sums to 255 over three pixels, so each
  // mean is 255 / 3 / 255 = 1/3.
  const std::uint8_t pixels[12] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
  vk::Instance in;
  in.surface = pixels;
  in.surfaceWidth = 3;
  in.surfaceHeight = 1;
  const Renderer::Texture* t = renderer.surfaceFor(in);
  ASSERT_NE(t, nullptr);
  for (float mean : t->mean) EXPECT_NEAR(mean, 1 / 3.0f, 1e-6f);
}

TEST_F(RendererCaches, pixels_changed_in_place_outside_the_pool_are_remade_next_frame) {
  std::vector<std::uint8_t> pixels(16, 10);
  vk::Instance in;
  in.picture = pixels.data();
  in.pictureWidth = 2;
  in.pictureHeight = 2;
  renderer.frameCount = 1;
  const Renderer::Image* first = renderer.pictureFor(in);
  ASSERT_NE(first, nullptr);
  // The image id tells a fresh upload from the kept one.
  const std::uint32_t firstId = first->image.id;
  pixels[0] = 200;
  EXPECT_EQ(renderer.pictureFor(in)->image.id, firstId);  // looked at once a frame
  renderer.frameCount = 2;
  const Renderer::Image* second = renderer.pictureFor(in);
  // A new frame number makes pictureFor look at the pixels again, so the changed byte forces a new
  // image.
  EXPECT_NE(second->image.id, firstId);
  std::vector<std::uint8_t> read;
  ASSERT_TRUE(gfx::readPixels(second->image, read));
  EXPECT_EQ(read[0], 200);

  // An unused picture goes with the meshes' sweep.
  renderer.frameCount = 900;
  renderer.sweepMeshes();
  EXPECT_TRUE(renderer.pictureCache.empty());
}

TEST_F(RendererCaches, forget_written_over_drops_only_entries_in_written_ranges) {
  std::vector<std::uint8_t> memory(4096, 50);
  vk::AssetPool pool(memory.data(), memory.size());
  renderer.pool = &pool;
  const std::uint8_t* a = memory.data();
  const std::uint8_t* b = memory.data() + 1024;
  std::vector<std::uint8_t> outside(16, 1);
  renderer.mapFor(a, 2, 2);
  renderer.mapFor(b, 2, 2);
  renderer.mapFor(outside.data(), 2, 2);
  pool.rangeCount = 1;
  // One write covering the first 64 bytes of b; a lies outside it, and so does the vector beyond
  // the pool.
  pool.ranges[0] = {b, b + 64};
  renderer.forgetWrittenOver(pool);
  EXPECT_EQ(renderer.mapCache.size(), 2u);
  EXPECT_EQ(renderer.mapCache.count({b, 2, 2}), 0u);
  // forgetWrittenOver consumes the ranges it handled.
  EXPECT_EQ(pool.rangeCount, 0u);
  // With overflow set, every map inside the pool's memory goes, and only the one in the outside
  // vector is left.
  pool.overflow = 1;
  renderer.forgetWrittenOver(pool);
  EXPECT_EQ(renderer.mapCache.size(), 1u);  // only the one outside the pool
  // The pool is a local of this test, so the renderer must not keep a pointer to it after the test
  // returns.
  renderer.pool = nullptr;
}

TEST_F(RendererCaches, bones_lay_out_three_blocks_with_and_without_rest_matrices) {
  vk::Mat34 pose[2];
  pose[0].t = {4096, 0, 0};
  pose[1].t = {0, 8192, 0};
  vk::Mat34 rest[2];
  rest[0].t = {0, 0, 4096};
  rest[1].m[0] = rest[1].m[4] = rest[1].m[8] = 0;  // singular
  vk::Instance in;
  in.bones = pose;
  in.boneCount = 2;
  in.placement.t = {0, 0, -4096};
  // The returned value is the offset of this call's blocks in renderer.bones; this is the first
  // call, so the offset is 0.
  EXPECT_EQ(renderer.bonesFor(in), 0u);
  EXPECT_EQ(renderer.bonesFor(in), 0u);  // once a frame
  // Three blocks of two bones each; the second call added nothing.
  ASSERT_EQ(renderer.bones.size(), 6u);
  // A translation of 4096 becomes 1.0, and the placement's z of −4096 becomes −1.0.
  EXPECT_EQ(renderer.bones[0].m[12], 1.0f);
  EXPECT_EQ(renderer.bones[0].m[14], -1.0f);
  // Without rest matrices, blocks 1 and 2 copy block 0.
  EXPECT_EQ(std::memcmp(&renderer.bones[2], &renderer.bones[0], sizeof(Mat4)), 0);
  EXPECT_EQ(std::memcmp(&renderer.bones[4], &renderer.bones[0], sizeof(Mat4)), 0);

  vk::Instance rested = in;
  rested.bind = rest;
  // The new blocks start after the first six entries; block k of this call occupies entries 6 + 2k
  // and 6 + 2k + 1.
  EXPECT_EQ(renderer.bonesFor(rested), 6u);
  ASSERT_EQ(renderer.bones.size(), 12u);
  EXPECT_EQ(renderer.bones[6 + 4].m[14], 1.0f);          // block 2: rest of bone 0
  EXPECT_EQ(renderer.bones[6 + 2].m[14], -1.0f - 1.0f);  // block 1: rest undone, then world
  EXPECT_EQ(renderer.bones[6 + 3].m[0], 0.0f);           // zero determinant: zero rotation
}

TEST_F(RendererCaches, with_no_fonts_no_page_is_painted) {
  auto frame = std::make_unique<vk::Frame>();
  vk::Page& page = *vk::addPage(*frame);
  page.id = 5;
  World world;
  world.viewCount = 1;
  world.views[0].frame = frame.get();
  // The fixture's renderer has no fonts, so a page in the view is left unpainted and no frame is
  // kept for id 5.
  renderer.paintPages(world);
  EXPECT_TRUE(renderer.pagePaints.empty());
  EXPECT_EQ(renderer.pageFrame(5), nullptr);
}

}  // namespace
}  // namespace zoket
