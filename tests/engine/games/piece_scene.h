// A scene for the game pieces' tests: loaded from rows with room to grow, its entities by name
// and their numbers, steps, outside moves, and sounds whose first sample tells which played.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <string_view>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/line_writer.h"
#include "tools/writers/props_writer.h"

namespace vk::piece_scene {

struct PieceScene : ::testing::Test {
  static constexpr u64 kArenaBytes = 1 << 21;
  static constexpr u64 kPoolBytes = 1 << 18;

  std::list<writers::Bytes> sounds;  // the library keeps the bytes where they are
  fixtures::Scene scene{kArenaBytes, kPoolBytes};

  void load(std::vector<writers::EntityRow> rows) { ASSERT_TRUE(scene.load(rows, 256)); }
  // A new empty scene in place of the last, for a table's next case.
  void fresh() {
    scene = fixtures::Scene(kArenaBytes, kPoolBytes);
    // The moved library still names the pool of the scene it came from.
    scene.library.pool = &scene.pool;
  }
  Entity& get(std::string_view name) const {
    Entity* e = scene.find(name);
    EXPECT_NE(e, nullptr) << name;
    return *e;
  }
  Space& space() { return *scene.space; }
  Num number(std::string_view name, u32 key, Num otherwise = -1) const {
    return get(name).props.num(key, otherwise);
  }
  void steps(int n) {
    for (int i = 0; i < n; ++i) scene.step();
  }
  // Sets `at` from outside, as a script or the service would.
  void move(std::string_view name, Vec3 to) {
    const Num values[3] = {to.x, to.y, to.z};
    ASSERT_TRUE(scene.space->set(writers::id(name), fnv1a("at"), values, 3));
  }
  // A short sound in the library under the name.
  void sound(std::string_view name, std::int16_t first) {
    std::vector<std::int16_t> samples(400, 100);
    samples[0] = first;
    const writers::Bytes& line = sounds.emplace_back(
        writers::writeLine(11025, 60, std::vector<std::uint8_t>(4, 200), samples));
    ASSERT_TRUE(scene.library.add(fnv1a(name), line.data(), line.size()));
  }
  // The first samples of the sounds played in the last step.
  std::vector<int> played() const {
    std::vector<int> out;
    for (int i = 0; i < scene.space->cueCount; ++i) {
      out.push_back(scene.space->cues[i].saying.samples[0]);
    }
    return out;
  }
};

}  // namespace vk::piece_scene
