// A game scene: walking characters with health among pickups, doors, zones and spawners, laid
// out from a fixed seed so that every build writes the same bytes. The determinism check, the
// reference scenes and the benchmark step it.
#pragma once

#include "tools/writers/props_writer.h"

namespace writers {

// How many of each piece a game scene holds.
struct GameSceneSize {
  int walkers = 4;  // characters patrolling the field; the first is the player, "you"
  int pickups = 24;
  int zones = 14;  // two of each of the seven kinds of zone, in turn
  int doors = 6;
  int spawners = 2;
};

// The name under which the walkers' model is looked up in the scene's library.
inline constexpr char kGameModel[] = "game-crew";

// The model the walkers use, to be put in the library as kGameModel.
Bytes gameModel();
// The compiled scene.
Bytes gameScene(const GameSceneSize& size = {});

}  // namespace writers
