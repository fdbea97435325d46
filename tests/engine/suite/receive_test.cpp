// Receiving records: refusals, the chat's envelope, control records, scenes, operations,
// asset bundles and references, built-in assets and the chat's sent line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "tests/engine/suite/suite_fixture.h"

namespace {

using fixtures::Bytes;
using fixtures::control;
using fixtures::envelope;
using fixtures::Screen;
using vk::fnv1a;
using vk::Suite;

// Packs four characters into a u32 with the first in the lowest byte, the form in which the tests
// compare a record's magic against Received::inner.
constexpr vk::u32 magic(const char* m) {
  return static_cast<vk::u32>(m[0]) | static_cast<vk::u32>(m[1]) << 8 |
         static_cast<vk::u32>(m[2]) << 16 | static_cast<vk::u32>(m[3]) << 24;
}

// A scene whose text property lacks its zero byte.
Bytes sceneWithOpenText() {
  // The text is written with length 1 over "abcd", so the stored text has no zero byte before the
  // record ends.
  Bytes props;
  writers::putRecord(props, fnv1a("text"), vk::kPropText, "abcd", 1);
  return writers::writeScene({{"title", "text", {}, props}}, fnv1a("broken"));
}

Bytes smallScene(const char* title) {
  Bytes props;
  writers::putTexts(props, "text", {title});
  return writers::writeScene({{"title", "text", {}, props}}, fnv1a(title));
}

// Each case must give result -1 and keep 0, with slot left at 0 even for the envelope that names
// slot 17.
TEST(Receive, refuses_what_it_cannot_take) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  const Bytes scene = fixtures::builtInScene("empty");
  const Bytes ops = writers::writeOperations({{.op = writers::kDelete, .entity = "camera"}});
  // The mode record is copied one byte into a 64-byte buffer, so the case hands receive a
  // misaligned address.
  Bytes odd(64);
  const Bytes mode = control("VKD1", 1, 1);
  std::memcpy(odd.data() + 1, mode.data(), mode.size());
  // The world control record is padded to 32 bytes and is refused both bare and enveloped.
  Bytes world = control("VKG1", 5, 0);
  world.resize(32);

  struct Case {
    const char* name;
    const void* data;
    vk::u64 size;
    vk::u16 slot;
  };
  const Bytes seven(7, 'V');
  const Bytes slot17 = envelope(17, 1, 9, scene);
  // The envelope claims 7 inner bytes while the whole scene follows.
  const Bytes inner7 = envelope(0, 1, 9, scene, 7);
  // The stated length runs one byte past the bytes that follow.
  const Bytes tooLong = envelope(0, 1, 9, scene, static_cast<vk::u32>(scene.size() + 1));
  const Bytes modeIn = envelope(0, 1, 9, mode);
  const Bytes worldIn = envelope(0, 1, 9, world);
  const Bytes presence = control("VRS1", 0, 0);
  // Opening a slot needs a wall, and the fixture supplies none.
  const Bytes openSlot = control("VKN1", 2, 0);
  const Bytes unknown = control("VKZ1", 0, 0);
  const Case cases[] = {
      {"seven bytes", seven.data(), seven.size(), 0},
      {"null", nullptr, 64, 0},
      {"odd address", odd.data() + 1, mode.size(), 0},
      {"slot 17", slot17.data(), slot17.size(), 0},
      {"inner length 7", inner7.data(), inner7.size(), 0},
      {"inner past the end", tooLong.data(), tooLong.size(), 0},
      {"enveloped mode", modeIn.data(), modeIn.size(), 0},
      {"enveloped world message", worldIn.data(), worldIn.size(), 0},
      {"VRS1", presence.data(), presence.size(), 0},
      {"a slot to open without a wall", openSlot.data(), openSlot.size(), 0},
      {"bare world message", world.data(), world.size(), 0},
      {"unknown magic", unknown.data(), unknown.size(), 0},
  };
  for (const Case& c : cases) {
    const vk::Received r = screen.suite->receive(c.data, c.size);
    EXPECT_EQ(r.result, -1) << c.name;
    EXPECT_EQ(r.keep, 0) << c.name;
    EXPECT_EQ(r.slot, c.slot) << c.name;
  }
  // The kept-file replay refuses them alike.
  const vk::Received kept = screen.suite->receiveKept(world.data(), world.size());
  EXPECT_EQ(kept.result, -1);
  EXPECT_EQ(kept.inner, magic("VKG1"));
  EXPECT_EQ(screen.suite->recordMode, 0);
}

