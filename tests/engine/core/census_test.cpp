// The lists of sought entities: whatever is made, given a sought key, deleted or traced, a
// seeker going through `nextOf` meets every entity that a walk of every slot would have
// acted on, in slot order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/scene_writer.h"

namespace vk {
namespace census_tests {

using fixtures::Scene;
using writers::Bytes;
using writers::EntityRow;
using writers::names;
using writers::num;
using writers::nums;

struct Group {
  const char* name;
  Space::Sought group;
  u32 kind;     // the kind that belongs, 0 none
  u32 keys[2];  // keys that make any entity belong, 0 none
};

const Group kGroups[] = {
    {"cameras", Space::kSoughtCameras, "camera"_h, {0, 0}},
    {"shots", Space::kSoughtShots, "shot"_h, {0, 0}},
    {"conversations", Space::kSoughtConversations, "conversation"_h, {0, 0}},
    {"panels", Space::kSoughtPanels, "panel"_h, {0, 0}},
    {"joints", Space::kSoughtJoints, "bone"_h, {"joint"_h, 0}},
    {"vehicles", Space::kSoughtVehicles, 0, {"drive"_h, "dropped"_h}},
    {"players", Space::kSoughtPlayers, 0, {"player"_h, 0}},
};

// The slots a walk of every slot finds live and of the group.
std::vector<i32> walked(const Space& s, const Group& g) {
  std::vector<i32> out;
  for (i32 i = 0; i < s.count; ++i) {
    const Entity& e = s.slots[i];
    bool in = e.kind == g.kind && g.kind != 0;
    for (u32 key : g.keys) in = in || (key != 0 && e.props.find(key) != nullptr);
    if (e.live != 0 && in) out.push_back(i);
  }
  return out;
}

std::vector<i32> sought(const Space& s, Space::Sought group) {
  std::vector<i32> out;
  for (i32 i = s.nextOf(group, -1); i >= 0; i = s.nextOf(group, i)) out.push_back(i);
  return out;
}

// Every group's seeker meets, in rising slot order, every entity the walk finds.
::testing::AssertionResult missesNone(const Space& s, const std::string& when) {
  for (const Group& g : kGroups) {
    const std::vector<i32> met = sought(s, g.group);
    for (size_t k = 1; k < met.size(); ++k) {
      if (met[k] <= met[k - 1]) {
        return ::testing::AssertionFailure() << when << ": the " << g.name << " out of order";
      }
    }
    size_t k = 0;
    for (i32 slot : walked(s, g)) {
      while (k < met.size() && met[k] < slot) ++k;
      if (k == met.size() || met[k] != slot) {
        return ::testing::AssertionFailure() << when << ": the " << g.name << " miss slot " << slot;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

Bytes setOp(std::string_view entity, const Bytes& records) {
  return writers::writeOperations({{.op = writers::kSet, .entity = entity, .props = records}});
}

std::vector<EntityRow> mixedRows() {
  return {
      {"eye", "camera"},
      {"a", "fixture-bare", "", nums("at", {0, 0, 0})},
      {"take", "shot", "eye"},
      {"car", "fixture-bare", "", names("drive", {"car"})},
      {"b", "fixture-bare"},
      {"menu", "panel"},
      {"arm", "fixture-bare", "", names("joint", {"hinge"})},
      {"hero", "fixture-bare", "", names("player", {"platformer"})},
      {"c", "fixture-bare", "", nums("dropped", {0, 0, 0})},
      {"d", "fixture-bare"},
  };
}

TEST(Census, follows_makes_sought_keys_and_deletes) {
  fixtures::Kinds kinds;
  Scene scene;
  ASSERT_TRUE(scene.load(mixedRows(), 8));
  Space& s = *scene.space;
  EXPECT_TRUE(missesNone(s, "at load"));
  EXPECT_EQ(sought(s, Space::kSoughtVehicles), (std::vector<i32>{3, 8}))
      << "only the entities that belong are met";

  // Keys added to entities already looked at, with others that change nothing.
  struct Change {
    const char* what;
    const char* entity;
    Bytes records;
  };
  const Change changes[] = {
      {"a drive on an early entity", "a", names("drive", {"boat"})},
      {"a player after it", "b", names("player", {"top-down"})},
      {"a joint", "d", names("joint", {"ball"})},
      {"a fall", "b", nums("dropped", {0, num(1), 0})},
      {"a property sought by none", "d", nums("speed", {num(2)})},
      {"the drive rewritten", "car", names("drive", {"plane"})},
      {"the player taken away", "hero", names("player", {})},
  };
  for (const Change& c : changes) {
    ASSERT_TRUE(scene.apply(setOp(c.entity, c.records))) << c.what;
    EXPECT_TRUE(missesNone(s, c.what));
  }
  EXPECT_EQ(sought(s, Space::kSoughtPlayers).front(), 4) << "b is met, the hero no more";

  // Made after the lists were taken: a camera and a vehicle at the end.
  ASSERT_TRUE(scene.apply(
      writers::writeOperations({{.op = writers::kMake, .entity = "second", .kind = "camera"},
                                {.op = writers::kMake,
                                 .entity = "truck",
                                 .props = names("drive", {"car"}),
                                 .kind = "fixture-bare"}})));
  EXPECT_TRUE(missesNone(s, "after makes"));
  EXPECT_EQ(sought(s, Space::kSoughtCameras).back(), s.count - 2);

  // A deleted entity is no longer acted on; whether it is still met does not matter.
  ASSERT_TRUE(scene.apply(writers::writeOperations({{.op = writers::kDelete, .entity = "car"}})));
  EXPECT_TRUE(missesNone(s, "after a delete"));

  // A snapshot brings back its own entities with the lists that fit them.
  std::vector<u8> shot(s.snapshotBytes());
  ASSERT_TRUE(s.snapshot(shot.data(), shot.size()));
  ASSERT_TRUE(scene.apply(setOp("d", names("drive", {"car"}))));
  ASSERT_TRUE(s.restore(shot.data(), shot.size()));
  EXPECT_TRUE(missesNone(s, "after a restore"));
  ASSERT_TRUE(scene.apply(setOp("eye", names("player", {"first-person"}))));
  EXPECT_TRUE(missesNone(s, "a key given after a restore"));
}

TEST(Census, a_seeker_meets_what_is_made_or_given_a_key_on_its_way) {
  fixtures::Kinds kinds;
  Scene scene;
  ASSERT_TRUE(scene.load(mixedRows(), 4));
  Space& s = *scene.space;
  std::vector<i32> met;
  for (i32 i = s.nextOf(Space::kSoughtVehicles, -1); i >= 0;
       i = s.nextOf(Space::kSoughtVehicles, i)) {
    met.push_back(i);
    if (met.size() != 1) continue;
    // At the first vehicle: a later entity gains a drive and a new one is made with one.
    ASSERT_TRUE(scene.apply(setOp("d", names("drive", {"car"}))));
    ASSERT_TRUE(scene.apply(writers::writeOperations({{.op = writers::kMake,
                                                       .entity = "late",
                                                       .props = nums("dropped", {0, num(-1), 0}),
                                                       .kind = "fixture-bare"}})));
  }
  EXPECT_EQ(met, (std::vector<i32>{3, 8, 9, 10}));
}

TEST(Census, every_slot_is_sought_when_too_many_belong_or_reads_are_traced) {
  fixtures::Kinds kinds;
  Scene scene;
  // The rows name their entities without owning the names.
  std::vector<std::string> named;
  named.reserve(2 * (Space::Census::kMaxListed + 1));
  std::vector<EntityRow> rows;
  for (int i = 0; i < Space::Census::kMaxListed + 1; ++i) {
    named.push_back("bone" + std::to_string(i));
    rows.push_back(
        {named.back(), "fixture-bare", "", i % 2 == 0 ? names("joint", {"hinge"}) : Bytes{}});
    named.push_back("plain" + std::to_string(i));
    rows.push_back({named.back(), "fixture-bare"});
  }
  rows.push_back({"car", "fixture-bare", "", names("drive", {"car"})});
  ASSERT_TRUE(scene.load(rows));
  Space& s = *scene.space;
  EXPECT_EQ(sought(s, Space::kSoughtJoints).size(),
            static_cast<size_t>(Space::Census::kMaxListed / 2 + 1))
      << "half of them fit";
  for (int i = 1; i < Space::Census::kMaxListed + 1; i += 2) {
    ASSERT_TRUE(scene.apply(setOp("bone" + std::to_string(i), names("joint", {"ball"}))));
  }
  EXPECT_EQ(sought(s, Space::kSoughtJoints).size(), static_cast<size_t>(s.count))
      << "more than fit: every slot";
  EXPECT_TRUE(missesNone(s, "overfull"));

  // Traced, a seeker reads every entity as it did when it walked them all.
  PropTrace kept = propTrace;
  propTrace.hook = [](u32, u32) {};
  EXPECT_EQ(sought(s, Space::kSoughtVehicles).size(), static_cast<size_t>(s.count));
  propTrace = kept;
  EXPECT_EQ(sought(s, Space::kSoughtVehicles), (std::vector<i32>{s.count - 1}));
}

}  // namespace census_tests
}  // namespace vk
