// The world's keyed values: items packed in the order set, an item set again moving to the
// end, and refusals that change nothing; items taken byte for byte, and the world state's
// stored form taken whole or not at all.
#include "engine/suite/world_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "tools/writers/world_writer.h"

namespace vk {
namespace {

using Store = Values<64, 4096>;

// Sets an item keyed by the name's fnv1a hash. A null text passes length 0, the same length as an
// empty text. The store still marks the two differently, as the first test shows. The last
// argument is always 0 here. It returns whatever Store::set returns.
bool put(Store& s, const std::string& name, Num number, const char* text = nullptr) {
  return s.set(fnv1a(name), name.data(), static_cast<int>(name.size()), number, text,
               text != nullptr ? static_cast<int>(std::strlen(text)) : 0, 0);
}

// Items are packed in the order they are set, each padded to a multiple of 4 bytes. Setting "a"
// again removes it from its place and appends it. That slides "bb" to offset 0.
TEST(Values, pack_items_in_the_order_set_and_move_one_set_again_to_the_end) {
  Store s;
  ASSERT_TRUE(put(s, "a", 1));
  ASSERT_TRUE(put(s, "bb", 2, "xyz"));
  // "a" (a 1-byte name, no text) takes 20 bytes and "bb" with "xyz" takes 24. This fits a 16-byte
  // head followed by the name and text, rounded up to 4: 16+1 makes 20, and 16+2+3 makes 24.
  EXPECT_EQ(s.used, 20 + 24);
  EXPECT_EQ(s.data[12], 0xFF);  // no text
  EXPECT_EQ(s.data[13], 0xFF);
  // Byte 14 holds the name's length, 1 for "a".
  EXPECT_EQ(s.data[14], 1);
  // Setting an existing key keeps the count at 2. The item's size stays 20, but it now sits after
  // "bb" at offset 24.
  ASSERT_TRUE(put(s, "a", 7, ""));
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.used, 24 + 20);
  EXPECT_EQ(Store::readU32(s.data), fnv1a("bb"));
  const u8* a = s.find(fnv1a("a"));
  ASSERT_EQ(a, s.data + 24);
  EXPECT_EQ(Store::numberOf(a), 7);
  EXPECT_EQ(Store::textLength(a), 0);
  const u8* b = s.find(fnv1a("bb"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Store::textOf(b)), 3), "xyz");
}

// An empty name and a 256-byte name are both refused. A text of 257 bytes is refused while 256 is
// taken. After the three refusals the count is still 0.
TEST(Values, refuse_bad_names_long_texts_and_a_full_store_changing_nothing) {
  const std::string text257(257, 't'), text256(256, 't');
  Store s;
  EXPECT_FALSE(put(s, "", 1));
  EXPECT_FALSE(put(s, std::string(256, 'n'), 1));
  EXPECT_FALSE(put(s, "t", 1, text257.c_str()));
  EXPECT_EQ(s.count, 0);
  EXPECT_TRUE(put(s, "t", 1, text256.c_str()));

  // A 65th key fails though bytes remain.
  Store full;
  // Sixty-four small items use only about 64 × 20 = 1280 bytes of the 4096. So the refusal of
  // "k64" comes from the key limit, not from a lack of bytes.
  for (int k = 0; k < 64; ++k) ASSERT_TRUE(put(full, "k" + std::to_string(k), k));
  EXPECT_FALSE(put(full, "k64", 64));
  EXPECT_TRUE(put(full, "k3", 5));  // an existing key still may be set

  // A key set again whose new size does not fit keeps the old item.
  Store tight;
  // Each of these items takes 276 bytes by the sizes above: 16+2+256 for k0 to k9 and 16+3+256 for
  // k10 to k13, rounded up. Fourteen of them use 3864 bytes, leaving 232.
  for (int k = 0; k < 14; ++k) {
    ASSERT_TRUE(put(tight, "k" + std::to_string(k), k, text256.c_str()));
  }
  const int used = tight.used;
  ASSERT_TRUE(put(tight, "small", 1));
  // "small" with a 256-byte text would need 280 bytes. Without its old 24-byte copy the total
  // would be 3864 + 280 = 4144, past 4096. So the set fails and the old item with number 1 stays
  // in place.
  EXPECT_FALSE(put(tight, "small", 2, text256.c_str()));
  EXPECT_EQ(tight.used, used + 24);
  EXPECT_EQ(Store::numberOf(tight.find(fnv1a("small"))), 1);
}