TEST(Receive, fills_in_the_envelope_it_refuses_for_want_of_a_wall) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  // Slot 3 is refused without a wall, yet the result still carries the envelope's slot and
  // sequence and the inner scene's magic.
  const vk::Received r = screen.receive(envelope(3, 1, 77, fixtures::builtInScene("studio")));
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.keep, 0);
  EXPECT_EQ(r.slot, 3);
  EXPECT_EQ(r.sequence, 77u);
  EXPECT_EQ(r.inner, magic("VKS1"));
}

TEST(Receive, refuses_a_scene_whose_text_lacks_its_zero_byte_and_stays) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  // The broken scene is refused whole, and the opening scene stays open at the Elsewhere place.
  const vk::Received r = screen.receive(sceneWithOpenText());
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.keep, 0);
  const Suite& s = *screen.suite;
  EXPECT_EQ(s.place, Suite::kElsewhere);
  EXPECT_EQ(s.openName, fnv1a("opening"));
  EXPECT_EQ(s.openScene.sceneId, fnv1a("opening"));
}

TEST(Receive, reloads_the_chat_from_its_envelope) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  // The chat is shown first, so the later failed load is seen to clear shown as well as loaded.
  s.chat(true);
  // Slot 100 with flags 1 reloads the chat from the inner scene; the result's sequence reads 0
  // even though the envelope says 5.
  const vk::Received good = screen.receive(envelope(100, 1, 5, fixtures::builtInScene("chat")));
  EXPECT_EQ(good.result, 0);
  EXPECT_EQ(good.keep, 0);
  EXPECT_EQ(good.slot, 100);
  EXPECT_EQ(good.inner, magic("VKS1"));
  EXPECT_EQ(good.sequence, 0u);
  EXPECT_EQ(s.chatBox.loaded, 1);
  ASSERT_NE(s.chatField(), nullptr);
  EXPECT_EQ(s.chatField()->props.num(fnv1a("active"), -1), 4096);

  // Operations for the chat.
  const Bytes ops = writers::writeOperations({{.op = writers::kDelete, .entity = "nobody"}});
  // With flags 0 the inner record is taken as operations; deleting a missing entity is one
  // refusal, so the result is 1.
  EXPECT_EQ(screen.receive(envelope(100, 0, 6, ops)).result, 1);

  // A chat that fails to load is gone, and the chat takes nothing more.
  const vk::Received bad = screen.receive(envelope(100, 1, 7, sceneWithOpenText()));
  EXPECT_EQ(bad.result, -1);
  EXPECT_EQ(bad.slot, 100);
  EXPECT_EQ(s.chatBox.loaded, 0);
  EXPECT_EQ(s.chatBox.shown, 0);
  EXPECT_EQ(s.chatField(), nullptr);
  // Once the chat has failed, even a good chat scene on slot 100 is refused.
  const vk::Received later = screen.receive(envelope(100, 1, 8, fixtures::builtInScene("chat")));
  EXPECT_EQ(later.result, -1);
  EXPECT_EQ(later.slot, 100);
}

