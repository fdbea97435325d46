// Library pictures and the image kind: which assets are pictures and their shape, how a
// picture fits a box, its mesh by view mode (tall and wide grids included), and what an image
// draws and bounds for each kind of source.
#include "engine/look/images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/stats.h"
#include "engine/look/pictures.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"

namespace vk {
namespace {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// A "VKI1" asset of one colour: the grid, then the texture, then `cut` bytes fewer.
Bytes pictureBytes(int gw, int gh, int tw = 0, int th = 0, int cut = 0,
                   std::vector<u8> rgb = {200, 10, 20}) {
  // Layout: the magic, four u16 sizes (grid width and height, texture width and height), then 3
  // RGB bytes per grid cell, zero padding to a multiple of 4, then 4 RGBA bytes per texel. A 2 x 2
  // grid takes 12 + 12 = 24 bytes; a 3 x 2 grid takes 12 + 18 = 30, padded to 32.
  Bytes b = {'V', 'K', 'I', '1'};
  for (int v : {gw, gh, tw, th}) writers::putU16(b, static_cast<std::uint16_t>(v));
  for (int i = 0; i < gw * gh; ++i) b.insert(b.end(), rgb.begin(), rgb.end());
  while (b.size() % 4 != 0) b.push_back(0);
  for (int i = 0; i < tw * th; ++i) b.insert(b.end(), {rgb[0], rgb[1], rgb[2], 255});
  // Trims from the end, so a non-zero cut builds truncated assets.
  b.resize(b.size() - static_cast<std::size_t>(cut));
  return b;
}

// A scene whose library holds the given assets, and a frame to draw into.
struct PictureScene {
  fixtures::Scene scene{1 << 20, 4 << 20};
  fixtures::FrameFixture f{8 << 20};

  // Loads an empty scene so the library pool exists for put().
  PictureScene() { EXPECT_TRUE(scene.load(std::vector<writers::EntityRow>{})); }

