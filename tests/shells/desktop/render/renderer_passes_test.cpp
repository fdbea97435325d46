// The scene passes on llvmpipe: the order of a view's draws, pictures and pages, texture
// maps, sun and lamp shadows where the light puts them, ray-marched clays, splats and ink,
// read back from the scene target.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/stats.h"
#include "engine/look/splats.h"
#include "engine/sculpt/clay_view.h"
#include "shells/desktop/render/renderer.h"
#include "shells/desktop/world.h"
#include "tests/support/render_target.h"
#include "tools/writers/frame_writer.h"

namespace zoket {
namespace {

using Colour = std::array<float, 3>;

// Fixed-point units per metre: the tests turn metres into vk::Num by multiplying by 4096, so a
// lamp 2 m away sits at 8192.
constexpr vk::Num kMetre = 4096;

// The scene target as floats, rows top-down.
struct Picture {
  // Four floats per pixel, row after row; bytes read back are scaled by 1/255, float targets are
  // kept as read.
  std::vector<float> rgba;
  int width = 0, height = 0;
  // Index is 4 * (y * width + x); for (320, 240) in a 640-wide picture that is 4 * 153920 =
  // 615680. Callers keep x and y inside width and height.
  Colour at(int x, int y) const {
    const std::size_t i = 4 * (static_cast<std::size_t>(y) * width + x);
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
};

// One world with one view whose frame the tests rebuild, drawn with a 1 MiB arena for per-draw
// data.
class Passes : public testing::RendererTest {
 protected:
  // Held by pointer so its address stays fixed while world.views[0].frame points at it.
  std::unique_ptr<vk::Frame> frame = std::make_unique<vk::Frame>();
  World world;
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(1 << 20);
  // Declared after memory because members are built in declaration order, and the arena takes
  // memory.data() when it is built.
  vk::Arena arena{memory.data(), memory.size()};
  std::vector<writers::Mesh> meshes;  // kept alive for the frame's pointers

