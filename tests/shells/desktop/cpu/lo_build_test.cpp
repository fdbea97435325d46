/*
 * Tests lo::build, which projects a Frame's instances into a PrimList of screen triangles for a
 * 320x240 Target with integer arithmetic. The tests cover depth buckets whose heads and next links
 * form per-bucket lists, clipping at the near plane and the guard band, face culling, fade and
 * opacity, the sky backdrop, ambient, sun and point light, and bones. LoScene owns the vertex and
 * triangle storage that instances point into, plus the scratch memory behind the Arena. build
 * returns four 16-bit counters, which packed() assembles for comparison.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shells/desktop/cpu/lo.h"

namespace vk::lo {
namespace {

// A frame looking down -z from the origin with one unlit instance per added triangle list.
struct LoScene {
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
  std::unique_ptr<PrimList> list = std::make_unique<PrimList>();
  // Growing the outer vectors moves the inner ones, which keep their buffers, so pointers given to
  // earlier instances stay valid.
  std::vector<std::vector<Vertex>> vertices;
  std::vector<std::vector<Tri>> triangles;
  std::vector<u8> memory = std::vector<u8>(1 << 20);
  Arena arena{memory.data(), memory.size()};
  // The centre of 320x240 is (160, 120), where a point straight ahead projects.
  Target target{320, 240, 0};

  Instance& add(std::vector<Vertex> v, std::vector<Tri> t) {
    vertices.push_back(std::move(v));
    triangles.push_back(std::move(t));
    Instance& in = *addInstance(*frame);
    in.vertices = vertices.back().data();
    in.triangles = triangles.back().data();
    in.vertexCount = static_cast<u16>(vertices.back().size());
    in.triangleCount = static_cast<u16>(triangles.back().size());
    // kUnlit lets vertex colours pass straight through; the lighting tests set flags to 0.
    in.flags = kUnlit;
    return in;
  }
  u64 build() { return lo::build(*frame, target, *list, arena); }
};

// Positions are in 1/1024 m, so 1024 is one metre.
Vertex at(i16 x, i16 y, i16 z, u8 r = 200, u8 g = 100, u8 b = 50) {
  Vertex v;
  v.x = x;
  v.y = y;
  v.z = z;
  v.r = r;
  v.g = g;
  v.b = b;
  return v;
}

// A front-facing triangle with its right angle at (0, 0) at depth `depth` (1/1024 m).
std::vector<Vertex> corner(i16 depth, i16 size = 512) {
  // The legs run along +x and +y with length size at z = -depth.
  return {at(0, 0, static_cast<i16>(-depth)), at(size, 0, static_cast<i16>(-depth)),
          at(0, size, static_cast<i16>(-depth))};
}

// Each counter takes 16 bits: packed(3, 1, 0, 0) is 3 | 1 << 16 = 65539.
u64 packed(u64 transformed, u64 emitted, u64 rejected, u64 clipped) {
  return transformed | emitted << 16 | rejected << 32 | clipped << 48;
}

// The heads and links the list must hold for triangles pushed in index order.
void expectTable(const PrimList& list, const std::string& name) {
  u16 heads[kBuckets + 1];
  for (u16& h : heads) h = kEnd;
  std::vector<u16> next(list.count, kEnd);
  for (u16 i = 0; i < list.count; ++i) {
    // Pushing builds each bucket's list newest first: the head is the last triangle pushed, and
    // next points to the one pushed before it, down to kEnd.
    next[i] = heads[list.bucket[i]];
    heads[list.bucket[i]] = i;
  }
  // One more head than kBuckets is checked.
  for (int b = 0; b <= kBuckets; ++b) ASSERT_EQ(list.heads[b], heads[b]) << name << " bucket " << b;
  for (u16 i = 0; i < list.count; ++i) EXPECT_EQ(list.triangles[i].next, next[i]) << name;
}

TEST(LoBuild, puts_one_triangle_exactly_where_the_integer_projection_says) {
  LoScene s;
  s.add(corner(1024), {{0, 1, 2, 0}});
  const u64 counters = s.build();
  EXPECT_EQ(counters, packed(3, 1, 0, 0));
  ASSERT_EQ(s.list->count, 1);
  const Triangle& t = s.list->triangles[0];
  // fx = 160 * 7094 >> 12 = 277; 512 * 277 / 1024 = 138.
  EXPECT_EQ(t.x[0], 160);
  EXPECT_EQ(t.x[1], 298);
  EXPECT_EQ(t.x[2], 160);
  EXPECT_EQ(t.y[0], 120);
  EXPECT_EQ(t.y[1], 120);
  // y grows downward: 512 units up projects to 120 - 138 = -18.
  EXPECT_EQ(t.y[2], -18);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.depth[i], 1024);
    EXPECT_EQ(t.rgb[3 * i], 200);
    EXPECT_EQ(t.rgb[3 * i + 1], 100);
    EXPECT_EQ(t.rgb[3 * i + 2], 50);
  }
  EXPECT_EQ(t.additive, 0);
  // Depth 1024, one metre, lands on bucket 128.
  EXPECT_EQ(s.list->bucket[0], 128);
  expectTable(*s.list, "one");
  EXPECT_EQ(s.list->clear[0], 40);  // the sky bottom, unscaled at fade 255
  EXPECT_EQ(s.arena.position, 0u);  // the scratch went back
}

TEST(LoBuild, buckets_are_linear_up_to_two_to_the_d_then_128_a_doubling) {
  struct Case {
    const char* name;
    i64 g;
    int bits;
    int bucket;
  };
  // Up to 1024 a bucket spans 8 units, so 15 gives 1 and 1023 gives 127. Each doubling after that
  // adds 128 buckets: 65536 is six doublings past 1024, so 128 + 6 * 128 = 896. Results are held
  // to 0..1023. With 5 bits the linear range is 32, so 3 gives 12.
  constexpr Case kCases[] = {
      {"zero", 0, 10, 0},
      {"negative", -50, 10, 0},
      {"8 units a bucket", 15, 10, 1},
      {"just under 1 m", 1023, 10, 127},
      {"1 m", 1024, 10, 128},
      {"just under 2 m", 2047, 10, 255},
      {"2 m", 2048, 10, 256},
      {"64 m", 65536, 10, 896},
      {"127.9 m", 131071, 10, 1023},
      {"far beyond", i64{1} << 40, 10, 1023},
      {"short far widens", 3, 5, 12},
  };
  for (const Case& c : kCases) EXPECT_EQ(bucketOf(c.g, c.bits), c.bucket) << c.name;
}

TEST(LoBuild, far_64_m_sets_ten_linear_depth_bits) {
  // Depth 1 m lands on bucket 128 exactly when D is 10; 1023 units on 127.
  struct Case {
    i16 depth;
    int bucket;
  };
  // Far 64 m is 64 * 4096; depth 512 gives bucket 64.
  for (const Case c : {Case{1024, 128}, Case{1023, 127}, Case{2048, 256}, Case{512, 64}}) {
    LoScene s;
    s.frame->far = 64 * 4096;
    s.add(corner(c.depth, 64), {{0, 1, 2, 0}});
    s.build();
    ASSERT_EQ(s.list->count, 1) << c.depth;
    EXPECT_EQ(s.list->bucket[0], c.bucket) << c.depth;
  }
}

// With far at 4 m, buckets must not fall as the depth grows from 300 and must stay below kBuckets.
TEST(LoBuild, short_far_keeps_buckets_monotone) {
  int last = -1;
  for (i16 depth = 300; depth < 8000; depth += 97) {
    LoScene s;
    s.frame->far = 4 * 4096;
    s.add(corner(depth, 32), {{0, 1, 2, 0}});
    s.build();
    ASSERT_EQ(s.list->count, 1) << depth;
    const int bucket = s.list->bucket[0];
    EXPECT_GE(bucket, last) << depth;
    EXPECT_LT(bucket, kBuckets) << depth;
    last = bucket;
  }
  EXPECT_GT(last, 0);
}

TEST(LoBuild, rejects_clips_and_keeps_by_the_triangles_rules) {
  struct Case {
    const char* name;
    std::vector<Vertex> vertices;
    Tri tri;
    u64 counters;
  };
  // The near plane is at 256 units: depth 100 lies wholly before it and is rejected. A reversed
  // winding is rejected unless the fourth field is 1. Index 3 is past the three vertices. A
  // triangle across near clips into two. At depth 1024, x from -4000 to -3000 projects to about
  // -922 to -651, all past 160 - 511.
  const std::vector<Case> cases = {
      {"behind near", corner(100, 16), {0, 1, 2, 0}, packed(3, 0, 1, 0)},
      {"behind the camera", corner(-1024), {0, 1, 2, 0}, packed(3, 0, 1, 0)},
      {"back face", corner(1024), {0, 2, 1, 0}, packed(3, 0, 1, 0)},
      {"two-sided back face", corner(1024), {0, 2, 1, 1}, packed(3, 1, 0, 0)},
      {"index past the vertices", corner(1024), {0, 1, 3, 0}, packed(3, 0, 1, 0)},
      {"across near",
       {at(0, 0, -100), at(512, 0, -1024), at(0, 512, -1024)},
       {0, 1, 2, 0},
       packed(3, 2, 0, 1)},
      {"wholly outside the guard band",
       {at(-4000, 0, -1024), at(-3000, 0, -1024), at(-4000, 100, -1024)},
       {0, 1, 2, 0},
       packed(3, 0, 1, 0)},
  };
  for (const Case& c : cases) {
    LoScene s;
    s.add(c.vertices, {c.tri});
    EXPECT_EQ(s.build(), c.counters) << c.name;
    EXPECT_EQ(s.list->count, emitted(c.counters)) << c.name;
    for (u16 i = 0; i < s.list->count; ++i) {
      const Triangle& t = s.list->triangles[i];
      for (int k = 0; k < 3; ++k) {
        EXPECT_GE(t.depth[k], 256) << c.name;  // raised to the near plane
        EXPECT_GE(t.x[k], 160 - 511) << c.name;
        EXPECT_LE(t.x[k], 160 + 511) << c.name;
      }
    }
    expectTable(*s.list, c.name);
  }
}

TEST(LoBuild, drops_the_4097th_triangle_silently) {
  LoScene s;
  // Only 4096 triangles fit; the 4097th is counted as neither emitted nor rejected.
  std::vector<Tri> tris(4097, Tri{0, 1, 2, 0});
  s.add(corner(1024), tris);
  EXPECT_EQ(s.build(), packed(3, 4096, 0, 0));
  EXPECT_EQ(s.list->count, 4096);
  expectTable(*s.list, "full");
}

TEST(LoBuild, draw_count_limits_the_triangles_walked) {
  LoScene s;
  Instance& in = s.add(corner(1024), {{0, 1, 2, 0}, {0, 1, 2, 0}});
  // drawCount 1 walks only the first of the two triangles.
  in.drawCount = 1;
  EXPECT_EQ(s.build(), packed(3, 1, 0, 0));
}

TEST(LoBuild, fade_scales_colours_and_opacity_scales_again) {
  struct Case {
    const char* name;
    u8 fade;
    u8 opacity;
    u8 red;
    u8 additive;
  };
  // Fade 128 gives 200 * 128 >> 8 = 100, and the sky's 201 becomes 100 too; fade 255 leaves
  // colours as they are. Opacity 128 halves again and marks the triangle additive.
  constexpr Case kCases[] = {
      {"exact at 255", 255, 255, 200, 0},
      {"halved at 128", 128, 255, 100, 0},
      {"see-through is additive", 255, 128, 100, 1},
  };
  for (const Case& c : kCases) {
    LoScene s;
    s.frame->fade = c.fade;
    s.frame->skyTop[0] = s.frame->skyBottom[0] = 201;
    Instance& in = s.add(corner(1024), {{0, 1, 2, 0}});
    in.opacity = c.opacity;
    s.build();
    ASSERT_EQ(s.list->count, 1) << c.name;
    EXPECT_EQ(s.list->triangles[0].rgb[0], c.red) << c.name;
    EXPECT_EQ(s.list->triangles[0].additive, c.additive) << c.name;
    EXPECT_EQ(s.list->clear[0], c.fade == 255 ? 201 : 100) << c.name;
  }
}

// The default sky has equal top and bottom, so no backdrop is drawn; with a gradient two triangles
// cover the target, and the head is triangle 1, linked to 0.
TEST(LoBuild, backdrop_only_when_the_sky_has_a_gradient) {
  LoScene flat;
  flat.frame->backdrop = 1;
  flat.build();
  EXPECT_EQ(flat.list->count, 0);
  EXPECT_EQ(flat.list->heads[kBackdropBucket], kEnd);

  LoScene sky;
  sky.frame->backdrop = 1;
  sky.frame->skyTop[0] = 250;
  sky.frame->skyBottom[0] = 10;
  sky.build();
  ASSERT_EQ(sky.list->count, 2);
  EXPECT_EQ(sky.list->heads[kBackdropBucket], 1);
  EXPECT_EQ(sky.list->triangles[1].next, 0);
  const Triangle& a = sky.list->triangles[0];
  EXPECT_EQ(a.x[1], 320);
  EXPECT_EQ(a.y[2], 240);
  EXPECT_EQ(a.rgb[0], 250);  // top, top, bottom
  EXPECT_EQ(a.rgb[3], 250);
  EXPECT_EQ(a.rgb[6], 10);
}

TEST(LoBuild, lights_by_ambient_and_sun_in_view_space) {
  LoScene s;
  s.frame->ambient[0] = s.frame->ambient[1] = s.frame->ambient[2] = 64;
  s.frame->sun = {0, 0, 4096};  // toward the camera, onto a face looking at it
  s.frame->sunColour[0] = 128;
  s.frame->sunColour[1] = s.frame->sunColour[2] = 0;
  std::vector<Vertex> v = corner(1024);
  for (Vertex& x : v) {
    x.nz = 127;
    x.r = x.g = x.b = 255;
  }
  Instance& in = s.add(v, {{0, 1, 2, 0}});
  in.flags = 0;
  s.build();
  ASSERT_EQ(s.list->count, 1);
  // n = 4096 * 127 >> 7 = 4064; I = 4064 * 4096 >> 12 = 4064; red = 64 + (4064 * 128 >> 12).
  EXPECT_EQ(s.list->triangles[0].rgb[0], ((64 + 127) * 255) >> 8);
  // The sun has no green, so green gets ambient alone.
  EXPECT_EQ(s.list->triangles[0].rgb[1], (64 * 255) >> 8);
}

// 32 bytes cannot hold an instance's vertices: build returns zero counters and records a single
// shortfall.
TEST(LoBuild, stops_when_the_arena_cannot_hold_an_instances_vertices) {
  LoScene s;
  s.memory.assign(32, 0);
  s.arena = Arena(s.memory.data(), s.memory.size());
  s.add(corner(1024), {{0, 1, 2, 0}});
  s.add(corner(1024), {{0, 1, 2, 0}});
  EXPECT_EQ(s.build(), 0u);
  EXPECT_EQ(s.arena.shortfalls, 1u);
}

// Counts with no vertex or triangle pointers contribute nothing to any counter.
TEST(LoBuild, skips_instances_with_counts_and_no_vertex_data) {
  LoScene s;
  Instance& in = *addInstance(*s.frame);
  in.key = 7;
  in.vertexCount = 3;
  in.triangleCount = 1;
  EXPECT_EQ(s.build(), 0u);
}

TEST(LoBuild, lights_by_the_point_light_and_reuses_the_light_of_equal_normals) {
  LoScene s;
  s.frame->ambient[0] = s.frame->ambient[1] = s.frame->ambient[2] = 0;
  s.frame->sunColour[0] = s.frame->sunColour[1] = s.frame->sunColour[2] = 0;
  s.frame->pointRadius = 8192;  // 2 m, at the camera
  s.frame->pointColour[0] = 255;
  std::vector<Vertex> v = corner(1024);
  for (Vertex& x : v) {
    x.nz = 127;
    x.r = x.g = x.b = 255;
  }
  s.add(v, {{0, 1, 2, 0}}).flags = 0;
  s.build();
  ASSERT_EQ(s.list->count, 1);
  // d = (0, 0, 128), N = 128 < R = 256; k = 128 * 4064 / 128 = 4064; a = 2048;
  // k = 4064 * 1024 >> 12 = 1016; red = 1016 * 255 >> 11 = 126, then 126 * 255 >> 8.
  const Triangle& t = s.list->triangles[0];
  // The three vertices share one normal and one depth, so each gets the same red.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(t.rgb[3 * k], (126 * 255) >> 8) << k;
    EXPECT_EQ(t.rgb[3 * k + 1], 0) << k;
  }
}

// Vertex 0 keeps bone 0, whose 2048 moves it 512 vertex units, or 138 px, to the right.
TEST(LoBuild, skinned_vertices_follow_their_bone_and_others_the_placement) {
  LoScene s;
  std::vector<Vertex> v = {at(0, 0, -1024), at(1024, 0, -1024), at(0, 512, -1024)};
  v[1].bone = v[2].bone = 5;  // past the bone count: the placement alone
  Mat34 bone;
  bone.t = {2048, 0, 0};  // half a metre to the right
  Instance& in = s.add(v, {{0, 1, 2, 0}});
  in.bones = &bone;
  in.boneCount = 1;
  s.build();
  ASSERT_EQ(s.list->count, 1);
  const Triangle& t = s.list->triangles[0];
  // fx = 277: 512 * 277 / 1024 = 138, 1024 * 277 / 1024 = 277.
  EXPECT_EQ(t.x[0], 160 + 138);
  EXPECT_EQ(t.x[1], 160 + 277);
  EXPECT_EQ(t.x[2], 160);
  EXPECT_EQ(t.y[2], 120 - 138);
}

TEST(LoBuild, bone_63_of_a_drawing_carries_its_vertices) {
  LoScene s;
  std::vector<Vertex> v = {at(0, 0, -1024), at(1024, 0, -1024), at(0, 512, -1024)};
  v[0].bone = 63;
  v[1].bone = v[2].bone = 64;  // past the limit: the placement alone
  std::vector<Mat34> bones(kMaxInstanceBones + 1);
  bones[63].t = {2048, 0, 0};
  bones[64].t = {-2048, 0, 0};
  Instance& in = s.add(v, {{0, 1, 2, 0}});
  in.bones = bones.data();
  // boneCount allows index 64, yet vertices naming it still follow the placement alone.
  in.boneCount = kMaxInstanceBones + 1;
  s.build();
  ASSERT_EQ(s.list->count, 1);
  const Triangle& t = s.list->triangles[0];
  EXPECT_EQ(t.x[0], 160 + 138);  // half a metre to the right
  EXPECT_EQ(t.x[1], 160 + 277);
  EXPECT_EQ(t.x[2], 160);
}

}  // namespace
}  // namespace vk::lo