  void put(const char* name, const Bytes& bytes) {
    ASSERT_TRUE(scene.pool.put(fnv1a(name), bytes.data(), bytes.size())) << name;
  }
  const Space& space() const { return *scene.space; }
};

TEST(Pictures, validity_and_aspect) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool valid;
    Num aspect;
    bool texture;
  };
  Bytes wrongMagic = pictureBytes(2, 2);
  wrongMagic[3] = '2';
  Bytes huge = pictureBytes(2, 2);
  // Bytes 8 and 10 are the texture width and height. Truncating to 28 bytes leaves no room for
  // that texture, so the asset reads as a valid grid alone.
  writers::setU16(huge, 8, 32768);
  writers::setU16(huge, 10, 32768);
  huge.resize(28);
  // The expected aspects are height over width. The grid counts spans between its points, so 3 x 2
  // gives 1/2 = 2048. A texture counts pixels, so 2 wide and 4 high gives 2 = 8192. The 11-byte
  // case is shorter than the 12-byte header.
  const Case cases[] = {
      {"11 bytes", pictureBytes(2, 2, 0, 0, 13), false, 0, false},
      {"a wrong magic", wrongMagic, false, 0, false},
      {"a 1 x 5 grid", pictureBytes(1, 5), false, 0, false},
      {"a 2 x 2 grid in 23 bytes", pictureBytes(2, 2, 0, 0, 1), false, 0, false},
      {"a 2 x 2 grid in 24 bytes", pictureBytes(2, 2), true, 4096, false},
      {"a 3 x 2 grid in 32 bytes", pictureBytes(3, 2), true, 2048, false},
      {"a 3 x 2 grid cut to 31 bytes", pictureBytes(3, 2, 0, 0, 1), false, 0, false},
      {"a texture 2 wide and 4 high", pictureBytes(3, 2, 2, 4), true, 8192, true},
      {"a texture cut short is a grid alone", pictureBytes(3, 2, 2, 4, 1), true, 2048, false},
      {"a 32768 x 32768 texture in 28 bytes", huge, true, 4096, false},
      {"bytes after the texture", pictureBytes(3, 2, 2, 4) + Bytes(5, 7), true, 8192, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureScene s;
    s.put("p", c.bytes);
    Num aspect = -1;
    EXPECT_EQ(parts::pictureShape(s.space(), "p"_h, aspect), c.valid);
    // Aspect keeps its -1 preset whenever the asset is not a picture.
    EXPECT_EQ(aspect, c.valid ? c.aspect : -1) << "untouched when not a picture";
    parts::PictureBytes read;
    if (c.valid) {
      ASSERT_TRUE(parts::readPicture(c.bytes.data(), c.bytes.size(), read));
      EXPECT_EQ(read.texture != nullptr, c.texture);
    }
    int gw = -1, gh = -1;
    EXPECT_EQ(parts::pictureGrid(s.space(), "p"_h, gw, gh), c.valid);
  }
  PictureScene s;
  Num aspect = -1;
  EXPECT_FALSE(parts::pictureShape(s.space(), "absent"_h, aspect));
  EXPECT_EQ(aspect, -1);
}

TEST(Pictures, fitting_a_square_into_a_wide_box) {
  struct Case {
    const char* fit;
    Num w, h;
    bool cropped;
  };
  const Case cases[] = {
      {"cover", 8192, 8192, true},
      {"contain", 4096, 4096, false},
      {"fill", 8192, 4096, false},
      {"stretch", 8192, 4096, false},
  };
  for (const Case& c : cases) {
    Num w = 0, h = 0;
    bool cropped = !c.cropped;
    // A square into a 2 x 1 box: cover grows it to 2 x 2 and crops, contain shrinks it to 1 x 1,
    // and fill and stretch both give the box itself.
    parts::fitted(fnv1a(c.fit), kOne, 2 * kOne, kOne, w, h, cropped);
    EXPECT_EQ(w, c.w) << c.fit;
    EXPECT_EQ(h, c.h) << c.fit;
    EXPECT_EQ(cropped, c.cropped) << c.fit;
  }
  Num w = 0, h = 0;
  bool cropped = true;
  // A zero aspect has no shape to keep, so cover falls back to filling the box without cropping.
  parts::fitted("cover"_h, 0, 2 * kOne, kOne, w, h, cropped);
  EXPECT_EQ(w, 2 * kOne) << "no shape: stretched";
  EXPECT_EQ(h, kOne);
  EXPECT_FALSE(cropped);
}

// The instance's vertex positions in Num.
Num vx(const Instance& in, int i) {
  // Mesh positions are stored in units of 4 Num, so multiplying by 4 returns Num.
  return in.vertices[i].x * 4;
}
Num vy(const Instance& in, int i) {
  return in.vertices[i].y * 4;
}

// Every triangle indexes a vertex that was made.
bool indexed(const Instance& in) {
  // Checks each triangle's three indices against vertexCount.
  for (int i = 0; i < in.triangleCount; ++i) {
    const Tri& t = in.triangles[i];
    if (t.a >= in.vertexCount || t.b >= in.vertexCount || t.c >= in.vertexCount) return false;
  }
  return true;
}

TEST(PictureMesh, counts_by_view_mode_and_texture) {
  struct Case {
    int mode;
    bool texture;
    int vertices, triangles;
  };
  const Case cases[] = {
      {2, true, 32, 42},
      {2, false, 2278, 4356},
      {1, false, 800, 1482},
      {0, false, 276, 484},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.texture ? " textured" : ""));
    PictureScene s;
    s.put("p", pictureBytes(200, 100, c.texture ? 4 : 0, c.texture ? 2 : 0));
    Instance in;
    ASSERT_TRUE(parts::picture(s.space(), "p"_h, 2 * kOne, kOne, c.mode, s.f.arena, in, nullptr));
    EXPECT_EQ(in.vertexCount, c.vertices);
    EXPECT_EQ(in.triangleCount, c.triangles);
    EXPECT_TRUE(indexed(in));
    EXPECT_EQ(in.picture != nullptr, c.texture);
    // The last row and column snap to the picture's edges.
    EXPECT_EQ(vx(in, in.vertexCount - 1), kOne);
    EXPECT_EQ(vy(in, in.vertexCount - 1), -2048);
    if (c.texture) {
      EXPECT_EQ(in.pictureWidth, 4);
      EXPECT_EQ(in.halfWidth, kOne);
      EXPECT_EQ(in.halfHeight, 2048);
    }
  }
}

