// The asset library and pool: lookups by name, bundles, first-fit placement, dropping what
// no scene names, all-or-nothing puts and the generation that tells bound readers to look
// again.
#include "engine/core/library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "tools/writers/bundle_writer.h"

namespace vk {
namespace {

using writers::Bytes;

// A pool over its own region, with a keep hook that answers from a set of kept names.
struct Pool {
  std::vector<u8> region;
  std::unique_ptr<AssetPool> pool;
  std::set<u32> named;  // the names a scene still names
  bool hooked = false;

  explicit Pool(u64 size, u64 misalign = 0) : region(size + 32) {
    pool = std::make_unique<AssetPool>(region.data() + misalign, size);
  }
  // Installs the keep hook: only the names in `named` are kept.
  void keepNamed() {
    pool->keep = [](void* context, u32 name) {
      return static_cast<Pool*>(context)->named.count(name) > 0;
    };
    pool->keepContext = this;
  }
  bool put(const char* name, u64 size, u8 fill = 1) {
    const std::vector<u8> bytes(size, fill);
    return pool->put(fnv1a(name), bytes.data(), size);
  }
  const Asset* find(const char* name) const { return pool->find(fnv1a(name)); }
};

TEST(AssetPool, a_newer_asset_of_a_name_replaces_the_older) {
  Pool p(1024);
  ASSERT_TRUE(p.put("rock", 20, 1));
  ASSERT_TRUE(p.put("rock", 20, 2));
  int live = 0;
  for (u32 i = 0; i < p.pool->count; ++i) live += p.pool->records[i].name == fnv1a("rock");
  EXPECT_EQ(live, 1);
  Library library;
  library.pool = p.pool.get();
  const Asset* a = library.find(fnv1a("rock"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->bytes[0], 2);
  // The freed record keeps its room until a drop: the second copy went after it.
  EXPECT_EQ(p.pool->used, 64u);
}

TEST(Library, built_ins_come_before_received_assets_and_pip_stands_in_for_banana_man) {
  EXPECT_EQ(fnv1a("banana-man"), 0x679bc5b9u);
  EXPECT_EQ(fnv1a("pip"), 0x5540dda6u);

  Pool p(1024);
  ASSERT_TRUE(p.put("cat", 8, 7));
  ASSERT_TRUE(p.put("pip", 8, 9));
  const u8 own[4] = {3, 3, 3, 3};
  Library library;
  library.pool = p.pool.get();
  ASSERT_TRUE(library.add(fnv1a("cat"), own, sizeof own));

  EXPECT_EQ(library.find(fnv1a("cat"))->bytes, own);
  EXPECT_EQ(library.find(fnv1a("banana-man"))->name, fnv1a("pip"));
  EXPECT_EQ(library.find(fnv1a("nobody")), nullptr);
  EXPECT_EQ(library.find(0), nullptr);  // not a freed record

  ASSERT_TRUE(p.put("banana-man", 8, 5));
  EXPECT_EQ(library.find(fnv1a("banana-man"))->bytes[0], 5);

  for (int i = 1; i < Library::kMaxBuiltins; ++i) EXPECT_TRUE(library.add(100 + i, own, 4));
  EXPECT_FALSE(library.add(1, own, 4));
}

TEST(AssetPool, stores_each_asset_16_aligned_and_never_moves_it) {
  Pool p(4096, 4);  // a region that does not start on 16 bytes
  ASSERT_TRUE(p.put("a", 5));
  ASSERT_TRUE(p.put("b", 17));
  ASSERT_TRUE(p.put("empty", 0));
  const u8* a = p.find("a")->bytes;
  for (const char* name : {"a", "b"}) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p.find(name)->bytes) % 16, 0u) << name;
  }
  const Asset* empty = p.find("empty");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size, 0u);
  EXPECT_EQ(p.pool->used, 16u + 32u);

  // Making room by dropping "b" leaves "a" where it was.
  p.keepNamed();
  p.named = {fnv1a("a")};
  ASSERT_TRUE(p.put("big", 4096 - 32));
  EXPECT_EQ(p.find("a")->bytes, a);
  EXPECT_EQ(p.find("b"), nullptr);
}

TEST(AssetPool, makes_room_by_dropping_assets_no_scene_names) {
  Pool p(256);
  p.keepNamed();
  for (const char* name : {"a", "b", "c", "d"}) ASSERT_TRUE(p.put(name, 64));
  ASSERT_EQ(p.pool->used, 256u);

  // Nothing is named: everything may go.
  ASSERT_TRUE(p.put("e", 100));
  EXPECT_NE(p.find("e"), nullptr);
  for (const char* name : {"a", "b", "c", "d"}) EXPECT_EQ(p.find(name), nullptr) << name;
  EXPECT_EQ(p.pool->count, 1u);
  EXPECT_EQ(p.pool->used, 112u);
}

