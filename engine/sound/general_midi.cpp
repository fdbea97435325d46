// Lookups of General MIDI names. Drum words are compared by their FNV-1a hashes, which the
// table's names give at compile time.
#include "engine/sound/general_midi.h"

#include <array>
#include <iterator>

#include "engine/core/hash.h"

namespace vk::sound::gm {

namespace {

constexpr auto kDrumHashes = [] {
  std::array<u32, std::size(kDrums)> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = fnv1a(kDrums[i].name);
  return out;
}();

constexpr auto kProgramHashes = [] {
  std::array<u32, std::size(kPrograms)> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = fnv1a(kPrograms[i]);
  return out;
}();

// The hash finds the row; the text settles it, so no other word can pass for a name.
template <typename NameAt>
int find(std::string_view name, const u32* hashes, std::size_t count, NameAt nameAt) {
  const u32 h = fnv1a(name);
  for (std::size_t i = 0; i < count; ++i) {
    if (hashes[i] == h && name == nameAt(i)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int drum(std::string_view name) {
  const int row = find(name, kDrumHashes.data(), kDrumHashes.size(),
                       [](std::size_t i) { return kDrums[i].name; });
  return row < 0 ? -1 : kDrums[row].note;
}

int program(std::string_view name) {
  return find(name, kProgramHashes.data(), kProgramHashes.size(),
              [](std::size_t i) { return kPrograms[i]; });
}

}  // namespace vk::sound::gm
