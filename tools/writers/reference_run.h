// The reference scenes that every screen must step to the same state, and one run of them:
// load seed 1, the start moment 2024-02-28 23:59:00.000 (the run passes midnight into a leap
// day), and a scripted pad. The golden hashes, the long run and the benchmarks share them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/games/replay.h"
#include "tools/writers/scene_writer.h"

namespace writers {

struct ReferenceScene {
  std::string name;
  Bytes bytes;
  bool pile = false;  // its boxes are added after loading and the rigid world steps them
  Bytes crew;         // the "crew" model its characters wear, added to the run's library
};

// Every built-in scene, a scripted scene of random numbers, tweens and the calendar, the pile
// of 200 dropped boxes, and a scene that never settles: crates kicked by a script on a
// schedule, a car driven round a course, walkers on patrol and a ride.
std::vector<ReferenceScene> referenceScenes();

constexpr vk::u32 kReferenceSeed = 1;
vk::Moment referenceStart();

// The scripted pad of a tick: a shared table of presses and stick values, repeating every
// 1200 ticks.
vk::Pad referencePad(vk::u32 tick);

// One reference scene in an arena of its own, stepped as every screen steps it.
struct ReferenceRun {
  std::vector<vk::u8> memory;
  vk::Arena arena;
  std::vector<vk::u8> poolMemory;
  vk::AssetPool pool;
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  const ReferenceScene* scene = nullptr;
  vk::u16 held = 0;  // the buttons of the tick before

  ReferenceRun();
  // Loads the scene afresh, with the pile's boxes where it has them.
  bool load(const ReferenceScene& scene);
  // One tick of the scripted pad, with the run's operations on their ticks.
  void step();
  // One tick of a replay instead; false when it gives none.
  bool play(vk::replay::Player& player);
  // The state hash, or for the pile the rigid world's digest.
  vk::u64 hash() const;
};

}  // namespace writers
