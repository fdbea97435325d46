// View preparation's second half on llvmpipe: kept-mesh batches and their per-pass culling,
// sun cascades and lamp faces, clay rows and splat sets, read from the prepared view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/stats.h"
#include "engine/look/splats.h"
#include "engine/sculpt/clay_view.h"
#include "shells/desktop/render/renderer.h"
#include "tests/support/render_target.h"
#include "tools/writers/frame_writer.h"

namespace zoket {
namespace {

// Fixture that fills a frame with box instances, runs prepareView over a 64 × 64 viewport and
// reads the resulting lists, the renderer's stream and its stats counters. Helpers append
// instances in call order, so tests can rely on the order they create them in.
class ViewKept : public testing::RendererTest {
 protected:
  // Kept on the heap and owned by the fixture; every instance reference handed out by kept and
  // posed points into it.
  std::unique_ptr<vk::Frame> frame = std::make_unique<vk::Frame>();
  // One mesh shared by every instance that kept makes, so instances under the same key show the
  // same geometry.
  writers::Mesh box = writers::boxMesh(0.5f, 0.5f, 0.5f, {200, 100, 50});
  // Two default bone matrices shared by every posed instance; posed stores a pointer to their
  // data, so this vector must outlive each prepare call.
  std::vector<vk::Mat34> bones = std::vector<vk::Mat34>(2);

