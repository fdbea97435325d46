// The cat: whether it is here, where it is by the hour, how it sleeps, settles and turns toward
// unease, what a press and calm do, which models it refuses, what it draws and how loud it
// purrs through the screen's suite.
#include "engine/look/cat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/calendar.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/look/sky.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"
#include "tools/writers/model_writer.h"

namespace vk {
namespace cat_tests {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::nums;
using writers::operator+;

// A cat of one triangle on the bones it moves; its clips' first frames are its stances, each
// moving the chest by its own height. `leave` names a bone or clip to leave out.
Bytes catModel(const std::string& leave = "") {
  writers::ModelSpec spec;
  for (int i = 0; i < 3; ++i) {
    Vertex v;
    v.x = static_cast<i16>(i == 1 ? 200 : 0);
    v.y = static_cast<i16>(i == 2 ? 200 : 0);
    v.r = v.g = v.b = v.a = 200;
    spec.vertices.push_back(v);
  }
  spec.triangles = {{0, 1, 2, 0}};
  const char* bones[] = {"body", "chest", "head",  "eyeL",  "eyeR", "earL",
                         "earR", "tail1", "tail2", "tail3", "tail4"};
  const int parents[] = {-1, 0, 1, 2, 2, 2, 2, 0, 7, 8, 9};
  for (int b = 0; b < 11; ++b) {
    if (bones[b] == leave) continue;
    writers::ModelBone bone;
    bone.parent = parents[b] < 0 || bones[parents[b]] == leave ? -1 : parents[b];
    if (!leave.empty() && bone.parent >= 0) {
      // Indices shift down past the bone left out.
      for (int k = 0; k < parents[b]; ++k) {
        if (bones[k] == leave) --bone.parent;
      }
    }
    bone.translation[1] = 100;
    bone.name = bones[b];
    spec.bones.push_back(bone);
  }
  const int count = static_cast<int>(spec.bones.size());
  const std::pair<const char*, i16> clips[] = {{"loaf", 10}, {"sit", 300}, {"flop", -200}};
  for (const auto& [name, height] : clips) {
    if (leave == name) continue;
    writers::ModelAnim a;
    a.name = name;
    for (int b = 0; b < count; ++b) {
      writers::ModelKey k;
      k.translation[1] = spec.bones[b].name == "chest" ? height : 100;
      a.keys.push_back(k);
    }
    spec.anims.push_back(a);
  }
  return writers::writeModel(spec);
}

// The moment at a date and hour, resolved.
Moment at(int month, int day, int hour) {
  Moment m;
  m.month = month;
  m.day = day;
  m.hour = hour;
  m.minute = 30;
  resolve(m);
  return m;
}

// An ordinary night at the hour: not thin, the first found from 1 February.
Moment ordinaryNight(int hour) {
  for (int day = 1; day < 28; ++day) {
    const Moment m = at(2, day, hour);
    if (!thinNight(m)) return m;
  }
  ADD_FAILURE() << "no ordinary night";
  return at(2, 1, hour);
}

// One cat "tom" in a scene loaded at the moment, with the model as the library's "cat".
struct CatScene {
  fixtures::Scene scene;
  fixtures::FrameFixture f;
  Bytes model;

