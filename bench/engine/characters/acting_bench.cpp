// Drawing characters: the acting's frame for a speaking head with the most loose parts and for
// a cartoon walk with squash and smears, the character's draw of a crowd, and the box above a
// cut of a model of many vertices.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/characters/character.h"
#include "engine/characters/craft_drawn.h"
#include "engine/characters/figure.h"
#include "engine/characters/walk.h"
#include "engine/core/arena.h"
#include "engine/core/calendar.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "tools/writers/character_models.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace acting_bench {

using writers::operator+;

// A scene of characters over a pool holding one model, "model".
struct Scene {
  std::vector<vk::u8> memory = std::vector<vk::u8>(1 << 23);
  std::vector<vk::u8> poolMemory = std::vector<vk::u8>(1 << 18);
  vk::Arena arena{memory.data(), memory.size()};
  vk::AssetPool pool{poolMemory.data(), poolMemory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  bool ok = false;

  Scene(const writers::ModelSpec& spec, const std::vector<writers::EntityRow>& rows) {
    library.pool = &pool;
    const writers::Bytes model = writers::writeModel(spec);
    pool.put(vk::fnv1a("model"), model.data(), model.size());
    const writers::Bytes scene = writers::writeScene(rows);
    ok = space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0);
  }
  vk::Entity& find(const char* name) { return *space->find(writers::id(name)); }
};

// "mop" with braids enough for the most loose parts the acting keeps.
writers::ModelSpec mopOfBraids() {
  writers::ModelSpec spec = writers::mopSpec();
  for (int i = 0; i < vk::craft::kMostSprings; ++i) {
    writers::ModelBone b;
    b.parent = 0;
    const char* sides[] = {"_l", "_r", "_L", "_R"};
    b.name = std::string("braid") + sides[i / 6] + std::to_string(i % 6 + 1);
    b.translation[0] = static_cast<vk::i16>(-120 + 10 * i);
    b.translation[1] = 30;
    b.translation[2] = -70;
    spec.bones.push_back(b);
  }
  return spec;
}

