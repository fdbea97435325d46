// The world link: the call frames and save lines, the passes that send saves until they are
// acknowledged, the five kinds of world message, and the kept world record.
#include "engine/suite/world_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/suite/world_fixture.h"

namespace vk {
namespace {

using fixtures::Bytes;
using fixtures::WorldScreen;
using Calls = std::vector<std::string>;
using SavedStore = Values<64, 4096>;

// A screen in world "w" with one scene, "a".
struct OneScene : WorldScreen {
  explicit OneScene(const std::string& name = "w", const std::string& identity = "id-1") {
    EXPECT_TRUE(start());
    EXPECT_EQ(receive(writers::worldList(identity, name, {{"a", 64, 0}})).result, 0);
    step();
    calls();  // the fetch of "a"
  }
  // The calls but the fetches, which come back every while the scene is not sent.
  Calls saves() {
    Calls out;
    for (const std::string& c : calls()) {
      if (c.rfind("world.fetch", 0) != 0) out.push_back(c);
    }
    return out;
  }
  // A saved value as a script writes it: into the saved values and the changes to save.
  void save(const std::string& name, Num number, const char* text = nullptr) {
    const int t = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
    const int n = static_cast<int>(name.size());
    suite->world.saved.set(fnv1a(name), name.data(), n, number, text, t, 0);
    suite->world.toSave.set(fnv1a(name), name.data(), n, number, text, t, 0);
  }
};

TEST(WorldCall, a_frame_cuts_its_name_at_60_and_never_passes_its_room_or_512_bytes) {
  u8 frame[600] = {};
  const std::string name(70, 'n');
  Call cut(frame, 600, name.c_str());
  cut.words("x", 1);
  ASSERT_EQ(cut.finish(), 8 + 60 + 4);
  EXPECT_EQ(fixtures::callText(frame, 72), std::string(60, 'n') + "|x");

  Call tight(frame, 11, "abc");
  tight.words("x", 1);  // 11 + 4 passes the room
  EXPECT_EQ(tight.finish(), 0);

  const std::string big(505, 'b');
  Call over(frame, 600, "abc");
  over.words(big.data(), static_cast<int>(big.size()));  // 8 + 3 + 508 bytes
  EXPECT_EQ(over.finish(), 0);
}

TEST(WorldCall, save_lines_carry_the_tag_the_name_and_an_escaped_text_or_a_number) {
  Values<64, 12288> store;
  store.set(1, "w:score", 7, 8192, nullptr, 0, 7);
  store.set(2, "w:note", 6, 0, "a\\b\nc", 5, 12);
  store.set(3, "w:low", 5, -42, nullptr, 0, 3);
  const u8* score = store.data;
  const u8* note = store.find(2);
  const u8* low = store.find(3);
  const char* noteText = reinterpret_cast<const char*>(Values<64, 12288>::textOf(note));
  char out[64];
  struct Case {
    const char* name;
    const u8* item;
    const char* itemName;
    int room;
    bool header;
    std::string line;  // "" when it does not fit
  };
  const Case cases[] = {
      {"a number", score, "score", 64, false, "7 score n8192\n"},
      {"a number exactly fitting", score, "score", 14, false, "7 score n8192\n"},
      {"a number a byte short", score, "score", 13, false, ""},
      {"a negative number", low, "low", 64, false, "3 low n-42\n"},
      {"escaped text", note, "note", 64, false, "12 note wa\\\\b\\nc\n"},
      {"text with no room for its newline", note, "note", 16, false, ""},
      {"a header alone", note, "note", 64, true, "12 note w\n"},
  };
  for (const Case& c : cases) {
    const int n = saveLine(c.item, c.itemName, static_cast<int>(std::strlen(c.itemName)), noteText,
                           out, c.room, c.header);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.line) << c.name;
  }
}

TEST(WorldCall, saves_go_in_passes_until_acknowledged_with_backoff) {
  OneScene w;
  Suite& s = *w.suite;
  w.save("score", 8192);
  w.save("name", 0, "Ada");
  w.step();  // moved into the saves waiting; the pass comes 300 ticks on
  ASSERT_EQ(s.waiting.count, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.waiting.data + 16), 7), "w:score");
  EXPECT_EQ(s.world.toSave.count, 0);
  w.step(299);
  EXPECT_EQ(w.saves(), Calls{});
  w.step();
  EXPECT_EQ(w.saves(), Calls{"world.saves|w|1 score n8192\n2 name wAda\n"});

  // The next pass waits 300 ticks, the one after 600.
  w.step(299);
  EXPECT_EQ(w.saves(), Calls{});
  w.step();
  EXPECT_EQ(w.saves().size(), 1u);
  w.step(599);
  EXPECT_EQ(w.saves(), Calls{});
  w.step();
  EXPECT_EQ(w.saves().size(), 1u);

  // A change to a waiting value replaces it under a new tag; the old tag acknowledges nothing.
  w.save("score", 9000);
  w.step();
  EXPECT_EQ(s.waiting.count, 2);
  EXPECT_EQ(w.receive(writers::worldAcks({1})).result, 0);
  EXPECT_EQ(s.waiting.count, 2);

  // A kind 4 of count 0 still acknowledges its tag at offset 12.
  EXPECT_EQ(w.receive(writers::worldAcks({3})).result, 0);
  EXPECT_EQ(s.waiting.count, 1);
  EXPECT_EQ(w.receive(writers::worldAcks({0, 2})).result, 0);
  EXPECT_EQ(s.waiting.count, 0);
  EXPECT_EQ(w.receive(writers::worldMessage(4, 0, 2, 5, Bytes(4))).result, -1);  // short
  w.step(4000);
  EXPECT_EQ(w.saves(), Calls{});
}

