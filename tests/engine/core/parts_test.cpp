// The drawing toolbox: fading, looks, cards, model parts, library textures, fonts and held
// poses.
#include "engine/core/parts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/model.h"
#include "engine/words/font.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"
#include "tools/writers/model_writer.h"

namespace {

using namespace vk;
using namespace vk::literals;
using writers::num;
using writers::nums;
using writers::putNames;
using writers::putNums;

// A "VKI1" picture: a grid of gw x gh, padded, then w x h texels of one colour.
writers::Bytes picture(u16 gw, u16 gh, u16 w, u16 h, u8 shade) {
  // The four magic bytes come first.
  writers::Bytes b = {'V', 'K', 'I', '1'};
  // Four u16 sizes follow, in the order gw, gh, w, h, at offsets 4 to 10, making a 12-byte header.
  for (u16 v : {gw, gh, w, h}) writers::putU16(b, v);
  // The grid of 3 bytes per cell is rounded up to 4 and filled with 7s: a 3 by 1 grid takes 9
  // bytes rounded to 12.
  b.resize(12 + ((gw * gh * 3 + 3) & ~3), 7);
  // Each texel takes 4 bytes, all set to the shade.
  b.resize(b.size() + static_cast<size_t>(w) * h * 4, shade);
  return b;
}

// Every test draws on the card kinds.
class Parts : public ::testing::Test {
  fixtures::Cards cards;
};

TEST_F(Parts, shown_fades_in_and_out_without_wrapping_in_long_scenes) {
  struct Case {
    const char* name;
    writers::Bytes props;
    u32 tick;
    Num expected;
  };
  // A fade in of 0 gives the quickest fade.
  writers::Bytes fadeInNone = nums("appear", {num(10)});
  putNums(fadeInNone, "fadeIn", {0});
  writers::Bytes fadeOut = nums("until", {num(20)});
  putNums(fadeOut, "fadeOut", {num(1)});
  const Case cases[] = {
      {"before appearing", nums("appear", {num(10)}), 599, 0},
      {"quickest fade, 0.02 s after appearing", fadeInNone, 602, 4096},
      {"half way through the default fade in", {}, 15, 2048},
      {"half gone half way through fading out", fadeOut, 1230, 2048},
      {"gone when the fade out ends", fadeOut, 1260, 0},
      {"shown where 32-bit time would have turned negative", {}, 600000, 4096},
      {"shown at the last tick", {}, 0xFFFFFFFFu, 4096},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh scene, so its tick and properties stand alone.
    fixtures::Scene scene;
    ASSERT_TRUE(scene.load({{"e", "card", {}, c.props}})) << c.name;
    scene.space->tick = c.tick;
    // 4096 is fully shown and 2048 half shown; the last two cases show a tick of 600000 or
    // 0xFFFFFFFF still gives full view.
    EXPECT_EQ(parts::shown(*scene.space, *scene.find("e")), c.expected) << c.name;
  }
}

TEST_F(Parts, look_reads_the_material_entity_first_and_the_entity_wins) {
  writers::Bytes material = nums("opacity", {0});
  putNums(material, "colour", {num(10), num(20), num(30)});
  putNums(material, "metallic", {num(1)});
  putNums(material, "unlit", {num(1)});
  writers::Bytes own;
  putNames(own, "material", {"steel"});
  putNums(own, "roughness", {num(0.5)});
  putNums(own, "tint", {num(200), num(0), num(0)});
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load({{"steel", "material", {}, material}, {"e", "card", {}, own}}));

  parts::Look look;
  parts::look(*scene.space, *scene.find("e"), "tint"_h, parts::kLookMaterial, look);
  // An opacity of 0 comes out as 1, metallic 1 as 255, and roughness 0.5 as 127.
  EXPECT_EQ(look.opacity, 1) << "opacity 0 is never fully transparent";
  EXPECT_EQ(look.metallic, 255);
  EXPECT_EQ(look.roughness, 127);
  EXPECT_EQ(look.unlit, 1) << "a material's flags are always read";
  EXPECT_EQ(look.colour[0], 200) << "the entity's own colour wins";
  EXPECT_EQ(look.colour[1], 0);

  parts::Look plainLook;
  // Group mask 0 reads nothing, so opacity and colour keep their 255 defaults.
  parts::look(*scene.space, *scene.find("steel"), 0, 0, plainLook);
  EXPECT_EQ(plainLook.opacity, 255) << "groups not asked for are not read";
  EXPECT_EQ(plainLook.colour[0], 255);
}