  explicit CatScene(Bytes props, const Moment& moment = at(6, 10, 12), Bytes m = catModel())
      : model(std::move(m)) {
    EXPECT_TRUE(scene.library.add("cat"_h, model.data(), model.size()));
    const Bytes bytes = writers::writeScene({{"tom", "cat", "", props}});
    EXPECT_TRUE(
        scene.space->load(scene.arena, bytes.data(), bytes.size(), scene.library, moment, 1, 0));
  }
  Entity& entity() { return *scene.find("tom"); }
  Cat& cat() { return *static_cast<Cat*>(entity().state); }
  Space& space() { return *scene.space; }
  // Draws the cat alone; its instance, or null.
  const Instance* draw() {
    f.clear();
    catDraw(space(), entity(), *f.frame, f.arena, 2);
    return f.frame->instanceCount == 1 ? &f.frame->instances[0] : nullptr;
  }
};

TEST(Cat, is_here_by_its_flag_or_its_place) {
  struct Case {
    const char* name;
    Bytes props;
    bool here;
  };
  const Case cases[] = {
      {"at home", {}, true},
      {"here 0 at home", nums("here", {0}), false},
      {"here 1 on the fence", nums("here", {kOne}) + names("place", {"fence"}), true},
      {"here 0 by the hearth", nums("here", {0}) + names("place", {"hearth"}), false},
  };
  for (const Case& c : cases) {
    CatScene s(c.props);
    s.scene.step();
    EXPECT_EQ(s.cat().here, c.here) << c.name;
    EXPECT_EQ(s.space().catPresent, c.here) << c.name;
    EXPECT_EQ(s.draw() != nullptr, c.here) << c.name;
    Vec3 lo, hi;
    EXPECT_EQ(catBounds(s.space(), s.entity(), lo, hi), c.here) << c.name;
  }
}

// The hour mix as the cat's chances are drawn from it.
bool chanceAt(u32 seed, int hour) {
  u32 v = seed * 0x9e3779b1u ^ (static_cast<u32>(hour / 2) + seed * 64u + seed / 4u + 0x7f4a7c15u);
  v ^= v >> 15;
  v *= 739982445u;
  v ^= v >> 12;
  return (v & 7) < 5;
}

TEST(Cat, where_it_is_and_whether_it_sleeps_by_the_hour) {
  int seen[3] = {};
  for (int day = 1; day <= 28; ++day) {
    for (int hour = 0; hour < 24; ++hour) {
      const Moment m = at(day % 12 + 1, day, hour);
      const bool lucky = chanceAt(m.dailySeed, hour);
      const int w = whereIsTheCat(m);
      SCOPED_TRACE(std::to_string(day) + " at " + std::to_string(hour));
      ++seen[w];
      EXPECT_EQ(w == 0, (hour < 2 || hour > 16) && lucky);
      EXPECT_EQ(w == 2, !lucky && m.daylight < 1024);
      const bool nightly = hour < 6 || hour > 22;
      EXPECT_EQ(catAsleep(m), nightly && !thinNight(m) && (m.daylight >= 1024 || lucky));
    }
  }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[2], 0);

  // A hearth cat at 20:00 is here only when the chance holds, a fence cat only when it fails
  // in the dark; thin nights bring both home.
  for (int day = 1; day <= 28; ++day) {
    const Moment m = at(2, day, 20);
    const bool thin = thinNight(m);
    const bool lucky = chanceAt(m.dailySeed, 20);
    CatScene hearth(names("place", {"hearth"}), m);
    CatScene fence(names("place", {"fence"}), m);
    EXPECT_EQ(hearth.cat().here, thin || lucky) << day;
    EXPECT_EQ(fence.cat().here, thin || (!lucky && m.daylight < 1024)) << day;
  }
}

TEST(Cat, a_cushion_cat_sleeps_on_ordinary_nights_once_in_a_loaf) {
  const Moment thin = at(10, 31, 23);
  ASSERT_TRUE(thinNight(thin));
  CatScene awake({}, thin);
  for (int i = 0; i < 3; ++i) {
    awake.scene.step(0x40);  // the mood timer runs out each tick
    EXPECT_EQ(awake.cat().asleep, 0) << i;
  }

  CatScene cushion({}, ordinaryNight(23));
  EXPECT_EQ(cushion.cat().asleep, 1);
  cushion.scene.step();
  EXPECT_EQ(cushion.cat().asleep, 1);
  // Flopped, it is awake until the timer next runs out, which keeps it in a loaf.
  cushion.cat().stance = kFlop;
  cushion.scene.step();
  EXPECT_EQ(cushion.cat().asleep, 0);
  cushion.cat().moodTimer = 1;
  cushion.scene.step();
  EXPECT_EQ(cushion.cat().stance, kLoaf);
  EXPECT_GE(cushion.cat().moodTimer, 50 * 60);
  cushion.scene.step();
  EXPECT_EQ(cushion.cat().asleep, 1);
}

TEST(Cat, turns_toward_unease_and_is_calmed) {
  struct Case {
    i32 ticks;
    i32 yaw;
  };
  const Case cases[] = {{0, -9500}, {660, -3500}, {1320, 2500}, {100000, 12000}};
  for (const Case& c : cases) {
    CatScene s({});
    s.space().unease = 206;
    s.space().uneaseTicks = c.ticks;
    s.scene.step();
    EXPECT_EQ(s.cat().yawTarget, c.yaw) << c.ticks;
    EXPECT_EQ(s.cat().pitchTarget, 1700) << c.ticks;
    EXPECT_EQ(s.cat().alert, 1) << c.ticks;
    EXPECT_EQ(s.space().purr, 0) << "no purring while uneasy";
    catCalm(s.space(), s.entity());
    EXPECT_EQ(s.cat().alert, 0);
    EXPECT_EQ(s.cat().slowBlink, 90);
  }
  // At 205 it is at ease.
  CatScene calm({});
  calm.space().unease = 205;
  calm.scene.step();
  EXPECT_EQ(calm.cat().alert, 0);
}

TEST(Cat, a_press_makes_a_slow_blink_and_wakes_it_for_a_tick) {
  CatScene s({}, ordinaryNight(23));
  s.scene.step();
  ASSERT_EQ(s.cat().asleep, 1);
  s.scene.step(0x10);
  EXPECT_EQ(s.cat().asleep, 0);
  EXPECT_EQ(s.cat().yawTarget, -6200);
  EXPECT_EQ(s.cat().pitchTarget, 600);
  EXPECT_EQ(s.cat().slowBlink, 89) << "90 ticks, one of them this one";
  s.scene.step();
  EXPECT_EQ(s.cat().asleep, 1);
  Num most = 0;
  for (int i = 0; i < 88; ++i) {
    s.scene.step();
    if (s.cat().eyeClosure > most) most = s.cat().eyeClosure;
  }
  EXPECT_EQ(s.cat().slowBlink, 0);
  EXPECT_GT(most, 4000);
}

TEST(Cat, refuses_a_model_without_what_it_moves) {
  for (const char* leave : {"head", "chest", "sit", "flop"}) {
    CatScene s({}, at(6, 10, 12), catModel(leave));
    EXPECT_EQ(s.cat().opened, 0) << leave;
    s.scene.step();
    EXPECT_EQ(s.cat().ticks, 0u) << leave;
    EXPECT_EQ(s.draw(), nullptr) << leave;
    EXPECT_EQ(s.space().catPresent, 0) << leave;
  }
  // Without "loaf" or the ears and tail it still lives.
  for (const char* leave : {"loaf", "earL", "tail3"}) {
    CatScene s({}, at(6, 10, 12), catModel(leave));
    EXPECT_EQ(s.cat().opened, 1) << leave;
    for (int i = 0; i < 10; ++i) s.scene.step();
    EXPECT_NE(s.draw(), nullptr) << leave;
  }
}

TEST(Cat, draws_its_mesh_under_a_key_of_where_it_lies) {
  CatScene s(nums("bias", {3 * kOne}));
  s.scene.step();
  const Instance* in = s.draw();
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->triangleCount, 1);
  EXPECT_EQ(in->vertexCount, 3);
  EXPECT_EQ(in->bias, 3);
  EXPECT_EQ(in->bones, s.cat().pose.bones);
  EXPECT_EQ(in->boneCount, 11);
  u8 bytes[12] = {};
  const u64 address = reinterpret_cast<std::uintptr_t>(in->vertices);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<u8>(address >> (8 * i));
  bytes[8] = 3;
  bytes[10] = 1;
  EXPECT_EQ(in->key, fnv1a(bytes, sizeof bytes));

