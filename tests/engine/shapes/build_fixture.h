// Builds for tests: a plan read by both passes into a state of its own, and a scene holding
// build entities.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/shapes/build.h"
#include "engine/shapes/build_text.h"

namespace vk::build::testing {

using Cell = std::array<int, 3>;

// A plan read as the kind reads it: a counting pass, then a writing pass into arrays sized
// for the most any plan makes.
struct Read {
  std::vector<Piece> blocks = std::vector<Piece>(kMaxBlocks);
  std::vector<u16> flood = std::vector<u16>(4 * kMaxBlocks + 8);
  std::vector<u32> keys = std::vector<u32>(1u << 17);
  std::vector<u16> owners = std::vector<u16>(1u << 17, 0);
  State state;
  Reader counting, writing;

  explicit Read(const std::string& plan) { read(plan); }

  // Reads another plan with the same arrays.
  void read(const std::string& plan) {
    text = plan;
    state = State{};
    state.blocks = blocks.data();
    state.floodStack = flood.data();
    state.blockCapacity = kMaxBlocks;
    state.cellKeys = keys.data();
    state.cellOwners = owners.data();
    counting = Reader{};
    counting.state = &state;
    counting.text = text.c_str();
    counting.counting = 1;
    counting.run(text.c_str(), Place{}, 0);
    // The table as the kind sizes it, emptied.
    u32 size = 16;
    while (size < 2u * static_cast<u32>(counting.cells) + 16u) size *= 2;
    state.cellSize = size;
    std::fill(keys.begin(), keys.begin() + size, 0u);
    writing = Reader{};
    writing.state = &state;
    writing.text = text.c_str();
    writing.run(text.c_str(), Place{}, 0);
  }

  std::string text;

  int line(const Reader& r) const { return r.where == nullptr ? 0 : lineOf(text.c_str(), r.where); }
  std::string message(const Reader& r) const { return r.message == nullptr ? "" : r.message; }

  // Every cell an alive block owns, sorted.
  std::vector<Cell> cells() const {
    std::vector<Cell> out;
    for (int i = 0; i < state.blockCount; ++i) {
      const Piece& p = state.blocks[i];
      for (int z = p.z; z < p.z + p.d; ++z) {
        for (int y = p.y; y < p.y + p.h; ++y) {
          for (int x = p.x; x < p.x + p.w; ++x) {
            if (ownerAt(state, x, y, z) == i) out.push_back({x, y, z});
          }
        }
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Every block as x y z w h d shape colour way alive.
  std::vector<std::array<int, 10>> pieces() const {
    std::vector<std::array<int, 10>> out;
    for (int i = 0; i < state.blockCount; ++i) {
      const Piece& p = state.blocks[i];
      out.push_back({p.x, p.y, p.z, p.w, p.h, p.d, p.shape, p.colour, p.way, p.alive});
    }
    return out;
  }
};

}  // namespace vk::build::testing
