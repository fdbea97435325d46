// A world visit: the pack of cached scenes, entering scenes from it or waiting for them behind
// the loading scene, moves asked by `go`, and what ends a visit and what does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/suite/world_fixture.h"

namespace vk {
namespace {

using fixtures::Bytes;
using fixtures::WorldScreen;

// The ids of the pack's records, oldest first.
std::vector<u32> packIds(const Suite& s) {
  std::vector<u32> out;
  for (u64 at = 0; s.packUsed - at >= 16;) {
    out.push_back(Values<64, 4096>::readU32(s.packs + at));
    at += 16 + ((Values<64, 4096>::readU32(s.packs + at + 4) + 3) & ~3u);
  }
  return out;
}

TEST(WorldPack, keeps_the_newest_last_and_drops_the_oldest_to_make_room) {
  WorldScreen w(130);  // cut to 128: three 40-byte records
  ASSERT_TRUE(w.start());
  Suite& s = *w.suite;
  EXPECT_EQ(s.packsSize, 128u);
  const Bytes scene(21, 7);  // 16 + 24 bytes a record
  for (u32 id : {1u, 2u, 3u}) ASSERT_TRUE(s.packPut(id, scene.data(), scene.size()));
  EXPECT_EQ(packIds(s), (std::vector<u32>{1, 2, 3}));
  ASSERT_TRUE(s.packPut(4, scene.data(), scene.size()));
  EXPECT_EQ(packIds(s), (std::vector<u32>{2, 3, 4}));

  // A cached id is replaced and goes last.
  const Bytes other(8, 9);
  ASSERT_TRUE(s.packPut(2, other.data(), other.size()));
  EXPECT_EQ(packIds(s), (std::vector<u32>{3, 4, 2}));
  u32 size = 0;
  ASSERT_NE(s.packFind(2, size), nullptr);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(s.packFind(2, size)[0], 9);

  // A full pack drops its oldest records one by one until the new one fits.
  const Bytes big(60, 1);
  ASSERT_TRUE(s.packPut(5, big.data(), big.size()));
  EXPECT_EQ(packIds(s), (std::vector<u32>{2, 5}));

  // A scene larger than the whole pack is not cached, and nothing goes for it.
  const Bytes huge(s.packsSize, 1);
  EXPECT_FALSE(s.packPut(6, huge.data(), huge.size()));
  EXPECT_EQ(packIds(s), (std::vector<u32>{2, 5}));
}

// A screen told of world "w" with scenes a and b; the entries' hashes as given.
struct TwoScenes : WorldScreen {
  Bytes a = fixtures::worldSceneBytes("a");
  Bytes b = fixtures::worldSceneBytes("b");