  CatScene plain({});
  plain.scene.step();
  ASSERT_NE(plain.draw(), nullptr);
  EXPECT_EQ(plain.draw()->bias, -16);
}

TEST(Cat, finds_its_model_again_when_the_pool_changes) {
  fixtures::Scene scene;
  const Bytes model = catModel();
  ASSERT_TRUE(scene.pool.put("kitty"_h, model.data(), model.size()));
  ASSERT_TRUE(scene.load({{"tom", "cat", "", names("model", {"kitty"})}}));
  Cat& cat = *static_cast<Cat*>(scene.find("tom")->state);
  ASSERT_EQ(cat.opened, 1);
  for (int i = 0; i < 5; ++i) scene.step();
  const u32 ticks = cat.ticks;
  ASSERT_TRUE(scene.pool.put("other"_h, model.data(), model.size()));
  scene.step();
  EXPECT_EQ(cat.opened, 1);
  EXPECT_EQ(cat.ticks, ticks + 1) << "its behaviour goes on";
  EXPECT_EQ(cat.model.bytes, scene.library.find("kitty"_h)->bytes);
}

TEST(Cat, purrs_through_the_screen_at_ease_and_here) {
  fixtures::Screen screen;
  const Bytes model = catModel();
  screen.assets.cat = model.data();
  screen.assets.catSize = model.size();
  ASSERT_TRUE(screen.start());
  const Bytes scene = writers::writeScene(
      {{"tom", "cat", "", nums("purr", {200 * kOne}) + nums("here", {kOne})}}, fnv1a("sent"));
  ASSERT_EQ(screen.receive(scene).result, 0);
  for (int i = 0; i < 200 && screen.suite->fade < 255; ++i) screen.step();
  ASSERT_EQ(screen.suite->fade, 255);
  screen.step();
  EXPECT_EQ(screen.suite->levels[3], 200);
  EXPECT_EQ(screen.suite->openScene.catPresent, 1);
}

}  // namespace cat_tests
}  // namespace vk
