// What the fuzz targets share: a scene to read into, a way to make the reader's results be
// read (so the sanitizers see every byte a bound record points at), and the library slot an
// asset is put in. libFuzzer hands each input in a buffer exactly its length, so a read one
// byte past it is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/hash.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/support/scenes.h"

namespace fuzzing {

// A checksum the optimiser cannot drop: every byte handed to `touch` is read.
inline volatile std::uint32_t sink = 0;

inline void touch(const void* bytes, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum = sum * 31 + p[i];
  sink = sink + sum;
}

inline writers::Bytes bytes(const std::uint8_t* data, std::size_t size) {
  return writers::Bytes(data, data + size);
}

inline std::string text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The next text of an input of texts separated by zero bytes, taken off its front.
inline std::string_view nextText(const std::uint8_t*& data, std::size_t& size) {
  std::size_t n = 0;
  while (n < size && data[n] != 0) ++n;
  const std::string_view text(reinterpret_cast<const char*>(data), n);
  const std::size_t used = n < size ? n + 1 : n;
  data += used;
  size -= used;
  return text;
}

// One scene for every input, its arena and asset pool emptied each time: making the scene's
// memory afresh for each input cost more than the reading it is there for.
inline fixtures::Scene& scene() {
  static fixtures::Scene* kept = new fixtures::Scene(4 << 20, 1 << 20);
  kept->arena = vk::Arena(kept->memory.data(), kept->memory.size());
  kept->pool = vk::AssetPool(kept->poolMemory.data(), kept->poolMemory.size());
  return *kept;
}

// Steps a loaded scene with an empty pad.
inline void steps(fixtures::Scene& scene, int count) {
  for (int i = 0; i < count; ++i) scene.step();
}

// One screen for every input, its open-scene arena and asset pool emptied each time; the
// caller starts it again.
inline fixtures::Screen& screen() {
  static fixtures::Screen* kept = new fixtures::Screen();
  kept->open = vk::Arena(kept->openMemory.data(), kept->openMemory.size());
  kept->pool = vk::AssetPool(kept->poolMemory.data(), kept->poolMemory.size());
  return *kept;
}

}  // namespace fuzzing