TEST(AssetPool, a_put_that_finds_no_room_leaves_the_older_version) {
  Pool p(256);
  p.keepNamed();
  for (const char* name : {"a", "b", "c", "d"}) ASSERT_TRUE(p.put(name, 64, 'o'));
  p.named = {fnv1a("a"), fnv1a("b"), fnv1a("c"), fnv1a("d")};
  const AssetPool before = *p.pool;

  EXPECT_FALSE(p.put("b", 128, 'n'));
  const Asset* b = p.find("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->bytes[0], 'o');
  EXPECT_EQ(p.pool->count, before.count);
  EXPECT_EQ(p.pool->used, before.used);
  EXPECT_EQ(p.pool->rangeCount, before.rangeCount);
  EXPECT_EQ(p.pool->generation, before.generation);
  EXPECT_EQ(std::memcmp(p.pool->records, before.records, sizeof before.records), 0);

  // A version that fits its own room once the older is dropped is stored.
  EXPECT_TRUE(p.put("b", 64, 'n'));
  EXPECT_EQ(p.find("b")->bytes[0], 'n');
}

TEST(AssetPool, without_a_keep_hook_only_freed_records_are_dropped) {
  Pool p(128);
  ASSERT_TRUE(p.put("a", 64));
  ASSERT_TRUE(p.put("b", 64));
  EXPECT_FALSE(p.put("c", 16));
  // Replacing "a" in place: its older record is dropped to make the room.
  EXPECT_TRUE(p.put("a", 64, 2));
  EXPECT_EQ(p.find("a")->bytes[0], 2);
  EXPECT_NE(p.find("b"), nullptr);
}

TEST(AssetPool, the_generation_rises_with_each_put_and_drop) {
  Pool p(128);
  p.keepNamed();
  u32 last = p.pool->generation;
  auto rose = [&](const char* what) {
    EXPECT_GT(p.pool->generation, last) << what;
    last = p.pool->generation;
  };
  ASSERT_TRUE(p.put("a", 64));
  rose("put");
  ASSERT_TRUE(p.put("b", 64));
  rose("put");
  ASSERT_TRUE(p.put("c", 64));  // drops a and b
  rose("put with a drop");
  p.named = {fnv1a("c")};
  ASSERT_FALSE(p.put("d", 128));
  EXPECT_EQ(p.pool->generation, last) << "failed put";
  Library library;
  library.pool = p.pool.get();
  EXPECT_EQ(library.generation(), p.pool->generation);
  EXPECT_EQ(Library().generation(), 0u);
}

TEST(AssetPool, at_512_records_a_put_drops_or_fails) {
  Pool p(600 * 16);
  for (int i = 0; i < AssetPool::kMaxAssets; ++i) ASSERT_TRUE(p.put(std::to_string(i).c_str(), 1));
  // Without a keep hook every live record stays: no room in the list.
  EXPECT_FALSE(p.put("new", 1));
  // A newer version frees its older record, which the drop then takes out.
  EXPECT_TRUE(p.put("7", 1, 2));
  EXPECT_EQ(p.pool->count, 512u);
  EXPECT_EQ(p.find("7")->bytes[0], 2);
}

TEST(AssetPool, lists_written_ranges_and_overflows_past_512) {
  Pool p(1024);
  ASSERT_TRUE(p.put("a", 20));
  ASSERT_EQ(p.pool->rangeCount, 1u);
  EXPECT_EQ(p.pool->ranges[0].start, p.find("a")->bytes);
  EXPECT_EQ(p.pool->ranges[0].end - p.pool->ranges[0].start, 32);
  for (int i = 1; i < AssetPool::kMaxRanges; ++i) ASSERT_TRUE(p.put("a", 20));
  EXPECT_EQ(p.pool->overflow, 0);
  ASSERT_TRUE(p.put("a", 20));
  EXPECT_EQ(p.pool->rangeCount, 512u);
  EXPECT_EQ(p.pool->overflow, 1);
}

TEST(AssetPool, refuses_what_cannot_fit_the_region) {
  Pool p(64), tight(60);
  AssetPool none;
  const u8 byte = 0;
  struct Case {
    const char* what;
    AssetPool* pool;
    const void* bytes;
    u64 size;
    u32 name = 1;
  };
  const Case cases[] = {
      {"no region", &none, &byte, 1},
      {"name 0", p.pool.get(), &byte, 1, 0},
      {"larger than the region", p.pool.get(), &byte, 65},
      {"rounded up past the region", tight.pool.get(), &byte, 50},
      {"null bytes", p.pool.get(), nullptr, 4},
      {"a size that would wrap when rounded", p.pool.get(), &byte, ~u64{0} - 3},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.pool->put(c.name, c.bytes, c.size)) << c.what;
    EXPECT_EQ(c.pool->count, 0u) << c.what;
  }
}

