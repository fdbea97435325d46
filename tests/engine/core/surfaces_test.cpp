// Live surfaces: their ids and times, one request per surface a frame, the video's start,
// and pages laid over meshes.
#include "engine/core/surfaces.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/calendar.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/parts.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"

namespace {

using namespace vk;
using namespace vk::literals;
using writers::num;
using writers::putNames;
using writers::putNums;
using writers::putTexts;

// Each test gets a fresh scene, frame and cards fixture.
class Surfaces : public ::testing::Test {
 protected:
  fixtures::Cards cards;
  fixtures::Scene scene;
  fixtures::FrameFixture f;

  // Loads the rows and puts a document asset of each name.
  void load(const std::vector<writers::EntityRow>& rows,
            std::initializer_list<std::string_view> assets = {}) {
    ASSERT_TRUE(scene.load(rows));
    for (std::string_view name : assets) {
      // The asset text wraps the name in rml tags, so a test can see which document reached a
      // request.
      const std::string text = "<rml>" + std::string(name) + "</rml>";
      ASSERT_TRUE(scene.pool.put(fnv1a(name), text.data(), text.size()));
    }
  }
  Entity& entity(std::string_view name) { return *scene.find(name); }
};

TEST_F(Surfaces, ids_mix_entity_scene_and_asset) {
  // Each id XORs the entity times a fixed multiplier, the scene id, the asset hash and, except for
  // videos, a fixed constant for the kind of surface. With entity 1 and scene 0, the product term
  // is the multiplier itself.
  EXPECT_EQ(parts::pageId(1, 0, "doc"_h), 0x9E3779B1u ^ "doc"_h ^ 0x70616765u);
  EXPECT_EQ(parts::shaderId(2, 5, "s"_h), (2u * 0x9E3779B1u) ^ 5u ^ "s"_h ^ 0x5A5A5A5Au);
  EXPECT_EQ(parts::cameraId(2, 5, "here"_h), (2u * 0x9E3779B1u) ^ 5u ^ "here"_h ^ 0x63616D00u);
  EXPECT_EQ(parts::videoId(2, 5, "v"_h), (2u * 0x9E3779B1u) ^ 5u ^ "v"_h);
}

TEST_F(Surfaces, times_count_seconds_and_their_sixtieths) {
  struct Case {
    u32 ticks;
    Num seconds;
  };
  // surfaceTime gives 4096 per second at 60 ticks per second, rounded down: 30 ticks is 2048, and
  // 61 ticks is 4096 × 61 / 60 = 4164.27, which becomes 4164.
  const Case cases[] = {{0, 0}, {30, 2048}, {60, 4096}, {61, 4164}, {3600, 245760}};
  for (const Case& c : cases) EXPECT_EQ(parts::surfaceTime(c.ticks), c.seconds) << c.ticks;
}

TEST_F(Surfaces, live_cameras_are_here_and_phone) {
  EXPECT_STREQ(parts::liveCamera("here"_h), "camera:here");
  EXPECT_STREQ(parts::liveCamera("phone"_h), "camera:phone");
  // Only "here" and "phone" map to a live camera; any other name gives null.
  EXPECT_EQ(parts::liveCamera("there"_h), nullptr);
}

TEST_F(Surfaces, a_page_is_requested_once_however_many_instances_show_it) {
  writers::Bytes p;
  putNames(p, "page", {"menu"});
  putNums(p, "pixels", {num(4000)});
  load({{"sign", "card", {}, p}}, {"menu"});
  // At tick 61 the page time is 4164, as in the times test.
  scene.space->tick = 61;
  Instance a, b;
  ASSERT_TRUE(
      parts::page(*scene.space, entity("sign"), num(2), num(1), a, *f.frame, true, 512, 800));
  ASSERT_TRUE(
      parts::page(*scene.space, entity("sign"), num(4), num(2), b, *f.frame, true, 512, 800));
  // Both calls show the same entity's page in one frame, so only one request is made and both
  // instances get its id.
  ASSERT_EQ(f.frame->pageCount, 1);
  const Page& r = f.frame->pages[0];
  EXPECT_EQ(a.page, r.id);
  EXPECT_EQ(b.page, r.id);
  EXPECT_EQ(r.id, parts::pageId(entity("sign").id, scene.space->sceneId, "menu"_h));
  EXPECT_EQ(r.time, 4164);
  // The requested 4000 pixels are clamped to 2048. With no "across" record, units takes the 800
  // passed in.
  EXPECT_EQ(r.pixels, 2048) << "pixels are clamped";
  EXPECT_EQ(r.units, 800) << "across takes the default";
  EXPECT_EQ(r.props, &entity("sign").props);
  EXPECT_EQ(std::string(r.text, r.length), "<rml>menu</rml>");
  EXPECT_EQ(r.on, 1);
  // The instance's half sizes are half the width and height given to the second call: 4 and 2.
  EXPECT_EQ(b.halfWidth, num(2));
  EXPECT_EQ(b.halfHeight, num(1));
}

TEST_F(Surfaces, a_seventeenth_shader_or_page_is_refused_and_a_seventeenth_video_still_bound) {
  std::vector<writers::EntityRow> rows;
  std::vector<std::string> names;
  for (int i = 0; i < 17; ++i) names.push_back("e" + std::to_string(i));
  for (const std::string& n : names) {
    writers::Bytes p;
    putNames(p, "page", {"doc"});
    putNames(p, "shader", {"glow"});
    putNames(p, "video", {"clip"});
    putTexts(p, "src", {"clip.mp4"});
    rows.push_back({n, "card", {}, p});
  }
  load(rows, {"doc", "glow"});
  for (int i = 0; i < 17; ++i) {
    Entity& e = entity(names[i]);
    Instance in;
    const bool last = i == 16;
    // The frame holds 16 page and 16 shader requests, so the seventeenth of each is refused and
    // its instance id stays 0.
    EXPECT_EQ(parts::page(*scene.space, e, kOne, kOne, in, *f.frame, true, 512, 800), !last) << i;
    EXPECT_EQ(parts::shader(*scene.space, e, kOne, kOne, in, *f.frame), !last) << i;
    // Video binding still succeeds for the seventeenth entity: the instance gets the video id, but
    // videoCount stops at 16.
    EXPECT_TRUE(parts::video(*scene.space, e, kOne, kOne, in, *f.frame)) << i;
    EXPECT_EQ(in.page, last ? 0u : f.frame->pages[i].id) << i;
    EXPECT_EQ(in.shader, last ? 0u : f.frame->shaders[i].surface) << i;
    EXPECT_EQ(in.video, parts::videoId(e.id, 0, "clip"_h)) << i;
  }
  EXPECT_EQ(f.frame->pageCount, 16);
  EXPECT_EQ(f.frame->shaderCount, 16);
  EXPECT_EQ(f.frame->videoCount, 16);
}

TEST_F(Surfaces, shader_requests_carry_inputs_times_and_size) {
  writers::Bytes p;
  putNames(p, "shader", {"glow"});
  putNums(p, "inputs", {1, 2, 3});
  putNums(p, "pixels", {num(8)});
  load({{"e", "card", {}, p}, {"bare", "card"}}, {"glow"});
  scene.space->tick = 60;
  scene.space->clock = 120;
  Instance in;
  ASSERT_TRUE(parts::shader(*scene.space, entity("e"), num(3), num(1), in, *f.frame));
  const ShaderRequest& r = f.frame->shaders[0];
  // Three inputs are given, so the fourth slot stays 0.
  EXPECT_EQ(r.inputs[2], 3);
  EXPECT_EQ(r.inputs[3], 0);
  EXPECT_EQ(r.pixels, 32);
  // Tick 60 is one second (kOne), and a clock of 120 counts as two seconds at the same 60 per
  // second.
  EXPECT_EQ(r.time, kOne);
  EXPECT_EQ(r.clock, 2 * kOne);
  EXPECT_EQ(r.width, num(3));
  // The width of 3 is kept on the request, and the instance gets half of it.
  EXPECT_EQ(in.halfWidth, num(1.5));
  Instance none;
  // An entity without shader, video or page records is refused by all three.
  EXPECT_FALSE(parts::shader(*scene.space, entity("bare"), kOne, kOne, none, *f.frame));
  EXPECT_FALSE(parts::video(*scene.space, entity("bare"), kOne, kOne, none, *f.frame));
  EXPECT_FALSE(parts::page(*scene.space, entity("bare"), kOne, kOne, none, *f.frame, true, 1, 1));
}

TEST_F(Surfaces, a_video_starts_from_its_started_at_time) {
  Moment moment;
  resolve(moment);
  const u32 now = unixSeconds(moment);
  struct Case {
    std::string startedAt;
    i32 elapsed;
  };
  // Only a readable time no later than now gives an elapsed time, with any fraction dropped (now −
  // 90.5 gives 90). Empty, "0", future, too large or non-numeric values all give -1.
  const Case cases[] = {
      {"", -1},
      {"0", -1},
      {std::to_string(now - 90) + ".5", 90},
      {std::to_string(now), 0},
      {std::to_string(now + 1), -1},
      {"99999999999", -1},
      {"x12", -1},
  };
  for (const Case& c : cases) {
    writers::Bytes p;
    putNames(p, "camera", {"phone"});
    putNums(p, "volume", {num(2)});
    if (!c.startedAt.empty()) putTexts(p, "startedAt", {c.startedAt});
    fixtures::Scene one;
    ASSERT_TRUE(one.load({{"tv", "card", {}, p}}));
    // The scene's moment is the one the cases were built from, so elapsed is measured against the
    // same now.
    one.space->moment = moment;
    f.clear();
    Instance in;
    ASSERT_TRUE(parts::video(*one.space, *one.find("tv"), kOne, kOne, in, *f.frame));
    const VideoRequest& r = f.frame->videos[0];
    EXPECT_EQ(r.seconds, c.elapsed) << c.startedAt;
    EXPECT_STREQ(r.source, "camera:phone");
    EXPECT_EQ(r.webSource, nullptr);
    // A volume of 2 is clamped to kOne. The video id comes from cameraId because the entity names
    // a camera.
    EXPECT_EQ(r.volume, kOne) << "volume is clamped";
    EXPECT_EQ(r.playing, 1);
    EXPECT_EQ(r.loop, 1);
    EXPECT_EQ(in.video, parts::cameraId(one.find("tv")->id, 0, "phone"_h));
  }
}

TEST_F(Surfaces, a_quiet_scene_plays_its_videos_silent) {
  writers::Bytes p;
  putNames(p, "camera", {"here"});
  load({{"tv", "card", {}, p}});
  scene.space->quiet = 1;
  Instance in;
  ASSERT_TRUE(parts::video(*scene.space, entity("tv"), kOne, kOne, in, *f.frame));
  // A quiet scene gives its videos volume 0.
  EXPECT_EQ(f.frame->videos[0].volume, 0);
}

TEST_F(Surfaces, a_page_over_a_flat_card_runs_left_to_right_and_top_to_bottom) {
  writers::Bytes p;
  putNames(p, "page", {"doc"});
  load({{"card", "card", {}, p}}, {"doc"});
  Instance in;
  const u8 white[3] = {255, 255, 255};
  // A plain 2 × 1 card is built in the frame arena before the page is laid over it.
  ASSERT_TRUE(parts::plain(num(2), num(1), white, f.arena, in));
  ASSERT_TRUE(
      parts::pageOver(*scene.space, entity("card"), in, *f.frame, f.arena, true, "front"_h));
  ASSERT_NE(in.uv, nullptr);
  // Vertices: top left, top right, bottom left, bottom right.
  const u16 expected[8] = {0, 0, 4096, 0, 0, 4096, 4096, 4096};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(in.uv[i], expected[i]) << i;
  // An aspect of 2, which is 8192 in 4096ths, halved gives 4096. The page request itself uses
  // default pixels (1024) and units (1000).
  EXPECT_EQ(in.halfWidth, 4096) << "aspect 8192, halved";
  EXPECT_EQ(in.halfHeight, 2048);
  ASSERT_NE(in.textures, nullptr);
  EXPECT_EQ(in.textures->clamp, 1);
  EXPECT_EQ(in.textures->mapColour[3], 255);
  EXPECT_EQ(f.frame->pages[0].pixels, 1024);
  EXPECT_EQ(f.frame->pages[0].units, 1000);
  EXPECT_EQ(in.key, 0u) << "a mesh built this frame keeps key 0";
}

TEST_F(Surfaces, a_page_over_a_kept_mesh_continues_its_key_over_the_wrap) {
  writers::Bytes p;
  putNames(p, "page", {"doc"});
  putNames(p, "pageWrap", {"around"});
  load({{"card", "card", {}, p}}, {"doc"});
  Instance in;
  const u8 white[3] = {255, 255, 255};
  ASSERT_TRUE(parts::plain(num(2), num(1), white, f.arena, in));
  // A nonzero key marks a kept mesh. pageOver folds in the wrap-name hash with fnv1a, seeded by
  // the old key, so the wrapped mesh gets a key of its own.
  in.key = 0x1234;
  ASSERT_TRUE(parts::pageOver(*scene.space, entity("card"), in, *f.frame, f.arena, true, 0));
  const u32 wrap = "around"_h;
  EXPECT_EQ(in.key, fnv1a(&wrap, 4, 0x1234u));
}

TEST_F(Surfaces, page_wraps_give_their_coordinates_and_aspects) {
  // A box 2 m wide, 1 m high and 2 m deep: its front face at z = +1 m, one vertex on each
  // face's centre line.
  Vertex box[4] = {};
  box[0] = {.x = -1024, .y = 512, .z = 1024, .nz = 127};    // front, top left
  box[1] = {.x = 1024, .y = -512, .z = -1024, .nz = -127};  // back, bottom right
  box[2] = {.x = 1024, .y = 0, .z = 0, .nx = 127};          // right side, middle
  box[3] = {.x = 0, .y = 512, .z = 0, .ny = 127};           // top, centre
  struct Case {
    const char* wrap;
    u16 uv[8];
    Num halfWidth;
  };
  const Case cases[] = {
      // Faces: the front from the left, the back from its own left (x max), the right side
      // from the front; the top from x min and z min.
      {"faces", {0, 0, 0, 4096, 2048, 2048, 2048, 2048}, 4096},
      // Around: u is the angle about the vertical axis, 2048 on +z and the seam at the back;
      // a vertex on the axis itself has no angle and lands on the seam. The aspect is the
      // perimeter estimate over the height.
      {"around", {1536, 0, 3584, 4096, 3072, 2048, 0, 0}, 12868},
      // Sphere: v is the elevation from the centre, 0 straight up; atan(1 / 2.83) is 221
      // 4096ths of a turn.
      {"sphere", {1536, 1606, 3584, 2490, 3072, 2048, 0, 0}, 4096},
  };
  for (const Case& c : cases) {
    writers::Bytes p;
    putNames(p, "page", {"doc"});
    putNames(p, "pageWrap", {c.wrap});
    fixtures::Scene one;
    ASSERT_TRUE(one.load({{"ball", "card", {}, p}}));
    ASSERT_TRUE(one.pool.put("doc"_h, "<p/>", 4));
    f.clear();
    Instance in;
    // The instance points at the box's four vertices, and pageOver writes a u, v pair for each.
    in.vertices = box;
    in.vertexCount = 4;
    ASSERT_TRUE(parts::pageOver(*one.space, *one.find("ball"), in, *f.frame, f.arena, true, 0))
        << c.wrap;
    // A tolerance of 1 allows for rounding in the angle sums.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(in.uv[i], c.uv[i], 1) << c.wrap << " " << i;
    EXPECT_EQ(in.halfWidth, c.halfWidth) << c.wrap;
  }
}

TEST_F(Surfaces, page_over_leaves_the_instance_alone_when_refused) {
  writers::Bytes p;
  putNames(p, "page", {"doc"});
  putNums(p, "pageAspect", {num(100)});
  load({{"card", "card", {}, p}, {"blank", "card"}}, {"doc"});
  const u8 white[3] = {255, 255, 255};
  Instance in;
  ASSERT_TRUE(parts::plain(kOne, kOne, white, f.arena, in));
  // Refused cases: the false argument, an entity with no page record, and a frame already holding
  // kMaxRequests pages. None of them leaves uv or textures set.
  EXPECT_FALSE(parts::pageOver(*scene.space, entity("card"), in, *f.frame, f.arena, false, 0));
  EXPECT_FALSE(parts::pageOver(*scene.space, entity("blank"), in, *f.frame, f.arena, true, 0));
  f.frame->pageCount = kMaxRequests;
  EXPECT_FALSE(parts::pageOver(*scene.space, entity("card"), in, *f.frame, f.arena, true, 0));
  EXPECT_EQ(in.uv, nullptr);
  EXPECT_EQ(in.textures, nullptr);
  f.frame->pageCount = 0;
  ASSERT_TRUE(parts::pageOver(*scene.space, entity("card"), in, *f.frame, f.arena, true, 0));
  // The given aspect of 100 is clamped to 20 (81920 in 4096ths), so halfWidth is 40960.
  EXPECT_EQ(in.halfWidth, 81920 / 2) << "a given aspect is clamped";
}

}  // namespace
