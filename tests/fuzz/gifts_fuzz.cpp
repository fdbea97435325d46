// libFuzzer target for a pickup's gift texts: the input, split at newlines, is up to four
// "gives" texts. Its gifts are read directly, then the pickup is taken and seeded in a world,
// keeping "saved" or "world" by the input's length, so every gift is parsed, wanted and given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/games/pieces.h"
#include "engine/suite/world_state.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using writers::operator+;
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < size && lines.size() <= 4; ++i) {
    if (data[i] == '\n') {
      lines.emplace_back();
    } else if (data[i] != 0) {
      lines.back() += static_cast<char>(data[i]);
    }
  }
  for (const std::string& line : lines) {
    const char* cursor = line.c_str();
    vk::parts::Gift gift;
    while (vk::parts::nextGift(cursor, gift)) {
      fuzzing::touch(gift.name, static_cast<std::size_t>(gift.nameLength));
      if (gift.key != nullptr) fuzzing::touch(gift.key, static_cast<std::size_t>(gift.keyLength));
    }
  }
  std::vector<std::uint8_t> payload;
  for (const std::string& t : lines) {
    payload.insert(payload.end(), t.begin(), t.end());
    payload.push_back(0);
  }
  while (payload.size() % 4 != 0) payload.push_back(0);
  writers::Bytes gives;
  writers::putRecord(gives, vk::fnv1a("gives"), vk::kPropText, payload.data(),
                     static_cast<std::uint32_t>(payload.size() / 4));
  const char* keep = size % 2 == 0 ? "saved" : "world";
  fixtures::Scene& scene = fuzzing::scene();
  if (!scene.load({{"you", "group", {}, writers::nums("coins", {4096})},
                   {"life", "health", "you", writers::nums("amount", {40960})},
                   {"p", "pickup", {}, gives + writers::names("keep", {keep})},
                   {"q", "pickup", {}, gives + writers::nums("always", {4096})}},
                  64)) {
    return 0;
  }
  static vk::WorldState* world = new vk::WorldState();
  *world = vk::WorldState();
  world->slotCount = 1;
  world->world.set(vk::fnv1a("keys"), "keys", 4, 0, "red blue", 8, 0);
  scene.space->worldState = world;
  fuzzing::steps(scene, 3);
  fuzzing::touch(world, sizeof *world);
  const vk::Entity* you = scene.find("you");
  if (you != nullptr) fuzzing::touch(you->props.bytes, you->props.used);
  scene.space->worldState = nullptr;
  return 0;
}
