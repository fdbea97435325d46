// A character's tick: 32 "crew" walking back and forth with their walk and run clips
// blending, and 32 standing with a talking head's face given, stepped through the kind's hook.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/characters/character.h"
#include "engine/core/arena.h"
#include "engine/core/calendar.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "tools/writers/character_models.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace character_step_bench {

using writers::operator+;

// The crowd's size: stepCrowd skips unless every one of the 32 names was found after the load, so
// each timed iteration steps exactly this many characters.
constexpr int kCrew = 32;

// Members initialise in declaration order, so memory and poolMemory must stay above the arena and
// pool built over them.
struct Crowd {
  std::vector<vk::u8> memory = std::vector<vk::u8>(1 << 24);
  std::vector<vk::u8> poolMemory = std::vector<vk::u8>(1 << 17);
  vk::Arena arena{memory.data(), memory.size()};
  vk::AssetPool pool{poolMemory.data(), poolMemory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  std::vector<vk::Entity*> crew;
  std::vector<vk::Vec3> starts;
  std::vector<std::string> names;  // the rows keep views of them

  explicit Crowd(bool walking) {
    library.pool = &pool;
    const writers::Bytes model = writers::writeModel(writers::crewSpec());
    pool.put(vk::fnv1a("crew"), model.data(), model.size());
    std::vector<writers::EntityRow> rows = {
        {"floor",
         "shape",
         {},
         writers::nums("ground", {vk::kOne}) +
             writers::nums("size", {40 * vk::kOne, 819, 40 * vk::kOne}) +
             writers::nums("at", {0, -410, 0})}};
    // Every name is pushed before any row takes a view of it, and the reserve keeps the vector
    // from reallocating while it fills.
    names.reserve(kCrew);
    for (int i = 0; i < kCrew; ++i) names.push_back("c" + std::to_string(i));
    for (int i = 0; i < kCrew; ++i) {
      // The crew sit on an 8 by 4 grid, 2 kOne apart across and 3 deep: i = 0 gives x = -8, z =
      // -6; i = 31 gives x = 6, z = 3 (in kOne).
      const vk::Num x = (i % 8 - 4) * 2 * vk::kOne, z = (i / 8 - 2) * 3 * vk::kOne;
      writers::Bytes props = writers::names("model", {"crew"}) + writers::nums("at", {x, 0, z});
      // Far goals with a run now and then: they walk, mixing the run clip in.
      if (walking)
        props = props + writers::nums("goTo", {x, 0, z + 40 * vk::kOne}) +
                writers::nums("goRun", {i % 2 == 0 ? vk::kOne : 0});
      rows.push_back({names[static_cast<std::size_t>(i)], "character", {}, props});
    }
    const writers::Bytes scene = writers::writeScene(rows);
    // On a failed load crew stays empty, which stepCrowd catches with its size check.
    if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) return;
    for (int i = 0; i < kCrew; ++i) {
      vk::Entity* e = space->find(writers::id(names[static_cast<std::size_t>(i)]));
      if (e == nullptr) continue;
      crew.push_back(e);
      // The loaded "at" of each character is kept so the loop can put it back later.
      starts.push_back(e->props.vec3(vk::fnv1a("at"), {}));
      if (!walking) {
        // Only the standing crowd gets these face values; the walking crowd keeps its face as
        // loaded.
        auto& s = *static_cast<vk::CharacterState*>(e->state);
        s.faceGiven = 1;
        s.face[8] = s.face[9] = 1024;
        s.face[24] = 2048;
        s.face[14] = 900;
      }
    }
  }
};

// Building the crowd happens before the timed loop, so only the steps are measured.
void stepCrowd(benchmark::State& state, bool walking) {
  Crowd crowd(walking);
  if (crowd.crew.size() != kCrew) {
    state.SkipWithError("the crowd did not load");
    return;
  }
  int ticks = 0;
  for (auto _ : state) {
    for (vk::Entity* e : crowd.crew) vk::characterStep(*crowd.space, *e, 0);
    // Since characterStep is called directly, the loop advances the tick and clears bodyCount
    // itself between iterations.
    crowd.space->tick += 1;
    crowd.space->bodyCount = 0;
    // Back to the start now and then, so they keep walking.
    if (++ticks % 600 == 0) {
      // Every 600 iterations each character is set back to its recorded start through the space's
      // "at" property.
      for (std::size_t i = 0; i < crowd.crew.size(); ++i) {
        const vk::Vec3 at = crowd.starts[i];
        const vk::Num values[3] = {at.x, at.y, at.z};
        crowd.space->set(crowd.crew[i]->id, vk::fnv1a("at"), values, 3);
      }
    }
  }
  // One iteration is one tick of all 32, so this rate reads as crowd ticks per second.
  state.counters["ticks"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CharacterStepWalking32(benchmark::State& state) {
  stepCrowd(state, true);
}
BENCHMARK(BM_CharacterStepWalking32);

void BM_CharacterStepStandingWithFace32(benchmark::State& state) {
  stepCrowd(state, false);
}
BENCHMARK(BM_CharacterStepStandingWithFace32);

}  // namespace character_step_bench