TEST(WorldCall, the_pass_number_skips_0) {
  OneScene w;
  Suite& s = *w.suite;
  w.save("score", 1);
  s.savePass = 254;
  w.step(301);
  EXPECT_EQ(w.saves().size(), 1u);
  EXPECT_EQ(s.savePass, 255);
  w.step(300);
  EXPECT_EQ(w.saves().size(), 1u);
  EXPECT_EQ(s.savePass, 1);
  EXPECT_EQ(s.waiting.data[15], 1);
}

TEST(WorldCall, a_text_whose_escaped_line_does_not_fit_goes_raw_as_a_third_argument) {
  OneScene w;
  const std::string text(250, '\n');  // 500 bytes escaped
  w.save("story", 0, text.c_str());
  w.step(301);
  EXPECT_EQ(w.saves(), Calls{"world.saves|w|1 story w\n|" + text});
}

TEST(WorldCall, a_qualified_name_past_71_bytes_is_dropped_from_the_changes) {
  const std::string world(32, 'W');
  OneScene w(world);
  Suite& s = *w.suite;
  w.save(std::string(40, 'i'), 1);  // 32 + 1 + 40 bytes
  w.save(std::string(38, 'j'), 2);  // 71 bytes: fits
  w.step(301);
  EXPECT_EQ(s.world.toSave.count, 0);
  ASSERT_EQ(s.waiting.count, 1);
  EXPECT_EQ(s.waiting.data[14], 71);
  EXPECT_EQ(w.saves(), Calls{"world.saves|" + world + "|1 " + std::string(38, 'j') + " n2\n"});
}

TEST(WorldMessage, a_list_for_the_same_world_keeps_the_pack_unless_it_starts_afresh) {
  OneScene w;
  Suite& s = *w.suite;
  const Bytes a = fixtures::worldSceneBytes("a");
  ASSERT_EQ(w.receive(writers::worldScene("a", a)).result, 0);
  s.world.world.set(1, "lap", 3, 5, nullptr, 0, 0);
  const Bytes list = writers::worldList("id-1", "w", {{"a", 64, 0}});
  ASSERT_EQ(w.receive(list).result, 0);
  EXPECT_EQ(s.worldFetched(), 1);
  EXPECT_EQ(s.world.world.count, 1);

  const Bytes fresh = writers::worldList("id-1", "w", {{"a", 64, 0}}, 1);
  ASSERT_EQ(w.receive(fresh).result, 0);
  EXPECT_EQ(s.worldFetched(), 0);
  EXPECT_EQ(s.world.world.count, 0);

  // Refused lists change nothing.
  for (const Bytes& bad :
       {writers::worldList("id-2", "v", {}), writers::worldMessage(1, 0, 2, 0, Bytes(68 + 44, 0)),
        writers::worldMessage(6, 0, 0, 0, {})}) {
    EXPECT_EQ(w.receive(bad).result, -1);
  }
  EXPECT_STREQ(s.worldId, "id-1");
}

