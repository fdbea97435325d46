// Writes "VKG1" world messages as the service sends them (a world's scene list, one scene,
// saved values, acknowledgements) and the kept world record, with the keyed items they carry.
// Used by the tests, the benchmarks and the fuzz corpora.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/writers/props_writer.h"

namespace writers {

// One keyed item: its name (hashed for its key), number, text (none when `hasText` is false),
// tag and mark.
struct ValueItem {
  std::string name;
  vk::i32 number = 0;
  std::string text = {};
  bool hasText = false;
  std::uint32_t tag = 0;
  std::uint8_t mark = 0;
};

// Items back to back, each padded to whole words.
Bytes writeItems(const std::vector<ValueItem>& items);

// One scene of a world's list: its name gives its id, unless `id` is given.
struct WorldScene {
  std::string name;
  std::uint32_t size = 0;
  std::uint32_t hash = 0;
  std::uint32_t id = 0;
};

// A message of any kind: the head with the total filled in, then the payload.
Bytes worldMessage(std::uint8_t kind, std::uint8_t flags, std::uint16_t count, std::uint32_t value,
                   const Bytes& payload);
// Kind 1: the world's identity, name and scenes.
Bytes worldList(std::string_view identity, std::string_view name,
                const std::vector<WorldScene>& scenes, std::uint8_t flags = 0);
// Kind 2: one scene's compiled bytes; flag 1 enters it.
Bytes worldScene(std::string_view name, const Bytes& scene, std::uint8_t flags = 0);
// Kind 3: the world's saved values.
Bytes worldSaved(const std::vector<ValueItem>& items);
// Kind 4: the tags acknowledged, the first at offset 12.
Bytes worldAcks(const std::vector<std::uint32_t>& tags);
// Kind 5: the kept world.
Bytes keptWorld(std::string_view identity, std::string_view name, std::uint32_t tagCounter,
                const std::vector<ValueItem>& saved, const std::vector<ValueItem>& waiting);

}  // namespace writers