  // The base starts the renderer first; the world is then wired to the fixture's frame and arena
  // before the first reset.
  void SetUp() override {
    RendererTest::SetUp();
    world.viewCount = 1;
    world.views[0].frame = frame.get();
    world.drawArena = &arena;
    reset();
  }
  // A black, unlit, shadowless frame looking down -z from 5 m.
  void reset() {
    // The frame is cleared before the meshes go, so no instance is left pointing into a freed
    // mesh.
    vk::clearFrame(*frame);
    meshes.clear();
    // Reserving keeps up to 64 meshes from moving on push_back, so instances shown earlier in the
    // frame still point at live data.
    meshes.reserve(64);
    // Eye at 5 m on +z looking at the origin; every draw until the next reset uses this view
    // unless a test sets another.
    frame->view = writers::lookingAt({0, 0, 5}, {0, 0, 0});
    frame->backdrop = 0;
    frame->shadows = 0;
    // Sky, ambient and sun colours are all zeroed through pointers to each three-byte array,
    // leaving only unlit colours to show.
    for (vk::u8* c : {frame->skyTop, frame->skyBottom, frame->ambient, frame->sunColour}) {
      c[0] = c[1] = c[2] = 0;
    }
  }
  vk::Instance& add(writers::Mesh mesh, vk::u8 flags = vk::kUnlit) {
    // The mesh is stored before the instance is shown so that show binds the instance to the
    // stored copy, not to the argument.
    meshes.push_back(std::move(mesh));
    vk::Instance& in = *vk::addInstance(*frame);
    writers::show(in, meshes.back());
    in.flags = flags;
    return in;
  }
  // A square facing the camera, of half size `half`, at depth z.
  vk::Instance& square(float half, float z, std::array<std::uint8_t, 3> colour,
                       vk::u8 flags = vk::kUnlit) {
    // Half axes along x and y give a square 2 * half wide, centred on the view axis at depth z.
    return add(writers::quadMesh({0, 0, z}, {half, 0, 0}, {0, half, 0}, colour), flags);
  }
  Picture draw(int mode, int width = 64, int height = 64) {
    // The picture takes its size from the scene target, not from width and height: mode 1 tests
    // read at (320, 240) and use a 640 by 480 aspect.
    renderer.frame(world, mode, 0, width, height);
    Picture p;
    p.width = renderer.scene.width;
    p.height = renderer.scene.height;
    // Mode 2 with a float scene format is read as floats; every other case goes through 8-bit
    // bytes, where 128 reads back as 0.502.
    if (mode == 2 && modernFormat != gfx::PixelFormat::kRgba8) {
      EXPECT_TRUE(gfx::readFloats(renderer.scene.image, p.rgba));
      return p;
    }
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(gfx::readPixels(renderer.scene.image, bytes));
    for (std::uint8_t b : bytes) p.rgba.push_back(b / 255.0f);
    return p;
  }
};

void expectNear(const Colour& got, const Colour& want, float tolerance, const std::string& what) {
  // Only red, green and blue are compared; each failure names the case and channel.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

std::vector<std::uint8_t> pixels(int width, int height, std::array<std::uint8_t, 4> rgba) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
  // i % 4 picks the channel, so a 2 by 2 picture is four copies of the same four bytes, 16 in all.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = rgba[i % 4];
  return out;
}

TEST_F(Passes, draws_in_order_backdrop_pictures_and_painted_pages) {
  const auto blue = pixels(2, 2, {0, 0, 255, 255});
  const auto green = pixels(2, 2, {0, 128, 0, 255});
  const auto page = pixels(2, 2, {0, 0, 128, 128});  // premultiplied blue, half covering
  // The painted page is found by its number, 77; a page number with no paint falls back to the
  // instance's own picture.
  Renderer::PagePaint& paint = renderer.pagePaints[77];
  paint.image = textureOf(page.data(), 2, 2, false);
  paint.width = paint.height = 2;
  paint.blank = false;

  auto picture = [&](const std::vector<std::uint8_t>& texels, vk::u8 flags) -> vk::Instance& {
    // A 1 m square at z = 1, in front of the 1.5 m red square at z = 0, so the picture covers the
    // red at the centre.
    vk::Instance& in = square(1, 1, {255, 255, 255}, flags);
    // Points into the texel vectors, which outlive every case.
    in.picture = texels.data();
    in.pictureWidth = in.pictureHeight = 2;
    in.halfWidth = in.halfHeight = kMetre;
    return in;
  };
  struct Case {
    const char* name;
    std::function<void()> build;
    Colour centre;
  };
  const Case kCases[] = {
      {"backdrop under the triangles",
       [&] {
         frame->backdrop = 1;
         frame->skyTop[2] = frame->skyBottom[2] = 255;
         square(1.5f, 0, {255, 0, 0});
       },
       {1, 0, 0}},
      {"an additive picture adds its light",
       [&] {
         square(1.5f, 0, {255, 0, 0});
         picture(green, vk::kUnlit | vk::kAdditive);
       },
       {1, 128 / 255.0f, 0}},
      {"a painted page goes over, premultiplied",
       [&] {
         square(1.5f, 0, {255, 0, 0});
         picture(blue, vk::kUnlit).page = 77;
       },
       {0.5f, 0, 128 / 255.0f}},
      {"an unpainted page shows the instance's picture",
       [&] {
         square(1.5f, 0, {255, 0, 0});
         picture(blue, vk::kUnlit).page = 78;
       },
       {0, 0, 1}},
  };
  // Reset before each case so a previous case's instances, backdrop and sky do not carry over.
  for (const Case& c : kCases) {
    reset();
    c.build();
    const Picture p = draw(1);
    // Worked page case: red under a half-covering premultiplied page is 1 * (1 - 128/255) = 0.498
    // plus blue 0.502, so the page replaces the picture's own blue texels. The tolerance of
    // 2.5/255 allows for 8-bit rounding.
    expectNear(p.at(320, 240), c.centre, 2.5f / 255, c.name);
    // Pixel (5, 5) lies outside both squares, so it shows the sky's blue when the backdrop is on
    // and black otherwise.
    expectNear(p.at(5, 5), frame->backdrop ? Colour{0, 0, 1} : Colour{0, 0, 0}, 2.5f / 255,
               std::string(c.name) + " corner");
  }
}

TEST_F(Passes, texture_maps_clamp_to_their_edge_and_take_a_painted_page_over_them) {
  const auto texels = [] {
    // A 2 by 1 colour map: red on the left, green on the right.
    std::vector<std::uint8_t> t = pixels(1, 1, {255, 0, 0, 255});
    const auto g = pixels(1, 1, {0, 255, 0, 255});
    t.insert(t.end(), g.begin(), g.end());
    return t;
  }();
  // u runs from 0 at the left edge to 1.02 at the right.
  const std::vector<std::uint16_t> uv = {0, 2048, 4178, 2048, 4178, 2048, 0, 2048};
  const auto page = pixels(2, 2, {0, 0, 128, 128});  // premultiplied blue, half covering
  Renderer::PagePaint& paint = renderer.pagePaints[77];
  paint.image = textureOf(page.data(), 2, 2, false);
  paint.width = paint.height = 2;
  paint.blank = false;
  // Each page choice, none and the painted 77, is tried with the map clamped and repeated.
  for (const vk::u32 shown : {0u, 77u}) {
    for (const vk::u8 clamp : {vk::u8{1}, vk::u8{0}}) {
      reset();
      vk::TextureSet set;
      set.slots[vk::kColourMap] = {texels.data(), 2, 1};
      set.clamp = clamp;
      vk::Instance& in = square(1, 0, {255, 255, 255});
      in.key = 900;
      in.uv = uv.data();
      in.textures = &set;
      in.page = shown;
      if (shown != 0) {
        // Kept from the frames before: with its own data it would be drawn as a picture.
        in.vertices = nullptr;
        in.triangles = nullptr;
      }
      const Picture p = draw(1);
      // The right edge of the square: 1 m at 5 m with the default focal.
      const int right =
          320 + static_cast<int>(1 / 5.0f * (7094 / 4096.0f * 4 / 3) / (640.0f / 480) * 320) - 1;
      const Colour edge = p.at(right, 240);
      // Clamped, u = 1.02 stays on the green texel; the half page over it leaves green 0.5 and
      // adds blue 0.5.
      if (shown != 0 && clamp) {
        expectNear(edge, {0, 0.5f, 0.5f}, 3.0f / 255, "the page over the clamped map");
      } else if (clamp) {
        expectNear(edge, {0, 1, 0}, 3.0f / 255, "clamped");
      } else {
        // Repeated, 1.02 wraps to 0.02 near the red texel; filtering blends it, so only some red
        // is required.
        EXPECT_GT(edge[0], 0.15f) << "repeated wraps to the red texel, page " << shown;
      }
    }
  }
}

TEST_F(Passes, count_one_pass_for_the_view_and_two_for_ink) {
  square(1, 0, {255, 255, 255});
  // Mode 1 counts three passes for a single view.
  draw(1);
  EXPECT_EQ(vk::stats.drawnBefore.passes, 3u);  // scene, drawView, present
  frame->look = 2;
  // A multisampled scene adds one resolve pass in mode 2.
  const std::uint32_t resolve = modernSamples >= 2 ? 1 : 0;
  draw(2);
  EXPECT_EQ(vk::stats.drawnBefore.passes, 3u + resolve);
  frame->ink = 2 * kMetre;
  draw(2);
  EXPECT_EQ(vk::stats.drawnBefore.passes, 5u + resolve);
  draw(1);
  EXPECT_EQ(vk::stats.drawnBefore.passes, 3u) << "no ink in mode 1";
}

// The middle of the pixels that the box darkens, in pixels from the top left, and their
// number: darker in red than without the box by a tenth of the brightest.
std::array<float, 3> shadowCentre(const Picture& with, const Picture& without) {
  // hi is the largest value of any channel, alpha included, in the unshadowed picture; a pixel
  // counts as shadow when its red drops by more than a tenth of it.
  float hi = 0;
  for (float v : without.rgba) hi = std::max(hi, v);
  float sx = 0, sy = 0, n = 0;
  for (int y = 0; y < with.height; ++y) {
    for (int x = 0; x < with.width; ++x) {
      if (with.at(x, y)[0] < without.at(x, y)[0] - 0.1f * hi) {
        // Adding 0.5 measures from pixel centres, so a shadow covering pixels 31 and 32 centres at
        // 32.
        sx += static_cast<float>(x) + 0.5f;
        sy += static_cast<float>(y) + 0.5f;
        n += 1;
      }
    }
  }
  // With no shadow pixels both coordinates are -1 and the count 0.
  return {n > 0 ? sx / n : -1, n > 0 ? sy / n : -1, n};
}

TEST_F(Passes, the_sun_casts_shadows_where_it_shines_from) {
  struct Case {
    const char* name;
    float height;  // of the eye above the ground; the box floats 1 to 2 m above the eye
    float half;    // of the box
    vk::Vec3 sun;
    bool shadow;
    float x, y;  // where the shadow's middle lies
  };
  // Sun 10 degrees toward +x: the shadow moves 11.5 tan 10 = 2.03 m toward -x, 15 pixels.
  const Case kCases[] = {
      {"sun straight above", 10, 0.5f, {0, 4096, 0}, true, 32, 32},
      {"sun toward +x", 10, 0.5f, {711, 4034, 0}, true, 17, 32},
      {"ground past the last split", 100, 5, {0, 4096, 0}, false, 0, 0},
  };
  for (const Case& c : kCases) {
    reset();
    // Looking down -y with -z as up puts +x to the right on screen, so a shadow moved toward -x
    // moves left, from 32 to 17.
    frame->view = writers::lookingAt({0, c.height, 0}, {0, 0, 0}, {0, 0, -1});
    // The far plane at twice the eye height keeps the ground inside the view.
    frame->far = static_cast<vk::Num>(2 * c.height * kMetre);
    frame->physical = 1;
    frame->look = 1;
    frame->shadows = 1;
    frame->sun = c.sun;
    frame->sunColour[0] = frame->sunColour[1] = frame->sunColour[2] = 255;
    add(writers::quadMesh({0, 0, 0}, {8, 0, 0}, {0, 0, -8}, {200, 200, 200}), 0).placement =
        writers::placed(0, 0, 0, 0, c.height / 8);
    // The ground is drawn alone first, then the same frame gets the box for the second draw.
    const Picture without = draw(2);
    // The box is placed 1.5 m above the eye, behind the camera, so it never shows itself; any
    // darkening is its shadow.
    add(writers::boxMesh(c.half, 0.5f, c.half, {200, 200, 200}), 0).placement =
        writers::placed(0, c.height + 1.5f, 0);
    const auto [x, y, n] = shadowCentre(draw(2), without);
    if (!c.shadow) {
      EXPECT_EQ(n, 0) << c.name;
      continue;
    }
    // More than 20 pixels rules out a stray speck; the middle must fall within 2 pixels of the
    // case.
    EXPECT_GT(n, 20) << c.name;
    EXPECT_NEAR(x, c.x, 2) << c.name;
    EXPECT_NEAR(y, c.y, 2) << c.name;
  }
}

TEST_F(Passes, one_shadowed_lamp_leaves_the_second_band_of_the_lamp_map_clear) {
  frame->physical = 1;
  square(1, 0, {255, 255, 255}, 0);
  vk::Lamp& lamp = *vk::addLamp(*frame);
  // Lamp 2 m in front of the square, on +z, so the square lies in the lamp's -z face.
  lamp.position = {0, 0, 2 * kMetre};
  lamp.shadows = 1;
  draw(2);
  std::vector<float> depth;
  ASSERT_TRUE(gfx::readFloats(renderer.lampShadowMap.image, depth));
  // A 3072 by 1024 map; the first 3072 * 512 values are the first band of 512 rows, the rest the
  // second.
  ASSERT_EQ(depth.size(), 3072u * 1024);
  float firstBand = 1, secondBand = 1;
  for (std::size_t i = 0; i < depth.size(); ++i) {
    float& band = i < 3072u * 512 ? firstBand : secondBand;
    // The smallest depth per band; a band nothing was drawn into keeps the clear depth 1.
    band = std::min(band, depth[i]);
  }
  EXPECT_LT(firstBand, 1) << "the square is in the lamp's -z face";
  // Compared exactly: the second band must hold the cleared value everywhere.
  const float lowest = secondBand;
  EXPECT_EQ(lowest, 1);
}

TEST_F(Passes, lamp_shadows_fall_away_from_the_lamp_on_every_axis_and_slot) {
  // Seen from just beside the lamp, an occluder up and to the right of the axis throws its
  // shadow further up and to the right on the wall; the mirrored places stay lit.
  constexpr float kForward[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                    {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
  constexpr float kUp[6][3] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
  const std::array<float, 3> lampAt = {0.3f, 0.2f, -0.1f};
  for (int slot = 0; slot < 2; ++slot) {
    for (int face = 0; face < 6; ++face) {
      reset();
      frame->physical = 1;
      frame->look = 1;
      // 2048/4096 * 4/3 = 0.667 is the view's scale, giving tan 1.5 at the image edge.
      frame->focal = 2048;  // a wide view: tan of half the field 1.5
      const std::array<float, 3> f = {kForward[face][0], kForward[face][1], kForward[face][2]};
      const std::array<float, 3> u = {kUp[face][0], kUp[face][1], kUp[face][2]};
      // r = f x u; for face 0, f = +x and u = +y give r = +z.
      const std::array<float, 3> r = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2],
                                      f[0] * u[1] - f[1] * u[0]};
      // Converts lamp-relative distances along forward, right and up into world metres.
      auto point = [&](float along, float right, float up) {
        return std::array<float, 3>{lampAt[0] + f[0] * along + r[0] * right + u[0] * up,
                                    lampAt[1] + f[1] * along + r[1] * right + u[1] * up,
                                    lampAt[2] + f[2] * along + r[2] * right + u[2] * up};
      };
      // The eye sits 0.5 m left of and below the lamp, looking parallel to the lamp's axis.
      const auto eye = point(0, -0.5f, -0.5f);
      const auto ahead = point(1, -0.5f, -0.5f);
      frame->view = writers::lookingAt(eye, ahead, u);
      auto facing = [&](std::array<float, 3> centre, float half, std::array<std::uint8_t, 3> c) {
        // Faces the lamp: right x up points back along -f.
        add(writers::quadMesh(centre, {r[0] * half, r[1] * half, r[2] * half},
                              {u[0] * half, u[1] * half, u[2] * half}, c),
            0);
      };
      // Worked: the occluder spans 0.4 to 0.8 m off the axis at 2 m, so its shadow on the 4 m wall
      // spans 0.8 to 1.6 m; seen from the eye that is tan (0.8 + 0.5)/4 = 0.325 to 0.525, which
      // holds the 0.38 probe.
      facing(point(4, 0, 0), 4, {230, 230, 230});           // the wall
      facing(point(2, 0.6f, 0.6f), 0.2f, {230, 230, 230});  // the occluder
      if (slot == 1) {
        vk::Lamp& dark = *vk::addLamp(*frame);  // takes slot 0 and lights nothing
        dark.colour[0] = dark.colour[1] = dark.colour[2] = 0;
        dark.shadows = 1;
        dark.position = {20 * kMetre, 20 * kMetre, 20 * kMetre};
      }
      vk::Lamp& lamp = *vk::addLamp(*frame);
      lamp.position = {static_cast<vk::Num>(lampAt[0] * kMetre),
                       static_cast<vk::Num>(lampAt[1] * kMetre),
                       static_cast<vk::Num>(lampAt[2] * kMetre)};
      // Intensity and radius of 8 m reach the wall 4 m away.
      lamp.intensity = 8 * kMetre;
      lamp.radius = 8 * kMetre;
      lamp.shadows = 1;
      const Picture p = draw(2);
      // Pixels of view directions (tan right, tan up); the view's scale is 2048 / 4096 * 4 / 3.
      auto pixel = [&](float right, float up) {
        // k = 2/3 * 32 = 21.3 pixels per unit of tan; pixel(0.38, 0.38) reads (40, 23), y growing
        // downward.
        const float k = 2.0f / 3.0f * 32;
        return p.at(static_cast<int>(32 + right * k), static_cast<int>(32 - up * k))[0];
      };
      const std::string name = "slot " + std::to_string(slot) + " face " + std::to_string(face);
      const float lit = pixel(0, 0);
      // The unshadowed wall must be lit before the shadow and mirror checks mean anything.
      EXPECT_GT(lit, 0.1f) << name;
      EXPECT_LT(pixel(0.38f, 0.38f), 0.5f * lit) << name << ": the shadow";
      for (auto [x, y] :
           {std::pair{-0.175f, 0.42f}, std::pair{0.42f, -0.175f}, std::pair{-0.175f, -0.175f}}) {
        // (-0.175, 0.42) lands on the wall at -0.5 + 4 * -0.175 = -1.2 m and 1.18 m, the shadow's
        // place mirrored across the up axis.
        EXPECT_GT(pixel(x, y), 0.7f * lit) << name << ": mirrored at " << x << ", " << y;
      }
    }
  }
}

// Clay shapes on a kept box, drawn by ray marching.
struct ClayShapes {
  // The view points into these members, so a ClayShapes is built in place in each case and not
  // copied.
  std::vector<vk::ClayOp> shapes;
  // An op's colour picks a row: 0 red, 1 green, 2 blue.
  vk::u8 colours[vk::kClayColours][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  vk::ClayView view;

  ClayShapes(std::vector<vk::ClayOp> list, float box) : shapes(std::move(list)) {
    view.shapes = shapes.data();
    view.colours = colours;
    view.count = static_cast<vk::u16>(shapes.size());
    // The clay's box is a cube of half side box metres around the origin.
    const vk::Num b = static_cast<vk::Num>(box * kMetre);
    view.min = {-b, -b, -b};
    view.max = {b, b, b};
  }
};

// Metres to fixed point; y and the other fields keep ClayOp's defaults.
vk::ClayOp ball(float x, float z, float r, vk::u8 colour, float blend = 0) {
  vk::ClayOp op;
  op.x = static_cast<vk::i32>(x * kMetre);
  op.z = static_cast<vk::i32>(z * kMetre);
  op.r = static_cast<vk::i32>(r * kMetre);
  op.blend = static_cast<vk::i32>(blend * kMetre);
  op.colour = colour;
  return op;
}

TEST_F(Passes, clays_march_their_shapes_and_write_their_depth) {
  // Green, centred 0.6 m right with 0.3 m half sizes, blending 0.2 m into its neighbour.
  vk::ClayOp box = ball(0.6f, 0, 0, 1, 0.2f);
  box.type = 1;
  box.a = box.b = box.c = static_cast<vk::i32>(0.3f * kMetre);
  vk::ClayOp cylinder = ball(0, 0, 0.25f, 0);
  cylinder.type = 3;
  cylinder.axis = 2;
  cylinder.h = 4 * kMetre;
  cylinder.cut = 1;
  // A 0.8 m blue cube with the cylinder cut through it; the centre reads black where the cut
  // leaves a hole.
  vk::ClayOp cube = box;
  cube.x = 0;
  cube.a = cube.b = cube.c = static_cast<vk::i32>(0.8f * kMetre);
  cube.colour = 2;
  // The view: 1 m at 5 m is 14.8 pixels.
  struct Case {
    const char* name;
    std::vector<vk::ClayOp> shapes;
    float box;
    std::function<void()> more;
    std::vector<std::pair<std::array<int, 2>, Colour>> expect;
  };
  // At 14.8 pixels a metre, (44, 32) is 0.81 m right, inside the box; (20, 32) is 0.81 m left,
  // past the 0.5 m ball.
  const Case kCases[] = {
      {"a ball joined to a box",
       {ball(0, 0, 0.5f, 0), box},
       1.5f,
       [] {},
       {{{32, 32}, {1, 0, 0}},
        {{44, 32}, {0, 1, 0}},
        {{41, 32}, {0.064f, 0.936f, 0}},  // where the blend mixes the two
        {{20, 32}, {0, 0, 0}},
        {{32, 26}, {1, 0, 0}}}},
      {"a cut leaves a hole",
       {cube, cylinder},
       1,
       [] {},
       {{{32, 32}, {0, 0, 0}}, {{32, 24}, {0, 0, 1}}}},
      {"the eye inside the clay's box", {ball(0, 0, 0.5f, 0)}, 8, [] {}, {{{32, 32}, {1, 0, 0}}}},
      {"hides a square behind",
       {ball(0, 0, 0.5f, 0)},
       1,
       [&] {
         square(1.5f, -1, {255, 255, 255});
       },
       {{{32, 32}, {1, 0, 0}}, {{32, 16}, {1, 1, 1}}}},
      {"hidden by a square in front",
       {ball(0, 0, 0.5f, 0)},
       1,
       [&] {
         square(0.1f, 1, {255, 255, 255});
       },
       {{{32, 32}, {1, 1, 1}}, {{32, 27}, {1, 0, 0}}}},
  };
  for (const Case& c : kCases) {
    reset();
    ClayShapes clay(c.shapes, c.box);
    // The instance's key and clay pointer carry the shapes; its small box mesh is the instance's
    // own geometry.
    vk::Instance& in = add(writers::boxMesh(0.2f, 0.2f, 0.2f, {9, 9, 9}));
    in.key = 500;
    in.clay = &clay.view;
    // Extra squares are added after the clay so depth, not order, decides what hides what.
    c.more();
    const Picture p = draw(2);
    for (const auto& [at, colour] : c.expect) {
      expectNear(
          p.at(at[0], at[1]), colour, 3.0f / 255,
          std::string(c.name) + " at " + std::to_string(at[0]) + ", " + std::to_string(at[1]));
    }
  }
}

TEST_F(Passes, splats_blend_back_to_front_and_skip_what_cannot_show) {
  // Each splat sits on the view axis at depth z with half-metre scale.
  auto splat = [](float z, std::array<std::uint8_t, 4> rgba) {
    vk::Splat s;
    s.z = z;
    s.scale[0] = s.scale[1] = s.scale[2] = 0.5f;
    std::copy(rgba.begin(), rgba.end(), s.rgba);
    s.rotation[0] = 255;
    return s;
  };
  struct Case {
    const char* name;
    std::vector<vk::Splat> splats;
    Colour centre;
  };
  // Front over back worked: red alpha 204 = 0.8 gives red 0.8; green behind adds 0.8 * (1 - 0.8) =
  // 0.16.
  const Case kCases[] = {
      {"front over back",
       {splat(0.5f, {255, 0, 0, 204}), splat(0, {0, 255, 0, 204})},
       {0.8f, 0.16f, 0}},
      {"behind the near plane", {splat(4.9f, {255, 255, 255, 255})}, {0, 0, 0}},
      {"too faint", {splat(0, {255, 255, 255, 0})}, {0, 0, 0}},
  };
  for (const Case& c : kCases) {
    reset();
    vk::Splats set;
    set.splats = c.splats.data();
    set.count = static_cast<vk::u32>(c.splats.size());
    // Each case gets its own key, 40 to 42, from its index in the table.
    set.key = 40 + static_cast<vk::u32>(&c - kCases);
    set.min = {-2 * kMetre, -2 * kMetre, -2 * kMetre};
    set.max = {5 * kMetre, 5 * kMetre, 5 * kMetre};
    // The splats hang on a black 1 cm square 8 m from the eye, well under a pixel wide.
    square(0.01f, -3, {0, 0, 0}).splats = &set;
    const Picture p = draw(2);
    expectNear(p.at(32, 32), c.centre, 2.5f / 255, c.name);
  }
}

TEST_F(Passes, cartoon_ink_outlines_silhouettes_and_leaves_faces_alone) {
  frame->look = 2;
  // 204/255 = 0.8 scales both the white face and the ink colour below.
  frame->fade = 204;
  // 2 * 1080 * 4096 / 64 = 138240 units.
  frame->ink = 2 * 1080 * kMetre / 64;  // two pixels at this height
  square(1, 0, {255, 255, 255});
  const Picture p = draw(2);
  const Colour ink = {24 / 255.0f * 0.8f, 18 / 255.0f * 0.8f, 28 / 255.0f * 0.8f};
  // The square spans pixels 17.2 to 46.8 across and down.
  for (auto [x, y] : {std::pair{46, 32}, std::pair{17, 32}, std::pair{32, 17}, std::pair{32, 46}}) {
    expectNear(p.at(x, y), ink, 3.0f / 255, "edge " + std::to_string(x) + ", " + std::to_string(y));
  }
  for (auto [x, y] : {std::pair{32, 32}, std::pair{25, 38}, std::pair{40, 22}}) {
    expectNear(p.at(x, y), {0.8f, 0.8f, 0.8f}, 3.0f / 255, "face");
  }
}

TEST_F(Passes, paper_drops_its_shadow_to_the_lower_right) {
  constexpr int kSize = 320;
  square(3, 0, {160, 160, 160});
  square(0.5f, 0.5f, {255, 255, 255});
  frame->look = 0;
  // Plain look and paper look draw the same scene, so any difference is the paper's drop shadow.
  const Picture plain = draw(2, kSize, kSize);
  frame->look = 3;
  const Picture paper = draw(2, kSize, kSize);
  // The card spans 0.5 m at 4.5 m: 41 pixels each side of the middle.
  const int edge = static_cast<int>(0.5f / 4.5f * (7094 / 4096.0f * 4 / 3) * kSize / 2);
  const int m = kSize / 2;
  for (auto [x, y] : {std::pair{m + edge, m}, std::pair{m, m + edge}}) {
    EXPECT_LT(paper.at(x, y)[0], plain.at(x, y)[0] - 0.05f) << "lower right " << x << ", " << y;
  }
  // Two pixels beyond the upper and left edges must match the plain look within 3/255.
  for (auto [x, y] : {std::pair{m - edge - 2, m}, std::pair{m, m - edge - 2}}) {
    expectNear(paper.at(x, y), plain.at(x, y), 3.0f / 255,
               "upper left " + std::to_string(x) + ", " + std::to_string(y));
  }
}

TEST_F(Passes, the_reference_frame_draws_the_same_twice_in_each_mode_and_look) {
  struct Case {
    const char* name;
    int mode, look;
  };
  const Case kCases[] = {
      {"mode 1", 1, 1},         {"mode 2 painted", 2, 0}, {"mode 2 physical", 2, 1},
      {"mode 2 cartoon", 2, 2}, {"mode 2 paper", 2, 3},
  };
  for (const Case& c : kCases) {
    writers::ReferenceFrame reference(c.look);
    world.views[0].frame = reference.frame.get();
    const Picture first = draw(c.mode);
    const std::uint32_t triangles = vk::stats.drawnBefore.triangles;
    const Picture second = draw(c.mode);
    // Two draws of the same frame must match exactly and draw the same number of triangles.
    EXPECT_EQ(first.rgba, second.rgba) << c.name;
    EXPECT_GT(triangles, 3000u) << c.name;
    EXPECT_EQ(vk::stats.drawnBefore.triangles, triangles) << c.name;
  }
  world.views[0].frame = frame.get();
}

}  // namespace
}  // namespace zoket