TEST(PictureMesh, positions_of_a_small_grid) {
  PictureScene s;
  s.put("p", pictureBytes(3, 2));
  Instance in;
  ASSERT_TRUE(parts::picture(s.space(), "p"_h, 2 * kOne, kOne, 2, s.f.arena, in, nullptr));
  ASSERT_EQ(in.vertexCount, 6);
  // Rows run top first: x steps -1, 0, 1 m and y is +0.5 m, then -0.5 m.
  const Num xs[] = {-4096, 0, 4096, -4096, 0, 4096};
  const Num ys[] = {2048, 2048, 2048, -2048, -2048, -2048};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(vx(in, i), xs[i]) << i;
    EXPECT_EQ(vy(in, i), ys[i]) << i;
    // nz 127 gives every vertex a normal along +z, and r 200 is the picture's red.
    EXPECT_EQ(in.vertices[i].nz, 127);
    EXPECT_EQ(in.vertices[i].r, 200);
  }
  ASSERT_EQ(in.triangleCount, 4);
  const Tri& t = in.triangles[0];
  // The first triangle joins the top-left point to the two bottom points beneath it: 0, 3, 4.
  EXPECT_EQ(t.a, 0);
  EXPECT_EQ(t.b, 3);
  EXPECT_EQ(t.c, 4);
}

TEST(PictureMesh, grids_past_sixteen_bit_counts) {
  PictureScene s;
  s.put("tall", pictureBytes(2, 65535));
  s.put("wide", pictureBytes(65535, 2));
  Instance tall;
  ASSERT_TRUE(parts::picture(s.space(), "tall"_h, kOne, kOne, 2, s.f.arena, tall, nullptr));
  // 65535 rows sampled every third row give (65535 - 1) / 3 + 1 = 21845 rows of 2 points: 43690
  // vertices, and 21844 quads of 2 triangles each.
  EXPECT_EQ(tall.vertexCount, 43690) << "row stride 3";
  EXPECT_EQ(tall.triangleCount, 43688);
  EXPECT_TRUE(indexed(tall));
  EXPECT_EQ(vy(tall, tall.vertexCount - 1), -2048) << "the last row still snaps to the bottom";

  s.f.clear();
  Instance wide;
  ASSERT_TRUE(parts::picture(s.space(), "wide"_h, 20 * kOne, kOne, 2, s.f.arena, wide, nullptr));
  // Column 94 x 683 = 64202 of 65534 across 20 m: past 32 bits before the division.
  EXPECT_EQ(vx(wide, 94), 39294 / 4 * 4);
  EXPECT_EQ(wide.vertices[94].x, 39294 >> 2);
}

TEST(PictureMesh, a_clip_keeps_the_mesh_inside_its_box) {
  PictureScene s;
  s.put("p", pictureBytes(9, 9));
  // The clip box is x -1..1 m and y -0.5..0.5 m in Num, inside an 8192 x 8192 picture.
  const Num box[4] = {-4096, -2048, 4096, 2048};
  Instance in;
  ASSERT_TRUE(parts::picture(s.space(), "p"_h, 8192, 8192, 2, s.f.arena, in, box));
  ASSERT_GT(in.triangleCount, 0);
  EXPECT_TRUE(indexed(in));
  Num lo[2] = {kNumMax, kNumMax}, hi[2] = {-kNumMax, -kNumMax};
  for (int i = 0; i < in.triangleCount; ++i) {
    for (u16 v : {in.triangles[i].a, in.triangles[i].b, in.triangles[i].c}) {
      const Num x = vx(in, v), y = vy(in, v);
      lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
      lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
    }
  }
  // One mesh unit is 4 Num.
  EXPECT_NEAR(lo[0], -4096, 4);
  EXPECT_NEAR(hi[0], 4096, 4);
  EXPECT_NEAR(lo[1], -2048, 4);
  EXPECT_NEAR(hi[1], 2048, 4);
}

TEST(PictureMesh, a_short_arena_leaves_the_instance) {
  PictureScene s;
  s.put("p", pictureBytes(200, 100));
  std::vector<u8> small(1024);
  Arena arena(small.data(), small.size());
  Instance in;
  in.bias = 7;
  // A 1024-byte arena is too small, and the instance is left as it was: bias 7, no vertices.
  EXPECT_FALSE(parts::picture(s.space(), "p"_h, kOne, kOne, 2, arena, in, nullptr));
  EXPECT_EQ(in.vertices, nullptr);
  EXPECT_EQ(in.bias, 7);
  EXPECT_FALSE(parts::picture(s.space(), "absent"_h, kOne, kOne, 2, s.f.arena, in, nullptr));
}

// What one image entity draws and bounds.
struct Shown {
  int instances = 0;
  Instance in;
  bool bounded = false;
  Vec3 lo, hi;
};

