// A small scene to record and play back, and an aligned buffer for its replay, shared by the
// recorder's and the player's tests.
#pragma once

#include <cstring>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/games/replay.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace replay_fixture {

using vk::u16;
using vk::u32;
using vk::u64;
using vk::u8;

// Header offsets the tests look at.
constexpr u64 kEndFlagsAt = 10;
constexpr u64 kLastTickAt = 48;
constexpr u64 kFinalHashAt = 52;
constexpr u64 kTotalAt = 56;

// Bytes at a 4-aligned start.
struct Buffer {
  std::vector<u32> words;
  u64 size;
  explicit Buffer(u64 bytes) : words((bytes + 3) / 4 + 1), size(bytes) {}
  u8* data() { return reinterpret_cast<u8*>(words.data()); }
  const u8* data() const { return reinterpret_cast<const u8*>(words.data()); }
  u8& operator[](u64 i) { return data()[i]; }
  u32 u32At(u64 at) const { return vk::readU32(data() + at); }
  void put32(u64 at, u32 v) {
    for (int i = 0; i < 4; ++i) data()[at + i] = static_cast<u8>(v >> (8 * i));
  }
};

inline writers::Bytes smallScene() {
  return writers::writeScene({{"camera", "camera"},
                              {"box", "shape", {}, writers::nums("at", {0, 4096, 0})},
                              {"label", "text", "box", writers::text("text", "hello")}});
}

// A loaded scene with the bytes it was loaded from.
struct Recorded {
  writers::Bytes bytes = smallScene();
  fixtures::Scene scene;
  vk::replay::Recorder recorder;
  Buffer buffer;
  vk::Moment start;

  explicit Recorded(u64 capacity = 1 << 16) : buffer(capacity) {
    scene.load(bytes);
    vk::resolve(start);
  }
  vk::Space& space() { return *scene.space; }
  // Begins recording the scene and attaches the recorder.
  bool begin(u64 capacity) {
    if (!recorder.begin(buffer.data(), capacity, bytes.data(), bytes.size(), 1, start, space())) {
      return false;
    }
    space().recorder = &recorder;
    return true;
  }
  void step(const vk::Pad& pad = vk::Pad(), u16 pressed = 0) {
    space().step(pad, pressed, space().moment);
  }
  u64 end(u16 flags = vk::replay::kEndStopped) {
    const u64 n = recorder.end(space(), flags);
    space().recorder = nullptr;
    return n;
  }
};

// A fresh copy of the recorded scene to play into.
struct Played {
  fixtures::Scene scene;
  vk::replay::Player player;

  Played(const writers::Bytes& bytes, const u8* replay, u64 size) {
    scene.load(bytes);
    player.open(replay, size);
  }
  vk::Space& space() { return *scene.space; }
  // Feeds and steps one tick; false when the replay gives none.
  bool tick() {
    vk::Pad pad;
    u16 pressed = 0;
    if (!player.before(space(), pad, pressed)) return false;
    space().step(pad, pressed, vk::replay::clockAt(player.start(), space().tick + 1));
    return true;
  }
};

}  // namespace replay_fixture
