// Words and lists at run time: numbers as words, words made in one run, kept words through
// compactions, references read only inside their areas, equality and taking items out.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/hash.h"
#include "tests/engine/script/run_fixture.h"

namespace vk::script {
namespace {

using namespace literals;
using testing::Running;

// Numbers are fixed point with 4096 to one (-4096 reads "-1" and 6144 reads "1.5"). They print
// rounded to the nearest hundredth with trailing zeros dropped. So 25/4096 ≈ 0.0061 gives "0.01",
// 20/4096 ≈ 0.0049 falls under the halfway mark of 20.48 and gives "0", and -16 gives "0" rather
// than "-0".
TEST(Words, write_numbers_in_hundredths) {
  struct Case {
    Num value;
    const char* text;
  };
  // The extremes show the range: the least value is exactly -524288, the greatest (about
  // 524287.9998) rounds up to "524288", and 20 less (about 524287.9949) stays at "524287.99".
  const Case cases[] = {
      {20, "0"},
      {25, "0.01"},
      {1365, "0.33"},
      {-6144, "-1.5"},
      {409600000, "100000"},
      {-2147483647 - 1, "-524288"},
      {2147483647, "524288"},
      {6144, "1.5"},
      {9216, "2.25"},
      {4301, "1.05"},
      {8602, "2.1"},
      {-16, "0"},
      {49152, "12"},
      {0, "0"},
      {-4096, "-1"},
      {-20, "0"},
      {-21, "-0.01"},
      {2147483647 - 20, "524287.99"},
  };
  char buffer[kNumberTextBytes];
  for (const Case& c : cases) {
    // numberText returns the count of characters written and ends them with a zero byte, and both
    // checks below rely on that.
    const int n = numberText(c.value, buffer);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), c.text) << c.value;
    EXPECT_EQ(buffer[n], 0) << c.value;
  }
}

// Only numbers and words read as text; things, lists, holes and an unknown type number all read as
// the empty string.
TEST(Words, give_other_values_as_words_or_nothing) {
  Running r({}, "let a = 1\nlet l = []");
  EXPECT_EQ(r.read(Value{kNumber, 6144}), "1.5");
  EXPECT_EQ(r.read(r.text("hey")), "hey");
  EXPECT_EQ(r.read(r.thing("self")), "");
  EXPECT_EQ(r.read(Value{kList, 0}), "");
  EXPECT_EQ(r.read(Value{kHole, 0}), "");
  EXPECT_EQ(r.read(Value{9, 5}), "");
}

// A made word joins its two parts and is cut at 256 bytes, so 200 + 100 keeps only the first 56
// bytes of the second part.
TEST(Words, make_at_most_256_bytes_and_fill_scratch_in_one_run) {
  Running r({}, "let a = 1");
  const std::string a(200, 'a'), b(100, 'b');
  const auto bytes = [](const std::string& s) { return reinterpret_cast<const u8*>(s.data()); };
  for (int i = 0; i < 7; ++i) {
    const Value v = r.run.scratchWord(bytes(a), 200, bytes(b), 100);
    EXPECT_EQ(r.read(v), a + b.substr(0, 56)) << i;
  }
  // Each made word here takes 258 bytes of scratch, so seven fit and the eighth does not.
  EXPECT_EQ(r.machine.scratchUsed, 7 * 258);
  // When scratch is full, the result is the number 0, the run is marked failed and the problem
  // text is set.
  const Value eighth = r.run.scratchWord(bytes(a), 200, bytes(b), 100);
  EXPECT_EQ(eighth.type, kNumber);
  EXPECT_EQ(eighth.payload, 0);
  EXPECT_TRUE(r.run.failed);
  EXPECT_STREQ(r.problem, "too many words made in one go");
  // No bytes of a when its length is 0 or less.
  r.again();
  EXPECT_EQ(r.read(r.run.scratchWord(bytes(a), -3, bytes(b), 2)), "bb");
}

// keep copies a word into the current half of the kept area. When that half fills, a compaction
// moves every referenced word into the other half and keptHalf changes, which is how this loop
// counts compactions.
TEST(Words, keep_words_through_many_compactions) {
  Running r({}, "let a, b, c");
  r.machine.globals[0] = r.run.keep(r.text("first kept"));
  r.machine.globals[1] = r.run.keep(r.text("second"));
  r.machine.globals[2] = r.machine.globals[1];  // two globals share one entry
  const std::string filler(250, 'f');
  int compactions = 0;
  u16 half = r.machine.keptHalf;
  // Each round keeps 250 bytes that nothing references, so the half fills and compacts again and
  // again, while the three globals must read the same after every round.
  for (int i = 0; compactions < 10; ++i) {
    r.again();
    r.run.keep(r.text(filler));
    ASSERT_FALSE(r.run.failed) << i;
    if (r.machine.keptHalf != half) {
      half = r.machine.keptHalf;
      ++compactions;
      // After the first, the shared entry is two entries.
      EXPECT_NE(r.machine.globals[1].payload, r.machine.globals[2].payload);
    }
    EXPECT_EQ(r.read(r.machine.globals[0]), "first kept");
    EXPECT_EQ(r.read(r.machine.globals[1]), "second");
    EXPECT_EQ(r.read(r.machine.globals[2]), "second");
  }
  // Values that are not scratch words come back as they were.
  const Value constant{kWords, 0};
  // Constants, already kept words and numbers pass through keep with their payload unchanged.
  EXPECT_EQ(r.run.keep(constant).payload, 0);
  EXPECT_EQ(r.run.keep(r.machine.globals[0]).payload, r.machine.globals[0].payload);
  EXPECT_EQ(r.run.keep(Value{kNumber, 5}).payload, 5);
}