  // Camera at z = 10 looking at the origin. Positions are fixed point with 4096 per unit, so far
  // is 300 units, and anything moved to 400 units lies past it.
  void SetUp() override {
    RendererTest::SetUp();
    frame->view = writers::lookingAt({0, 0, 10}, {0, 0, 0});
    frame->far = 300 * 4096;
  }
  // Key 7 by default, so plain instances share one kept mesh; a different key stands for a
  // different mesh.
  vk::Instance& kept(float x, float y, float z, std::uint32_t key = 7) {
    vk::Instance& in = *vk::addInstance(*frame);
    writers::show(in, box);
    in.key = key;
    in.placement = writers::placed(x, y, z);
    return in;
  }
  // Same as kept but skinned with the fixture's two bones, which keeps it out of static batches.
  vk::Instance& posed(float x) {
    vk::Instance& in = kept(x, 0, 0);
    in.bones = bones.data();
    in.boneCount = 2;
    return in;
  }
  // modern false is mode 1 and true is mode 2.
  Renderer::ViewDraw prepare(bool modern = false) {
    Renderer::ViewDraw out;
    renderer.prepareView(*frame, modern, 0, 0, 64, 64, out);
    return out;
  }
  // One entry per drawing, holding how many instances it draws, so {10} means a single instanced
  // draw of ten.
  std::vector<std::uint32_t> counts(const std::vector<Renderer::KeptDrawing>& list) {
    std::vector<std::uint32_t> out;
    for (const Renderer::KeptDrawing& d : list) out.push_back(d.run.count);
    return out;
  }
};

TEST_F(ViewKept, ten_static_instances_make_one_draw_and_culled_ones_leave_it) {
  std::vector<vk::Instance*> all;
  // x runs -1.5, -1.2, … 1.2, all inside the view.
  for (int i = 0; i < 10; ++i) all.push_back(&kept(0.3f * static_cast<float>(i) - 1.5f, 0, 0));
  Renderer::ViewDraw seen = prepare();
  EXPECT_EQ(counts(seen.keptOpaque), std::vector<std::uint32_t>{10});

  // Moves instances 0, 2, 4 and 6 past the far plane, leaving 1, 3, 5, 7, 8 and 9 visible: six in
  // one drawing, four culls.
  for (int i = 0; i < 4; ++i) all[static_cast<std::size_t>(2 * i)]->placement.t.x = 400 * 4096;
  const std::uint32_t before = vk::stats.culledFromViews;
  Renderer::ViewDraw culled = prepare();
  EXPECT_EQ(counts(culled.keptOpaque), std::vector<std::uint32_t>{6});
  EXPECT_EQ(vk::stats.culledFromViews - before, 4u);
  // The drawing names its first visible instance, and its records are theirs in order.
  ASSERT_EQ(culled.keptOpaque.size(), 1u);
  EXPECT_EQ(culled.keptOpaque[0].instance, all[1]);
  InstanceData second;
  // Reads the drawing's second record, which belongs to all[3]. world[0][3] is its x translation
  // in units.
  std::memcpy(&second, renderer.stream.data() + culled.keptOpaque[0].run.offset + sizeof second,
              sizeof second);
  EXPECT_FLOAT_EQ(second.world[0][3], all[3]->placement.t.x / 4096.0f);
}

TEST_F(ViewKept, batches_split_by_skin_order_and_draw_count) {
  struct Case {
    const char* name;
    std::vector<char> instances;  // o opaque, s skinned, a additive, b additive skinned,
                                  // c opaque with a draw count, m another mesh, additive
    std::vector<std::uint32_t> opaque, additive;
  };
  // "static share one key": o s o gives {2, 1}, the two static boxes in one draw and the skinned
  // one alone. "additive runs": a a b a gives {2, 1, 1}, the skinned b ending the first run. "draw
  // counts" gives {2, 2}, instances grouped by their draw count.
  const Case kCases[] = {
      {"two skinned", {'s', 's'}, {1, 1}, {}},
      {"static share one key", {'o', 's', 'o'}, {2, 1}, {}},
      {"additive runs", {'a', 'a', 'b', 'a'}, {}, {2, 1, 1}},
      {"additive mesh change", {'a', 'm', 'a'}, {}, {1, 1, 1}},
      {"draw counts", {'o', 'c', 'o', 'c'}, {2, 2}, {}},
  };
  for (const Case& c : kCases) {
    // The view is set again after clearing so every case sees the same camera.
    vk::clearFrame(*frame);
    frame->view = writers::lookingAt({0, 0, 10}, {0, 0, 0});
    float x = -2;
    for (char kind : c.instances) {
      // 's' and 'b' are posed; 'm' takes key 8 so its mesh differs from the others'.
      vk::Instance& in = kind == 's' || kind == 'b' ? posed(x) : kept(x, 0, 0, kind == 'm' ? 8 : 7);
      if (kind == 'a' || kind == 'b' || kind == 'm') in.flags = vk::kAdditive;
      if (kind == 'c') in.drawCount = 6;
      x += 0.5f;
    }
    // Bone tables are emptied so each case lays out its bone rows from scratch.
    renderer.bonesOf.clear();
    renderer.bones.clear();
    Renderer::ViewDraw out = prepare();
    EXPECT_EQ(counts(out.keptOpaque), c.opaque) << c.name;
    EXPECT_EQ(counts(out.keptAdditive), c.additive) << c.name;
  }
}

TEST_F(ViewKept, skinned_instances_carry_their_own_bone_rows) {
  const vk::Instance& a = posed(-1);
  const vk::Instance& b = posed(1);
  Renderer::ViewDraw out = prepare();
  ASSERT_EQ(out.keptOpaque.size(), 2u);
  // bonesOf maps an instance's address to its first row, and the drawing must carry that same row.
  EXPECT_EQ(out.keptOpaque[0].boneRow, static_cast<std::int32_t>(renderer.bonesOf.at(&a)));
  EXPECT_EQ(out.keptOpaque[1].boneRow, static_cast<std::int32_t>(renderer.bonesOf.at(&b)));
  EXPECT_NE(out.keptOpaque[0].boneRow, out.keptOpaque[1].boneRow);
}

TEST_F(ViewKept, a_full_frame_of_64_bone_drawings_fills_12288_bone_rows) {
  std::vector<vk::Mat34> many(vk::kMaxInstanceBones);
  auto fill = [&] {
    // Only the count is reset, so the view and far plane from SetUp stay.
    frame->instanceCount = 0;
    renderer.bonesOf.clear();
    renderer.bones.clear();
    for (int i = 0; i < vk::kMaxInstances; ++i) {
      // Each instance gets its own key, 1 to kMaxInstances.
      vk::Instance& in = kept(0, 0, 0, 1 + i);
      in.bones = many.data();
      in.boneCount = vk::kMaxInstanceBones;
    }
  };
  // Sums instances over all drawings, so the result does not depend on how they were batched.
  auto drawn = [](const std::vector<Renderer::KeptDrawing>& list) {
    std::uint32_t n = 0;
    for (const Renderer::KeptDrawing& d : list) n += d.run.count;
    return n;
  };
  fill();
  const std::uint32_t shortBefore = vk::stats.instancesShort;
  Renderer::ViewDraw out = prepare();
  // 64 instances × 192 bones = 12288 rows, each kBonesPerRow entries long in bones.
  EXPECT_EQ(renderer.bones.size(), 12288u * Renderer::kBonesPerRow);
  EXPECT_EQ(drawn(out.keptOpaque), static_cast<std::uint32_t>(vk::kMaxInstances));
  EXPECT_EQ(vk::stats.instancesShort, shortBefore);
  // On a driver whose pictures are a row shorter (256 matrices, a third more than one
  // instance's 192), the last two instances' bones find no room.
  const std::int32_t most = renderer.bonesMostRows;
  // One row below a full frame; the two instances that no longer fit are dropped and counted in
  // instancesShort.
  renderer.bonesMostRows = 12287;
  fill();
  out = prepare();
  EXPECT_EQ(drawn(out.keptOpaque), static_cast<std::uint32_t>(vk::kMaxInstances - 2));
  EXPECT_EQ(vk::stats.instancesShort, shortBefore + 2);
  // Restored so the renderer is left with its own limit.
  renderer.bonesMostRows = most;
}

TEST_F(ViewKept, see_through_instances_are_drawn_farthest_first) {
  // One mesh shares one instanced draw, its instances in order; two meshes make two draws.
  for (std::uint32_t nearKey : {7u, 8u}) {
    vk::clearFrame(*frame);
    frame->view = writers::lookingAt({0, 0, 10}, {0, 0, 0});
    // The near box is 5 units from the camera and the far one 10; with key 8 they are different
    // meshes.
    vk::Instance& near = kept(0, 0, 5, nearKey);
    vk::Instance& far = kept(0, 0, 0);
    // Opacity 128 of 255 moves both boxes from the opaque list to the blended one.
    near.opacity = far.opacity = 128;
    Renderer::ViewDraw out = prepare();
    EXPECT_TRUE(out.keptOpaque.empty());
    ASSERT_FALSE(out.keptBlended.empty());
    EXPECT_EQ(out.keptBlended[0].instance, &far);
    std::vector<InstanceData> drawn;
    for (const Renderer::KeptDrawing& d : out.keptBlended) {
      for (std::uint32_t i = 0; i < d.run.count; ++i) {
        InstanceData one;
        // Gathers every record in draw order across however many drawings there are.
        std::memcpy(&one, renderer.stream.data() + d.run.offset + i * sizeof one, sizeof one);
        drawn.push_back(one);
      }
    }
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(out.keptBlended.size(), nearKey == 7 ? 1u : 2u);
    // world[2][3] is the z translation, so 0 is the far box and 5 the near one.
    EXPECT_FLOAT_EQ(drawn[0].world[2][3], 0) << "the far one first";
    EXPECT_FLOAT_EQ(drawn[1].world[2][3], 5);
    // Opacity reaches the shader in the emissive alpha: 128 / 255 ≈ 0.502.
    EXPECT_FLOAT_EQ(drawn[0].emissive[3], 128 / 255.0f);
  }
}

TEST_F(ViewKept, shadow_culls_count_toward_the_shadow_counter) {
  kept(0, 0, 0);
  // 210 units from the camera, so inside the 300-unit view but outside the sun's cascades.
  kept(0, 0, -200);
  // A physical look, needed for sun shadows.
  frame->physical = 1;
  const std::uint32_t views = vk::stats.culledFromViews;
  const std::uint32_t shadows = vk::stats.culledFromShadows;
  Renderer::ViewDraw out = prepare(true);
  ASSERT_EQ(out.sunShadows, 1);
  EXPECT_EQ(vk::stats.culledFromViews, views);
  EXPECT_EQ(vk::stats.culledFromShadows - shadows, 3u);  // outside every cascade
  for (int c = 0; c < kCascades; ++c)
    EXPECT_EQ(counts(out.sunKept[c]), std::vector<std::uint32_t>{1});
}

TEST_F(ViewKept, sun_cascades_split_the_view_and_grow_the_map) {
  kept(0, 0, 0);
  frame->physical = 1;
  struct Case {
    const char* name;
    float far;
    vk::Vec3 sun;
    float splits[3];
  };
  const Case kCases[] = {
      {"far 20", 20, {1638, 3277, 1843}, {8, 20, 20}},
      {"far 100", 100, {1638, 3277, 1843}, {8, 24, 80}},
      {"sun straight above", 100, {0, 4096, 0}, {8, 24, 80}},
  };
  for (const Case& c : kCases) {
    frame->far = static_cast<vk::Num>(c.far * 4096);
    frame->sun = c.sun;
    Renderer::ViewDraw out = prepare(true);
    ASSERT_EQ(out.sunShadows, 1) << c.name;
    // shadow[0] flags the sun shadows on, and shadow[1] is one over the map's 1024-texel height
    // checked at the end.
    EXPECT_EQ(out.fsBlock.shadow[0], 1) << c.name;
    EXPECT_FLOAT_EQ(out.fsBlock.shadow[1], 1.0f / 1024) << c.name;
    for (int j = 0; j < 3; ++j) {
      EXPECT_FLOAT_EQ(out.fsBlock.shadowSplits[j], c.splits[j]) << c.name << " split " << j;
      // The fragment block must carry the same three cascade matrices as the prepared view, byte
      // for byte.
      EXPECT_EQ(std::memcmp(&out.sunViewProj[j], &out.fsBlock.shadowViewProj[j], sizeof(Mat4)), 0)
          << c.name;
    }
    // The box at the origin lies inside the second cascade's square and depth.
    const Mat4& m = out.sunViewProj[1];
    // Elements 12 to 14 are where the origin lands after the matrix, so each within ±1 puts the
    // box inside the cascade.
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(std::isfinite(m.m[12 + k])) << c.name;
      EXPECT_LT(std::fabs(m.m[12 + k]), 1.0f) << c.name << " axis " << k;
    }
    EXPECT_FLOAT_EQ(m.m[15], 1) << c.name;
    // The third cascade of far 20 is empty in depth: its radius is 20 sqrt(k).
    if (c.far == 20) {
      // k comes from the projection's horizontal scale; the bias falls as the third cascade's
      // radius grows.
      const float k = 2 / (out.proj.m[0] * out.proj.m[0]);
      EXPECT_NEAR(out.fsBlock.shadowBias[2], 0.03f / (3 * 20 * std::sqrt(k) + 60), 1e-9f);
    }
  }
  // Checked after all cases: the map stays 3072 × 1024 whatever the far plane or sun.
  EXPECT_EQ(renderer.sunShadowMap.width, 3072);
  EXPECT_EQ(renderer.sunShadowMap.height, 1024);
}

TEST_F(ViewKept, no_cascades_without_a_look_a_sun_shadows_or_casters) {
  struct Case {
    const char* name;
    void (*change)(vk::Frame&);
    // Defaults: mode 2 with a caster, so each case turns off one condition only.
    bool modern = true;
    bool casters = true;
  };
  const Case kCases[] = {
      {"painted look", [](vk::Frame& f) { f.physical = 0; }},
      {"black sun", [](vk::Frame& f) { f.sunColour[0] = f.sunColour[1] = f.sunColour[2] = 0; }},
      {"zero sun", [](vk::Frame& f) { f.sun = {}; }},
      {"shadows off", [](vk::Frame& f) { f.shadows = 0; }},
      {"mode 1", [](vk::Frame&) {}, false},
      {"no casters", [](vk::Frame&) {}, true, false},
  };
  for (const Case& c : kCases) {
    // The frame is rebuilt each case so one case's change does not carry into the next.
    vk::clearFrame(*frame);
    frame->view = writers::lookingAt({0, 0, 10}, {0, 0, 0});
    frame->physical = 1;
    if (c.casters) kept(0, 0, 0);
    c.change(*frame);
    Renderer::ViewDraw out = prepare(c.modern);
    EXPECT_EQ(out.sunShadows, 0) << c.name;
    EXPECT_EQ(out.fsBlock.shadow[0], 0) << c.name;
    for (const auto& list : out.sunKept) EXPECT_TRUE(list.empty()) << c.name;
  }
}

TEST_F(ViewKept, only_the_first_two_shadow_casting_lamps_get_shadows) {
  kept(0, 0, 0);
  frame->physical = 1;
  for (int l = 0; l < 4; ++l) {
    vk::Lamp& lamp = *vk::addLamp(*frame);
    lamp.position = {0, 3 * 4096, 0};
    // Lamp 0 casts no shadows, so lamps 1 and 2 take the two shadow slots and lamp 3 gets none.
    lamp.shadows = l == 0 ? 0 : 1;
  }
  Renderer::ViewDraw out = prepare(true);
  EXPECT_EQ(out.lampShadows, 2);
  EXPECT_EQ(out.fsBlock.lampShadowOf[0], 1);
  EXPECT_EQ(out.fsBlock.lampShadowOf[1], 2);
  EXPECT_EQ(renderer.lampShadowMap.width, 3072);
  EXPECT_EQ(renderer.lampShadowMap.height, 1024);
  // The box below the lamps shows only in their downward faces.
  for (int f = 0; f < Renderer::kCubeFaces; ++f) {
    // Face 3 is the one facing down from the lamps at y = 3 toward the box.
    EXPECT_EQ(out.lampKept[0][f].size(), f == 3 ? 1u : 0u) << "face " << f;
  }
  frame->physical = 0;
  Renderer::ViewDraw painted = prepare(true);
  EXPECT_EQ(painted.lampShadows, 0);
  // -1 marks the first lamp as having no shadow once the look is painted.
  EXPECT_EQ(painted.fsBlock.lampShadowOf[0], -1);
}

TEST_F(ViewKept, ink_only_in_mode_2_for_cartoon_and_paper_and_cast_by_the_casters) {
  kept(0, 0, 0);
  renderer.targetFor(2, 64, 64);  // the ink's depth picture
  struct Case {
    const char* name;
    bool modern;
    std::uint8_t look;
    vk::Num ink;
    bool on;
  };
  // Cartoon (look 2) needs a nonzero ink width; paper (look 3) inks even with width 0; other looks
  // and mode 1 never ink.
  const Case kCases[] = {
      {"cartoon", true, 2, 2 * 4096, true},
      {"cartoon without width", true, 2, 0, false},
      {"paper", true, 3, 0, true},
      {"painted", true, 0, 2 * 4096, false},
      {"physical", true, 1, 2 * 4096, false},
      {"mode 1 cartoon", false, 2, 2 * 4096, false},
  };
  for (const Case& c : kCases) {
    frame->look = c.look;
    frame->ink = c.ink;
    Renderer::ViewDraw out = prepare(c.modern);
    EXPECT_EQ(out.inkOn != 0, c.on) << c.name;
    EXPECT_EQ(out.inkKept.size(), c.on ? 1u : 0u) << c.name;
  }
}

// A clay of `count` shapes, all in one place, with a colour table.
struct Clay {
  std::vector<vk::ClayOp> shapes;
  // Colour i is (8i, 255, 255 - 8i), so colour 5 is (40, 255, 215).
  vk::u8 colours[vk::kClayColours][3] = {};
  vk::ClayView view;