TEST_F(Parts, look_reads_each_group_with_its_limits) {
  writers::Bytes p = nums("emissive", {num(1), num(2), num(3)});
  putNums(p, "scanlines", {num(9000.5)});
  putNums(p, "flicker", {num(2)});
  putNames(p, "texture", {"none"});
  putNums(p, "tiling", {1});
  putNums(p, "bump", {num(1)});
  putNums(p, "additive", {num(1)});
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load({{"e", "card", {}, p}}));
  parts::Look look;
  // Preset to 99, so the result of 0 shows that "none" cleared it.
  look.texture = 99;
  // A mask of 0x1F asks for every group this test writes.
  parts::look(*scene.space, *scene.find("e"), 0, 0x1F, look);
  EXPECT_EQ(look.emissive[2], 3);
  EXPECT_EQ(look.emission, 16) << "an emissive colour alone glows at 1.0";
  // 9000.5 is held to 8000 and a flicker of 2 to 255.
  EXPECT_EQ(look.scanlines, 8000);
  EXPECT_EQ(look.flicker, 255);
  EXPECT_EQ(look.texture, 0u) << "\"none\" clears the texture";
  EXPECT_EQ(look.tiling, 41);
  EXPECT_EQ(look.bump, 64);
  EXPECT_EQ(look.additive, 1);
  EXPECT_EQ(look.unlit, 0);
}

TEST_F(Parts, scaled_clamps_each_channel) {
  const u8 colour[3] = {200, 100, 0};
  u8 out[3];
  // 8192 doubles the channels: 200 clamps to 255, 100 becomes 200 and 0 stays 0.
  parts::scaled(colour, 8192, out);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 200);
  EXPECT_EQ(out[2], 0);
  parts::scaled(colour, -4096, out);
  EXPECT_EQ(out[0], 0) << "a negative factor gives black";
}

TEST_F(Parts, plain_builds_a_card_and_resets_the_instance) {
  fixtures::FrameFixture f;
  Instance in;
  in.video = 5;
  in.opacity = 3;
  in.key = 77;
  in.placement.t = {1, 2, 3};
  const u8 colour[3] = {9, 8, 7};
  // A width of 2 and a height of 1 give corners at x of plus or minus 1024 and y of plus or minus
  // 512, each facing +z with nz 127 and taking the colour.
  ASSERT_TRUE(parts::plain(num(2), num(1), colour, f.arena, in));
  ASSERT_EQ(in.vertexCount, 4);
  ASSERT_EQ(in.triangleCount, 2);
  const i16 expected[4][2] = {{-1024, 512}, {1024, 512}, {-1024, -512}, {1024, -512}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(in.vertices[i].x, expected[i][0]) << i;
    EXPECT_EQ(in.vertices[i].y, expected[i][1]) << i;
    EXPECT_EQ(in.vertices[i].nz, 127) << i;
    EXPECT_EQ(in.vertices[i].g, 8) << i;
  }
  EXPECT_EQ(in.triangles[0].b, 2);
  EXPECT_EQ(in.triangles[0].c, 3);
  EXPECT_EQ(in.triangles[1].b, 3);
  EXPECT_EQ(in.triangles[1].c, 1);
  // Building the card also resets the video, key, opacity and placement the instance had.
  EXPECT_EQ(in.video, 0u);
  EXPECT_EQ(in.key, 0u);
  EXPECT_EQ(in.opacity, 255);
  EXPECT_EQ(in.placement, Mat34{});

  Arena empty;
  Instance untouched;
  untouched.video = 5;
  // An empty arena has no room for the card, so plain returns false.
  EXPECT_FALSE(parts::plain(num(1), num(1), colour, empty, untouched));
  EXPECT_EQ(untouched.video, 5u) << "no room leaves the instance alone";
}

// One triangle in one part, with one material and one 2 by 1 texture whose 8 bytes are 4 per
// texel.
writers::ModelSpec texturedModel() {
  writers::ModelSpec spec;
  spec.version = 3;
  spec.vertices.resize(3);
  spec.triangles = {{0, 1, 2, 0}};
  spec.uv = {0, 0, 4096, 0, 0, 4096};
  spec.bones = {{}};
  spec.parts = {{0, 0, 3, 1, 0}};
  writers::ModelMaterial m;
  m.colour[0] = 10;
  m.metallic = 40;
  m.roughness = 50;
  m.emission = 60;
  m.emissive[1] = 70;
  m.textures[0] = 0;
  spec.materials = {m};
  spec.textures = {{2, 1, std::vector<u8>(8, 200)}};
  return spec;
}