// Every kept reference among the machine's values lies in the current half.
bool allInCurrentHalf(const Running& r) {
  const Machine& m = r.machine;
  const auto current = [&m](const Value& v) {
    // Only negative payloads at or above kKeptLeast are kept references; other negatives and
    // non-negative payloads belong to other areas and pass.
    if (v.type != kWords || v.payload >= 0 || v.payload < kKeptLeast) return true;
    // Payload -1 is byte 0 of the kept area, -2 is byte 1, and so on; dividing the byte by the
    // half size gives the half it lies in.
    const int offset = -v.payload - 1;
    return offset / m.keptHalfSize == m.keptHalf;
  };
  // The globals, every list item and the live stack entries are the places a compaction has to
  // update.
  for (int g = 0; g < m.program.globalCount; ++g) {
    if (!current(m.globals[g])) return false;
  }
  for (u32 i = 0; i < m.program.listItems; ++i) {
    if (!current(m.listItems[i])) return false;
  }
  for (int i = 0; i < r.run.count; ++i) {
    if (!current(r.run.stack[i])) return false;
  }
  return true;
}

TEST(Words, keep_words_of_list_items_and_the_stack_through_a_compaction) {
  Running r({}, "let l = []");
  r.fill(0, {r.text("in a list")});
  r.run.push(r.run.keep(r.text("on the stack")));
  const std::string filler(250, 'f');
  const u16 half = r.machine.keptHalf;
  // This loops until the first compaction, and zeroing scratchUsed each round stops scratch from
  // filling up before the half does.
  while (r.machine.keptHalf == half) {
    r.machine.scratchUsed = 0;
    r.run.keep(r.text(filler));
  }
  EXPECT_EQ(r.read(r.items(0)[0]), "in a list");
  EXPECT_EQ(r.read(r.run.stack[0]), "on the stack");
  // The old half still holds the bytes until the next compaction writes over it, so only
  // where the references point shows that every one was moved.
  EXPECT_TRUE(allInCurrentHalf(r));
}

TEST(Words, turn_a_kept_value_without_room_into_0_and_fail) {
  Running r({}, "let a, b, c, d, e, f, g, h");
  const std::string shared(256, 's');
  const Value kept = r.run.keep(r.text(shared));
  // All eight globals share one 256-byte entry, which takes 258 bytes in the kept area.
  for (int g = 0; g < 8; ++g) r.machine.globals[g] = kept;
  // Fill the current half to 2000 bytes with words nothing keeps.
  for (int n : {256, 256, 256, 256, 256, 256, 192}) {
    r.again();
    r.run.keep(r.text(std::string(static_cast<std::size_t>(n), 'x')));
  }
  // The shared entry's 258 bytes, plus 6 × 258 and 194 for the fillers, add up to 2000.
  ASSERT_EQ(r.machine.keptUsed, 2000);
  r.again();
  // Keeping 102 more bytes forces a compaction that splits the shared entry into one copy per
  // global. Eight copies of 258 bytes do not fit, so globals[7] and the new word both become the
  // number 0.
  const Value last = r.run.keep(r.text(std::string(100, 'y')));
  EXPECT_EQ(last.type, kNumber);
  EXPECT_EQ(last.payload, 0);
  EXPECT_STREQ(r.problem, "too many words kept");
  for (int g = 0; g < 7; ++g) EXPECT_EQ(r.read(r.machine.globals[g]), shared) << g;
  EXPECT_EQ(r.machine.globals[7].type, kNumber);
  EXPECT_EQ(r.machine.globals[7].payload, 0);
  // Only the seven copies remain; the fillers and the failed word take no room.
  EXPECT_EQ(r.machine.keptUsed, 7 * 258);
  EXPECT_TRUE(allInCurrentHalf(r));
}

