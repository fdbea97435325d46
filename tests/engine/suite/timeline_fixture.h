// A suite given timeline memory before its scene arrives, the scenes the timeline's tests
// play (one that counts its ticks, sounds, presses and calls each tick, and films of shots),
// and the same scene stepped straight for comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/games/replay.h"
#include "engine/suite/suite.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/line_writer.h"

namespace fixtures {

using vk::Num;
using vk::u32;
using vk::u64;
using vk::u8;

// Counts its ticks into "count", and each tick raises a cue, presses and calls the service.
constexpr const char* kCounting =
    "let n = 0\n"
    "on tick { n += 1\n"
    "  self.count = n\n"
    "  sound(\"ping\")\n"
    "  send(\"hit\")\n"
    "  server.ping(n) }";

inline Bytes countingScene(const char* name = "counting") {
  return writers::writeScene({{"counter", "script", {}, writers::texts("code", {kCounting})}},
                             vk::fnv1a(name));
}

// A camera with shots of these lengths in seconds, beginning `begin` seconds in.
inline Bytes filmScene(std::initializer_list<Num> seconds, Num begin = 0, Num loop = 0,
                       const char* name = "film") {
  std::vector<writers::EntityRow> rows;
  static std::vector<std::string> shotNames;
  shotNames.clear();
  for (std::size_t i = 0; i < seconds.size(); ++i) shotNames.push_back("shot" + std::to_string(i));
  rows.push_back(
      {"cam", "camera", {}, writers::nums("begin", {begin}, writers::nums("loop", {loop}))});
  int i = 0;
  for (Num s : seconds)
    rows.push_back({shotNames[i++], "shot", "cam", writers::nums("seconds", {s})});
  return writers::writeScene(rows, vk::fnv1a(name));
}

// A screen whose suite is given timeline memory before the scene arrives.
struct Timed : fixtures::Screen {
  fixtures::Block memory{0};
  Bytes ping;  // the cue's spoken line, in a bundle the library points into

  explicit Timed(const Bytes& scene, u64 memoryBytes = 48u << 20) {
    EXPECT_TRUE(start());
    std::vector<u8> envelope(8, 200);
    std::vector<vk::i16> samples(64, 1000);
    ping = writers::writeBundle({{"ping", writers::writeLine(8000, 100, envelope, samples)}});
    EXPECT_EQ(suite->addBuiltIn(ping.data(), ping.size()), 0);
    memory = fixtures::Block(memoryBytes);
    suite->timeline(memory.data(), memory.size());
    EXPECT_EQ(receive(scene).result, 0);
  }
  vk::Suite& s() { return *suite; }
  vk::Space& scene() { return suite->openScene; }
  // The tick of the snapshot in slot k.
  u32 slotTick(int k) const {
    u32 t = 0;
    std::memcpy(&t, suite->timelineMemory + suite->slotSize * k + 8 + offsetof(vk::Space, tick), 4);
    return t;
  }
  Bytes props(const char* name) const {
    const vk::Entity* e = find(suite->openScene, name);
    return e != nullptr ? Bytes(e->props.bytes, e->props.bytes + e->props.used) : Bytes();
  }
};

// The same scene loaded as the timeline loaded it and stepped straight to `tick`.
struct Straight {
  fixtures::Block memory{16u << 20};
  vk::Arena arena{memory.data(), memory.size()};
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();

  Straight(const vk::Suite& s, const Bytes& scene, u32 tick) {
    EXPECT_TRUE(space->load(arena, scene.data(), scene.size(), s.library, s.timelineMoment,
                            s.keptSeed, 512));
    while (space->tick < tick) {
      space->aspect = s.aspect;
      space->step(vk::Pad(), 0, vk::replay::clockAt(s.timelineMoment, space->tick + 1));
    }
  }
  Bytes props(const char* name) const {
    const vk::Entity* e = space->find(vk::fnv1a(name));
    return e != nullptr ? Bytes(e->props.bytes, e->props.bytes + e->props.used) : Bytes();
  }
};

}  // namespace fixtures