TEST_F(Parts, model_part_keys_the_mesh_and_takes_its_material) {
  const writers::Bytes bytes = writers::writeModel(texturedModel());
  Model model;
  ASSERT_TRUE(model.open(bytes.data(), bytes.size()));
  fixtures::FrameFixture f;

  for (bool textured : {false, true}) {
    Instance in;
    parts::modelPart(model, 0, in, f.arena, textured);
    const Model::Part part = model.part(0);
    u8 keyBytes[12];
    // The key is expected to be fnv1a over 12 bytes: the vertex address, then the u16 vertex and
    // triangle counts.
    const u64 address = reinterpret_cast<std::uintptr_t>(part.vertices);
    std::memcpy(keyBytes, &address, 8);  // the test machines are little-endian
    const u16 counts[2] = {part.vertexCount, part.triangleCount};
    std::memcpy(keyBytes + 8, counts, 4);
    EXPECT_EQ(in.key, fnv1a(keyBytes, 12)) << textured;
    EXPECT_NE(in.key, 0u);
    EXPECT_EQ(in.vertices, part.vertices);
    EXPECT_EQ(in.metallic, 40);
    EXPECT_EQ(in.roughness, 50);
    EXPECT_EQ(in.emission, 60);
    EXPECT_EQ(in.emissive[1], 70);
    if (!textured) {
      EXPECT_EQ(in.uv, nullptr);
      EXPECT_EQ(in.textures, nullptr);
    } else {
      EXPECT_EQ(in.uv, part.uv);
      ASSERT_NE(in.textures, nullptr);
      EXPECT_EQ(in.textures->slots[kColourMap].width, 2);
      EXPECT_EQ(in.textures->slots[kColourMap].texels, model.texels(0));
      EXPECT_EQ(in.textures->slots[kNormalMap].texels, nullptr);
      EXPECT_EQ(in.textures->mapColour[0], 10);
      EXPECT_EQ(in.textures->clamp, 0);
    }
  }

  Arena empty;
  Instance shortOfRoom;
  // With no arena room the uv pointer is still set, the texture record is left null, and one
  // shortfall is counted.
  parts::modelPart(model, 0, shortOfRoom, empty, true);
  EXPECT_NE(shortOfRoom.uv, nullptr) << "coordinates stay without a texture record";
  EXPECT_EQ(shortOfRoom.textures, nullptr);
  EXPECT_EQ(empty.shortfalls, 1u);
}

TEST_F(Parts, texels_check_the_picture_before_giving_them) {
  struct Case {
    const char* name;
    writers::Bytes bytes;
    bool found;
  };
  writers::Bytes good = picture(3, 1, 2, 2, 99);
  writers::Bytes wrongMagic = good;
  wrongMagic[3] = '2';
  writers::Bytes cut = good;
  cut.pop_back();
  const Case cases[] = {
      {"a picture", good, true},
      {"no texture width", picture(3, 1, 0, 2, 99), false},
      {"wrong magic", wrongMagic, false},
      {"one texel byte short", cut, false},
      {"shorter than a header", {'V', 'K', 'I', '1'}, false},
      // 12 + 4 + 65535 x 65535 x 4 wraps to a small number in 32 bits.
      {"a stated size that wraps 32 bits", picture(1, 1, 0, 0, 0), false},
  };
  for (const Case& c : cases) {
    fixtures::Scene scene;
    ASSERT_TRUE(scene.load({{"e", "card"}}));
    writers::Bytes bytes = c.bytes;
    // Bytes 8 to 11 hold w and h, both set to 65535, and the picture is cut to its 12-byte header,
    // 4 grid bytes and one texel.
    if (std::string_view(c.name) == "a stated size that wraps 32 bits") {
      bytes[8] = bytes[9] = bytes[10] = bytes[11] = 0xFF;
      bytes.resize(16 + 4);
    }
    ASSERT_TRUE(scene.pool.put("pic"_h, bytes.data(), bytes.size())) << c.name;
    const u8* texels = nullptr;
    u16 w = 0, h = 0;
    EXPECT_EQ(parts::texels(*scene.space, "pic"_h, texels, w, h), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(w, 2) << c.name;
      EXPECT_EQ(h, 2) << c.name;
      // The first texel carries the shade 99, not the grid's padding value of 7.
      EXPECT_EQ(texels[0], 99) << c.name << ": texels follow the padded grid";
    }
  }
}