// words returns a zero length with a non-null bytes pointer for any reference whose entry does not
// lie wholly inside its area.
TEST(Words, read_references_only_inside_their_areas) {
  Running r({}, "on tick { let w = \"abc\" }");
  struct Case {
    const char* name;
    i32 reference;
  };
  const Case cases[] = {
      {"kept at 4095", -4096},
      {"kept at 4094 with a length", -4095},
      {"constant past the words", r.machine.program.wordsBytes},
      {"constant at the last byte", r.machine.program.wordsBytes - 1},
      {"scratch at 2047", -65536 - 2047},
      {"scratch far out", -2147483647 - 1},
      {"constant far out", 2147483647},
  };
  // An entry starts with a two-byte length, low byte first (4 then 0 reads as 4 below). So at 4094
  // the length 255 runs past the end, and at 4095 there is no room for the length at all.
  r.machine.keptWords[4094] = 0xff;
  r.machine.keptWords[4095] = 0;
  for (const Case& c : cases) {
    const Words w = r.run.words(c.reference);
    EXPECT_EQ(w.length, 0) << c.name;
    EXPECT_NE(w.bytes, nullptr) << c.name;
  }
  EXPECT_EQ(r.read(Value{kWords, 0}), "abc");
  // A kept entry that ends at the area's end reads whole; one byte more, empty.
  r.machine.keptWords[4090] = 4;
  r.machine.keptWords[4091] = 0;
  EXPECT_EQ(r.run.words(-4091).length, 4);
  r.machine.keptWords[4090] = 5;
  EXPECT_EQ(r.run.words(-4091).length, 0);
}

TEST(Words, compare_values) {
  Running r({{"other", "fixture"}}, "on tick { let w = \"ab\" + \"1\" }\nlet l = [], m = []");
  const Value constant{kWords, 0};  // "ab"
  const Value self = r.thing("self");
  struct Case {
    const char* name;
    Value a, b;
    bool equal;
  };
  // Words compare by their bytes whichever area holds them, lists compare only by index, and words
  // never equal numbers even when they read the same; a hole equals the number 0.
  const Case cases[] = {
      {"words ab in two areas", constant, r.text("ab"), true},
      {"words ab and abc", constant, r.text("abc"), false},
      {"self and its id", Value{kThing, 0}, self, true},
      {"two things", self, r.thing("other"), false},
      {"a thing and its number", r.thing("other"), Value{kNumber, 0}, true},
      {"a thing and another number", r.thing("other"), Value{kNumber, kOne}, false},
      {"words 1 and the number 1", r.text("1"), Value{kNumber, kOne}, false},
      {"a list and itself", Value{kList, 0}, Value{kList, 0}, true},
      {"two lists", Value{kList, 0}, Value{kList, 1}, false},
      {"a list and 0", Value{kList, 0}, Value{kNumber, 0}, false},
      {"a hole and 0", Value{kHole, 0}, Value{kNumber, 0}, true},
      {"a number and itself", Value{kNumber, 77}, Value{kNumber, 77}, true},
  };
  // Each case is checked in both orders, so equal must give the same answer either way round.
  for (const Case& c : cases) {
    EXPECT_EQ(r.run.equal(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(r.run.equal(c.b, c.a), c.equal) << c.name << ", turned round";
  }
}

TEST(Words, take_items_out_or_leave_holes_while_a_loop_runs) {
  Running r({}, "let l = []");
  const Value one{kNumber, kOne}, two{kNumber, 2 * kOne}, three{kNumber, 3 * kOne};
  r.fill(0, {one, two, three});
  // With no loop open, removeAt shifts later items down and shortens the list.
  r.run.removeAt(r.list(0), 2);
  EXPECT_EQ(r.list(0).length, 2);
  // fill appends, so the list holds one, two, three again.
  r.fill(0, {three});
  // While a loop is open, removing an item puts a hole in its place and the length stays the same.
  r.list(0).openLoops = 1;
  r.run.removeAt(r.list(0), 1);
  EXPECT_EQ(r.list(0).length, 3);
  EXPECT_EQ(r.items(0)[1].type, kHole);
  EXPECT_EQ(r.list(0).hasHoles, 1);
  // The length property counts only real items: three slots less one hole gives 2.
  EXPECT_EQ(r.run.property(Value{kList, 0}, "length"_h, 0).payload, 2 * kOne);
  // Out of range and holes change nothing.
  for (int index : {-1, 3, 1}) r.run.removeAt(r.list(0), index);
  EXPECT_EQ(r.list(0).length, 3);
  r.list(0).openLoops = 0;
  // With no loop open, index 0 is removed by shifting, so the hole moves from 1 to 0 and three
  // moves from 2 to 1; removal does not clear holes.
  r.run.removeAt(r.list(0), 0);
  EXPECT_EQ(r.list(0).length, 2);
  EXPECT_EQ(r.items(0)[0].type, kHole);
  EXPECT_EQ(r.items(0)[1].payload, 3 * kOne);
}

}  // namespace
}  // namespace vk::script