// read takes a whole run of items with its byte length and count, or nothing. Byte pairs 12–13 set
// to 0x0101 give a text length of 257. Byte 14 set to 0 gives an empty name. The item written for
// "t" is 16+1+1 bytes rounded up to 20, which is why its case passes length 20.
TEST(Values, read_takes_items_that_check_and_refuses_others_unchanged) {
  const writers::Bytes two = writers::writeItems(
      {{.name = "a", .number = 1}, {.name = "bb", .text = "xyz", .hasText = true}});
  writers::Bytes badText = writers::writeItems({{.name = "t", .text = "x", .hasText = true}});
  badText[12] = 0x01;  // a text of 257 bytes
  badText[13] = 0x01;
  writers::Bytes noName = writers::writeItems({{.name = "n", .number = 1}});
  noName[14] = 0;
  struct Case {
    const char* name;
    writers::Bytes items;
    u64 length;
    u16 count;
    bool taken;
  };
  const Case cases[] = {
      {"count 0, length 0 empties", {}, 0, 0, true},
      {"count 0, length 4", {0, 0, 0, 0}, 4, 0, false},
      {"two items", two, two.size(), 2, true},
      {"one item short of the count", two, two.size(), 3, false},
      {"bytes left after the count", two, two.size(), 1, false},
      {"a length that is no multiple of 4", two, two.size() - 2, 2, false},
      {"a text past 256 bytes", badText, 20, 1, false},
      {"a name of no bytes", noName, noName.size(), 1, false},
      {"a count past 64", writers::Bytes(4096), 4096, 65, false},
      {"a length past the store", writers::Bytes(4100), 4100, 1, false},
  };
  // Each case starts from a store holding "old". A refused read must leave every byte of the store
  // exactly as it was, compared against a snapshot.
  for (const Case& c : cases) {
    Store s;
    ASSERT_TRUE(put(s, "old", 9));
    const Store before = s;
    EXPECT_EQ(s.read(c.items.data(), c.length, c.count), c.taken) << c.name;
    if (c.taken) {
      // A taken read replaces the store's contents rather than adding to them. "old" is gone, and
      // used and count equal what was passed. The count 0, length 0 case therefore empties the
      // store.
      EXPECT_EQ(s.used, c.length) << c.name;
      EXPECT_EQ(s.count, c.count) << c.name;
    } else {
      EXPECT_EQ(std::memcmp(&s, &before, sizeof(Store)), 0) << c.name;
    }
  }
}

// A world state with slot words and items in both stores.
WorldState filled() {
  // Fills every part of the state. Of these, goTo and toSave are not part of the stored form, as
  // the round-trip test shows.
  WorldState w;
  w.slots[0] = fnv1a("a");
  w.slots[1] = fnv1a("b");
  w.slotCount = 2;
  w.savedArrived = 1;
  put(w.world, "lap", 3);
  put(w.saved, "best", 12, "fast");
  put(w.toSave, "best", 12, "fast");
  w.goTo = fnv1a("b");
  return w;
}

TEST(WorldStateBlob, write_then_read_gives_the_same_bytes) {
  const WorldState w = filled();
  // 64 bytes in all. That is a 12-byte head, 8 bytes for the two 4-byte slot words, 20 for the
  // "lap" item (16+3, rounded up) and 24 for "best" with "fast" (16+4+4). The toSave copy adds
  // nothing.
  std::vector<u8> blob(12 + 8 + 20 + 24);
  // A buffer one byte too small gets nothing written, and write returns 0.
  EXPECT_EQ(w.write(blob.data(), blob.size() - 1), 0u);  // one byte short
  ASSERT_EQ(w.write(blob.data(), blob.size()), blob.size());
  EXPECT_EQ(blob[10], 1);

  // The target starts with a goTo and a toSave item that the blob does not carry. A successful
  // read clears both rather than leaving them in place.
  WorldState back;
  back.goTo = 5;
  put(back.toSave, "x", 1);
  ASSERT_TRUE(back.read(blob.data(), blob.size()));
  EXPECT_EQ(back.slotCount, 2);
  EXPECT_EQ(back.goTo, 0u);         // not stored
  EXPECT_EQ(back.toSave.count, 0);  // not stored
  // Writing the read-back state again gives the same 64 bytes, so the round trip loses nothing
  // that is stored.
  std::vector<u8> again(blob.size());
  ASSERT_EQ(back.write(again.data(), again.size()), blob.size());
  EXPECT_EQ(again, blob);
}

TEST(WorldStateBlob, a_blob_that_fails_anywhere_changes_nothing) {
  const WorldState w = filled();
  std::vector<u8> good(64);
  ASSERT_EQ(w.write(good.data(), good.size()), 64u);
  struct Case {
    const char* name;
    std::vector<u8> blob;
  };
  std::vector<u8> longer = good;
  longer.push_back(0);
  std::vector<u8> tooMany = good;
  // Byte 0 of the head is the slot-word count, and 33 is past what read accepts.
  tooMany[0] = 33;
  std::vector<u8> badSaved = good;
  // Offset 12 + 8 + 20 lands at the start of the saved item, just after the head, the slots and
  // the world item. Byte 14 of that item is its name length. The world values before it would read
  // fine, yet world.count must stay 0 after the refusal.
  badSaved[12 + 8 + 20 + 14] = 0;  // the saved item's name length, after good world values
  const Case cases[] = {
      {"shorter than its head", std::vector<u8>(good.begin(), good.begin() + 11)},
      {"sizes that do not add up", longer},
      {"33 slot words", tooMany},
      {"saved values that fail after good world values", badSaved},
  };
  // Marks placed in the slots, goTo and toSave must all survive each refusal. A successful read
  // would reset goTo and toSave.
  for (const Case& c : cases) {
    WorldState s;
    s.slots[0] = 77;
    s.goTo = 5;
    put(s.toSave, "keep", 1);
    EXPECT_FALSE(s.read(c.blob.data(), c.blob.size())) << c.name;
    EXPECT_EQ(s.slots[0], 77u) << c.name;
    EXPECT_EQ(s.world.count, 0) << c.name;
    EXPECT_EQ(s.goTo, 5u) << c.name;
    EXPECT_EQ(s.toSave.count, 1) << c.name;
  }
}

}  // namespace
}  // namespace vk