TEST(Receive, sets_the_volume) {
  struct Case {
    const char* name;
    vk::i32 volume;
    vk::u8 muted;
    vk::i16 value;
    vk::u16 flags;
    vk::i32 after;
    vk::u8 mutedAfter;
    vk::i32 result;
  };
  // The cases fit a value in thousandths of full volume 4096: "set" turns 250 into 250*4096/1000 =
  // 1024 and reports 1024*1000/4096 = 250, and a muted result adds 65536. In these cases flag 1
  // sets, 2 adds, 4 mutes and 8 unmutes; setting or adding also clears mute.
  const Case cases[] = {
      {"set then add", 4096, 1, 500, 3, 4096, 0, 1000},
      {"mute", 4096, 0, 0, 4, 4096, 1, 65536 + 1000},
      {"set", 4096, 0, 250, 1, 1024, 0, 250},
      {"set beyond full", 100, 0, 3000, 1, 4096, 0, 1000},
      {"add below zero", 2048, 1, -900, 2, 0, 0, 0},
      {"mute then unmute", 2048, 0, 0, 12, 2048, 0, 500},
      {"truncates toward zero", 4096, 0, -1, 2, 4092, 0, 999},
  };
  for (const Case& c : cases) {
    // A fresh screen for each case keeps volume and mute from leaking between cases.
    Screen screen;
    ASSERT_TRUE(screen.start());
    screen.suite->volume = c.volume;
    screen.suite->muted = c.muted;
    const vk::Received r = screen.receive(control("VKV1", static_cast<vk::u16>(c.value), c.flags));
    EXPECT_EQ(screen.suite->volume, c.after) << c.name;
    EXPECT_EQ(screen.suite->muted, c.mutedAfter) << c.name;
    EXPECT_EQ(r.result, c.result) << c.name;
  }
}

TEST(Receive, keeps_the_record_mode_and_counters) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  // Each VKD1 record answers 257.
  EXPECT_EQ(screen.receive(control("VKD1", 1, 1)).result, 257);
  // Value 3 leaves the mode at 1.
  EXPECT_EQ(screen.receive(control("VKD1", 3, 1)).result, 257);
  EXPECT_EQ(s.recordMode, 1);
  // Value 0 with flags 6 raises both counters by one.
  EXPECT_EQ(screen.receive(control("VKD1", 0, 6)).result, 257);
  EXPECT_EQ(s.firstCount, 1u);
  EXPECT_EQ(s.secondCount, 1u);
  // In mode 1 every bare scene counts.
  EXPECT_EQ(screen.receive(fixtures::builtInScene("studio")).result, 0);
  EXPECT_EQ(s.firstCount, 2u);
}

TEST(Receive, shows_a_sent_scene_over_the_place) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  // A bare scene is shown over the place: inner is 0, sent is 1, and openName drops to 0 while the
  // scene id names the studio.
  const vk::Received r = screen.receive(fixtures::builtInScene("studio"));
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.keep, 0);
  EXPECT_EQ(r.inner, 0u);
  EXPECT_EQ(s.sent, 1);
  EXPECT_EQ(s.place, Suite::kHome);
  EXPECT_EQ(s.nextPlace, Suite::kHome);
  EXPECT_EQ(s.openName, 0u);
  EXPECT_EQ(s.openScene.sceneId, fnv1a("studio"));
  EXPECT_EQ(s.fade, 255);
  // The fade stays at 255 across a step while the sent scene covers the place.
  screen.step();
  EXPECT_EQ(s.fade, 255);

  // The chat, when shown, slides aside for it.
  s.chat(true);
  ASSERT_EQ(screen.receive(smallScene("another")).result, 0);
  EXPECT_EQ(s.chatBox.aside, 1);
}

TEST(Receive, enters_the_place_again_when_a_scene_does_not_fit) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  Bytes props;
  // Forty entities each carry a 4000-character text, about 160000 bytes in all, more than the
  // 120000 bytes allowed past openStart below.
  writers::putTexts(props, "text", {std::string(4000, 'x')});
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("line-" + std::to_string(i));
  std::vector<writers::EntityRow> rows;
  for (const std::string& n : names) rows.push_back({n, "text", {}, props});
  const Bytes big = writers::writeScene(rows, fnv1a("big"));
  // Capacity is cut just for this receive; the failed scene leaves the opening scene entered again
  // at the Elsewhere place.
  s.openArena->capacity = s.openStart + 120000;
  const vk::Received r = screen.receive(big);
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(s.place, Suite::kElsewhere);
  EXPECT_EQ(s.openName, fnv1a("opening"));
  EXPECT_EQ(s.openScene.sceneId, fnv1a("opening"));
  // With room it shows, and reports no shortfall.
  s.openArena->capacity = screen.openMemory.size();
  EXPECT_EQ(screen.receive(big).result, 0);
  EXPECT_EQ(s.openScene.sceneId, fnv1a("big"));
}

