// The property store: typed readers with defaults, text bounds, writes in place and by
// compaction, the trace hook and the ground watch.
#include "engine/core/props.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "tools/writers/props_writer.h"

namespace vk {
namespace {

using writers::Bytes;
using writers::num;

// A property buffer of a given capacity holding the given records.
struct Buffer {
  alignas(8) u8 bytes[2048] = {};
  Props props;
  explicit Buffer(const Bytes& records, u16 capacity = 2048) {
    if (!records.empty()) std::memcpy(bytes, records.data(), records.size());
    props = {bytes, static_cast<u16>(records.size()), capacity};
  }
};

Bytes record(void (*put)(Bytes&)) {
  Bytes b;
  put(b);
  return b;
}

const Prop& asProp(const Bytes& b) {
  return *reinterpret_cast<const Prop*>(b.data());
}

TEST(Props, typed_readers_give_their_defaults_unless_the_record_fits) {
  Bytes b;
  writers::putNums(b, "two", {num(1), num(2)});
  writers::putNums(b, "colour", {num(-3), num(127.9), num(300)});
  writers::putNums(b, "half", {-2048});
  writers::putNames(b, "style", {"paper", "ink"});
  // Count 0 with a count high of 1: 256 words that the typed readers do not see.
  writers::putRecord(b, fnv1a("long"), kPropNumbers, nullptr, 256);
  Buffer buf(b);
  const Props& p = buf.props;

  struct Case {
    const char* what;
    i64 got, expected;
  };
  const Vec3 d = {7, 8, 9};
  const Case cases[] = {
      {"num", p.num(fnv1a("two"), 5), num(1)},
      {"num of a missing key", p.num(fnv1a("none"), 5), 5},
      {"num of names", p.num(fnv1a("style"), 5), 5},
      {"num with count 0", p.num(fnv1a("long"), 5), 5},
      {"count with count 0", p.count(fnv1a("long")), 0},
      {"count", p.count(fnv1a("two")), 2},
      {"count of a missing key", p.count(fnv1a("none")), 0},
      {"integer of -0.5", p.integer(fnv1a("half"), 5), -1},
      {"integer of 1", p.integer(fnv1a("two"), 5), 1},
      {"vec3 of two values", p.vec3(fnv1a("two"), d).x, 7},
      {"vec3", p.vec3(fnv1a("colour"), d).z, num(300)},
      {"at 1", p.at(fnv1a("two"), 1, 5), num(2)},
      {"at -1", p.at(fnv1a("two"), -1, 5), 5},
      {"at count", p.at(fnv1a("two"), 2, 5), 5},
      {"name", p.name(fnv1a("style"), 5), fnv1a("paper")},
      {"name of numbers", p.name(fnv1a("two"), 5), 5},
      {"nameAt 1", p.nameAt(fnv1a("style"), 1, 5), fnv1a("ink")},
      {"nameAt 2", p.nameAt(fnv1a("style"), 2, 5), 5},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

  u8 rgb[3] = {1, 2, 3};
  p.rgb(fnv1a("two"), rgb);
  EXPECT_EQ(std::vector<u8>(rgb, rgb + 3), (std::vector<u8>{1, 2, 3}));
  p.rgb(fnv1a("colour"), rgb);
  EXPECT_EQ(std::vector<u8>(rgb, rgb + 3), (std::vector<u8>{0, 127, 255}));
}

TEST(Props, text_reads_strings_within_the_record) {
  struct Case {
    const char* what;
    Bytes records;
    int index;
    const char* expected;  // null for none
    int texts;
  };
  Bytes unterminated;
  writers::putRecord(unterminated, fnv1a("t"), kPropText, "abcdefgh", 2);
  Bytes cut;  // states 3 payload words but only 2 are used
  writers::putTexts(cut, "t", {"abcdefg"});
  cut[4] = 3;
  const Case cases[] = {
      {"first", record([](Bytes& b) {
         writers::putTexts(b, "t", {"one", "two"});
       }),
       0, "one", 2},
      {"second", record([](Bytes& b) {
         writers::putTexts(b, "t", {"one", "two"});
       }),
       1, "two", 2},
      {"past the end", record([](Bytes& b) { writers::putTexts(b, "t", {"one"}); }), 1, nullptr, 1},
      {"empty first string hides the rest", record([](Bytes& b) {
         writers::putTexts(b, "t", {"", "two"});
       }),
       0, nullptr, 0},
      {"empty payload",
       record([](Bytes& b) { writers::putRecord(b, fnv1a("t"), kPropText, nullptr, 0); }), 0,
       nullptr, 0},
      {"not text", record([](Bytes& b) { writers::putNums(b, "t", {1}); }), 0, nullptr, 0},
      {"no zero byte in the payload", unterminated, 0, nullptr, 0},
      {"record longer than the bytes used", cut, 0, nullptr, 0},
  };
  for (const Case& c : cases) {
    Buffer buf(c.records);
    const char* got = buf.props.text(fnv1a("t"), c.index);
    if (c.expected == nullptr) {
      EXPECT_EQ(got, nullptr) << c.what;
    } else {
      ASSERT_NE(got, nullptr) << c.what;
      EXPECT_STREQ(got, c.expected) << c.what;
    }
    EXPECT_EQ(buf.props.texts(fnv1a("t")), c.texts) << c.what;
  }
}

TEST(Props, set_rewrites_in_place_or_moves_to_the_end) {
  Bytes b;
  writers::putNums(b, "a", {1, 2});
  writers::putNums(b, "b", {3});
  Buffer buf(b, 64);
  const u16 used = buf.props.used;

  // Same key and count: values and type rewritten where they lie.
  Bytes same;
  writers::putIds(same, "a", {7, 8});
  ASSERT_TRUE(buf.props.set(asProp(same)));
  EXPECT_EQ(buf.props.used, used);
  EXPECT_EQ(std::memcmp(buf.bytes, same.data(), same.size()), 0);
  EXPECT_EQ(buf.props.nameAt(fnv1a("a"), 1, 0), 8u);

  // Another count: the record moves to the end.
  Bytes longer;
  writers::putNums(longer, "a", {4, 5, 6});
  ASSERT_TRUE(buf.props.set(asProp(longer)));
  EXPECT_EQ(buf.props.used, used + 4);
  EXPECT_EQ(reinterpret_cast<const Prop*>(buf.bytes)->key, fnv1a("b"));
  EXPECT_EQ(buf.props.at(fnv1a("a"), 2, 0), 6);

  // No room: false and not a byte changed.
  Bytes before(buf.bytes, buf.bytes + 64);
  Bytes huge;
  writers::putRecord(huge, fnv1a("a"), kPropNumbers, nullptr, 12);
  EXPECT_FALSE(buf.props.set(asProp(huge)));
  EXPECT_EQ(Bytes(buf.bytes, buf.bytes + 64), before);
  EXPECT_EQ(buf.props.used, used + 4);
}

TEST(Props, set_reclaims_removed_records_and_clear_removes) {
  Bytes b;
  writers::putNums(b, "a", {1, 2, 3, 4});
  writers::putNums(b, "b", {5});
  Buffer buf(b, static_cast<u16>(b.size()));
  reinterpret_cast<Prop*>(buf.bytes)->key = 0;  // removed

  Bytes c;
  writers::putNums(c, "c", {9, 9, 9});
  ASSERT_TRUE(buf.props.set(asProp(c)));
  EXPECT_EQ(buf.props.used, 12 + 20);
  EXPECT_EQ(buf.props.num(fnv1a("b"), 0), 5);
  EXPECT_EQ(buf.props.at(fnv1a("c"), 2, 0), 9);

  EXPECT_FALSE(buf.props.clear(fnv1a("none")));
  EXPECT_EQ(buf.props.used, 32);
  EXPECT_TRUE(buf.props.clear(fnv1a("b")));
  EXPECT_EQ(buf.props.used, 20);
  EXPECT_EQ(buf.props.num(fnv1a("b"), -1), -1);
  EXPECT_EQ(buf.props.at(fnv1a("c"), 0, 0), 9);
}

// The key bits let a lookup of an absent key skip the walk: with many keys, so that some
// share a bit, every lookup through every kind of write gives what a walk of the records
// gives.
TEST(Props, key_bits_give_what_walking_the_records_gives_through_every_change) {
  std::vector<u32> keys;
  for (int k = 0; k < 120; ++k) keys.push_back(fnv1a(("k" + std::to_string(k)).c_str()));
  Bytes b;
  for (int k = 0; k < 12; ++k) writers::putNums(b, ("k" + std::to_string(k)).c_str(), {k});
  Buffer buf(b, 1024);
  buf.props.learnKeys();
  ASSERT_NE(buf.props.keys, ~u64{0});

  auto check = [&](const char* what) {
    Props walked = buf.props;
    walked.keys = ~u64{0};
    for (const u32 key : keys) {
      ASSERT_EQ(buf.props.find(key), walked.find(key)) << what << ", key " << key;
    }
  };
  auto write = [&](int k, std::initializer_list<Num> values) {
    Bytes r;
    writers::putNums(r, ("k" + std::to_string(k)).c_str(), values);
    return buf.props.set(asProp(r));
  };

  struct Step {
    const char* what;
    bool (*change)(Props&, decltype(write)&);
  };
  const Step steps[] = {
      {"learnt from the records", nullptr},
      {"written in place", [](Props&, decltype(write)& w) { return w(3, {30}); }},
      {"a new key appended", [](Props&, decltype(write)& w) { return w(40, {1}); }},
      {"a longer record moved to the end",
       [](Props&, decltype(write)& w) {
         return w(5, {1, 2});
       }},
      {"a key cleared", [](Props& p, decltype(write)&) { return p.clear(fnv1a("k7")); }},
      {"the cleared key written again", [](Props&, decltype(write)& w) { return w(7, {70}); }},
      {"a record marked removed, then a compaction",
       [](Props& p, decltype(write)& w) {
         const_cast<Prop*>(p.find(fnv1a("k1")))->key = 0;
         return w(99, {1, 2, 3});
       }},
  };
  for (const Step& step : steps) {
    if (step.change != nullptr) {
      ASSERT_TRUE(step.change(buf.props, write)) << step.what;
    }
    check(step.what);
  }
  EXPECT_EQ(buf.props.num(fnv1a("k7"), 0), 70);
  EXPECT_EQ(buf.props.find(fnv1a("k1")), nullptr);

  // Learnt from a buffer whose last record runs past its bytes, only what a walk reaches.
  Bytes cut;
  writers::putNums(cut, "k0", {1});
  writers::putNums(cut, "k2", {1, 2, 3});
  Buffer broken(cut);
  broken.props.used = static_cast<u16>(cut.size() - 4);
  broken.props.learnKeys();
  EXPECT_NE(broken.props.find(fnv1a("k0")), nullptr);
  EXPECT_EQ(broken.props.find(fnv1a("k2")), nullptr);
}

// A hint follows its record through writes in place, and is found again whenever records
// move, appear or go, or it meets another buffer: through any of them, reads and writes by
// hint match the plain ones byte for byte.
TEST(Props, hinted_reads_and_writes_match_the_plain_ones_through_every_change) {
  Bytes b;
  writers::putNums(b, "a", {1, 2});
  writers::putNames(b, "n", {"x"});
  writers::putNums(b, "b", {3});
  // `numbers` takes each write by its key, count and values, as the tweens write.
  Buffer hinted(b, 128), plain(b, 128), numbers(b, 128);
  PropHint hint, numbersHint;

  auto record = [](std::initializer_list<Num> values) {
    Bytes r;
    writers::putNums(r, "b", values);
    return r;
  };
  struct Step {
    const char* what;
    void (*change)(Props&);  // done to both buffers before the write, or null
    Bytes write;
  };
  const Step steps[] = {
      {"first write finds the record", nullptr, record({4})},
      {"in place", nullptr, record({5})},
      {"a longer record moves to the end", nullptr, record({6, 7})},
      {"in place at its new place", nullptr, record({8, 9})},
      {"another record moves ahead of it",
       [](Props& p) {
         Bytes a;
         writers::putNums(a, "a", {1, 2, 3});
         p.set(asProp(a));
       },
       record({10, 11})},
      {"a record before it goes", [](Props& p) { p.clear(fnv1a("n")); }, record({12, 13})},
      {"names of its count written where it lies",
       [](Props& p) {
         Bytes n;
         writers::putNames(n, "b", {"p", "q"});
         p.set(asProp(n));
       },
       record({20, 21})},
      {"the record itself goes", [](Props& p) { p.clear(fnv1a("b")); }, record({14})},
      {"marked removed where it lies",
       [](Props& p) {
         Prop* r = const_cast<Prop*>(p.find(fnv1a("b")));
         if (r != nullptr) r->key = 0;
       },
       record({15})},
  };
  for (const Step& step : steps) {
    if (step.change != nullptr) {
      step.change(hinted.props);
      step.change(plain.props);
      step.change(numbers.props);
    }
    const Prop& w = asProp(step.write);
    ASSERT_TRUE(hinted.props.set(w, hint)) << step.what;
    ASSERT_TRUE(plain.props.set(w)) << step.what;
    ASSERT_TRUE(numbers.props.setNumbers(w.key, w.nums(), w.count, numbersHint)) << step.what;
    ASSERT_EQ(hinted.props.used, plain.props.used) << step.what;
    EXPECT_EQ(std::memcmp(hinted.bytes, plain.bytes, plain.props.used), 0) << step.what;
    ASSERT_EQ(numbers.props.used, plain.props.used) << step.what;
    EXPECT_EQ(std::memcmp(numbers.bytes, plain.bytes, plain.props.used), 0) << step.what;
    EXPECT_EQ(numbers.props.layout, plain.props.layout) << step.what;
    const Prop* found = hinted.props.find(fnv1a("b"), hint);
    ASSERT_NE(found, nullptr) << step.what;
    EXPECT_EQ(found, hinted.props.find(fnv1a("b"))) << step.what;
    EXPECT_EQ(hinted.props.find(fnv1a("a"), hint), hinted.props.find(fnv1a("a"))) << step.what;
    EXPECT_EQ(hinted.props.find(fnv1a("none"), hint), nullptr) << step.what;
  }

  // The same hint in another buffer of other records looks again.
  Bytes other;
  writers::putNums(other, "c", {1});
  writers::putNums(other, "b", {2});
  Buffer elsewhere(other);
  const Prop* there = elsewhere.props.find(fnv1a("b"), hint);
  ASSERT_NE(there, nullptr);
  EXPECT_EQ(there, elsewhere.props.find(fnv1a("b")));
  EXPECT_EQ(there->nums()[0], 2);
}

// Every place a buffer keeps is the start of a record that a walk from the start reaches,
// and, unless marked removed since, the first record of its key, kept under that key's
// place: a place left behind by a change would fail this even where the key check of a
// lookup would hide it.
::testing::AssertionResult placesHold(const Props& p) {
  std::vector<std::pair<u32, u32>> starts;  // offset, key
  for (u32 off = 0; off + 8u <= p.used;) {
    const auto* r = reinterpret_cast<const Prop*>(p.bytes + off);
    if (r->size() > p.used - off) break;
    starts.emplace_back(off, r->key);
    off += r->size();
  }
  for (int i = 0; i < kPropPlaces; ++i) {
    if (p.places[i] == 0) continue;
    const u32 off = p.places[i] - 1u;
    u32 key = 0;
    bool start = false, first = true;
    for (const auto& [at, k] : starts) {
      if (at == off) {
        start = true;
        key = k;
        break;
      }
    }
    for (const auto& [at, k] : starts) first = first && !(at < off && k == key && k != 0);
    if (!start) return ::testing::AssertionFailure() << "place " << i << " is not a record";
    if (key != 0 && (!first || placeOf(key) != static_cast<u32>(i))) {
      return ::testing::AssertionFailure() << "place " << i << " holds the wrong record";
    }
  }
  return ::testing::AssertionSuccess();
}

// The places follow every change that moves, adds or drops records: before each change every
// key is read so that every place is filled, and after it every lookup gives what a walk
// from the start gives.
TEST(Props, places_never_outlive_the_records_they_point_at) {
  std::vector<u32> keys;
  for (int k = 0; k < 16; ++k) keys.push_back(fnv1a(("k" + std::to_string(k)).c_str()));
  keys.push_back(fnv1a("twin"));
  Bytes b;
  for (int k = 0; k < 8; ++k) writers::putNums(b, ("k" + std::to_string(k)).c_str(), {k});
  Buffer buf(b, 512);
  alignas(8) u8 larger[1024] = {};

  auto write = [&](const char* name, std::initializer_list<Num> values) {
    Bytes r;
    writers::putNums(r, name, values);
    return buf.props.set(asProp(r));
  };
  struct Step {
    const char* what;
    std::function<bool()> change;
  };
  PropHint hint;
  const Num two[2] = {7, 8};
  const Step steps[] = {
      {"written in place", [&] { return write("k3", {30}); }},
      {"a record ahead of others written longer",
       [&] {
         return write("k0", {1, 2});
       }},
      {"a record written shorter", [&] { return write("k0", {3}); }},
      {"a new key appended",
       [&] {
         return write("k12", {1, 2, 3});
       }},
      {"a record cleared ahead of others", [&] { return buf.props.clear(fnv1a("k1")); }},
      {"the last record cleared", [&] { return buf.props.clear(fnv1a("k12")); }},
      {"marked removed by hand",
       [&] {
         const_cast<Prop*>(buf.props.find(fnv1a("k2")))->key = 0;
         return buf.props.find(fnv1a("k2")) == nullptr;
       }},
      {"removed records reclaimed by a write", [&] { return write("k13", {5}); }},
      {"no room: nothing moves",
       [&] {
         Bytes huge;
         writers::putRecord(huge, fnv1a("k14"), kPropNumbers, nullptr, 140);
         return !buf.props.set(asProp(huge));
       }},
      {"written by hint, moving", [&] { return buf.props.setNumbers(fnv1a("k4"), two, 2, hint); }},
      {"written by hint in place", [&] { return buf.props.setNumbers(fnv1a("k4"), two, 2, hint); }},
      {"the records copied to a larger buffer",
       [&] {
         std::memcpy(larger, buf.props.bytes, buf.props.used);
         buf.props.bytes = larger;
         buf.props.capacity = sizeof larger;
         return true;
       }},
      {"a key laid out twice by hand, the first read",
       [&] {
         Bytes twice;
         writers::putNums(twice, "twin", {1});
         writers::putNums(twice, "k15", {2});
         writers::putNums(twice, "twin", {3, 4});
         std::memcpy(buf.props.bytes + buf.props.used, twice.data(), twice.size());
         buf.props.used = static_cast<u16>(buf.props.used + twice.size());
         buf.props.learnKeys();
         return buf.props.num(fnv1a("twin"), 0) == 1;
       }},
      {"the later twin written in place",
       [&] {
         return write("twin", {5, 6});
       }},
      {"the first twin written in place", [&] { return write("twin", {9}); }},
      {"a twin written at another size",
       [&] {
         return write("twin", {1, 2, 3});
       }},
  };
  for (const Step& step : steps) {
    for (const u32 key : keys) buf.props.find(key);
    ASSERT_TRUE(placesHold(buf.props)) << "filled before: " << step.what;
    ASSERT_TRUE(step.change()) << step.what;
    ASSERT_TRUE(placesHold(buf.props)) << step.what;
    Props walked = buf.props;
    walked.keys = ~u64{0};
    for (const u32 key : keys) {
      walked.forgetPlaces();
      ASSERT_EQ(buf.props.find(key), walked.find(key)) << step.what << ", key " << key;
    }
  }
  EXPECT_EQ(buf.props.at(fnv1a("k4"), 1, 0), 8);
  EXPECT_EQ(buf.props.num(fnv1a("k3"), 0), 30);
  // The first twin stays first: the one written at another size went to the end.
  EXPECT_EQ(buf.props.num(fnv1a("twin"), 0), 9);
}

std::vector<std::pair<u32, u32>> traced;
void trace(u32 kind, u32 key) {
  traced.emplace_back(kind, key);
}

// A record longer than the four numbers a tween writes, written with no hint to go by, is
// laid out whole: every value lands, none read from past the caller's own.
TEST(Props, numbers_written_without_a_hint_keep_every_value_of_a_long_record) {
  Buffer buf({});
  PropHint hint;
  const Num values[6] = {1, -2, 3, -4, 5, -6};
  ASSERT_TRUE(buf.props.setNumbers(fnv1a("six"), values, 6, hint));
  for (u8 k = 0; k < 6; ++k) EXPECT_EQ(buf.props.at(fnv1a("six"), k, 0), values[k]) << int(k);
  const Num again[6] = {7, 8, 9, 10, 11, 12};
  ASSERT_TRUE(buf.props.setNumbers(fnv1a("six"), again, 6, hint));
  for (u8 k = 0; k < 6; ++k) EXPECT_EQ(buf.props.at(fnv1a("six"), k, 0), again[k]) << int(k);
}

TEST(Props, trace_reports_reads_only_inside_kind_code) {
  Bytes b;
  writers::putTexts(b, "t", {"x", "y"});
  Buffer buf(b);
  traced.clear();
  propTrace = {trace, 0};
  buf.props.num(fnv1a("t"), 0);
  EXPECT_TRUE(traced.empty());

  propTrace.kind = 42;
  buf.props.num(fnv1a("q"), 0);
  EXPECT_EQ(traced, (std::vector<std::pair<u32, u32>>{{42, fnv1a("q")}}));
  traced.clear();
  EXPECT_EQ(buf.props.texts(fnv1a("t")), 2);
  EXPECT_EQ(traced.size(), 3u);  // strings 0, 1 and the missing 2
  traced.clear();
  buf.props.clear(fnv1a("t"));
  EXPECT_TRUE(traced.empty());
  propTrace = {};
}

TEST(Props, writes_to_watched_entities_invalidate_the_ground) {
  Entity entities[3];
  alignas(8) u8 room[3][16] = {};
  for (int i = 0; i < 3; ++i) entities[i].props = {room[i], 0, 16};
  const u8 marks[3] = {1, 2, 0};
  u8 valid = 1;
  groundWatch = {entities, entities + 3, marks, &valid};

  Bytes other, ground, tooBig;
  writers::putNums(other, "at", {1});
  writers::putNums(ground, "ground", {1});
  writers::putRecord(tooBig, fnv1a("at"), kPropNumbers, nullptr, 8);
  struct Case {
    const char* what;
    int entity;
    const Bytes* record;
    bool invalidates;
  };
  const Case cases[] = {
      {"marked for any key", 0, &other, true},
      {"marked for any key, write without room", 0, &tooBig, true},
      {"marked for ground, another key", 1, &other, false},
      {"marked for ground, ground", 1, &ground, true},
      {"unwatched", 2, &ground, false},
  };
  for (const Case& c : cases) {
    valid = 1;
    entities[c.entity].props.set(asProp(*c.record));
    EXPECT_EQ(valid, c.invalidates ? 0 : 1) << c.what;
  }
  // A write in place through a hint tells the grid too.
  PropHint hint;
  const Num one = 1;
  for (int entity : {0, 1}) {
    ASSERT_TRUE(entities[entity].props.setNumbers(fnv1a("at"), &one, 1, hint));
    valid = 1;
    ASSERT_TRUE(entities[entity].props.setNumbers(fnv1a("at"), &one, 1, hint));
    EXPECT_EQ(hint.bytes, entities[entity].props.bytes);
    EXPECT_EQ(valid, entity == 0 ? 0 : 1) << "entity " << entity;
  }
  // A buffer outside the watched array is never taken for an entity.
  Props loose{room[0], 0, 16};
  valid = 1;
  loose.set(asProp(other));
  EXPECT_EQ(valid, 1);
  groundWatch = {};
}

}  // namespace
}  // namespace vk
