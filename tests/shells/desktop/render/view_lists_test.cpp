// Instances into a view's draw lists: which list each instance joins and the float vertices
// it leaves in the frame's stream.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "shells/desktop/render/renderer.h"
#include "tests/support/render_target.h"

namespace zoket {
namespace {

// Fixture whose add() makes an instance of one triangle over three default vertices, and whose
// lists() runs drawLists in mode 2 with a fresh splat-set list. at reads the i-th record of type T
// from a run in the renderer's stream.
class ViewLists : public testing::RendererTest {
 protected:
  std::unique_ptr<vk::Frame> frame = std::make_unique<vk::Frame>();
  std::vector<vk::Vertex> vertices = std::vector<vk::Vertex>(3);
  std::vector<vk::Tri> triangles = {{0, 1, 2, 0}};
  std::vector<const vk::Instance*> splatSets;

  vk::Instance& add() {
    vk::Instance& in = *vk::addInstance(*frame);
    in.vertices = vertices.data();
    in.triangles = triangles.data();
    in.vertexCount = static_cast<std::uint16_t>(vertices.size());
    in.triangleCount = static_cast<std::uint16_t>(triangles.size());
    return in;
  }
  Renderer::ViewDraw lists() {
    Renderer::ViewDraw out;
    splatSets.clear();
    renderer.drawLists(*frame, true, out, splatSets);
    return out;
  }
  template <typename T>
  T at(Renderer::Run run, int i) const {
    T v;
    std::memcpy(&v, renderer.stream.data() + run.offset + i * sizeof(T), sizeof(T));
    return v;
  }
};

// A 2 × 2 picture of four-byte texels.
const std::uint8_t kPixels[16] = {};

TEST_F(ViewLists, a_picture_maps_its_half_size_to_the_unit_square) {
  vertices[0].x = 1024;
  vertices[0].y = 512;
  vertices[1].x = -1024;
  vertices[1].y = -512;
  vk::Instance& in = add();
  // A picture puts the instance in the pictures list, whose records are textured vertices.
  in.picture = kPixels;
  in.pictureWidth = in.pictureHeight = 2;
  in.halfWidth = 4096;
  in.halfHeight = 2048;
  const Renderer::ViewDraw d = lists();
  ASSERT_EQ(d.pictures.size(), 1u);
  const auto a = at<TexVertex>(d.pictures[0].run, 0);
  const auto b = at<TexVertex>(d.pictures[0].run, 1);
  EXPECT_FLOAT_EQ(a.uv[0], 1);
  EXPECT_FLOAT_EQ(a.uv[1], 0);
  EXPECT_FLOAT_EQ(b.uv[0], 0);
  EXPECT_FLOAT_EQ(b.uv[1], 1);
}

TEST_F(ViewLists, a_painted_page_takes_its_uv_from_the_coordinates) {
  const std::uint16_t uv[6] = {2048, 4096, 0xF000, 0, 0, 0};  // 0.5, 1, -1 (signed), 0
  vk::Instance& in = add();
  in.page = 5;
  in.uv = uv;
  in.halfWidth = in.halfHeight = 4096;
  // The page draws only through a paint entry for page 5 that has an image and is not blank.
  Renderer::PagePaint& paint = renderer.pagePaints[5];
  paint.image = textureOf(kPixels, 2, 2, false);
  paint.blank = false;
  const Renderer::ViewDraw d = lists();
  ASSERT_EQ(d.pictures.size(), 1u);
  EXPECT_FLOAT_EQ(at<TexVertex>(d.pictures[0].run, 0).uv[0], 0.5f);
  EXPECT_FLOAT_EQ(at<TexVertex>(d.pictures[0].run, 0).uv[1], 1.0f);
  EXPECT_FLOAT_EQ(at<TexVertex>(d.pictures[0].run, 1).uv[0], -1.0f);
}

TEST_F(ViewLists, picture_texels_without_triangles_draw_nothing) {
  vk::Instance& in = add();
  in.picture = kPixels;
  in.pictureWidth = in.pictureHeight = 2;
  // With no triangles nothing is listed even though a key is set: no picture, no kept mesh, no
  // vertices.
  in.triangleCount = 0;
  in.key = 3;
  const Renderer::ViewDraw d = lists();
  EXPECT_TRUE(d.pictures.empty());
  EXPECT_TRUE(d.keptMeshes.empty());
  EXPECT_EQ(d.hdRun.count, 0u);
}

TEST_F(ViewLists, kept_counts_without_vertex_data_pass_every_rule_unread) {
  Renderer::ViewDraw none;
  {
    vk::Instance& in = add();
    in.picture = kPixels;
    in.pictureWidth = in.pictureHeight = 2;
    in.surface = kPixels;
    in.surfaceWidth = in.surfaceHeight = 2;
    in.key = 21;
    // Null vertex data under key 21, which has nothing kept yet; the test passes only if no list
    // needs to read it.
    in.vertices = nullptr;
    in.triangles = nullptr;
    none = lists();
  }
  EXPECT_TRUE(none.pictures.empty());
  EXPECT_TRUE(none.keptMeshes.empty());  // nothing kept under the key yet
  EXPECT_TRUE(none.surfaces.empty());
  EXPECT_EQ(none.hdRun.count, 0u);
}

TEST_F(ViewLists, bones_place_vertices_and_weights_mix_two_bones) {
  vk::Mat34 bones[2];
  bones[0].t = {4096, 0, 0};
  bones[1].t = {0, 4096, 0};
  vk::Mat34 bind[2];
  vertices[0].bone = 0;
  vertices[0].bone2 = 1;
  // Weight 128 gives w = 128 / 255: vertex 0 moves (1 - w) along bone 0's x and w along bone 1's
  // y.
  vertices[0].weight = 128;
  vertices[1].bone = 7;  // past the count: the placement alone
  vk::Instance& in = add();
  in.bones = bones;
  in.bind = bind;
  in.boneCount = 2;
  // -8192 is -2 units in z, which every vertex keeps.
  in.placement.t = {0, 0, -8192};
  const Renderer::ViewDraw d = lists();
  ASSERT_EQ(d.hdRun.count, 3u);
  const HdVertex mixed = at<HdVertex>(d.hdRun, 0);
  const float w = 128 / 255.0f;
  EXPECT_NEAR(mixed.pos[0], 1 - w, 1e-6f);
  EXPECT_NEAR(mixed.pos[1], w, 1e-6f);
  EXPECT_NEAR(mixed.pos[2], -2, 1e-6f);
  const HdVertex placed = at<HdVertex>(d.hdRun, 1);
  EXPECT_EQ(placed.pos[0], 0);
  EXPECT_EQ(placed.pos[2], -2);
}

TEST_F(ViewLists, a_drawing_skins_by_up_to_64_bones) {
  // Bone 63 carries its vertex; bone 64 is past the limit and leaves the placement alone.
  std::vector<vk::Mat34> bones(65);
  bones[63].t = {4096, 0, 0};
  bones[64].t = {0, 4096, 0};
  vertices[0].bone = 63;
  vertices[1].bone = 64;
  vk::Instance& in = add();
  in.bones = bones.data();
  // Sixty-five bones are given, but only the first 64 are used.
  in.boneCount = 65;
  const Renderer::ViewDraw d = lists();
  ASSERT_EQ(d.hdRun.count, 3u);
  EXPECT_NEAR(at<HdVertex>(d.hdRun, 0).pos[0], 1, 1e-6f);
  EXPECT_EQ(at<HdVertex>(d.hdRun, 1).pos[1], 0);
}

TEST_F(ViewLists, inline_rules_skip_bad_indices_and_stop_at_the_draw_count) {
  triangles = {{0, 1, 2, 0}, {0, 1, 9, 0}, {2, 1, 0, 0}};
  vk::Instance& in = add();
  // Triangle 2 names vertex 9 of three and is skipped: two triangles, six vertices.
  EXPECT_EQ(lists().hdRun.count, 6u);
  in.drawCount = 1;
  EXPECT_EQ(lists().hdRun.count, 3u);
  // Additive instances move their vertices from hdRun to hdAddRun.
  in.flags = vk::kAdditive;
  const Renderer::ViewDraw d = lists();
  EXPECT_EQ(d.hdRun.count, 0u);
  EXPECT_EQ(d.hdAddRun.count, 3u);
}

TEST_F(ViewLists, instances_sharing_a_surface_make_one_entry_naming_the_later) {
  for (int i = 0; i < 2; ++i) {
    vk::Instance& in = add();
    in.surface = kPixels;
    in.surfaceWidth = in.surfaceHeight = 2;
  }
  const Renderer::ViewDraw d = lists();
  ASSERT_EQ(d.surfaces.size(), 1u);
  // Both triangles share one entry with six vertices, which names the later instance, and the
  // surface cache holds one entry.
  EXPECT_EQ(d.surfaces[0].instance, &frame->instances[1]);
  EXPECT_EQ(d.surfaces[0].run.count, 6u);
  EXPECT_EQ(renderer.surfaceCache.size(), 1u);
}

TEST_F(ViewLists, a_keyed_instance_becomes_a_kept_mesh_with_its_sphere) {
  vertices[1].x = 2048;
  vk::Instance& in = add();
  in.key = 30;
  in.placement.t = {0, 4096, 0};
  const Renderer::ViewDraw d = lists();
  ASSERT_EQ(d.keptMeshes.size(), 1u);
  EXPECT_FLOAT_EQ(d.keptMeshes[0].sphere[0], 1);
  EXPECT_FLOAT_EQ(d.keptMeshes[0].sphere[1], 1);
  // sphere[1] of 1 is the placement's one unit up; the radius of 1 is padded to 1.02 times plus
  // 0.02.
  EXPECT_FLOAT_EQ(d.keptMeshes[0].sphere[3], 1 * 1.02f + 0.02f);
}

}  // namespace
}  // namespace zoket
