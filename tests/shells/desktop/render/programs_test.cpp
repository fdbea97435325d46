// The renderer's programs driven through the graphics layer and read back: their blocks and
// textures, the conventions of depth, rectangles, picture origin and matrices, dither, and
// skinning of kept meshes.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>

#include "engine/core/mesh.h"
#include "shells/desktop/render/blocks.h"
#include "shells/desktop/render/programs.h"
#include "shells/desktop/render/renderer.h"
#include "tests/support/render_target.h"

namespace zoket {
namespace {

using testing::beginTarget;
using testing::Box;
using testing::coverage;
using testing::makeTarget;
using testing::readColour;
using testing::RendererTest;
using testing::TestTarget;

class Programs : public RendererTest {};

// Expected byte size of each uniform block, indexed by block slot. A program must declare each
// listed block at exactly this size and report 0 for every other slot.
constexpr int kBlockSizes[] = {272, 1056, 64, 80, 96, 336, 144, 64};

TEST_F(Programs, declare_the_blocks_and_sample_the_textures_of_their_table) {
  struct Case {
    int program;
    std::vector<int> blocks;
    bool complete;  // the body exists, so its textures are active
    std::vector<const char*> textures;
  };
  const std::vector<Case> cases = {
      {Renderer::kPrim, {kVsParams}, true, {}},
      {Renderer::kDither, {kVsParams}, true, {}},
      {Renderer::kFogsky, {kVsParams, kFsParams}, true, {"shadowMap"}},
      {Renderer::kHd, {kVsParams, kFsParams}, true, {"shadowMap", "lampMap"}},
      {Renderer::kSurf,
       {kVsParams, kFsParams, kFsMaterial},
       true,
       {"shadowMap", "lampMap", "picture"}},
      {Renderer::kTex, {kVsParams, kFsParams}, true, {"shadowMap", "picture"}},
      {Renderer::kMesh, {kVsParams, kFsParams}, true, {"bones", "shadowMap", "lampMap"}},
      {Renderer::kMeshsurf,
       {kVsParams, kFsParams, kFsMaterial},
       true,
       {"bones", "shadowMap", "lampMap", "picture"}},
      {Renderer::kMeshtex,
       {kVsParams, kFsParams, kFsMaterial},
       true,
       {"bones", "shadowMap", "lampMap", "colourMap", "normalMap", "roughMap", "glowMap",
        "picture"}},
      {Renderer::kShadow, {kVsParams}, true, {}},
      {Renderer::kSurfshadow, {kVsParams}, true, {}},
      {Renderer::kMeshshadow, {kVsParams}, true, {"bones"}},
      {Renderer::kShow, {kFsPost}, false, {}},
      {Renderer::kBright, {kFsPost}, false, {}},
      {Renderer::kBlur, {kFsPost}, false, {}},
      {Renderer::kCopy, {}, true, {"shown"}},
      {Renderer::kClay, {kVsParams, kClayBox, kFsParams, kClayParams}, false, {}},
      {Renderer::kSplat, {kSplatParams}, false, {}},
      {Renderer::kInk, {kFsInk}, false, {}},
      {Renderer::kPage, {kVsParams, kFsParams}, true, {"shadowMap", "picture"}},
  };
  // The table must name every program once, so adding a program without a row here fails the test.
  ASSERT_EQ(cases.size(), static_cast<std::size_t>(Renderer::kPrograms));
  for (const Case& c : cases) {
    const gfx::Shader s = renderer.shaders[c.program];
    const char* name = programName(c.program);
    for (int slot = 0; slot < gfx::kMaxUniformBlocks; slot++) {
      const bool listed = std::find(c.blocks.begin(), c.blocks.end(), slot) != c.blocks.end();
      EXPECT_EQ(gfx::uniformBlockSize(s, slot), listed ? kBlockSizes[slot] : 0)
          << name << " " << kBlockNames[slot];
    }
    // Programs marked incomplete have only their blocks checked.
    if (!c.complete) continue;
    for (const char* texture : kTextureNames) {
      const bool listed = std::find_if(c.textures.begin(), c.textures.end(), [&](const char* t) {
                            return std::string(t) == texture;
                          }) != c.textures.end();
      // glGetUniformLocation returns -1 for a sampler the linked program does not use, so a
      // location of 0 or more means the program samples that texture.
      EXPECT_EQ(glGetUniformLocation(gfx::glName(s), texture) >= 0, listed)
          << name << " " << texture;
    }
  }
}

// The GL offsets of each fs_params member in the hd program must match the C++ struct the renderer
// uploads. The absolute offsets are then fixed as well.
TEST_F(Programs, lay_out_the_scene_block_as_the_renderer_fills_it) {
  struct Case {
    const char* member;
    std::size_t offset;
  };
  const Case cases[] = {
      {"fs_params.lampAt[0]", offsetof(FsParams, lampAt)},
      {"fs_params.lampColour[0]", offsetof(FsParams, lampColour)},
      {"fs_params.counts", offsetof(FsParams, counts)},
      {"fs_params.viewProjInv", offsetof(FsParams, viewProjInv)},
      {"fs_params.shadowViewProj[0]", offsetof(FsParams, shadowViewProj)},
      {"fs_params.looks", offsetof(FsParams, looks)},
  };
  const GLuint program = gfx::glName(renderer.shaders[Renderer::kHd]);
  for (const Case& c : cases) {
    GLuint index = GL_INVALID_INDEX;
    // The index stays GL_INVALID_INDEX if the name is not an active uniform, and the assert stops
    // before the offset query would use it.
    glGetUniformIndices(program, 1, &c.member, &index);
    ASSERT_NE(index, GL_INVALID_INDEX) << c.member;
    GLint offset = -1;
    glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
    EXPECT_EQ(offset, static_cast<GLint>(c.offset)) << c.member;
  }
  // The gaps follow from the members: lampColour − lampAt = 256, counts − lampColour = 256, and
  // shadowViewProj − viewProjInv = 64, one 4x4 float matrix.
  EXPECT_EQ(offsetof(FsParams, lampAt), 144u);
  EXPECT_EQ(offsetof(FsParams, lampColour), 400u);
  EXPECT_EQ(offsetof(FsParams, counts), 656u);
  EXPECT_EQ(offsetof(FsParams, viewProjInv), 704u);
  EXPECT_EQ(offsetof(FsParams, shadowViewProj), 768u);
  EXPECT_EQ(offsetof(FsParams, looks), 1040u);
}

// ---- Conventions ----

HdVertex hd(float x, float y, float z, std::array<float, 3> colour = {1, 0, 0}) {
  // The vertex faces +z and is marked unlit, so it shows its own colour; the depth test reads back
  // 255 red from it.
  HdVertex v;
  v.pos[0] = x;
  v.pos[1] = y;
  v.pos[2] = z;
  v.normal[2] = 1;
  for (int i = 0; i < 3; i++) v.color[i] = colour[i];
  v.unlit = 1;
  return v;
}

std::vector<HdVertex> hdQuad(float x0, float y0, float x1, float y1, float z) {
  // Two triangles, top-left, top-right, bottom-right and then top-left, bottom-right, bottom-left,
  // cover the rectangle from (x0, y0) to (x1, y1).
  return {hd(x0, y1, z), hd(x1, y1, z), hd(x1, y0, z), hd(x0, y1, z), hd(x1, y0, z), hd(x0, y0, z)};
}

// The projection of view preparation: right-handed, clip depth -w..w.
Mat4 projection(float xScale, float yScale, float nearZ, float farZ) {
  Mat4 p;
  p.m[0] = xScale;
  p.m[5] = yScale;
  p.m[10] = (nearZ + farZ) / (nearZ - farZ);
  p.m[11] = -1;
  // For near 0.25 and far 64 at z = −1, m[10] ≈ −1.00784 and m[14] ≈ −0.50196. Clip z is about
  // 0.50588 with w = 1, so the stored depth is (0.50588 + 1) / 2 ≈ 0.752941, the value the next
  // test expects.
  p.m[14] = 2 * farZ * nearZ / (nearZ - farZ);
  return p;
}

struct Drawn {
  std::vector<std::uint8_t> colour;
  std::vector<float> depth;
};

// Draws the vertices once with the hd program into a target with depth and returns both
// read-backs. The buffer and target are freed before returning.
Drawn drawHd(Renderer& r, const std::vector<HdVertex>& vertices, const VsParams& vs, int w, int h,
             int variant = 0) {
  TestTarget target = makeTarget(w, h, gfx::PixelFormat::kRgba8, true);
  const gfx::Buffer buffer = testing::vertexBuffer(vertices);
  FsParams fs;
  // Brightness 1 keeps the unlit colour at full strength.
  fs.opts[0] = 1;
  beginTarget(target);
  testing::drawProgram(r, Renderer::kHd, Renderer::kMidTarget, variant,
                       testing::litBindings(r, buffer), {&vs, &fs},
                       static_cast<int>(vertices.size()));
  gfx::endPass();
  Drawn out{readColour(target), testing::readDepth(target)};
  gfx::destroyBuffer(buffer);
  testing::releaseTarget(target);
  return out;
}

TEST_F(Programs, store_depth_zero_to_one_and_clip_what_is_nearer_than_near) {
  VsParams vs;
  vs.viewProj = projection(1, 1, 0.25f, 64);
  const Drawn metre = drawHd(renderer, hdQuad(-0.5f, -0.5f, 0.5f, 0.5f, -1), vs, 8, 8);
  // Index 4 × 8 + 4 is the pixel at (4, 4), inside the quad that covers pixels 2 to 5.
  EXPECT_NEAR(metre.depth[4 * 8 + 4], 0.752941f, 1e-5f);
  EXPECT_EQ(metre.colour[(4 * 8 + 4) * 4], 255);

  // At z = −0.2, w is 0.2 but clip z is about −0.300, below −w, so the quad is clipped away. The
  // depth keeps its cleared 1.0 and no pixel is coloured.
  const Drawn near = drawHd(renderer, hdQuad(-0.1f, -0.1f, 0.1f, 0.1f, -0.2f), vs, 8, 8);
  EXPECT_TRUE(coverage(near.colour, 8, 8).empty());
  EXPECT_EQ(near.depth[4 * 8 + 4], 1.0f);
}

TEST_F(Programs, move_a_triangle_a_quarter_right_by_half_a_unit_in_the_translation_row) {
  VsParams vs;
  vs.viewProj = kIdentity;
  const auto quad = hdQuad(-0.25f, -0.25f, 0.25f, 0.25f, 0);
  const Box still = coverage(drawHd(renderer, quad, vs, 64, 64).colour, 64, 64);
  // m[12] is the x translation of the column-major matrix. 0.5 in clip space is a quarter of the
  // 64-pixel width, which is 16 pixels: the left edge moves from (−0.25 + 1) × 32 = 24 to 40.
  vs.viewProj.m[12] = 0.5f;
  const Box moved = coverage(drawHd(renderer, quad, vs, 64, 64).colour, 64, 64);
  EXPECT_EQ(still.x0, 24);
  EXPECT_EQ(moved.x0, still.x0 + 16);
  EXPECT_EQ(moved.x1, still.x1 + 16);
  EXPECT_EQ(moved.y0, still.y0);
}

PrimVertex prim(float x, float y, std::array<float, 3> c) {
  return {{x, y}, {c[0], c[1], c[2]}};
}

std::vector<PrimVertex> primRect(float w, float h, std::array<float, 3> c) {
  return {prim(0, 0, c), prim(w, 0, c), prim(w, h, c), prim(0, 0, c), prim(w, h, c), prim(0, h, c)};
}

TEST_F(Programs, draw_a_view_rectangle_from_the_top_left_and_keep_it_there_through_a_copy) {
  TestTarget first = makeTarget(64, 48, gfx::PixelFormat::kRgba8, false);
  const auto rect = primRect(32, 24, {1, 0, 0});
  const gfx::Buffer buffer = testing::vertexBuffer(rect);
  VsParams vs;
  // The view size in pixels goes in vopts[1] and vopts[2]. With a 32x24 viewport, the rectangle
  // from (0, 0) to (32, 24) fills the viewport from the top-left.
  vs.vopts[1] = 32;
  vs.vopts[2] = 24;
  beginTarget(first);
  gfx::applyViewport(0, 0, 32, 24);
  gfx::Bindings b;
  b.vertexBuffers[0] = buffer;
  testing::drawProgram(renderer, Renderer::kPrim, Renderer::kLowTarget, 0, b, {&vs}, 6);
  gfx::endPass();
  const Box box = coverage(readColour(first), 64, 48);
  EXPECT_EQ(box.x0, 0);
  EXPECT_EQ(box.y0, 0);
  EXPECT_EQ(box.x1, 32);
  EXPECT_EQ(box.y1, 24);

  TestTarget second = makeTarget(64, 48, modernFormat, false);
  beginTarget(second);
  gfx::Bindings copy;
  copy.textures[kShownSlot] = first.colour.texture;
  copy.samplers[kShownSlot] = renderer.nearestClamp;
  // The copy draws three vertices with no vertex buffer, sampling the first target with nearest
  // filtering. Red must stay exactly 1.0 inside the top-left 32x24 and 0 elsewhere, so the copy
  // does not flip or shift rows.
  testing::drawProgram(renderer, Renderer::kCopy, Renderer::kKeptTarget, 0, copy, {}, 3);
  gfx::endPass();
  const auto floats = testing::readColourFloats(second);
  for (int y = 0; y < 48; y++) {
    for (int x = 0; x < 64; x++) {
      const bool inside = x < 32 && y < 24;
      ASSERT_EQ(floats[(y * 64 + x) * 4], inside ? 1.0f : 0.0f) << x << ", " << y;
    }
  }
  testing::releaseTarget(first);
  testing::releaseTarget(second);
}

TEST_F(Programs, show_a_picture_from_memory_with_its_first_row_on_top) {
  // A 1x2 picture with row 0 red and row 1 blue.
  const std::uint8_t redAboveBlue[8] = {255, 0, 0, 255, 0, 0, 255, 255};
  Renderer::Image picture = textureOf(redAboveBlue, 1, 2, false);
  auto v = [](float x, float y, float u, float t) {
    TexVertex out;
    out.pos[0] = x;
    out.pos[1] = y;
    out.uv[0] = u;
    out.uv[1] = t;
    out.unlit = 1;
    return out;
  };
  // t = 0 at the top edge, so with nearest filtering the upper half samples row 0. Red at pixel
  // row 1 and blue at row 6 show the first row on top.
  const std::vector<TexVertex> quad = {v(-1, 1, 0, 0), v(1, 1, 1, 0),  v(1, -1, 1, 1),
                                       v(-1, 1, 0, 0), v(1, -1, 1, 1), v(-1, -1, 0, 1)};
  const gfx::Buffer buffer = testing::vertexBuffer(quad);
  TestTarget target = makeTarget(8, 8, gfx::PixelFormat::kRgba8, false);
  VsParams vs;
  vs.viewProj = kIdentity;
  FsParams fs;
  fs.opts[0] = 1;
  gfx::Bindings b = testing::litBindings(renderer, buffer);
  b.textures[kPictureSlot] = picture.texture;
  b.samplers[kPictureSlot] = renderer.nearestClamp;
  beginTarget(target);
  testing::drawProgram(renderer, Renderer::kTex, Renderer::kLowTarget, 0, b, {&vs, &fs}, 6);
  gfx::endPass();
  const auto read = readColour(target);
  EXPECT_EQ(read[(1 * 8 + 3) * 4 + 0], 255);  // row 1: red
  EXPECT_EQ(read[(1 * 8 + 3) * 4 + 2], 0);
  EXPECT_EQ(read[(6 * 8 + 3) * 4 + 0], 0);  // row 6: blue
  EXPECT_EQ(read[(6 * 8 + 3) * 4 + 2], 255);
  testing::releaseTarget(target);
  picture.release();
}

TEST_F(Programs, dither_to_five_bits_by_the_four_by_four_table_from_the_top_left) {
  TestTarget target = makeTarget(64, 64, gfx::PixelFormat::kRgba8, false);
  // 101.5 / 255 lies between 96 and 104, neighbouring multiples of 8 (five bits). In each 4x4 tile
  // only cells (2, 1) and (0, 3) round up to 104, and their position is taken from the top-left
  // pixel.
  const float c = 101.5f / 255;
  const auto rect = primRect(64, 64, {c, c, c});
  const gfx::Buffer buffer = testing::vertexBuffer(rect);
  VsParams vs;
  vs.vopts[1] = 64;
  vs.vopts[2] = 64;
  gfx::Bindings b;
  b.vertexBuffers[0] = buffer;
  beginTarget(target);
  testing::drawProgram(renderer, Renderer::kDither, Renderer::kLowTarget, 0, b, {&vs}, 6);
  gfx::endPass();
  const auto read = readColour(target);
  for (int y = 0; y < 64; y++) {
    for (int x = 0; x < 64; x++) {
      const int mx = x % 4, my = y % 4;
      const int expected = (mx == 2 && my == 1) || (mx == 0 && my == 3) ? 104 : 96;
      const std::uint8_t* p = &read[(y * 64 + x) * 4];
      ASSERT_EQ(p[0], expected) << x << ", " << y;
      ASSERT_EQ(p[1], expected) << x << ", " << y;
      ASSERT_EQ(p[3], 255) << x << ", " << y;
    }
  }
  testing::releaseTarget(target);
}

// ---- Skinning ----

Mat4 translation(float x, float y) {
  // Column-major, so m[12] and m[13] hold the x and y translation.
  Mat4 m = kIdentity;
  m.m[12] = x;
  m.m[13] = y;
  return m;
}

// Draws a kept-mesh square of half-size 1/8 (4 pixels) with every vertex on `bone` and
// `bone2` at `weight`, unlit red, into 64x64 (32 pixels a unit), and gives its box.
Box drawSkinned(Renderer& r, const std::vector<Mat4>& matrices, std::array<float, 4> skin,
                vk::u8 bone, vk::u8 bone2, vk::u8 weight, float instanceX, float instanceY) {
  std::vector<vk::Vertex> vertices;
  for (auto [x, y] : {std::pair{-128, -128}, {128, -128}, {128, 128}, {-128, 128}}) {
    vk::Vertex v;
    v.x = static_cast<vk::i16>(x);
    v.y = static_cast<vk::i16>(y);
    v.bone = bone;
    v.bone2 = bone2;
    v.nz = 127;
    v.weight = weight;
    v.r = 255;
    v.a = 255;
    vertices.push_back(v);
  }
  const vk::u16 indices[6] = {0, 1, 2, 0, 2, 3};
  InstanceData instance;
  // The instance's world rows are the identity with the translation in the last column of rows 0
  // and 1. This is where a square lands when it is placed by the instance rows.
  instance.world[0][0] = instance.world[1][1] = instance.world[2][2] = 1;
  instance.world[0][3] = instanceX;
  instance.world[1][3] = instanceY;
  instance.material[3] = 1;  // unlit

  std::vector<Mat4> rows = matrices;
  // Padding to 256 matrices of 16 floats gives 1024 RGBA32F texels, four per matrix, which is the
  // width of the bone texture.
  rows.resize(256, kIdentity);
  gfx::ImageDesc bd;
  bd.width = 1024;
  bd.height = 1;
  bd.format = gfx::PixelFormat::kRgba32f;
  bd.data[0] = rows.data();
  Renderer::Image bones;
  bones.image = gfx::makeImage(bd);
  bones.texture = gfx::makeView({gfx::ViewType::kTexture, bones.image});

  gfx::BufferDesc id;
  id.type = gfx::BufferType::kIndex;
  id.size = sizeof indices;
  id.data = indices;
  const gfx::Buffer indexBuffer = gfx::makeBuffer(id);
  gfx::Bindings b = testing::litBindings(r, testing::vertexBuffer(vertices));
  b.vertexBuffers[2] = testing::vertexBuffer(&instance, sizeof instance);
  b.indexBuffer = indexBuffer;
  b.textures[kBonesSlot] = bones.texture;
  // Nearest sampling reads each matrix texel unblended.
  b.samplers[kBonesSlot] = r.dataNearest;
  VsParams vs;
  vs.viewProj = kIdentity;
  for (int i = 0; i < 4; i++) vs.skin[i] = skin[i];
  FsParams fs;
  fs.opts[0] = 1;
  TestTarget target = makeTarget(64, 64, gfx::PixelFormat::kRgba8, true);
  beginTarget(target);
  testing::drawProgram(r, Renderer::kMesh, Renderer::kMidTarget, 2, b, {&vs, &fs}, 6);
  gfx::endPass();
  const auto read = readColour(target);
  const Box box = coverage(read, 64, 64);
  // The top-left covered pixel must be pure red, which checks that the square was drawn unlit.
  if (!box.empty()) {
    EXPECT_EQ(read[(box.y0 * 64 + box.x0) * 4], 255);
  }
  testing::releaseTarget(target);
  bones.release();
  return box;
}

// The pixels a square of half-size 1/8 centred at (x, y) covers: those whose centres lie
// inside it.
Box expectedBox(double x, double y) {
  // Pixel column i has its centre at i + 0.5, so the first covered pixel is the one where i ≥ edge
  // − 0.5, that is ceil(edge − 0.5). For x = 0, px = 32 and the edges 28 and 36 give columns 28 up
  // to 36, end excluded.
  const double px = (x + 1) * 32, py = (1 - y) * 32;
  auto first = [](double edge) { return static_cast<int>(std::ceil(edge - 0.5)); };
  return {first(px - 4), first(py - 4), first(px + 4), first(py + 4)};
}

TEST_F(Programs, skin_kept_meshes_by_their_bones_or_their_instance_rows) {
  // Decoys shift by (0.6, 0.6), so a square placed by any matrix the case should not use lands far
  // from the expected box.
  const Mat4 decoy = translation(0.6f, 0.6f);
  struct Case {
    const char* name;
    std::vector<Mat4> matrices;
    std::array<float, 4> skin;
    vk::u8 bone, bone2, weight;
    double x, y;  // where the square's centre lands
  };
  // 128 / 255 ≈ 0.50196, so the mixed case expects about −0.25 + 0.75 × 0.50196 ≈ 0.1265 on both
  // axes.
  const double mixed = 128.0 / 255;
  const Case cases[] = {
      {"bone below the count, by its matrix alone",
       {decoy, decoy, decoy, translation(0.2578125f, -0.1328125f), decoy},
       {3, 0, 2, 0},
       1,
       0,
       0,
       0.2578125,
       -0.1328125},
      {"bone at or above the count, by the instance rows",
       {decoy, decoy, decoy, decoy, decoy, decoy, decoy, decoy, decoy},
       {3, 0, 0, 0},
       5,
       0,
       0,
       -0.4921875,
       0.3671875},
      {"weight 128 with rest matrices, between the two",
       {translation(-0.25f, -0.25f), decoy, decoy, translation(0.25f, 0.5f), translation(0.25f, 0),
        decoy},
       {2, 1, 0, 0},
       0,
       1,
       128,
       -0.25 + (0.5 - -0.25) * mixed,
       -0.25 + (0.5 - -0.25) * mixed},
  };
  for (const Case& c : cases) {
    // Every case uses the same instance offset, which is the position the second case expects from
    // the instance rows. Its coordinates are multiples of 1/128, so the pixel edges come out
    // exact.
    const Box got = drawSkinned(renderer, c.matrices, c.skin, c.bone, c.bone2, c.weight,
                                -0.4921875f, 0.3671875f);
    const Box want = expectedBox(c.x, c.y);
    EXPECT_EQ(got.x0, want.x0) << c.name;
    EXPECT_EQ(got.y0, want.y0) << c.name;
    EXPECT_EQ(got.x1, want.x1) << c.name;
    EXPECT_EQ(got.y1, want.y1) << c.name;
  }
}

}  // namespace
}  // namespace zoket