  explicit Clay(int count) : shapes(static_cast<std::size_t>(count)) {
    for (int i = 0; i < vk::kClayColours; ++i) {
      colours[i][0] = static_cast<vk::u8>(8 * i);
      colours[i][1] = 255;
      colours[i][2] = static_cast<vk::u8>(255 - 8 * i);
    }
    view.shapes = shapes.data();
    view.colours = colours;
    view.count = static_cast<vk::u16>(count);
    // Bounds of ±1 unit around the instance.
    view.min = {-4096, -4096, -4096};
    view.max = {4096, 4096, 4096};
  }
};

TEST_F(ViewKept, clay_rows_hold_each_shape_as_four_texels) {
  Clay clay(600);
  vk::ClayOp& first = clay.shapes[0];
  first = {.x = 4096,
           .y = -2048,
           .z = 1,
           .a = 8192,
           .b = 3,
           .c = -4,
           .r = 2048,
           .h = 1024,
           .blend = 819,
           .type = 3,
           .axis = 2,
           .colour = 5,
           .cut = 1};
  clay.shapes[1].colour = 40;
  clay.shapes[511].x = 511 * 4096;
  clay.shapes[512].x = 512 * 4096;
  vk::Instance& in = kept(0, 0, 0);
  in.clay = &clay.view;

  // Each call takes the next row, so the same instance gets rows 0 and 1 and clayOps holds two
  // rows of 8192 floats.
  EXPECT_EQ(renderer.clayRowOf(in), 0);
  EXPECT_EQ(renderer.clayRowOf(in), 1);
  ASSERT_EQ(renderer.clayOps.size(), 2u * 8192 * sizeof(float));
  std::vector<float> row(8192);
  std::memcpy(row.data(), renderer.clayOps.data() + 8192 * sizeof(float), 8192 * sizeof(float));
  const float expected[16] = {
      1,    -0.5f, 1 / 4096.0f,   3, 2,           3 / 4096.0f, -4 / 4096.0f, 2,
      0.5f, 0.25f, 819 / 4096.0f, 1, 40 / 255.0f, 1,           215 / 255.0f, 0};
  // Texels of shape 0: x, y, z and type; a, b, c and axis; r, h, blend and cut; colour 5's red,
  // green and blue over 255 with a 0, all lengths divided by 4096.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(row[static_cast<std::size_t>(i)], expected[i]) << i;
  // Colour 40 lies past the table of 32: black.
  for (int i = 28; i < 32; ++i) EXPECT_EQ(row[static_cast<std::size_t>(i)], 0) << i;
  // Shape 511 is the last in the row; shape 512 shows on the mesh only.
  EXPECT_EQ(row[16 * 511], 511);
}

TEST_F(ViewKept, clays_march_only_in_mode_2_unless_switched_to_meshes) {
  Clay clay(1);
  struct Case {
    const char* name;
    bool modern, raymarch;
    std::size_t clays, opaque;
  };
  const Case kCases[] = {
      {"mode 2", true, true, 1, 0},
      {"mode 1", false, true, 0, 1},
      {"clay switch", true, false, 0, 1},
  };
  // The clay must not be bound before the struct is fully set; the instance shows the fixture's
  // box as its mesh.
  kept(0, 0, 0).clay = &clay.view;
  for (const Case& c : kCases) {
    renderer.raymarchClays = c.raymarch;
    // Rows are emptied per case so clays from earlier cases do not pile up in clayOps.
    renderer.clayOps.clear();
    Renderer::ViewDraw out = prepare(c.modern);
    EXPECT_EQ(out.clays.size(), c.clays) << c.name;
    EXPECT_EQ(out.keptOpaque.size(), c.opaque) << c.name;
  }
}

// A splat set with its fallback mesh on one instance.
struct SplatSet {
  std::vector<vk::Splat> splats;
  vk::Splats set;
  writers::Mesh fallback = writers::quadMesh({0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {9, 9, 9});

  explicit SplatSet(int count, vk::u32 key) : splats(static_cast<std::size_t>(count)) {
    for (int i = 0; i < count; ++i) {
      // Splat i sits at x = 0.001 i, so splat 512 is at 0.512.
      splats[static_cast<std::size_t>(i)].x = 0.001f * static_cast<float>(i);
      splats[static_cast<std::size_t>(i)].scale[0] = 0.1f;
      splats[static_cast<std::size_t>(i)].rgba[3] = 255;
    }
    set.splats = splats.data();
    set.count = static_cast<vk::u32>(count);
    set.key = key;
    set.min = {-4096, -4096, -4096};
    set.max = {4096, 4096, 4096};
  }
  // The instance shows the fallback quad unlit and points at the set, whose key names its cache
  // entry.
  vk::Instance& on(vk::Frame& frame) {
    vk::Instance& in = *vk::addInstance(frame);
    writers::show(in, fallback);
    in.flags = vk::kUnlit;
    in.splats = &set;
    return in;
  }
};

TEST_F(ViewKept, splat_sets_cull_sort_and_fall_back_to_their_mesh) {
  SplatSet seen(513, 11), away(2, 12);
  seen.on(*frame);
  // Placed 500 units away, past the 300-unit far plane, so this set is the one cull.
  away.on(*frame).placement = writers::placed(500, 0, 0);
  const std::uint32_t before = vk::stats.culledFromViews;
  Renderer::ViewDraw out = prepare(true);
  EXPECT_EQ(vk::stats.culledFromViews - before, 1u);
  ASSERT_EQ(out.splats.size(), 1u);
  EXPECT_EQ(out.splats[0].run.count, 513u);
  // While splats draw, no fallback vertices reach the mesh run.
  EXPECT_EQ(out.hdRun.count, 0u);

  // 513 splats: two rows of 512, splat 512 starting the second.
  const Renderer::KeptSplats& kept = renderer.splatCache.at(11);
  // 513 splats at four texels each, 512 to a row: 2048 wide and 2 rows high.
  EXPECT_EQ(kept.picture.width, 2048);
  EXPECT_EQ(kept.picture.height, 2);
  std::vector<float> texels;
  ASSERT_TRUE(gfx::readFloats(kept.picture.image, texels));
  // The texel row is 2048 × 4 floats, so this index is the first float of row 2: splat 512's x.
  EXPECT_FLOAT_EQ(texels[2048 * 4], 0.512f);

  // A still camera keeps the order; a turn sorts again.
  renderer.splatCache.at(11).order.assign(513, -1);
  Renderer::ViewDraw still = prepare(true);
  EXPECT_EQ(renderer.splatCache.at(11).order[0], -1);
  frame->view = writers::lookingAt({0, 0, 10}, {0.5f, 0, 0});
  Renderer::ViewDraw turned = prepare(true);
  EXPECT_NE(renderer.splatCache.at(11).order[0], -1);

  // The splat switch draws the fallback meshes instead.
  renderer.splatLimit = 0;
  Renderer::ViewDraw points = prepare(true);
  EXPECT_TRUE(points.splats.empty());
  EXPECT_EQ(points.hdRun.count, 12u);
}

}  // namespace
}  // namespace zoket
