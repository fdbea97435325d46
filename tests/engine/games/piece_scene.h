// A scene for the game pieces' tests: loaded from rows with room to grow, its entities by name
// and their numbers.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "engine/core/space.h"
#include "tests/support/scenes.h"

namespace vk::piece_scene {

struct PieceScene : ::testing::Test {
  fixtures::Scene scene;

  void load(std::vector<writers::EntityRow> rows) { ASSERT_TRUE(scene.load(rows, 256)); }
  Entity& get(std::string_view name) const {
    Entity* e = scene.find(name);
    EXPECT_NE(e, nullptr) << name;
    return *e;
  }
  Space& space() { return *scene.space; }
  Num number(std::string_view name, u32 key, Num otherwise = -1) const {
    return get(name).props.num(key, otherwise);
  }
};

}  // namespace vk::piece_scene
