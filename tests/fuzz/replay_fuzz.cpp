// Replays "VKR1": any bytes are opened by the player and fed, tick by tick, into the scene they
// were recorded from, at most 600 ticks; then `finish` runs out the rest of the file.
#include <vector>

#include "engine/games/replay.h"
#include "engine/suite/world_state.h"
#include "tests/engine/games/replay_fixture.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kMostTicks = 600;
  // The player reads in place from a 4-aligned start: a copy exactly the input's length, so
  // a read past it is reported.
  const std::vector<std::uint8_t> file(data, data + size);
  fixtures::Scene& scene = fuzzing::scene();
  if (!scene.load(replay_fixture::smallScene())) return 0;
  static vk::WorldState* world = new vk::WorldState();
  *world = vk::WorldState();
  world->slotCount = 1;
  scene.space->worldState = world;
  vk::replay::Player player;
  if (!player.open(file.data(), file.size())) return 0;
  for (int i = 0; i < kMostTicks; ++i) {
    vk::Pad pad;
    vk::u16 pressed = 0;
    if (!player.before(*scene.space, pad, pressed)) break;
    scene.space->step(pad, pressed, vk::replay::clockAt(player.start(), scene.space->tick + 1));
  }
  fuzzing::sink = fuzzing::sink + (player.finish(*scene.space) ? 1u : 0u);
  scene.space->worldState = nullptr;
  scene.space->sharedInputs = nullptr;
  return 0;
}
