// What scripts tell the rest of the system without running: the assets their words name and
// which names stand for the players.
#include "engine/script/script.h"
#include "engine/core/hash.h"

namespace vk::script {

bool says(const Entity&, u32) {
  return false;
}

}  // namespace vk::script

namespace vk::parts {

using namespace literals;

namespace {

constexpr u32 kPlayerNames[script::kMaxPlayers] = {
    "player1"_h,  "player2"_h,  "player3"_h,  "player4"_h,  "player5"_h,  "player6"_h,
    "player7"_h,  "player8"_h,  "player9"_h,  "player10"_h, "player11"_h, "player12"_h,
    "player13"_h, "player14"_h, "player15"_h, "player16"_h,
};

}  // namespace

int playerNumber(u32 hash) {
  for (int n = 0; n < script::kMaxPlayers; ++n) {
    if (kPlayerNames[n] == hash) return n + 1;
  }
  return 0;
}

}  // namespace vk::parts