TEST(AssetPool, takes_bundles_until_the_damage) {
  const Bytes bundle = writers::writeBundle({
      {"one", Bytes(5, 1)},
      {"two", Bytes(8, 2)},
      {"three", Bytes(40, 3)},
  });
  Pool p(1024);
  // The third asset is cut short.
  EXPECT_EQ(p.pool->take(bundle.data(), bundle.size() - 10), 1);
  EXPECT_NE(p.find("one"), nullptr);
  EXPECT_NE(p.find("two"), nullptr);
  EXPECT_EQ(p.find("three"), nullptr);
  EXPECT_EQ(p.pool->taking, 0);
  EXPECT_EQ(p.pool->added, 0u);

  Pool q(1024);
  EXPECT_EQ(q.pool->take(bundle.data(), bundle.size()), 0);
  EXPECT_EQ(q.find("three")->size, 40u);

  Bytes wrong = bundle;
  wrong[3] = '2';
  EXPECT_EQ(q.pool->take(wrong.data(), wrong.size()), -1);
  EXPECT_EQ(q.pool->take(bundle.data(), 7), -1);
  EXPECT_EQ(q.pool->take(nullptr, 100), -1);

  // A length that 32 bits would wrap past the end, and a count far beyond the bytes.
  Bytes huge = {'V', 'K', 'L', '1'};
  writers::putU32(huge, 0x80000001u);
  writers::putU32(huge, fnv1a("x"));
  writers::putU32(huge, 0xFFFFFFFCu);
  huge.resize(64, 0);
  EXPECT_EQ(q.pool->take(huge.data(), huge.size()), 0x7FFFFFFF);
  EXPECT_EQ(q.find("x"), nullptr);
}

TEST(AssetPool, a_bundle_never_drops_its_own_assets) {
  Pool p(128);
  p.keepNamed();
  ASSERT_TRUE(p.put("old", 128));
  const Bytes bundle = writers::writeBundle({{"a", Bytes(64, 1)}, {"b", Bytes(100, 2)}});
  // "a" drops the unnamed "old"; "b" may not drop "a".
  EXPECT_EQ(p.pool->take(bundle.data(), bundle.size()), 1);
  EXPECT_NE(p.find("a"), nullptr);
  EXPECT_EQ(p.find("b"), nullptr);
  EXPECT_EQ(p.find("old"), nullptr);
  // Once the bundle is taken, its assets are like any other.
  EXPECT_TRUE(p.put("c", 100));
  EXPECT_EQ(p.find("a"), nullptr);
}

TEST(AssetPool, a_bundle_past_the_last_slot_keeps_its_first_and_replaces_by_name) {
  // Two kept records and one no scene names, then a bundle of 600: the unnamed one makes way,
  // the bundle fills every other slot, later names are refused, and a later version of a
  // name already in the pool still replaces it even with every slot full.
  Pool p(64 << 10);
  p.keepNamed();
  for (const char* name : {"kept-1", "kept-2", "loose"}) ASSERT_TRUE(p.put(name, 8));
  p.named = {fnv1a("kept-1"), fnv1a("kept-2")};
  std::vector<writers::AssetRow> rows;
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) names.push_back("asset-" + std::to_string(i));
  for (const std::string& n : names) rows.push_back({n, Bytes(16, 1)});
  rows.push_back({"asset-3", Bytes(16, 9)});
  rows.push_back({"kept-1", Bytes(16, 7)});
  const Bytes bundle = writers::writeBundle(rows);
  EXPECT_EQ(p.pool->take(bundle.data(), bundle.size()), 600 - 510);
  EXPECT_EQ(p.pool->count, 512u);
  EXPECT_EQ(p.find("loose"), nullptr);
  EXPECT_EQ(p.find("kept-2")->size, 8u);
  EXPECT_EQ(p.find("kept-1")->bytes[0], 7);
  EXPECT_EQ(p.find("asset-3")->bytes[0], 9);
  EXPECT_NE(p.find("asset-509"), nullptr);
  EXPECT_EQ(p.find("asset-510"), nullptr);
  EXPECT_EQ(p.find("asset-599"), nullptr);
}

}  // namespace
}  // namespace vk