TEST(Receive, applies_operations_and_counts_what_it_refused) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Bytes hidden;
  writers::putNums(hidden, "hidden", {4096});
  // An unknown operation code counts as one refusal.
  const Bytes one = writers::writeOperations({{.op = 99, .entity = "camera"}});
  EXPECT_EQ(screen.receive(one).result, 1);
  // One good set and two deletes of missing entities give a result of 2; the set still applies.
  const Bytes mixed =
      writers::writeOperations({{.op = writers::kSet, .entity = "camera", .props = hidden},
                                {.op = writers::kDelete, .entity = "nobody"},
                                {.op = writers::kDelete, .entity = "no-one"}});
  EXPECT_EQ(screen.receive(mixed).result, 2);
  const Bytes good =
      writers::writeOperations({{.op = writers::kSet, .entity = "camera", .props = hidden}});
  EXPECT_EQ(screen.receive(good).result, 0);
  EXPECT_EQ(Screen::find(screen.suite->openScene, "camera")->props.num(fnv1a("hidden"), 0), 4096);
  // A message that is not one is refused whole.
  Bytes cut = good;
  cut.resize(12);
  EXPECT_EQ(screen.receive(cut).result, -1);
}

TEST(Receive, takes_asset_bundles_into_the_pool) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  // Dropping the last 8 bytes cuts into the third asset; the first two enter the pool and the one
  // refusal makes the result 1.
  Bytes bundle =
      writers::writeBundle({{"one", Bytes(40, 1)}, {"two", Bytes(40, 2)}, {"three", Bytes(40, 3)}});
  bundle.resize(bundle.size() - 8);
  EXPECT_EQ(screen.receive(bundle).result, 1);
  EXPECT_NE(screen.pool.find(fnv1a("two")), nullptr);
  EXPECT_EQ(screen.pool.find(fnv1a("three")), nullptr);

  // A screen whose assets carry no pool refuses any bundle.
  Screen poolless;
  poolless.assets.pool = nullptr;
  ASSERT_TRUE(poolless.start());
  EXPECT_EQ(poolless.receive(writers::writeBundle({{"one", Bytes(4, 1)}})).result, -1);
}

TEST(Receive, stores_asset_references_oldest_first) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  const std::string longText(255, 't');
  // A 255-character text is stored whole with a zero byte after it; the entry with empty text is
  // skipped without failing the message.
  EXPECT_EQ(screen.receive(writers::writeRefs({{"pic", longText}, {"skip", ""}})).result, 0);
  ASSERT_EQ(s.refCount, 1);
  EXPECT_EQ(s.refList[0].asset, fnv1a("pic"));
  // Every stored reference here is expected to carry this same second field.
  EXPECT_EQ(s.refList[0].second, 0x5eedu);
  EXPECT_STREQ(s.refList[0].name, "pic");
  EXPECT_EQ(std::string(s.refList[0].text), longText);
  EXPECT_EQ(s.refList[0].text[255], 0);

  // A 64-byte name spoils the message; what came before it stays.
  EXPECT_EQ(screen.receive(writers::writeRefs({{"kept", "a"}, {std::string(64, 'n'), "b"}})).result,
            -1);
  EXPECT_EQ(s.refCount, 2);
  // A message shorter than it says keeps the records it read.
  EXPECT_EQ(screen.receive(writers::writeRefs({{"x", "y"}}, 2)).result, -1);
  EXPECT_EQ(s.refCount, 3);
  // A message of zero records is taken and changes nothing.
  EXPECT_EQ(screen.receive(writers::writeRefs({}, 0)).result, 0);

  // The 65th reference drops the oldest.
  std::vector<std::pair<std::string, std::string>> many;
  // 3 + 62 = 65 references, one past the 64 held, so "pic" drops and "kept" becomes the oldest.
  for (int i = 0; i < 62; ++i) many.push_back({"asset-" + std::to_string(i), "there"});
  ASSERT_EQ(screen.receive(writers::writeRefs(many)).result, 0);
  EXPECT_EQ(s.refCount, 64);
  EXPECT_EQ(s.refList[0].asset, fnv1a("kept"));
  EXPECT_EQ(s.refList[63].asset, fnv1a("asset-61"));

  vk::AssetRef out[3];
  // refs hands out the oldest first and removes them, leaving 64 - 3 = 61 with "asset-1" at the
  // front.
  EXPECT_EQ(s.refs(out, 3), 3);
  EXPECT_EQ(out[0].asset, fnv1a("kept"));
  EXPECT_EQ(out[1].asset, fnv1a("x"));
  EXPECT_EQ(out[2].asset, fnv1a("asset-0"));
  EXPECT_EQ(s.refCount, 61);
  EXPECT_EQ(s.refList[0].asset, fnv1a("asset-1"));
  // A zero count or null output takes nothing.
  EXPECT_EQ(s.refs(out, 0), 0);
  EXPECT_EQ(s.refs(nullptr, 3), 0);
}