// One frame a tick of a head speaking a line, its 24 loose parts swinging as it sways.
void BM_CraftDrawnSpeakingMop(benchmark::State& state) {
  Scene s(mopOfBraids(), {{"hero", "character", {}, writers::names("model", {"model"})}});
  if (!s.ok) {
    state.SkipWithError("the scene did not load");
    return;
  }
  vk::Entity& hero = s.find("hero");
  auto& c = *static_cast<vk::CharacterState*>(hero.state);
  if (c.craft.springCount != vk::craft::kMostSprings) {
    state.SkipWithError("not every loose part was found");
    return;
  }
  const std::string line =
      "Well, I never! Did you see that? Extraordinary, truly extraordinary. Again, again!";
  vk::craft::Speech speech;
  speech.speaking = 1;
  speech.level = 2000;
  speech.text = line.c_str();
  speech.length = static_cast<vk::i32>(line.size());
  speech.seed = 7;
  const vk::craft::Doing doing;
  vk::u32 tick = 0;
  for (auto _ : state) {
    s.space->tick = ++tick;
    speech.position = static_cast<vk::i32>((tick / 2) % (line.size() + 40));
    s.space->drawPlacement.t.x = static_cast<vk::Num>((tick % 64) * 40);
    const vk::Pose& out = vk::craft::drawn(*s.space, hero, c.model, c.pose, c.restPose, c.craft,
                                           speech, nullptr, 0, doing);
    benchmark::DoNotOptimize(out.bones[1].m[0]);
  }
  state.counters["calls"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CraftDrawnSpeakingMop);

// One frame a tick of a cartoon "crew" walking and hopping, squashed and stretched, a hand
// swung fast enough to smear and stopped short now and then.
void BM_CraftDrawnCartoonWalk(benchmark::State& state) {
  Scene s(writers::crewSpec(), {{"hero", "character", {}, writers::names("model", {"model"})}});
  if (!s.ok) {
    state.SkipWithError("the scene did not load");
    return;
  }
  s.space->lightStyle = vk::fnv1a("cartoon");
  vk::Entity& hero = s.find("hero");
  auto& c = *static_cast<vk::CharacterState*>(hero.state);
  const int hand = c.model.findBone(vk::fnv1a("hand_r"));
  vk::Walk walk = c.walk;
  walk.legCount = 2;
  walk.walkSpeed = 2 * vk::kOne;
  walk.velocity = {0, 0, 2 * vk::kOne};
  vk::craft::Doing doing;
  doing.walk = &walk;
  doing.moving = 1;
  vk::u32 tick = 0;
  for (auto _ : state) {
    s.space->tick = ++tick;
    walk.legs[0].swinging = (tick / 20) % 2 == 0 ? 1 : 0;
    walk.legs[1].swinging = 1 - walk.legs[0].swinging;
    walk.legs[0].swingTick = walk.legs[1].swingTick = static_cast<vk::i32>(tick % 20);
    walk.legs[0].swingTicks = walk.legs[1].swingTicks = 20;
    s.space->drawPlacement.t.z = static_cast<vk::Num>(tick * 137);
    s.space->drawPlacement.t.y = static_cast<vk::Num>((tick % 40) < 20 ? (tick % 20) * 200 : 0);
    c.pose.bones[hand].t.x += (tick % 16) < 8 ? 600 : 0;
    const vk::Pose& out = vk::craft::drawn(*s.space, hero, c.model, c.pose, c.restPose, c.craft, {},
                                           nullptr, c.walk.hipHeight, doing);
    benchmark::DoNotOptimize(out.bones[1].m[0]);
  }
  state.counters["calls"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CraftDrawnCartoonWalk);

// A crowd of 32 "crew" standing in a row, drawn once a tick: their acting and instances.
void BM_CharacterDraw32(benchmark::State& state) {
  writers::ModelSpec crew = writers::crewSpec();
  writers::addPieces(crew, 30, 60, 250);
  std::vector<std::string> names;
  std::vector<writers::EntityRow> rows;
  for (int i = 0; i < 32; ++i) names.push_back("crew" + std::to_string(i));
  for (int i = 0; i < 32; ++i) {
    rows.push_back(
        {names[i],
         "character",
         {},
         writers::names("model", {"model"}) + writers::nums("at", {writers::num(0.8 * i), 0, 0})});
  }
  Scene s(crew, rows);
  if (!s.ok) {
    state.SkipWithError("the scene did not load");
    return;
  }
  s.space->step(vk::Pad{}, 0, vk::Moment());
  auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> frameMemory(1 << 20);
  for (auto _ : state) {
    s.space->tick += 1;
    vk::clearFrame(*frame);
    vk::Arena frameArena(frameMemory.data(), frameMemory.size());
    for (int i = 0; i < 32; ++i)
      vk::characterDraw(*s.space, s.find(names[i].c_str()), *frame, frameArena, 2);
    benchmark::DoNotOptimize(frame->instanceCount);
  }
  if (frame->instanceCount != 32) state.SkipWithError("not every character was drawn");
}
BENCHMARK(BM_CharacterDraw32);

// The box above a cut of a model of 2000 vertices.
void BM_CharacterAbove2000(benchmark::State& state) {
  writers::ModelSpec crew = writers::crewSpec();
  writers::addPieces(crew, 30, 60, 250);
  const std::size_t boxes = crew.vertices.size();
  for (std::size_t i = 0; crew.vertices.size() < 2000; ++i) {
    vk::Vertex v = crew.vertices[i % boxes];
    v.x = static_cast<vk::i16>(v.x + static_cast<int>(i % 7) - 3);
    crew.vertices.push_back(v);
  }
  Scene s(crew, {{"hero", "character", {}, writers::names("model", {"model"})}});
  if (!s.ok) {
    state.SkipWithError("the scene did not load");
    return;
  }
  s.space->step(vk::Pad{}, 0, vk::Moment());
  vk::Entity& hero = s.find("hero");
  vk::Vec3 lo, hi;
  for (auto _ : state) {
    const bool found = vk::parts::characterAbove(hero, writers::num(1.0), lo, hi);
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(lo);
  }
}
BENCHMARK(BM_CharacterAbove2000);

}  // namespace acting_bench
