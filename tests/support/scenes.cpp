// The fixture kinds and test scenes.
#include "tests/support/scenes.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>

#include "engine/core/kinds.h"

namespace fixtures {

namespace {

// The live Kinds, or null; while it is null the hooks log nothing and run no extra work.
Kinds* installed = nullptr;

void log(Hook hook, vk::Space& s, vk::Entity& e) {
  if (installed == nullptr) return;
  // Records the hook, the entity id, the current trace kind and the space's depth and count at the
  // moment of the call.
  installed->calls.push_back({hook, e.id, vk::propTrace.kind, s.depth, s.count});
}

void fixtureMake(vk::Space& s, vk::Entity& e) {
  log(kMake, s, e);
  // The test's own work runs after logging, so the log shows the call even when that work changes
  // the scene.
  if (installed != nullptr && installed->onMake) installed->onMake(s, e);
}

void fixtureStep(vk::Space& s, vk::Entity& e, vk::u16) {
  log(kStep, s, e);
  if (installed != nullptr && installed->onStep) installed->onStep(s, e);
}

void fixtureCalm(vk::Space& s, vk::Entity& e) {
  log(kCalm, s, e);
  if (installed != nullptr && installed->onCalm) installed->onCalm(s, e);
}

// kBare gives only an id, so its other fields keep their defaults.
const vk::Kind kRows[] = {
    {.id = kFixture,
     .stateBytes = 16,
     .make = fixtureMake,
     .step = fixtureStep,
     .calm = fixtureCalm,
     .spare = 64},
    {.id = kBare},
};

}  // namespace

Kinds::Kinds() {
  // A second Kinds would replace the pointer and the table, and the first one's destructor would
  // clear both.
  installed = this;
  vk::extraKinds = {kRows, static_cast<int>(std::size(kRows))};
}

Kinds::~Kinds() {
  vk::extraKinds = {};
  installed = nullptr;
}

// A filtered copy of the log in call order.
std::vector<vk::u32> Kinds::ids(Hook hook) const {
  std::vector<vk::u32> out;
  for (const Call& c : calls) {
    if (c.hook == hook) out.push_back(c.id);
  }
  return out;
}

Scene::Scene(vk::u64 arenaBytes, vk::u64 poolBytes)
    : memory(arenaBytes),
      arena(memory.data(), arenaBytes),
      poolMemory(poolBytes),
      pool(poolMemory.data(), poolBytes) {
  // The library takes its assets from this scene's own pool.
  library.pool = &pool;
}

Scene::Scene(std::vector<vk::u8>& arenaMemory, vk::u64 poolBytes)
    : memory(0),
      arena(arenaMemory.data(), arenaMemory.size()),
      poolMemory(poolBytes),
      pool(poolMemory.data(), poolBytes) {
  // Zeroed so that each scene starts from an all-zero arena, whatever the previous scene left in
  // the block.
  std::fill(arenaMemory.begin(), arenaMemory.end(), vk::u8{0});
  library.pool = &pool;
}

std::vector<vk::u8>& SceneBlocks::lend() {
  std::vector<vk::u8>& now = blocks[next];
  // Flips between 0 and 1, so `before` is the block lent last time.
  next ^= 1;
  std::vector<vk::u8>& before = blocks[next];
  // The last scene's block is poisoned before this one is unpoisoned, so each block is open only
  // while it is lent.
  ASAN_POISON_MEMORY_REGION(before.data(), before.size());
  ASAN_UNPOISON_MEMORY_REGION(now.data(), now.size());
  return now;
}

bool Scene::load(const writers::Bytes& scene, int extra, vk::u32 seed) {
  // Loads with a default Moment, the given seed (1 unless told) and `extra` passed through.
  return space->load(arena, scene.data(), scene.size(), library, vk::Moment(), seed, extra);
}

bool Scene::load(const std::vector<writers::EntityRow>& rows, int extra) {
  return load(writers::writeScene(rows), extra);
}

vk::Entity* Scene::find(std::string_view name) const {
  return space->find(writers::id(name));
}

void Scene::step(vk::u16 pressed) {
  // Passes the space's own current moment back to it.
  space->step(vk::Pad(), pressed, space->moment);
}

}  // namespace fixtures