TEST(Receive, adds_built_in_assets_replacing_by_name) {
  // Four models, font, light and 58 textures fill the library to exactly 64.
  Screen screen(58);
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  ASSERT_EQ(s.library.builtinCount, 64u);
  const Bytes bundle = writers::writeBundle({{"cat", Bytes(12, 9)}, {"new", Bytes(4, 1)}});
  // "cat" replaces the first built-in in place; "new" finds no room and is the one asset counted
  // as not added.
  EXPECT_EQ(s.addBuiltIn(bundle.data(), bundle.size()), 1);
  EXPECT_EQ(s.library.builtinCount, 64u);
  EXPECT_EQ(s.library.builtins[0].size, 12u);
  EXPECT_EQ(s.library.builtins[0].bytes[0], 9);

  Bytes cut = writers::writeBundle({{"a", Bytes(4, 1)}, {"b", Bytes(64, 1)}, {"c", Bytes(4, 1)}});
  cut.resize(cut.size() - 16);
  // "b" runs past the end, so it and "c" are not added; nor is "a", with the library full.
  EXPECT_EQ(s.addBuiltIn(cut.data(), cut.size()), 3);
  EXPECT_EQ(s.addBuiltIn(nullptr, 8), -1);
  EXPECT_EQ(s.addBuiltIn("VKX1\0\0\0\0", 8), -1);
}

TEST(Receive, answers_whether_a_scene_names_an_asset) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Bytes props;
  writers::putNames(props, "model", {"robot"});
  // The scene's mesh names "robot" through its model property, which usesAsset reports.
  ASSERT_EQ(screen.receive(writers::writeScene({{"thing", "mesh", {}, props}})).result, 0);
  EXPECT_TRUE(screen.suite->usesAsset(fnv1a("robot")));
  EXPECT_FALSE(screen.suite->usesAsset(fnv1a("tree")));
  ASSERT_NE(screen.pool.keep, nullptr);
  // The pool's keep callback, with the suite as context, gives the same answer.
  EXPECT_TRUE(screen.pool.keep(screen.pool.keepContext, fnv1a("robot")));
}

TEST(Receive, hands_over_the_sent_line_once) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  std::strcpy(s.chatBox.line, "make it snow");
  s.chatBox.length = 12;
  char out[8];
  // A zero-sized buffer takes nothing.
  EXPECT_EQ(s.said(out, 0), 0);
  // An 8-byte buffer takes 7 characters and a zero byte; the line is then spent, so the next call
  // gives 0.
  EXPECT_EQ(s.said(out, sizeof out), 7);
  EXPECT_STREQ(out, "make it");
  EXPECT_EQ(s.said(out, sizeof out), 0);
}

}  // namespace