// Loads a scene holding one image entity with the given props, draws it into a cleared frame,
// keeps the first instance and asks for its bounds.
Shown show(PictureScene& s, const Bytes& props, int mode = 2) {
  Shown out;
  if (!s.scene.load({{"img", "image", "", props}})) {
    ADD_FAILURE() << "the scene did not load";
    return out;
  }
  Entity& e = *s.scene.find("img");
  s.f.clear();
  imageDraw(*s.scene.space, e, *s.f.frame, s.f.arena, mode);
  out.instances = s.f.frame->instanceCount;
  if (out.instances > 0) out.in = s.f.frame->instances[0];
  out.bounded = imageBounds(*s.scene.space, e, out.lo, out.hi);
  return out;
}

// The extent in Num of the vertices the triangles use.
void extent(const Instance& in, Num& w, Num& h) {
  // Only vertices that some triangle uses count toward the extent.
  Num lx = kNumMax, hx = -kNumMax, ly = kNumMax, hy = -kNumMax;
  for (int t = 0; t < in.triangleCount; ++t) {
    for (u16 i : {in.triangles[t].a, in.triangles[t].b, in.triangles[t].c}) {
      lx = std::min(lx, vx(in, i)), hx = std::max(hx, vx(in, i));
      ly = std::min(ly, vy(in, i)), hy = std::max(hy, vy(in, i));
    }
  }
  w = hx - lx;
  h = hy - ly;
}

