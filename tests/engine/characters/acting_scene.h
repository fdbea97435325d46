// A scene holding one character made from a test model, for the acting and the character's
// draw: the acting is called as the character's draw calls it, at a scene tick and placement
// the test sets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/characters/character.h"
#include "engine/characters/craft_drawn.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/character_models.h"
#include "tools/writers/props_writer.h"

namespace vk::acting_scene {

using writers::operator+;

struct Acting {
  fixtures::Scene scene{1 << 21, 1 << 18};
  std::vector<writers::EntityRow> rows;

  // The model is stored under "model"; the character is "hero" with these properties.
  Acting(const writers::ModelSpec& spec, writers::Bytes props,
         std::vector<writers::EntityRow> more = {}) {
    const writers::Bytes model = writers::writeModel(spec);
    EXPECT_TRUE(scene.pool.put(fnv1a("model"), model.data(), model.size()));
    rows.push_back({"hero", "character", {}, writers::names("model", {"model"}) + props});
    for (writers::EntityRow& r : more) rows.push_back(std::move(r));
    EXPECT_TRUE(scene.load(rows));
    EXPECT_EQ(state().ready, 1);
  }
  Space& space() { return *scene.space; }
  Entity& hero() { return *scene.find("hero"); }
  CharacterState& state() { return *static_cast<CharacterState*>(hero().state); }
  craft::State& craft() { return state().craft; }

  // The acting at `tick`, the character placed by `placement`.
  const Pose& drawn(u32 tick, const craft::Speech& speech = {}, const Vec3* other = nullptr,
                    const craft::Doing& doing = {}, const Mat34& placement = {}) {
    space().tick = tick;
    space().drawPlacement = placement;
    CharacterState& s = state();
    return craft::drawn(space(), hero(), s.model, s.pose, s.restPose, s.craft, speech, other,
                        s.walker == 1 ? s.walk.hipHeight : 0, doing);
  }
};

// Two poses alike, bone for bone, over the first `count` bones.
inline bool samePose(const Pose& a, const Pose& b, int count) {
  if (a.count != b.count) return false;
  for (int i = 0; i < count; ++i)
    if (!(a.bones[i] == b.bones[i])) return false;
  return true;
}

inline writers::ModelSpec crewWithPieces() {
  writers::ModelSpec spec = writers::crewSpec();
  writers::addPieces(spec, 30, 60, 250);
  return spec;
}

}  // namespace vk::acting_scene