TEST_F(Parts, surface_shows_the_looks_texture) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load({{"e", "card"}}));
  const writers::Bytes pic = picture(1, 1, 4, 2, 50);
  ASSERT_TRUE(scene.pool.put("wood"_h, pic.data(), pic.size()));
  parts::Look look;
  look.texture = "wood"_h;
  look.tiling = 8192;
  look.bump = 64;
  Instance in;
  parts::surface(*scene.space, look, in);
  ASSERT_NE(in.surface, nullptr);
  EXPECT_EQ(in.surfaceWidth, 4);
  EXPECT_EQ(in.surfaceHeight, 2);
  EXPECT_EQ(in.tiling, 8192);
  EXPECT_EQ(in.bump, 64);

  // An unknown texture leaves no surface, and the bump stays 0 because it is only taken along with
  // a found texture.
  look.texture = "missing"_h;
  Instance alone;
  parts::surface(*scene.space, look, alone);
  EXPECT_EQ(alone.surface, nullptr);
  EXPECT_EQ(alone.bump, 0);
}

TEST_F(Parts, material_copies_the_look) {
  parts::Look look;
  look.metallic = 1;
  look.roughness = 2;
  look.emission = 3;
  look.emissive[2] = 4;
  look.scanlines = 5;
  look.flicker = 6;
  look.opacity = 7;
  Instance in;
  // material returns the opacity it copied.
  EXPECT_EQ(parts::material(look, in), 7);
  EXPECT_EQ(in.metallic, 1);
  EXPECT_EQ(in.roughness, 2);
  EXPECT_EQ(in.emission, 3);
  EXPECT_EQ(in.emissive[2], 4);
  EXPECT_EQ(in.scanlines, 5);
  EXPECT_EQ(in.flicker, 6);
  EXPECT_EQ(in.opacity, 7);
}

TEST_F(Parts, held_pose_changes_only_at_the_pose_rate) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load({{"e", "card"}}));
  Space& s = *scene.space;
  auto holder = std::make_unique<parts::HeldPose>();
  auto pose = std::make_unique<Pose>();
  pose->count = 1;

  s.poseRate = 12;
  // With a pose rate of 12, a step lasts 5 ticks.
  s.tick = 600;  // step 120 lasts ticks 600..604
  std::vector<Num> seen;
  for (int i = 0; i < 6; ++i) {
    pose->bones[0].t.x = 100 + i;
    const Pose& drawn = parts::held(s, *holder, *pose);
    EXPECT_EQ(&drawn, &holder->pose);
    seen.push_back(drawn.bones[0].t.x);
    ++s.tick;
  }
  // The pose copied at tick 600 is held through tick 604, and tick 605 starts a new step and
  // copies x = 105.
  EXPECT_EQ(seen, (std::vector<Num>{100, 100, 100, 100, 100, 105}));

  pose->count = 2;
  EXPECT_EQ(parts::held(s, *holder, *pose).count, 2) << "a new bone count is copied at once";

  s.poseRate = 0;
  // A rate of 0 hands back the live pose itself and resets the held step to -1.
  EXPECT_EQ(&parts::held(s, *holder, *pose), pose.get());
  EXPECT_EQ(holder->step, -1);
}

// A "VKF1" header of 32 bytes in 4-aligned memory.
struct FontBytes {
  // 40 bytes of room for a header that states its size as 32.
  alignas(4) u8 bytes[40] = {};
  FontBytes() {
    std::memcpy(bytes, "VKF1", 4);
    const u32 version = 1, size = 32;
    const i32 units = 1000;
    std::memcpy(bytes + 4, &version, 4);
    std::memcpy(bytes + 8, &size, 4);
    std::memcpy(bytes + 12, &units, 4);
  }
};

TEST_F(Parts, open_font_finds_the_named_or_the_default_font) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load({{"e", "card"}}));
  const FontBytes font;
  ASSERT_TRUE(scene.pool.put("serif"_h, font.bytes, 32));
  Font f;
  EXPECT_TRUE(parts::openFont(*scene.space, "serif"_h, true, f));
  EXPECT_NE(f.bytes, nullptr);
  // Unnamed, openFont looks up "font" rather than the key given, fails, and clears f.bytes.
  EXPECT_FALSE(parts::openFont(*scene.space, "serif"_h, false, f)) << "unnamed reads \"font\"";
  EXPECT_EQ(f.bytes, nullptr);
  ASSERT_TRUE(scene.pool.put("font"_h, font.bytes, 32));
  EXPECT_TRUE(parts::openFont(*scene.space, "other"_h, false, f));
  scene.space->library = nullptr;
  // With the library pointer cleared, even the stored "serif" is not found.
  EXPECT_FALSE(parts::openFont(*scene.space, "serif"_h, true, f));
}

}  // namespace
