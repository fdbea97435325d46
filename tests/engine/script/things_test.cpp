// Things at run time: reading and writing their properties, copies made, hidden and made
// again, walking over the floor, where a thing is, and the noise and arc tangent built-ins
// share.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/characters/numbers.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/engine/script/run_fixture.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/props_writer.h"

namespace vk::script {
namespace {

using namespace literals;
using testing::Running;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;
using writers::texts;

std::vector<Num> numbers(const Entity& e, u32 key) {
  const Prop* r = e.props.find(key);
  if (r == nullptr || r->type != kPropNumbers) return {};
  return std::vector<Num>(r->nums(), r->nums() + r->count);
}

TEST(Things, read_properties_as_words_or_numbers) {
  Running r({{"sign", "fixture", {}, texts("label", {"Score 10", "more"}) + nums("at", {1, 2, 3})},
             {"blank", "fixture", {}, texts("label", {""})}},
            "let l = []");
  struct Case {
    const char* name;
    Value target;
    u32 property;
    i32 item;
    std::string expected;  // words, or a number's text
  };
  const Case cases[] = {
      {"text", r.thing("sign"), "label"_h, 0, "Score 10"},
      {"empty text", r.thing("blank"), "label"_h, 0, ""},
      {"an item of text is a number", r.thing("sign"), "label"_h, 1, "0"},
      {"a number", r.thing("sign"), "at"_h, 2, "0"},
      {"a missing property", r.thing("sign"), "nothing"_h, 0, "0"},
      {"a missing thing", r.thing("gone"), "label"_h, 0, "0"},
      {"an item past 255", r.thing("sign"), "at"_h, 256, "0"},
      {"the pad", r.thing("pad"), "a"_h, 0, "0"},
  };
  for (const Case& c : cases) {
    r.again();
    const Value v = r.run.property(c.target, c.property, c.item);
    EXPECT_FALSE(r.run.failed) << c.name;
    EXPECT_EQ(r.read(v), c.expected) << c.name;
  }
  EXPECT_EQ(r.run.property(r.thing("sign"), "at"_h, 2).payload, 3);
  EXPECT_EQ(r.run.property(Value{kList, 0}, "length"_h, 0).payload, 0);
}

// A property read as a number gives what the shared number reader gives, whoever the thing
// is: the script's own by 0 or by its id, another thing, one that is not live, and names,
// empty, missing or unnamed properties.
TEST(Things, read_numbers_as_the_number_reader_does) {
  Running r({{"box", "fixture", {}, nums("at", {7, 8}) + names("look", {"red"})},
             {"dead", "fixture", {}, nums("at", {5})},
             {"empty", "fixture", {}, nums("at", {})}},
            "let l = []", "me");
  r.scene.find("dead")->live = 0;
  Entity& me = *r.scene.find("me");
  parts::writeNumber(me, "at"_h, 0, 3);
  const u32 targets[] = {0, me.id, writers::id("box"), writers::id("dead"), writers::id("empty")};
  const u32 properties[] = {"at"_h, "look"_h, "nothing"_h, 0};
  for (u32 id : targets) {
    for (u32 property : properties) {
      r.again();
      const Value v = r.run.property(Value{kThing, static_cast<i32>(id)}, property, 0);
      const Num expected =
          parts::readNumber(*r.scene.space, me, id == 0 ? me.id : id, property, 0, false);
      EXPECT_EQ(v.type, kNumber) << id << " " << property;
      EXPECT_EQ(v.payload, expected) << id << " " << property;
    }
  }
}

TEST(Things, refuse_properties_of_what_is_no_thing) {
  Running r({}, "let l = []");
  struct Case {
    const char* name;
    Value target;
    u32 property;
    const char* message;
  };
  const Case cases[] = {
      {"a number", Value{kNumber, 5}, "x"_h, "a property of something that isn't a thing"},
      {"words", Value{kWords, 0}, "x"_h, "a property of something that isn't a thing"},
      {"a hole", Value{kHole, 0}, "x"_h, "a property of something that isn't a thing"},
      {"a list's other property", Value{kList, 0}, "size"_h,
       "lists have length, and [ ] for an item"},
      {"a list that is none", Value{kList, 1}, "length"_h, "that isn't a list"},
      {"a negative list", Value{kList, -1}, "length"_h, "that isn't a list"},
  };
  for (const Case& c : cases) {
    r.again();
    const Value v = r.run.property(c.target, c.property, 0);
    EXPECT_EQ(v.type, kNumber) << c.name;
    EXPECT_EQ(v.payload, 0) << c.name;
    EXPECT_STREQ(r.problem, c.message) << c.name;
    r.again();
    r.run.setProperty(c.target, c.property, 0, Value{kNumber, 1});
    if (c.target.type != kList) {
      EXPECT_STREQ(r.problem, c.message) << c.name << " written";
    }
  }
}

TEST(Things, read_player_names_before_things_of_that_name) {
  Running r({}, "let a = 1");
  const Value player3 = r.thing("player3");
  EXPECT_EQ(r.read(r.run.property(player3, "name"_h, 0)), "");
  PlayerSlot& p = r.scene.space->players[2];
  std::strcpy(p.name, "Ada");
  EXPECT_EQ(r.read(r.run.property(player3, "name"_h, 0)), "");
  p.in = 1;
  EXPECT_EQ(r.read(r.run.property(player3, "name"_h, 0)), "Ada");
  // A name that fills all 64 bytes.
  std::memset(p.name, 'n', sizeof p.name);
  EXPECT_EQ(r.read(r.run.property(player3, "name"_h, 0)), std::string(64, 'n'));
  EXPECT_EQ(r.run.property(player3, "number"_h, 0).payload, 3 * kOne);

  Running named({{"player3", "fixture", {}, texts("name", {"Thing"})}}, "let a = 1");
  named.scene.space->players[2].in = 1;
  EXPECT_EQ(named.read(named.run.property(named.thing("player3"), "name"_h, 0)), "Thing");
}

TEST(Things, write_words_as_names_or_text) {
  Running r({{"box", "fixture", {}, names("mode", {"on"})}, {"code", "script"}}, "let a = 1");
  Entity& box = *r.scene.find("box");
  r.run.setProperty(r.thing("box"), "label"_h, 3, r.text("Score 12"));
  EXPECT_STREQ(box.props.text("label"_h), "Score 12");
  r.run.setProperty(r.thing("box"), "mode"_h, 0, r.text("off"));
  EXPECT_EQ(box.props.name("mode"_h, 0), "off"_h);
  // The schema gives a script's sounds as names.
  r.run.setProperty(r.thing("code"), "sounds"_h, 0, r.text("shot"));
  EXPECT_EQ(r.scene.find("code")->props.name("sounds"_h, 0), "shot"_h);
  // A number written to text is words.
  r.run.setProperty(r.thing("box"), "text"_h, 0, Value{kNumber, 12868});
  EXPECT_STREQ(box.props.text("text"_h), "3.14");
  EXPECT_FALSE(r.run.failed);
}

TEST(Things, write_numbers_items_and_lists) {
  Running r({{"d", "fixture", {}, nums("at", {num(5), num(6), num(7)})}}, "let l = []");
  Entity& d = *r.scene.find("d");
  r.fill(0, {Value{kNumber, num(1)}, Value{kNumber, num(2)}});
  r.run.setProperty(r.thing("d"), "at"_h, 0, Value{kList, 0});
  EXPECT_EQ(numbers(d, "at"_h), (std::vector<Num>{num(1), num(2), num(7)}));

  // From item 14 only two items of a list fit; holes are skipped.
  r.fill(0, {Value{kNumber, num(3)}});
  r.items(0)[0] = Value{kHole, 0};
  r.list(0).hasHoles = 1;
  r.run.setProperty(r.thing("d"), "wide"_h, 14, Value{kList, 0});
  std::vector<Num> wide(16, 0);
  wide[14] = num(2);
  wide[15] = num(3);
  EXPECT_EQ(numbers(d, "wide"_h), wide);

  r.run.setProperty(r.thing("d"), "at"_h, 15, Value{kNumber, 9});
  EXPECT_EQ(numbers(d, "at"_h).size(), 16u);
  EXPECT_FALSE(r.run.failed);
  for (i32 item : {16, -1}) {
    r.again();
    r.run.setProperty(r.thing("d"), "at"_h, item, Value{kNumber, 9});
    EXPECT_STREQ(r.problem, "a property's numbers go up to 15") << item;
  }
  // A thing is written as its number, a hole as 0.
  r.again();
  r.run.setProperty(r.thing("d"), "at"_h, 0, r.thing("d"));
  r.run.setProperty(r.thing("d"), "at"_h, 1, Value{kHole, 0});
  EXPECT_EQ(numbers(d, "at"_h)[0], 0);
  EXPECT_EQ(numbers(d, "at"_h)[1], 0);
  r.run.setProperty(r.thing("d"), "at"_h, 0, Value{kList, 7});
  EXPECT_STREQ(r.problem, "that isn't a list");
}

// A run remembers where it last found a property, so that `b.turn += 1` finds "turn" once.
// Its reads and writes stay right when the records move under it: a write elsewhere that
// changes a record's size, a property cleared, another thing's property between, and a scene
// restored to before the run last found the property, then changed as often another way.
TEST(Things, find_a_property_again_after_its_records_move) {
  Running r({{"b", "fixture", {}, nums("size", {1, 2, 3}) + nums("turn", {num(10)})},
             {"c", "fixture", {}, nums("size", {4}) + nums("turn", {num(20)})}},
            "let l = []");
  Entity& b = *r.scene.find("b");
  Space& space = *r.scene.space;
  const u32 id = writers::id("b");
  auto turnOf = [&](const char* thing) { return r.run.property(r.thing(thing), "turn"_h, 0); };
  auto addOne = [&](const char* thing) {
    const Value v = turnOf(thing);
    r.run.setProperty(r.thing(thing), "turn"_h, 0, Value{kNumber, v.payload + kOne});
  };
  auto setOne = [&](u32 key, Num value) { ASSERT_TRUE(space.set(id, key, &value, 1)); };

  addOne("b");
  EXPECT_EQ(numbers(b, "turn"_h), std::vector<Num>{num(11)});
  // "size" grows and goes after "turn", which moves to the front.
  const Num six[6] = {1, 2, 3, 0, 0, 7};
  ASSERT_TRUE(space.set(id, "size"_h, six, 6));
  EXPECT_EQ(turnOf("b").payload, num(11));
  addOne("b");
  addOne("c");
  EXPECT_EQ(numbers(*r.scene.find("c"), "turn"_h), std::vector<Num>{num(21)});
  EXPECT_EQ(turnOf("b").payload, num(12));
  EXPECT_EQ(numbers(b, "size"_h), (std::vector<Num>{1, 2, 3, 0, 0, 7}));
  // "turn" grows and goes behind "size"; then "size" goes from before it.
  const Num two[2] = {num(12), 9};
  ASSERT_TRUE(space.set(id, "turn"_h, two, 2));
  EXPECT_EQ(r.run.property(r.thing("b"), "turn"_h, 1).payload, 9);
  ASSERT_TRUE(b.props.clear("size"_h));
  addOne("b");
  EXPECT_EQ(numbers(b, "turn"_h), (std::vector<Num>{num(13), 9}));

  std::vector<u8> kept(space.snapshotBytes());
  ASSERT_TRUE(space.snapshot(kept.data(), kept.size()));
  // Two moves after the snapshot leave "turn" behind "other", where the run finds it.
  setOne("other"_h, 1);
  r.run.setProperty(r.thing("b"), "turn"_h, 2, Value{kNumber, 4});
  EXPECT_EQ(turnOf("b").payload, num(13));
  EXPECT_EQ(numbers(b, "turn"_h), (std::vector<Num>{num(13), 9, 4}));
  ASSERT_TRUE(space.restore(kept.data(), kept.size()));
  // As many moves the other way: where the run last found "turn", other bytes now lie.
  setOne("x"_h, 5);
  setOne("y"_h, 6);
  addOne("b");
  EXPECT_EQ(numbers(b, "turn"_h), (std::vector<Num>{num(14), 9}));
  EXPECT_EQ(numbers(b, "x"_h), std::vector<Num>{5});
  EXPECT_EQ(numbers(b, "y"_h), std::vector<Num>{6});
  EXPECT_EQ(b.props.find("other"_h), nullptr);
  EXPECT_FALSE(r.run.failed);
}

// `o.total = o.total + o.step` keeps a place for each of its two properties; a third name
// takes the older place, and a record that grows between two reads moves the other.
TEST(Things, keep_the_places_of_two_properties_read_in_turn) {
  Running r({{"o", "fixture", {}, nums("step", {num(2)}) + nums("total", {0})}}, "let l = []");
  Entity& o = *r.scene.find("o");
  Space& space = *r.scene.space;
  const u32 id = writers::id("o");
  auto read = [&](u32 key) { return r.run.property(r.thing("o"), key, 0).payload; };
  auto addStep = [&] {
    const Num total = read("total"_h);
    r.run.setProperty(r.thing("o"), "total"_h, 0, Value{kNumber, total + read("step"_h)});
  };
  for (int i = 0; i < 3; ++i) addStep();
  EXPECT_EQ(numbers(o, "total"_h), std::vector<Num>{num(6)});
  // "step" grows and goes behind "total"; a third name pushes out the older place.
  const Num three[3] = {num(3), 0, 0};
  ASSERT_TRUE(space.set(id, "step"_h, three, 3));
  EXPECT_EQ(read("missing"_h), 0);
  addStep();
  addStep();
  EXPECT_EQ(numbers(o, "total"_h), std::vector<Num>{num(12)});
  // "total" grows behind "step", which the run last found in front of it.
  const Num two[2] = {num(12), 5};
  ASSERT_TRUE(space.set(id, "total"_h, two, 2));
  addStep();
  EXPECT_EQ(numbers(o, "total"_h), (std::vector<Num>{num(15), 5}));
  EXPECT_EQ(read("step"_h), num(3));
  EXPECT_FALSE(r.run.failed);
}

// A run remembers where it last found a thing. A tick reads and writes "b" through the
// interpreter's fast steps while, between ticks, "b" is made, deleted, made again in a new
// slot, its records moved by larger writes, and the scene restored: to when "b" lay in its
// first slot, and to before it was made, after which "c" takes that slot. Each tick finds
// what the scene holds then and writes nothing into a slot that is no longer "b"'s; so too
// after the scene is loaded again.
TEST(Things, find_a_thing_again_after_it_goes_or_its_slot_is_taken) {
  Running r({{"a", "fixture", {}, nums("v", {num(1)})}},
            "let n = 0\non tick { n = b.v\n b.v = b.v + 1 }", "self", 4);
  Space& space = *r.scene.space;
  const Handler& h = r.machine.program.handlers[0];
  const auto tick = [&] {
    r.again();
    r.machine.sharedSteps = 0;
    r.run.run(h.first, h.locals, nullptr);
    EXPECT_FALSE(r.run.failed) << r.problem;
    return r.machine.globals[0].payload;
  };
  const auto make = [&](const char* name, Num v) {
    ASSERT_TRUE(r.scene.apply(writers::writeOperations(
        {{.op = writers::kMake, .entity = name, .props = nums("v", {v}), .kind = "fixture"}})));
  };
  const auto numbersAt = [&](i32 slot, u32 key) { return numbers(space.slots[slot], key); };
  const u32 b = writers::id("b");
  const i32 first = space.count;

  std::vector<u8> before(space.snapshotBytes());
  ASSERT_TRUE(space.snapshot(before.data(), before.size()));
  EXPECT_EQ(tick(), 0);
  make("b", num(10));
  std::vector<u8> made(space.snapshotBytes());
  ASSERT_TRUE(space.snapshot(made.data(), made.size()));
  EXPECT_EQ(tick(), num(10));
  EXPECT_EQ(tick(), num(11));

  // Records moved: another grows past "v", then "v" itself grows and moves behind it.
  const Num six[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(space.set(b, "size"_h, six, 6));
  EXPECT_EQ(tick(), num(12));
  const Num two[2] = {num(13), 7};
  ASSERT_TRUE(space.set(b, "v"_h, two, 2));
  EXPECT_EQ(tick(), num(13));
  EXPECT_EQ(numbersAt(first, "v"_h), (std::vector<Num>{num(14), 7}));

  // Deleted: nothing to read or write. Made again: a new slot, the old one left as it was.
  ASSERT_TRUE(r.scene.apply(writers::writeOperations({{.op = writers::kDelete, .entity = "b"}})));
  EXPECT_EQ(tick(), 0);
  EXPECT_EQ(numbersAt(first, "v"_h), (std::vector<Num>{num(14), 7}));
  make("b", num(20));
  ASSERT_EQ(space.find(b), &space.slots[first + 1]);
  EXPECT_EQ(tick(), num(20));
  EXPECT_EQ(tick(), num(21));
  EXPECT_EQ(numbersAt(first, "v"_h), (std::vector<Num>{num(14), 7}));

  // Restored to when "b" lay in its first slot, which the run last found it past.
  ASSERT_TRUE(space.restore(made.data(), made.size()));
  EXPECT_EQ(tick(), num(10));
  EXPECT_EQ(numbersAt(first, "v"_h), std::vector<Num>{num(11)});

  // Restored to before "b" was made: "c" takes its slot and keeps its own number.
  ASSERT_TRUE(space.restore(before.data(), before.size()));
  make("c", num(30));
  ASSERT_EQ(space.find(writers::id("c")), &space.slots[first]);
  EXPECT_EQ(tick(), 0);
  EXPECT_EQ(numbersAt(first, "v"_h), std::vector<Num>{num(30)});
  EXPECT_EQ(space.find(b), nullptr);

  // Loaded again, smaller, with "b" in another slot: none of the old places hold.
  ASSERT_TRUE(r.scene.load({{"self", "fixture"}, {"b", "fixture", {}, nums("v", {num(40)})}}));
  EXPECT_EQ(tick(), num(40));
  EXPECT_EQ(numbers(*space.find(b), "v"_h), std::vector<Num>{num(41)});
}

TEST(Things, leave_missing_and_dead_things_alone) {
  Running r({{"d", "fixture", {}, nums("at", {1})}}, "let a = 1");
  r.scene.find("d")->live = 0;
  for (const Value& target : {r.thing("d"), r.thing("nothing")}) {
    r.run.setProperty(target, "at"_h, 99, Value{kNumber, 5});
    r.run.remove(target);
    EXPECT_FALSE(r.run.move(static_cast<u32>(target.payload), {kOne, 0, 0}, 1229));
  }
  EXPECT_FALSE(r.run.failed);
}

TEST(Things, make_copies_and_make_a_hidden_one_again) {
  Running r({{"crate", "fixture", {}, nums("colour", {1, 2, 3})}}, "let l = []", "self", 8);
  const Value first = r.run.make(r.text("crate"));
  const Value second = r.run.make(r.thing("crate"));
  EXPECT_EQ(static_cast<u32>(first.payload), 0xe7657663u);
  EXPECT_EQ(static_cast<u32>(second.payload), 0xbb44709bu);
  EXPECT_EQ(copyId("crate"_h, 0), 0xe7657663u);
  Entity* copy = r.scene.space->find(0xe7657663u);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->kind, fnv1a("fixture"));
  EXPECT_EQ(numbers(*copy, "colour"_h), (std::vector<Num>{1, 2, 3}));
  EXPECT_EQ(copy->props.num("hidden"_h, -1), 0);

  const Num changed[3] = {9, 9, 9};
  r.scene.space->set(0xe7657663u, "colour"_h, changed, 3);
  r.run.remove(first);
  EXPECT_EQ(copy->props.num("hidden"_h, -1), kOne);
  const Value again = r.run.make(r.text("crate"));
  EXPECT_EQ(static_cast<u32>(again.payload), 0xe7657663u);
  EXPECT_EQ(numbers(*copy, "colour"_h), (std::vector<Num>{1, 2, 3}));
  EXPECT_EQ(copy->props.num("hidden"_h, -1), 0);
  EXPECT_FALSE(r.run.failed);
  EXPECT_EQ(r.machine.madeCount, 1);
  EXPECT_EQ(r.machine.made[0].count, 2);
}

TEST(Things, write_the_copy_message_of_a_group) {
  Running r({{"g", "group", {}, nums("at", {1, 2, 3})}}, "let a = 1", "self", 4);
  const Value copy = r.run.make(r.thing("g"));
  ASSERT_EQ(copy.type, kThing);
  const u8* m = r.machine.operations;
  const auto u16At = [m](int at) { return m[at] | (m[at + 1] << 8); };
  const auto u32At = [m](int at) {
    return static_cast<u32>(m[at] | (m[at + 1] << 8) | (m[at + 2] << 16)) |
           (static_cast<u32>(m[at + 3]) << 24);
  };
  EXPECT_EQ(std::memcmp(m, "VKO1", 4), 0);
  EXPECT_EQ(u16At(4), 1);
  EXPECT_EQ(u16At(6), 1);
  EXPECT_EQ(u32At(8), 52u);
  EXPECT_EQ(m[12], 1);
  EXPECT_EQ(u16At(14), 40);
  EXPECT_EQ(u32At(16), static_cast<u32>(copy.payload));
  EXPECT_EQ(u32At(20), "group"_h);
  EXPECT_EQ(u32At(24), 0u);
  EXPECT_EQ(u16At(30), 1);
  EXPECT_EQ(u32At(32), "at"_h);
}

TEST(Things, refuse_copies_past_their_limits) {
  // 1014 numbers make a record of 4064 bytes, a message of exactly 4096; 1015 pass it.
  Bytes fits, big;
  std::vector<Num> values(1015, 1);
  writers::putRecord(fits, "list"_h, kPropNumbers, values.data(), 1014);
  writers::putRecord(big, "list"_h, kPropNumbers, values.data(), 1015);
  std::vector<writers::EntityRow> rows = {{"fits", "fixture", {}, fits},
                                          {"big", "fixture", {}, big}};
  static const std::string templates[17] = {"t0",  "t1",  "t2",  "t3",  "t4",  "t5",
                                            "t6",  "t7",  "t8",  "t9",  "t10", "t11",
                                            "t12", "t13", "t14", "t15", "t16"};
  for (const std::string& t : templates) rows.push_back({t, "group"});
  Running r(rows, "let a = 1", "self", 100, 4 << 20);

  EXPECT_EQ(r.run.make(r.thing("fits")).type, kThing);
  EXPECT_FALSE(r.run.failed);
  EXPECT_EQ(r.run.make(r.thing("big")).type, kNumber);
  EXPECT_STREQ(r.problem, "that thing's too big to make (4 KB)");

  r.again();
  for (int i = 0; i < 14; ++i) r.run.make(r.thing(templates[i]));
  EXPECT_FALSE(r.run.failed);
  EXPECT_EQ(r.machine.madeCount, 16);
  EXPECT_EQ(r.run.make(r.thing(templates[16])).type, kNumber);
  EXPECT_STREQ(r.problem, "too many kinds of thing made (at most 16)");

  r.again();
  for (int i = 1; i < 64; ++i) ASSERT_EQ(r.run.make(r.thing("t0")).type, kThing) << i;
  EXPECT_EQ(r.run.make(r.thing("t0")).type, kNumber);
  EXPECT_STREQ(r.problem, "too many of one thing at once (at most 64)");

  r.again();
  EXPECT_EQ(r.run.make(r.thing("nothing")).type, kNumber);
  EXPECT_STREQ(r.problem, "make(): no thing with that id to copy");
  r.again();
  EXPECT_EQ(r.run.make(Value{kNumber, 5}).type, kNumber);
  EXPECT_STREQ(r.problem, "make(): no thing with that id to copy");
}

TEST(Things, refuse_to_show_a_copy_that_is_gone) {
  Running r({{"crate", "fixture"}}, "let a = 1", "self", 4);
  const Value copy = r.run.make(r.thing("crate"));
  r.run.remove(copy);
  r.scene.space->find(static_cast<u32>(copy.payload))->live = 0;
  EXPECT_EQ(r.run.make(r.thing("crate")).type, kNumber);
  EXPECT_STREQ(r.problem, "make(): there's no room for another thing");
}

TEST(Things, hide_a_removed_thing_and_take_it_out_of_every_list) {
  Running r({{"other", "fixture"}}, "let l = [], m = []");
  const Value self{kThing, 0}, selfById = r.thing("self"), other = r.thing("other");
  r.fill(0, {self, other, selfById});
  r.fill(1, {other, self});
  r.list(1).openLoops = 1;
  r.run.remove(self);
  EXPECT_EQ(r.run.entity->props.num("hidden"_h, 0), kOne);
  EXPECT_EQ(r.list(0).length, 1);
  EXPECT_EQ(r.items(0)[0].payload, other.payload);
  EXPECT_EQ(r.list(1).length, 2);
  EXPECT_EQ(r.items(1)[1].type, kHole);
  EXPECT_EQ(r.run.property(Value{kList, 1}, "length"_h, 0).payload, kOne);
}

TEST(Things, walk_over_the_floor) {
  Running r({{"walker", "fixture", {}, nums("at", {0, num(0.3), 0})},
             {"flier", "fixture", {}, nums("at", {0, num(1), 0})}},
            "let a = 1");
  Space& s = *r.scene.space;
  const u32 walker = writers::id("walker"), flier = writers::id("flier");
  // A step down onto the floor stands on it.
  EXPECT_TRUE(r.run.move(walker, {kOne, num(-0.5), 0}, 1229));
  EXPECT_EQ(numbers(*s.find(walker), "at"_h), (std::vector<Num>{kOne, 0, 0}));
  // A step that stays above the floor stays in the air.
  EXPECT_FALSE(r.run.move(flier, {0, 0, kOne}, 1229));
  EXPECT_EQ(numbers(*s.find(flier), "at"_h), (std::vector<Num>{0, kOne, kOne}));
  // Both are bodies of this tick, with their radii clamped.
  ASSERT_EQ(s.bodyCount, 2);
  EXPECT_EQ(s.bodies[0].id, walker);
  EXPECT_EQ(s.bodies[0].radius, 1229);
  EXPECT_EQ(s.bodies[1].height, 6963);
  r.run.move(flier, {}, 1);
  r.run.move(flier, {}, 99999);
  EXPECT_EQ(s.bodies[2].radius, 205);
  EXPECT_EQ(s.bodies[3].radius, 16384);
}

TEST(Things, stop_at_a_body_of_the_tick_before) {
  Running r({{"a", "fixture", {}, nums("at", {0, 0, 0})},
             {"b", "fixture", {}, nums("at", {num(1), 0, 0})},
             {"c", "fixture", {}, nums("at", {num(1.1), 0, 0})}},
            "let a = 1");
  Space& s = *r.scene.space;
  const u32 a = writers::id("a"), b = writers::id("b"), c = writers::id("c");
  r.run.move(b, {}, 1229);
  // Not before the next tick.
  EXPECT_TRUE(r.run.move(a, {num(0.5), 0, 0}, 1229));
  EXPECT_EQ(numbers(*s.find(a), "at"_h)[0], num(0.5));
  r.run.move(a, {num(-0.5), 0, 0}, 1229);
  r.run.move(b, {}, 1229);
  r.scene.step();
  // a walks toward b: blocked together and along x, free along z.
  EXPECT_TRUE(r.run.move(a, {num(0.5), 0, num(0.2)}, 1229));
  EXPECT_EQ(numbers(*s.find(a), "at"_h), (std::vector<Num>{0, 0, num(0.2)}));
  // Inside b's reach, a step away from it is never blocked.
  EXPECT_TRUE(r.run.move(c, {num(0.2), 0, 0}, 1229));
  EXPECT_EQ(numbers(*s.find(c), "at"_h)[0], num(1.1) + num(0.2));
}

// A ground box of that size whose centre is at (x, y, z).
Bytes groundBox(Num x, Num y, Num z, Num sx, Num sy, Num sz) {
  return nums("ground", {kOne}) + nums("size", {sx, sy, sz}) + nums("at", {x, y, z});
}

TEST(Things, stop_at_a_wall_of_ground_boxes) {
  // Two boxes 3 m tall make a corner: a wall across x at 1.5 m and one across z at 1.5 m.
  Running r({{"walker", "fixture", {}, nums("at", {0, 0, 0})},
             {"east", "shape", {}, groundBox(num(2), num(1.5), 0, num(1), num(3), num(6))},
             {"north", "shape", {}, groundBox(0, num(1.5), num(2), num(6), num(3), num(1))}},
            "let a = 1");
  Space& s = *r.scene.space;
  const u32 walker = writers::id("walker");
  struct Case {
    const char* what;
    Vec3 step;
    std::vector<Num> at;
  };
  const Case cases[] = {
      // The probe lies 0.3 m beyond the target, inside the wall.
      {"straight into a wall stays put", {num(1.3), 0, 0}, {0, 0, 0}},
      {"into the corner stays put", {num(1.3), 0, num(1.3)}, {0, 0, 0}},
      {"along a wall slides along z", {num(1.3), 0, num(-0.5)}, {0, 0, num(-0.5)}},
      {"short of the wall walks", {num(0.5), 0, 0}, {num(0.5), 0, 0}},
  };
  for (const Case& c : cases) {
    const Num home[3] = {0, 0, 0};
    s.set(walker, "at"_h, home, 3);
    EXPECT_TRUE(r.run.move(walker, c.step, 1229)) << c.what;
    EXPECT_EQ(numbers(*s.find(walker), "at"_h), c.at) << c.what;
  }
}

TEST(Things, step_up_onto_low_ground_and_no_higher) {
  struct Case {
    const char* what;
    Num top;
    std::vector<Num> at;
  };
  const Case cases[] = {
      {"0.45 m up is a step", 1843, {num(1.5), 1843, 0}},
      {"one unit higher is a wall", 1844, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Running r({{"walker", "fixture", {}, nums("at", {0, 0, 0})},
               {"step", "shape", {}, groundBox(num(2), c.top - kOne, 0, num(2), num(2), num(4))}},
              "let a = 1");
    const u32 walker = writers::id("walker");
    EXPECT_TRUE(r.run.move(walker, {num(1.5), 0, 0}, 1229)) << c.what;
    EXPECT_EQ(numbers(*r.scene.space->find(walker), "at"_h), c.at) << c.what;
  }

  // Above the step, the thing keeps its height in the air.
  Running r({{"flier", "fixture", {}, nums("at", {0, num(2), 0})},
             {"step", "shape", {}, groundBox(num(2), 1843 - kOne, 0, num(2), num(2), num(4))}},
            "let a = 1");
  const u32 flier = writers::id("flier");
  EXPECT_FALSE(r.run.move(flier, {num(2), num(-1), 0}, 1229));
  EXPECT_EQ(numbers(*r.scene.space->find(flier), "at"_h), (std::vector<Num>{num(2), num(1), 0}));
}

TEST(Things, ride_a_turning_box) {
  // A box 4 m square whose top is the floor's height, turning about its centre at x = 2.
  Running r({{"rider", "fixture", {}, nums("at", {num(3), 0, 0})},
             {"turner",
              "shape",
              {},
              groundBox(num(2), num(-0.5), 0, num(4), num(1), num(4)) + nums("turn", {0})}},
            "let a = 1");
  Space& s = *r.scene.space;
  const u32 rider = writers::id("rider"), turner = writers::id("turner");
  // Standing on the box records it as the rider's carrier.
  ASSERT_TRUE(r.run.move(rider, {}, 1229));
  const Num quarter[1] = {num(90)};
  s.set(turner, "turn"_h, quarter, 1);
  ++s.tick;
  ASSERT_TRUE(r.run.move(rider, {}, 1229));
  // A quarter turn about the box's centre takes the rider from 1 m east of it to 1 m along
  // its new east, wherever its turn points that.
  const std::vector<Num> at = numbers(*s.find(rider), "at"_h);
  ASSERT_EQ(at.size(), 3u);
  Mat34 m;
  ASSERT_TRUE(s.placed(*s.find(turner), m));
  const Vec3 expected = apply(m, {kOne, num(0.5), 0});
  EXPECT_NEAR(at[0], expected.x, 4);
  EXPECT_NEAR(at[2], expected.z, 4);
  EXPECT_NEAR(at[0], num(2), 4);
  EXPECT_NEAR(std::abs(at[2]), kOne, 4);
  // A record two ticks old carries nothing.
  s.set(turner, "turn"_h, std::array<Num, 1>{num(180)}.data(), 1);
  s.tick += 2;
  r.run.move(rider, {}, 1229);
  EXPECT_EQ(numbers(*s.find(rider), "at"_h), at);
}

TEST(Things, tell_where_a_thing_is) {
  Running r({{"parent", "group", {}, nums("at", {num(1), 0, 0})},
             {"child", "group", "parent", nums("at", {0, num(2), 0})},
             {"hidden", "group", {}, nums("at", {5, 6, 7}) + nums("hidden", {kOne})}},
            "let a = 1");
  EXPECT_EQ(r.run.whereIs(writers::id("child")), (Vec3{num(1), num(2), 0}));
  EXPECT_EQ(r.run.whereIs(writers::id("hidden")), (Vec3{5, 6, 7}));
  EXPECT_EQ(r.run.whereIs(writers::id("nothing")), Vec3{});
  EXPECT_EQ(r.run.whereIs(0), Vec3{});
}

TEST(Things, share_noise_and_arc_tangents) {
  struct Case {
    Num x;
    Num noise;
  };
  const Case noise[] = {{0, 0}, {2048, 1041}, {4096, 2082}};
  for (const Case& c : noise) EXPECT_EQ(Run::noise(c.x), c.noise) << c.x;
  for (Num x = -20 * kOne; x <= 20 * kOne; x += 777) {
    EXPECT_GE(Run::noise(x), 0) << x;
    EXPECT_LE(Run::noise(x), 4095) << x;
  }
  EXPECT_EQ(Run::noise(-kOne), Run::noise(-kOne - 0));
  struct Turn {
    Num y, x, turns;
  };
  const Turn turns[] = {
      {0, -4096, 2048},
      {4096, 0, 1024},
      {4096, 4096, 512},
      {-4096, 0, -1025},
      {0, 0, 0},
      {0, 4096, 0},
      {-2147483647 - 1, 0, -1025},
      {0, -2147483647 - 1, 2048},
      {-2147483647 - 1, -2147483647 - 1, -1537},
  };
  for (const Turn& t : turns) EXPECT_EQ(Run::atan2Turns(t.y, t.x), t.turns) << t.y << ", " << t.x;
}

}  // namespace
}  // namespace vk::script

namespace vk::script {
namespace {

// The kinds the property trace heard each key under, while a hook was installed.
std::vector<std::pair<u32, u32>> heard;

TEST(Things, trace_the_targets_kind_around_text_and_name_reads_and_writes) {
  Running r({{"sign", "group", {}, texts("label", {"hi"})}, {"code", "script"}}, "let a = 1");
  heard.clear();
  propTrace.hook = [](u32 kind, u32 key) { heard.push_back({kind, key}); };
  const u32 before = propTrace.kind;
  propTrace.kind = "script"_h;
  r.run.property(r.thing("sign"), "label"_h, 0);
  r.run.setProperty(r.thing("code"), "sounds"_h, 0, r.text("shot"));
  const u32 after = propTrace.kind;
  propTrace.kind = before;
  propTrace.hook = nullptr;
  EXPECT_EQ(after, "script"_h);
  ASSERT_FALSE(heard.empty());
  for (const auto& [kind, key] : heard) {
    EXPECT_EQ(kind, key == "label"_h ? "group"_h : "script"_h) << key;
  }
}

}  // namespace
}  // namespace vk::script