// With no picture the default is 1 m wide at a 9:16 height, 4096 x 2304. The 3 x 2 picture, aspect
// 1/2, at size 2 gives 2 m x 1 m. Live cameras and views draw but report no bounds.
TEST(ImageKind, what_each_source_draws_and_bounds) {
  struct Case {
    const char* name;
    Bytes props;
    int instances;
    Num w, h;  // drawn extent
    bool bounded;
    Num bw, bh;  // bounds extent
  };
  const Bytes src = writers::text("src", "https://example.test/v");
  const Case cases[] = {
      {"size [2] on a 3 x 2 picture", names("image", {"wide"}) + nums("size", {2 * kOne}), 1, 8192,
       4096, true, 8192, 4096},
      {"cover into [2, 1]",
       names("image", {"square"}) + nums("size", {2 * kOne, kOne}) + names("fit", {"cover"}), 1,
       8192, 4096, true, 8192, 4096},
      {"contain into [2, 1]",
       names("image", {"square"}) + nums("size", {2 * kOne, kOne}) + names("fit", {"contain"}), 1,
       4096, 4096, true, 4096, 4096},
      {"a video's poster", names("video", {"square"}), 1, 4096, 4096, true, 4096, 4096},
      {"a shader alone", names("shader", {"glowy"}), 1, 4096, 2304, true, 4096, 2304},
      {"a streamed video without a poster", names("video", {"clip"}) + src, 1, 4096, 2304, true,
       4096, 2304},
      {"a live camera", names("camera", {"here"}), 1, 4096, 2304, false, 0, 0},
      {"a live view", names("view", {"tv"}) + nums("size", {kOne, kOne}), 1, 4096, 4096, false, 0,
       0},
      {"a video without src", names("video", {"clip"}), 0, 0, 0, false, 0, 0},
      {"a missing picture", names("image", {"absent"}), 0, 0, 0, false, 0, 0},
      {"nothing at all", nums("size", {kOne}), 0, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureScene s;
    s.put("wide", pictureBytes(3, 2));
    s.put("square", pictureBytes(9, 9));
    s.put("glowy", Bytes{'v', 'o', 'i', 'd'});
    const Shown d = show(s, c.props);
    ASSERT_EQ(d.instances, c.instances);
    if (c.instances > 0) {
      Num w = 0, h = 0;
      extent(d.in, w, h);
      EXPECT_NEAR(w, c.w, 4);
      EXPECT_NEAR(h, c.h, 4);
      // Each drawn image here is unlit with bias -8, the defaults.
      EXPECT_EQ(d.in.flags, kUnlit);
      EXPECT_EQ(d.in.bias, -8);
    }
    EXPECT_EQ(d.bounded, c.bounded);
    if (c.bounded) {
      EXPECT_EQ(d.hi.x - d.lo.x, c.bw);
      EXPECT_EQ(d.hi.y - d.lo.y, c.bh);
      // Bounds are flat, with the low z at 0.
      EXPECT_EQ(d.lo.z, 0);
    }
  }
}

TEST(ImageKind, surfaces_and_views_it_binds) {
  PictureScene s;
  s.put("square", pictureBytes(2, 2));
  s.put("glowy", Bytes{'v', 'o', 'i', 'd'});
  const Bytes src = writers::text("src", "https://example.test/v");

  Shown d = show(s, names("shader", {"glowy"}));
  EXPECT_NE(d.in.shader, 0u);
  EXPECT_EQ(s.f.frame->shaderCount, 1);
  EXPECT_EQ(d.in.vertices[0].r, 16);
  EXPECT_EQ(d.in.vertices[0].b, 24);

  d = show(s, names("image", {"square"}) + names("view", {"tv"}) + names("video", {"clip"}) + src);
  // A view prop alongside a video binds neither, and the picture is drawn instead.
  EXPECT_EQ(d.in.view, 0u) << "a view with a video binds nothing";
  EXPECT_EQ(d.in.video, 0u);
  EXPECT_EQ(s.f.frame->videoCount, 0);
  EXPECT_EQ(d.in.vertices[0].r, 200) << "and shows the picture";

  d = show(s, names("view", {"tv"}) + nums("size", {2 * kOne}));
  EXPECT_EQ(d.in.view, "tv"_h);
  EXPECT_EQ(d.in.halfWidth, kOne);
  // A view 2 m wide with no picture takes the 9:16 height, so its half-height is 1.125 / 2 m =
  // 2304.
  EXPECT_EQ(d.in.halfHeight, 2304);

  d = show(s, names("image", {"square"}) + names("video", {"clip"}) + src);
  EXPECT_NE(d.in.video, 0u) << "the poster carries the video";
  EXPECT_EQ(s.f.frame->videoCount, 1);
  EXPECT_EQ(d.in.vertices[0].r, 200);
}

// flicker 0.01 gives 2 and 16/4096 gives 0. A flicker of 3 is held at 255, and 9000 scanlines are
// held to 8000.
TEST(ImageKind, flags_and_old_screen_effects) {
  struct Case {
    const char* name;
    Bytes props;
    u8 flags;
    i16 bias;
    u8 emission, flicker;
    u16 scanlines;
  };
  const Case cases[] = {
      {"defaults", {}, kUnlit, -8, 0, 0, 0},
      {"glow 2", nums("glow", {2 * kOne}), kUnlit, -8, 32, 0, 0},
      {"flicker 0.01", nums("flicker", {num(0.01)}), kUnlit, -8, 0, 2, 0},
      {"flicker 16/4096", nums("flicker", {16}), kUnlit, -8, 0, 0, 0},
      {"flicker 3", nums("flicker", {3 * kOne}), kUnlit, -8, 0, 255, 0},
      {"scanlines 9000", nums("scanlines", {9000 * kOne}), kUnlit, -8, 0, 0, 8000},
      {"lit, added, nudged",
       nums("unlit", {0}) + nums("additive", {kOne}) + nums("bias", {3 * kOne}), kAdditive, 3, 0, 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureScene s;
    s.put("p", pictureBytes(2, 2));
    const Shown d = show(s, names("image", {"p"}) + c.props);
    ASSERT_EQ(d.instances, 1);
    EXPECT_EQ(d.in.flags, c.flags);
    EXPECT_EQ(d.in.bias, c.bias);
    EXPECT_EQ(d.in.emission, c.emission);
    EXPECT_EQ(d.in.flicker, c.flicker);
    EXPECT_EQ(d.in.scanlines, c.scanlines);
  }
}

TEST(ImageKind, a_full_frame_or_a_short_arena_draws_nothing) {
  PictureScene s;
  s.put("p", pictureBytes(2, 2));
  s.put("glowy", Bytes{'v', 'o', 'i', 'd'});
  for (const char* source : {"image", "shader"}) {
    SCOPED_TRACE(source);
    ASSERT_TRUE(s.scene.load(
        {{"img", "image", "", names(source, {std::string(source) == "image" ? "p" : "glowy"})}}));
    Entity& e = *s.scene.find("img");
    s.f.clear();
    s.f.frame->instanceCount = kMaxInstances;
    const u32 before = stats.instancesShort;
    imageDraw(*s.scene.space, e, *s.f.frame, s.f.arena, 2);
    // A full frame refuses the image and counts exactly one shortfall.
    EXPECT_EQ(stats.instancesShort, before + 1);
    EXPECT_EQ(s.f.frame->instanceCount, kMaxInstances);

    s.f.clear();
    std::vector<u8> small(16);
    Arena arena(small.data(), small.size());
    // With a 16-byte arena the draw fails after taking the slot. The instance is given back and no
    // shader stays registered.
    imageDraw(*s.scene.space, e, *s.f.frame, arena, 2);
    EXPECT_EQ(s.f.frame->instanceCount, 0) << "the instance is given back";
    EXPECT_EQ(s.f.frame->shaderCount, 0);
  }
}

}  // namespace
}  // namespace vk