TEST(WorldMessage, another_world_reports_the_changes_it_lost) {
  OneScene w;
  Suite& s = *w.suite;
  w.save("score", 1);
  w.save("coins", 2);
  ASSERT_EQ(w.receive(writers::worldList("id-2", "v", {{"b", 64, 0}})).result, 0);
  EXPECT_EQ(s.world.toSave.count, 0);
  EXPECT_EQ(s.world.saved.count, 0);
  w.step();
  EXPECT_EQ(w.calls(), (Calls{"world.fetch|v|b", "world.lost|w|2"}));
}

TEST(WorldMessage, saved_values_arrive_under_this_screens_own_unacknowledged_saves) {
  OneScene w;
  Suite& s = *w.suite;
  w.save("score", 9);
  w.step();
  const Bytes saved =
      writers::worldSaved({{.name = "score", .number = 1}, {.name = "best", .number = 2}});
  ASSERT_EQ(w.receive(saved).result, 0);
  EXPECT_EQ(s.world.savedArrived, 1);
  EXPECT_EQ(SavedStore::numberOf(s.world.saved.find(fnv1a("score"))), 9);
  EXPECT_EQ(SavedStore::numberOf(s.world.saved.find(fnv1a("best"))), 2);

  Bytes broken = saved;
  broken[16 + 14] = 0;  // a name of no bytes
  EXPECT_EQ(w.receive(broken).result, -1);
}

TEST(WorldKept, is_written_after_a_change_at_most_once_in_60_ticks_and_read_back_only_kept) {
  OneScene w;
  Suite& s = *w.suite;
  std::vector<u8> kept(16640);
  w.save("score", 8192);
  w.step();
  const int a = s.world.saved.used, b = s.waiting.used;
  const int n = s.worldKept(kept.data(), static_cast<int>(kept.size()));
  ASSERT_EQ(n, 96 + a + b);
  EXPECT_EQ(std::string(kept.begin(), kept.begin() + 8), std::string("VKG1\x05\0\0\0", 8));
  EXPECT_EQ(s.worldKept(kept.data(), static_cast<int>(kept.size())), 0);  // nothing changed
  ASSERT_EQ(w.receive(writers::worldAcks({1})).result, 0);
  Bytes record(kept.begin(), kept.begin() + n);
  EXPECT_EQ(s.worldKept(kept.data(), static_cast<int>(kept.size())), 0);  // too soon
  w.step(59);
  EXPECT_EQ(s.worldKept(kept.data(), static_cast<int>(kept.size())), 0);
  w.step();
  EXPECT_EQ(s.worldKept(kept.data(), 96 + a - 4), 0);  // no room: it stays due
  EXPECT_EQ(s.worldKept(kept.data(), static_cast<int>(kept.size())), 96 + a);

  // Given back to a fresh screen, the record restores what waits; after a list it is ignored.
  WorldScreen fresh;
  ASSERT_TRUE(fresh.start());
  EXPECT_EQ(fresh.receive(record).result, -1);  // only from the screen's own file
  ASSERT_EQ(fresh.suite->receiveKept(record.data(), record.size()).result, 0);
  EXPECT_EQ(fresh.suite->waiting.count, 1);
  EXPECT_EQ(fresh.suite->tagCounter, 1u);
  fresh.step();
  EXPECT_EQ(fresh.calls(), Calls{"world.saves|w|1 score n8192\n"});

  OneScene listed;
  ASSERT_EQ(listed.suite->receiveKept(record.data(), record.size()).result, 0);
  EXPECT_EQ(listed.suite->waiting.count, 0);
  Bytes wrong = record;
  wrong[88] = 4;  // its stores no longer add up to its length
  WorldScreen other;
  ASSERT_TRUE(other.start());
  EXPECT_EQ(other.suite->receiveKept(wrong.data(), wrong.size()).result, -1);
  EXPECT_EQ(other.suite->world.saved.count, 0);
}

}  // namespace
}  // namespace vk
