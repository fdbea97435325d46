// Shapes drawn through the renderer on llvmpipe: a still shape's mesh is uploaded in the first
// frame and then drawn from the renderer's kept copy, built no more.
#include <gtest/gtest.h>

#include "engine/core/frame.h"
#include "engine/core/stats.h"
#include "shells/desktop/render/renderer.h"
#include "shells/desktop/world.h"
#include "tests/support/cards.h"
#include "tests/support/render_target.h"
#include "tests/support/scenes.h"

namespace zoket::shape_meshes_tests {
namespace {

using writers::num;
using writers::nums;
using writers::operator+;

class ShapeMeshes : public testing::RendererTest {};

TEST_F(ShapeMeshes, a_still_box_uploads_its_mesh_once_and_is_kept_after) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(std::vector<writers::EntityRow>{
      {"camera", "camera", "", nums("eye", {0, 0, num(3)}) + nums("target", {0, 0, 0})},
      {"box", "shape", "", {}}}));
  fixtures::FrameFixture f{4 << 20};
  World world;
  world.viewCount = 1;
  world.views[0].frame = f.frame.get();
  world.drawArena = &f.arena;

  struct Seen {
    std::uint32_t uploads, hits;
    vk::u64 arena;
  };
  Seen seen[2] = {};
  for (Seen& s : seen) {
    f.clear();
    // As the shell draws in the higher modes.
    vk::keptMeshes.context = &renderer;
    vk::keptMeshes.has = &Renderer::hasMesh;
    scene.space->draw(*f.frame, f.arena, 2);
    vk::keptMeshes = {};
    s.arena = f.arena.position;
    renderer.frame(world, 2, 0, testing::kWindowWidth, testing::kWindowHeight);
    s.uploads = vk::stats.drawnBefore.uploads;
    s.hits = vk::stats.drawnBefore.meshHits;
  }
  EXPECT_EQ(seen[0].uploads, 1u);
  EXPECT_EQ(seen[0].hits, 0u);
  EXPECT_EQ(seen[1].uploads, 0u);
  EXPECT_EQ(seen[1].hits, 1u);
  // The box's 24 vertices and 12 triangles are not built again.
  EXPECT_EQ(seen[1].arena + 24 * sizeof(vk::Vertex) + 12 * sizeof(vk::Tri), seen[0].arena);
}

}  // namespace
}  // namespace zoket::shape_meshes_tests