  explicit TwoScenes(u32 hashA = 0, u32 hashB = 0) {
    EXPECT_TRUE(start());
    EXPECT_EQ(receive(writers::worldList("id-1", "w",
                                         {{"a", static_cast<u32>(a.size()), hashA},
                                          {"b", static_cast<u32>(b.size()), hashB}}))
                  .result,
              0);
  }
};

TEST(WorldVisit, enters_cached_scenes_unless_stale_and_waits_behind_the_loading_scene) {
  TwoScenes w(0, 12345);
  Suite& s = *w.suite;
  ASSERT_EQ(w.receive(writers::worldScene("a", w.a)).result, 0);  // kept for later
  ASSERT_EQ(w.receive(writers::worldScene("b", w.b)).result, 0);
  EXPECT_EQ(s.worldFetched(), 2);
  EXPECT_FALSE(w.showing("a"));

  // Hash 0: entered from the pack unchecked, and announced.
  ASSERT_TRUE(s.go(fnv1a("a")));
  w.step();
  EXPECT_TRUE(w.showing("a"));
  EXPECT_EQ(s.currentScene, fnv1a("a"));
  EXPECT_EQ(s.openScene.worldState, &s.world);
  // b's copy fails its hash, so it is fetched again.
  EXPECT_EQ(w.calls(), (std::vector<std::string>{"world.at|w|a", "world.fetch|w|b"}));

  // A stale copy is not used: the loading scene names what it waits for.
  ASSERT_TRUE(s.go(fnv1a("b")));
  w.step();
  EXPECT_FALSE(w.showing("b"));
  EXPECT_EQ(s.loadingScene, fnv1a("b"));
  EXPECT_EQ(s.currentScene, 0u);
  EXPECT_EQ(s.openScene.worldState, nullptr);
  EXPECT_EQ(w.words(), "Loading b");
  EXPECT_EQ(s.world.slotCount, 2);  // the visit's own scene did not end it
  EXPECT_EQ(w.calls(), (std::vector<std::string>{"world.fetch|w|b"}));

  // Exactly 600 ticks on it asks once whether the screen is connected.
  w.step(599);
  EXPECT_EQ(w.words(), "Loading b");
  w.step();
  EXPECT_EQ(w.words(), "Still loading: is this screen connected?");
  s.openScene.setText(fnv1a("words"), fnv1a("text"), "cleared");
  w.step(700);
  EXPECT_EQ(w.words(), "cleared");

  // The awaited scene enters as it arrives, without the enter-now flag.
  ASSERT_EQ(w.receive(writers::worldScene("b", w.b)).result, 0);
  EXPECT_TRUE(w.showing("b"));
  EXPECT_EQ(s.loadingScene, 0u);
}

TEST(WorldVisit, a_second_go_before_the_tick_replaces_the_first) {
  TwoScenes w;
  Suite& s = *w.suite;
  ASSERT_EQ(w.receive(writers::worldScene("a", w.a)).result, 0);
  ASSERT_EQ(w.receive(writers::worldScene("b", w.b)).result, 0);
  ASSERT_TRUE(s.go(fnv1a("b")));
  ASSERT_TRUE(s.go(fnv1a("a")));
  w.step();
  EXPECT_TRUE(w.showing("a"));
  EXPECT_EQ(s.world.goTo, 0u);
}

TEST(WorldVisit, only_a_scene_from_elsewhere_ends_the_visit) {
  TwoScenes w;
  Suite& s = *w.suite;
  ASSERT_EQ(w.receive(writers::worldScene("a", w.a, 1)).result, 0);  // enter now
  ASSERT_TRUE(w.showing("a"));

  // While the visit puts a scene up, leaving does nothing.
  s.entering = 1;
  s.leaveWorld();
  s.entering = 0;
  EXPECT_EQ(s.world.slotCount, 2);
  EXPECT_EQ(s.currentScene, fnv1a("a"));

  // A flagged scene while in a sent world scene is only kept.
  ASSERT_EQ(w.receive(writers::worldScene("b", w.b, 1)).result, 0);
  EXPECT_TRUE(w.showing("a"));

  // A bare scene ends it; the pack and the world's name stay for a later visit.
  ASSERT_EQ(w.receive(fixtures::builtInScene("empty")).result, 0);
  EXPECT_EQ(s.world.slotCount, 0);
  EXPECT_EQ(s.currentScene, 0u);
  EXPECT_EQ(s.packUsed > 0, true);
  EXPECT_STREQ(s.worldName, "w");
  EXPECT_FALSE(s.go(fnv1a("a")));  // no longer a slot word, and no place
}

TEST(WorldVisit, a_world_scene_follows_its_links_from_any_place) {
  TwoScenes w;
  Suite& s = *w.suite;
  const Bytes linked = writers::writeScene(
      {{.name = "a-mark", .kind = "camera"},
       {.name = "links", .kind = "links", .props = writers::names("right", {"b"})}},
      fnv1a("a"));
  ASSERT_EQ(w.receive(writers::worldScene("b", w.b)).result, 0);
  ASSERT_EQ(w.receive(writers::worldScene("a", linked, 1)).result, 0);
  ASSERT_EQ(s.place, Suite::kHome);  // a sent scene covers the place it came to
  w.step(1, 0x0008);                 // right
  w.step();
  EXPECT_TRUE(w.showing("b"));
}

TEST(SceneHash, covers_a_scene_only_as_far_as_it_says) {
  const Bytes scene = fixtures::worldSceneBytes("a");
  Bytes trailed = scene;
  trailed.insert(trailed.end(), {1, 2, 3, 4});
  EXPECT_EQ(replay::sceneHash(trailed.data(), trailed.size()),
            replay::sceneHash(scene.data(), scene.size()));
  EXPECT_EQ(replay::sceneHash(scene.data(), 0), kFnv64Basis);
  // Under 20 bytes a "VKS1" is hashed whole.
  const Bytes shortOne = {'V', 'K', 'S', '1', 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(
      replay::sceneHash(shortOne.data(), shortOne.size()),
      fnv1a64(std::string_view(reinterpret_cast<const char*>(shortOne.data()), shortOne.size())));
}

}  // namespace
}  // namespace vk
