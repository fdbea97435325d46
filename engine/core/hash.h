// Names as FNV-1a hashes. Kinds, properties, choices, clips, bones, assets, cues and scenes
// are all addressed by the 32-bit hash of their ASCII name; some asset names use 64 bits.
// Both are constexpr so that tables of names can hold hashes computed at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vk {

constexpr std::uint32_t kFnv32Basis = 0x811c9dc5u;
constexpr std::uint32_t kFnv32Prime = 16777619u;
constexpr std::uint64_t kFnv64Basis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnv64Prime = 0x100000001b3ull;

constexpr std::uint32_t fnv1a(std::string_view text, std::uint32_t hash = kFnv32Basis) {
  for (char c : text) hash = (hash ^ static_cast<std::uint8_t>(c)) * kFnv32Prime;
  return hash;
}

inline std::uint32_t fnv1a(const void* bytes, std::size_t size, std::uint32_t hash = kFnv32Basis) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * kFnv32Prime;
  return hash;
}

constexpr std::uint64_t fnv1a64(std::string_view text, std::uint64_t hash = kFnv64Basis) {
  for (char c : text) hash = (hash ^ static_cast<std::uint8_t>(c)) * kFnv64Prime;
  return hash;
}

// "hull"_h, for tables and switch labels.
namespace literals {
constexpr std::uint32_t operator""_h(const char* text, std::size_t size) {
  return fnv1a(std::string_view(text, size));
}
}  // namespace literals

}  // namespace vk
