// The base library's list as the scanner reads it (safe paths, members read only inside their
// object, numbers that read 0) and the hand-over of fetched bundles to a real suite.
#include "shells/desktop/base_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/suite/suite.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tools/writers/bundle_writer.h"

namespace zoket {
namespace {

// Hands the list's bytes and length to load with no terminating zero, so the reader must stop at
// the given size rather than at a null byte.
bool loadList(BaseFeed& feed, const std::string& text) {
  return feed.load(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Only a single name right under "base/" in lowercase letters, digits, '-', '_' or single dots
// passes; capitals, a subfolder, "..", an empty name, any other top folder, an empty path and
// non-ASCII bytes are all refused.
TEST(BaseFeedList, safe_paths_are_one_plain_name_under_base) {
  struct Case {
    const char* path;
    bool safe;
  };
  const Case cases[] = {
      {"base/cat.png", true},      {"base/a-b_c.9", true},   {"base/Cat.png", false},
      {"base/a/b.png", false},     {"base/../x", false},     {"base/", false},
      {"base/a..b", false},        {"other/cat.png", false}, {"", false},
      {"base/caf\xc3\xa9", false},
  };
  // Streaming the path names the failing case, since one loop checks every row.
  for (const Case& c : cases) EXPECT_EQ(BaseFeed::safe(c.path), c.safe) << c.path;
}

// Items without a name, with an unsafe full or small path, with an unquoted path or in an object
// never closed are dropped; odd values keep the item but read as 0.
TEST(BaseFeedList, keeps_items_with_a_name_and_safe_paths) {
  BaseFeed feed;
  const std::string list = R"({"version": 2, "items": [
    {"name": "cat", "full": "base/cat.vkl", "small": "base/cat-s.vkl", "v": "3", "vs": "1",
     "kind": "picture", "first": true, "id": 12.9, "bytes": 4096},
    {"name": "no-small", "full": "base/dog.vkl"},
    {"full": "base/nameless.vkl"},
    {"name": "unsafe", "full": "base/Dog.vkl"},
    {"name": "unsafe-small", "full": "base/ok.vkl", "small": "base/a/b.vkl"},
    {"name": "odd", "full": "base/odd.vkl", "kind": "Picture", "first": "true",
     "id": 1e300, "bytes": -5},
    {"name": "huge", "full": "base/huge.vkl", "id": -1e300, "bytes": 1e30},
    {"name": "not-a-number", "full": "base/nan.vkl", "id": nan, "bytes": inf},
    {"name": "crlf", "full": "base/crlf.vkl", "v":)"
                           "\r\n"
                           R"("x", "id":)"
                           "\r\n"
                           R"(7},
    {"name": "unquoted", "full": base/x.vkl},
    {"name": "open", "full": "base/open.vkl")";  // never closed
  // Load still succeeds when some items are dropped, as long as the list has its items.
  ASSERT_TRUE(loadList(feed, list));
  std::vector<std::string> names;
  for (const BaseFeed::Item& i : feed.items) names.push_back(i.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"cat", "no-small", "odd", "huge", "not-a-number", "crlf"}));
  const BaseFeed::Item& cat = feed.items[0];
  EXPECT_EQ(cat.small, "base/cat-s.vkl");
  EXPECT_EQ(cat.v, "3");
  EXPECT_EQ(cat.vs, "1");
  // Only the exact word "picture" sets picture; "Picture" reads 0, and first reads 1 only from a
  // bare true, not the string "true".
  EXPECT_EQ(cat.picture, 1);
  EXPECT_EQ(cat.first, 1);
  // The number 12.9 is cut to 12, not rounded.
  EXPECT_EQ(cat.id, 12);
  EXPECT_EQ(cat.bytes, 4096u);
  EXPECT_EQ(feed.items[1].small, "");
  // Items 2 to 4 are odd, huge and not-a-number: a value of 1e300, -1e300, 1e30, a negative byte
  // count, nan or inf each reads 0 rather than a clamped value.
  for (int i = 2; i <= 4; ++i) {
    const BaseFeed::Item& odd = feed.items[static_cast<std::size_t>(i)];
    EXPECT_EQ(odd.picture, 0) << odd.name;
    EXPECT_EQ(odd.first, 0) << odd.name;
    EXPECT_EQ(odd.id, 0) << odd.name;
    EXPECT_EQ(odd.bytes, 0u) << odd.name;
  }
  // A carriage return ends a text value's reading, not a number's.
  EXPECT_EQ(feed.items[5].v, "");
  EXPECT_EQ(feed.items[5].id, 7);

  // Without the quoted word items there are none, and a new list replaces the old.
  EXPECT_FALSE(loadList(feed, R"({"things": [{"name": "a", "full": "base/a.vkl"}]})"));
  // The failed load leaves no items behind from the earlier list.
  EXPECT_TRUE(feed.items.empty());
}

TEST(BaseFeedList, a_text_is_read_only_inside_its_object) {
  BaseFeed feed;
  // The name's closing quote lies beyond the object's "}".
  ASSERT_FALSE(loadList(feed, R"({"items": [{"full": "base/a.vkl", "name": "ab}"]})"));
  // The text reader gives "" when the value's closing quote lies past the object's end.
  EXPECT_EQ(BaseFeed::text(R"({"name": "ab})", "name"), "");
  // valueAt gives -1 when the key is not followed by a value.
  EXPECT_EQ(BaseFeed::valueAt(R"({"name"})", "name"), -1);
}

// A screen's suite, to hand bundles to.
struct FeedScreen {
  fixtures::Screen screen;
  BaseFeed feed;
  // Starting the screen is only expected, so a failed start reports but the test goes on.
  FeedScreen() { EXPECT_TRUE(screen.start()); }
  vk::Suite& suite() { return *screen.suite; }
};

BaseFeed::Job feedJob(const std::string& name, bool marksDone) {
  // The full path is built as base/<name>.vkl, the same shape the safe-path rule accepts.
  return BaseFeed::Job{name, "", "base/" + name + ".vkl", marksDone};
}

TEST(BaseFeedTake, takes_good_bundles_and_retries_the_rest_in_30_seconds) {
  FeedScreen f;
  const auto before = BaseFeed::Clock::now();
  // A valid one-asset bundle for a job that marks its name done.
  f.feed.finish(feedJob("good", true), writers::writeBundle({{"good-asset", {1, 2, 3, 4}}}));
  // Eight bytes that the suite refuses as a bundle.
  f.feed.finish(feedJob("junk", false), {1, 2, 3, 4, 5, 6, 7, 8});
  // A failure with no bytes at all, which still has to be retried.
  f.feed.fail("gone");
  // Take counts only bundles taken in whole: the good one, so 1.
  EXPECT_EQ(f.feed.take(f.suite()), 1);
  const auto after = BaseFeed::Clock::now();
  EXPECT_EQ(f.feed.keptBytes.size(), 1u);  // the refused one is not kept
  EXPECT_NE(f.suite().library.find(vk::fnv1a("good-asset")), nullptr);
  EXPECT_TRUE(f.feed.done["good"]);
  for (const char* name : {"junk", "gone"}) {
    ASSERT_EQ(f.feed.retryAfter.count(name), 1u) << name;
    // The clock is read just before and after, so each retry time must lie within those two
    // readings plus kRetry.
    EXPECT_GE(f.feed.retryAfter[name], before + BaseFeed::kRetry) << name;
    EXPECT_LE(f.feed.retryAfter[name], after + BaseFeed::kRetry) << name;
  }
  EXPECT_EQ(f.feed.retryAfter.count("good"), 0u);
  // Take empties the queue, so a second call has nothing to count.
  EXPECT_EQ(f.feed.take(f.suite()), 0);  // nothing left

  // A done name is skipped unless its job marks done.
  f.feed.finish(feedJob("good", false), writers::writeBundle({{"other", {5, 6, 7, 8}}}));
  // Returns 0 and adds nothing: the name is already done and this job does not mark done.
  EXPECT_EQ(f.feed.take(f.suite()), 0);
  EXPECT_EQ(f.suite().library.find(vk::fnv1a("other")), nullptr);
  f.feed.finish(feedJob("good", true), writers::writeBundle({{"other", {5, 6, 7, 8}}}));
  EXPECT_EQ(f.feed.take(f.suite()), 1);
  EXPECT_NE(f.suite().library.find(vk::fnv1a("other")), nullptr);
}

TEST(BaseFeedTake, a_bundle_cut_short_keeps_its_bytes_for_the_assets_it_added) {
  FeedScreen f;
  writers::Bytes bundle = writers::writeBundle(
      {{"first-part", {1, 1, 1, 1}}, {"second-part", {2, 2, 2, 2}}, {"third-part", {3, 3, 3, 3}}});
  // Cutting two bytes damages only the last record, so the first two assets are read and added
  // before the failure.
  bundle.resize(bundle.size() - 2);  // the third record cut short
  f.feed.finish(feedJob("cut", true), bundle);
  // The bundle counts as failed and is set to retry, yet its bytes are kept because two assets now
  // point into them.
  EXPECT_EQ(f.feed.take(f.suite()), 0);
  EXPECT_EQ(f.feed.keptBytes.size(), 1u);
  EXPECT_EQ(f.feed.retryAfter.count("cut"), 1u);
  EXPECT_EQ(f.feed.done.count("cut"), 0u);
  // Both added assets still read their bytes (the sanitizers watch this).
  for (const char* name : {"first-part", "second-part"}) {
    const vk::Asset* asset = f.suite().library.find(vk::fnv1a(name));
    ASSERT_NE(asset, nullptr) << name;
    ASSERT_EQ(asset->size, 4u) << name;
    const auto* bytes = static_cast<const std::uint8_t*>(asset->bytes);
    // first-part holds all 1s, so its first and last bytes sum to 2; second-part holds all 2s,
    // giving 4.
    EXPECT_EQ(bytes[0] + bytes[3], name[0] == 'f' ? 2 : 4) << name;
  }
}

}  // namespace
}  // namespace zoket
