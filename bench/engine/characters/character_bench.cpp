// Making characters: finding the acting's body on a head of loose parts and on a model of the
// most bones, and making a walking biped whose clips give its speeds and stride phase.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/characters/character.h"
#include "engine/characters/craft.h"
#include "engine/core/arena.h"
#include "engine/core/calendar.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "tools/writers/character_models.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace character_bench {

using writers::operator+;

// A model bound with its rest pose, and no properties.
struct Bound {
  writers::Bytes bytes;
  vk::Model model;
  vk::Pose rest;
  vk::Props props;

  explicit Bound(const writers::ModelSpec& spec) : bytes(writers::writeModel(spec)) {
    model.open(bytes.data(), bytes.size());
    vk::restPose(model, rest);
  }
};

// The biped with 26 more bones on its head: the most a model holds.
writers::ModelSpec mostBones() {
  writers::ModelSpec spec = writers::crewSpec();
  spec.anims.clear();
  while (spec.bones.size() < vk::kMaxBones) {
    writers::ModelBone b;
    b.parent = 4;
    b.name = "strand" + std::to_string(spec.bones.size());
    b.translation[1] = 40;
    spec.bones.push_back(b);
  }
  return spec;
}

void findBody(benchmark::State& state, const writers::ModelSpec& spec) {
  Bound b(spec);
  auto found = std::make_unique<vk::craft::State>();
  for (auto _ : state) {
    vk::craft::find(b.model, b.rest, b.props, *found);
    benchmark::DoNotOptimize(found->springCount);
  }
}

void BM_CraftFindMop(benchmark::State& state) {
  findBody(state, writers::mopSpec());
}
BENCHMARK(BM_CraftFindMop);

void BM_CraftFindMostBones(benchmark::State& state) {
  findBody(state, mostBones());
}
BENCHMARK(BM_CraftFindMostBones);

// Making "crew" with its legs as its clips: binding, starting pose, legs, both clips' stride
// speeds and phases, and the acting's body.
void BM_CharacterMakeCrew(benchmark::State& state) {
  std::vector<vk::u8> memory(1 << 20), poolMemory(1 << 17);
  vk::Arena arena(memory.data(), memory.size());
  vk::AssetPool pool(poolMemory.data(), poolMemory.size());
  vk::Library library;
  library.pool = &pool;
  const writers::Bytes crew = writers::writeModel(writers::crewSpec());
  pool.put(vk::fnv1a("crew"), crew.data(), crew.size());
  const writers::Bytes scene =
      writers::writeScene({{"hero",
                            "character",
                            {},
                            writers::names("model", {"crew"}) + writers::names("legs", {"clip"})}});
  auto space = std::make_unique<vk::Space>();
  if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) {
    state.SkipWithError("the scene did not load");
    return;
  }
  vk::Entity& hero = *space->find(writers::id("hero"));
  for (auto _ : state) {
    vk::characterMake(*space, hero);
    benchmark::DoNotOptimize(static_cast<vk::CharacterState*>(hero.state)->walk.walkSpeed);
  }
}
BENCHMARK(BM_CharacterMakeCrew);

}  // namespace character_bench
