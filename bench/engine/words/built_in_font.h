// The program's built-in font ("font.vkf" as the build lays it out beside the program) for the
// words benchmarks, read once, in 8-byte words so that it binds 4-aligned.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace bench_font {

inline const std::vector<std::uint64_t>& builtInFont(std::size_t& size) {
  static std::size_t bytes = 0;
  static const std::vector<std::uint64_t> words = [] {
    namespace fs = std::filesystem;
    const fs::path tree = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    std::ifstream in(tree / "shells" / "desktop" / "assets" / "font.vkf", std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
    bytes = raw.size();
    std::vector<std::uint64_t> out((raw.size() + 7) / 8);
    if (!raw.empty()) std::memcpy(out.data(), raw.data(), raw.size());
    return out;
  }();
  size = bytes;
  return words;
}

}  // namespace bench_font
