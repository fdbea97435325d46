// The world's keyed values: items packed in the order set, an item set again moving to the
// end, and refusals that change nothing.
#include "engine/suite/world_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/hash.h"

namespace vk {
namespace {

using Store = Values<64, 4096>;

bool put(Store& s, const std::string& name, Num number, const char* text = nullptr) {
  return s.set(fnv1a(name), name.data(), static_cast<int>(name.size()), number, text,
               text != nullptr ? static_cast<int>(std::strlen(text)) : 0, 0);
}

TEST(Values, pack_items_in_the_order_set_and_move_one_set_again_to_the_end) {
  Store s;
  ASSERT_TRUE(put(s, "a", 1));
  ASSERT_TRUE(put(s, "bb", 2, "xyz"));
  EXPECT_EQ(s.used, 20 + 24);
  EXPECT_EQ(s.data[12], 0xFF);  // no text
  EXPECT_EQ(s.data[13], 0xFF);
  EXPECT_EQ(s.data[14], 1);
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
  for (int k = 0; k < 64; ++k) ASSERT_TRUE(put(full, "k" + std::to_string(k), k));
  EXPECT_FALSE(put(full, "k64", 64));
  EXPECT_TRUE(put(full, "k3", 5));  // an existing key still may be set

  // A key set again whose new size does not fit keeps the old item.
  Store tight;
  for (int k = 0; k < 14; ++k) {
    ASSERT_TRUE(put(tight, "k" + std::to_string(k), k, text256.c_str()));
  }
  const int used = tight.used;
  ASSERT_TRUE(put(tight, "small", 1));
  EXPECT_FALSE(put(tight, "small", 2, text256.c_str()));
  EXPECT_EQ(tight.used, used + 24);
  EXPECT_EQ(Store::numberOf(tight.find(fnv1a("small"))), 1);
}

}  // namespace
}  // namespace vk
