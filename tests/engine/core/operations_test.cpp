// Operation messages and tweens: what each operation does, what fails and is counted, what
// stops a message, and how tweens run, end and are replaced.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/core/copy_message.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/core/stats.h"
#include "engine/look/eased.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/scene_writer.h"

namespace vk {
namespace {

using fixtures::Scene;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;
using writers::OpRow;
using writers::texts;

// A text record of any length, longer than 255 words as a service sends plans.
Bytes longText(const char* key, const std::string& t) {
  // Pads the text to whole 4-byte words with at least one zero byte, since (n + 4) rounded down to
  // a multiple of 4 is always at least n + 1: 3 characters take 4 bytes, and 1500 take 1504, or
  // 376 words.
  Bytes b;
  std::vector<u8> payload(t.begin(), t.end());
  payload.resize((t.size() + 4) & ~std::size_t{3}, 0);
  writers::putRecord(b, fnv1a(key), kPropText, payload.data(),
                     static_cast<u32>(payload.size() / 4));
  return b;
}

// Copies out a numbers property, or returns an empty list when the entity is null, the key is
// missing or the record holds another type, so a failed lookup compares unequal to any expected
// values.
std::vector<Num> values(const Entity* e, const char* key) {
  std::vector<Num> out;
  const Prop* r = e == nullptr ? nullptr : e->props.find(fnv1a(key));
  if (r == nullptr || r->type != kPropNumbers) return out;
  for (u32 i = 0; i < r->count; ++i) out.push_back(r->nums()[i]);
  return out;
}

// A scene of two fixture entities, "a" at (1, 2, 3) and "b", a bare "c" with little room and
// a bare "d" with 8192 bytes to spare.
struct Ops : ::testing::Test {
  fixtures::Kinds kinds;
  Scene scene;
  // Binds at construction, so scene must be declared before it; every test reads counters such as
  // problems, depth and tweenCount through it.
  Space& s = *scene.space;
  void SetUp() override {
    // A fatal failure here skips the test body, so no test runs on a half-loaded scene.
    ASSERT_TRUE(scene.load({{"a", "fixture", "", nums("at", {num(1), num(2), num(3)})},
                            {"b", "fixture"},
                            {"c", "fixture-bare"},
                            {"d", "fixture-bare", "", nums("room", {num(8192)})}},
                           8));
  }
  // Encodes the rows into one message, so a list of several rows tests how later operations behave
  // after an earlier one fails.
  bool apply(const std::vector<OpRow>& rows) { return scene.apply(writers::writeOperations(rows)); }
  Entity* find(const char* name) { return scene.find(name); }
};

TEST_F(Ops, a_message_of_no_operations_is_true_and_counts_nothing) {
  // An empty list still yields a message head, which is accepted; nothing counts a problem and
  // depth returns to 0.
  EXPECT_TRUE(apply({}));
  EXPECT_EQ(s.problems, 0u);
  EXPECT_EQ(s.depth, 0);
}

TEST_F(Ops, refuses_what_is_not_a_message_without_counting) {
  const Bytes good = writers::writeOperations({{.op = writers::kDelete, .entity = "a"}});
  struct Case {
    const char* what;
    std::function<void(Bytes&, u64&)> spoil;
  };
  // Each case spoils one header field: the size of 11 is a byte short of the 12-byte head, byte 0
  // is the magic, byte 4 the version, and the size one below the total stated at offset 8.
  const Case cases[] = {
      {"shorter than its header", [](Bytes&, u64& size) { size = 11; }},
      {"another magic", [](Bytes& b, u64&) { b[0] = 'X'; }},
      {"version 0", [](Bytes& b, u64&) { b[4] = 0; }},
      {"shorter than its total", [](Bytes&, u64& size) { size -= 1; }},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of the good message, so the spoils never stack.
    Bytes b = good;
    u64 size = b.size();
    c.spoil(b, size);
    EXPECT_FALSE(s.apply(b.data(), size)) << c.what;
    EXPECT_EQ(s.problems, 0u) << c.what;
    // The delete of "a" is the message's only operation, so "a" still standing shows a refused
    // message ran nothing.
    EXPECT_NE(find("a"), nullptr) << c.what;
  }
  EXPECT_FALSE(s.apply(nullptr, 40));
}

TEST_F(Ops, a_malformed_operation_stops_the_message_where_it_breaks) {
  // The second operation's text has no zero byte: the first stays applied, the third is
  // never applied, and nothing is counted for the break.
  Bytes bad;
  // Four letters fill the one word exactly and leave no room for a terminating zero.
  const char word[4] = {'a', 'b', 'c', 'd'};
  // A count of 1 word, so the record reads as a text with no zero byte inside it.
  writers::putRecord(bad, fnv1a("words"), kPropText, word, 1);
  const Bytes message = writers::writeOperations({
      {.op = writers::kSet, .entity = "a", .props = nums("speed", {5})},
      {.op = writers::kSet, .entity = "b", .props = bad},
      {.op = writers::kSet, .entity = "b", .props = nums("speed", {6})},
  });
  EXPECT_FALSE(scene.apply(message));
  // Only the first operation, set on "a", took effect.
  EXPECT_EQ(find("a")->props.num(fnv1a("speed"), 0), 5);
  EXPECT_EQ(find("b")->props.find(fnv1a("words")), nullptr);
  // Neither the broken second operation nor the good third one reached "b".
  EXPECT_EQ(find("b")->props.num(fnv1a("speed"), 0), 0);
  EXPECT_EQ(s.problems, 0u);

  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
  };
  // Offsets: the message head is 12 bytes, then the first operation's 20.
  const Case cases[] = {
      {"an operation below 20 bytes", [](Bytes& b) { b[12 + 2] = 19; }},
      {"an operation past the total", [](Bytes& b) { b[12 + 2] = 0xFF; }},
      {"records past the operation", [](Bytes& b) { b[12 + 18] = 2; }},
      {"more operations than bytes", [](Bytes& b) { b[6] = 2; }},
      {"a record count high past the operation", [](Bytes& b) { b[12 + 20 + 6] = 1; }},
  };
  // Each case spoils a fresh one-operation message on "c".
  for (const Case& c : cases) {
    Bytes b =
        writers::writeOperations({{.op = writers::kSet, .entity = "c", .props = nums("x", {1})}});
    c.spoil(b);
    const bool ok = s.apply(b.data(), b.size());
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(s.problems, 0u) << c.what;
  }
  // After every refusal the depth has returned to zero.
  EXPECT_EQ(s.depth, 0);
}

TEST_F(Ops, failing_operations_count_one_problem_each_and_the_rest_go_on) {
  struct Case {
    const char* what;
    OpRow op;
  };
  const Case cases[] = {
      {"a delete of an unknown id", {.op = writers::kDelete, .entity = "nobody"}},
      {"a set of an unknown id",
       {.op = writers::kSet, .entity = "nobody", .props = nums("x", {1})}},
      {"an unknown op code", {.op = 9, .entity = "a"}},
      {"a make of a live id", {.op = writers::kMake, .entity = "a", .kind = "fixture"}},
      {"a make of an unknown kind", {.op = writers::kMake, .entity = "new", .kind = "nothing"}},
      {"a make of id 0", {.op = writers::kMake, .entity = "", .kind = "fixture"}},
      {"a tween of names", {.op = writers::kTween, .entity = "a", .props = names("at", {"x"})}},
      {"a tween of 2 values to a property of 3",
       {.op = writers::kTween, .entity = "a", .props = nums("at", {1, 2})}},
      {"a tween of a missing property other than placement",
       {.op = writers::kTween, .entity = "a", .props = nums("speed", {1})}},
      {"a tween of 5 values",
       {.op = writers::kTween, .entity = "a", .props = nums("turn", {1, 2, 3, 4, 5})}},
      {"an append of numbers", {.op = writers::kAppend, .entity = "a", .props = nums("x", {1})}},
  };
  for (const Case& c : cases) {
    // Problems are compared with the count before the case, since they keep adding up over the
    // loop.
    const u32 before = s.problems;
    // The operation fails; a set after it in the same message still applies.
    EXPECT_FALSE(apply({c.op, {.op = writers::kSet, .entity = "b", .props = nums("n", {7})}}))
        << c.what;
    EXPECT_EQ(s.problems, before + 1) << c.what;
    EXPECT_EQ(find("b")->props.num(fnv1a("n"), 0), 7) << c.what;
    // Clears "n" so the next case's check cannot pass on the 7 left from this one.
    find("b")->props.clear(fnv1a("n"));
  }
  // None of the failing tweens, including the 2-value one on "at", changed the position.
  EXPECT_EQ(values(find("a"), "at"), (std::vector<Num>{num(1), num(2), num(3)}));
  EXPECT_EQ(s.tweenCount, 0);

  // A dead id counts too.
  ASSERT_TRUE(apply({{.op = writers::kDelete, .entity = "b"}}));
  // A second delete of the same id now fails, as an unknown id does.
  EXPECT_FALSE(apply({{.op = writers::kDelete, .entity = "b"}}));
}

TEST_F(Ops, make_seeds_the_entity_and_runs_its_make_hook) {
  // The tick feeds the seed: the check below expects mixSeed of 41 xor 0x5eed with the new id.
  s.tick = 41;
  // Clears the hook log, so the one call expected afterwards is the make hook.
  kinds.calls.clear();
  ASSERT_TRUE(apply({{.op = writers::kMake,
                      .entity = "new",
                      .props = nums("at", {num(5)}),
                      .kind = "fixture",
                      .parent = "a"}}));
  const Entity* e = find("new");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->parent, writers::id("a"));
  EXPECT_EQ(e->kind, fixtures::kFixture);
  EXPECT_EQ(e->seed, mixSeed(41 ^ 0x5eed, writers::id("new")));
  EXPECT_EQ(values(e, "at"), (std::vector<Num>{num(5)}));
  ASSERT_EQ(kinds.calls.size(), 1u);
  EXPECT_EQ(kinds.calls[0].hook, fixtures::kMake);
  EXPECT_EQ(kinds.calls[0].traceKind, fixtures::kFixture);
  // The hook ran one level deep, inside the message that made the entity.
  EXPECT_EQ(kinds.calls[0].depth, 1);
  // A deleted id may be made again.
  ASSERT_TRUE(apply({{.op = writers::kDelete, .entity = "new"}}));
  // The remake may use another kind, and the entity takes the new one.
  EXPECT_TRUE(apply({{.op = writers::kMake, .entity = "new", .kind = "fixture-bare"}}));
  EXPECT_EQ(find("new")->kind, fixtures::kBare);
}

TEST_F(Ops, set_writes_each_record_and_a_record_without_values_removes_it) {
  ASSERT_TRUE(apply({{.op = writers::kSet,
                      .entity = "a",
                      .props = nums("speed", {num(2)}) + texts("title", {"hello"})}}));
  EXPECT_EQ(find("a")->props.num(fnv1a("speed"), 0), num(2));
  EXPECT_STREQ(find("a")->props.text(fnv1a("title")), "hello");

  Bytes remove;
  // A numbers record with a null payload and a count of 0 marks the key for removal.
  writers::putRecord(remove, fnv1a("speed"), kPropNumbers, nullptr, 0);
  ASSERT_TRUE(apply({{.op = writers::kSet, .entity = "a", .props = remove}}));
  EXPECT_EQ(find("a")->props.find(fnv1a("speed")), nullptr);
}

TEST_F(Ops, a_copy_message_carries_the_live_records_or_is_not_written) {
  ASSERT_TRUE(apply({{.op = writers::kSet,
                      .entity = "a",
                      .props = nums("speed", {num(2)}) + texts("title", {"hello"})}}));
  Bytes remove;
  writers::putRecord(remove, fnv1a("speed"), kPropNumbers, nullptr, 0);
  ASSERT_TRUE(apply({{.op = writers::kSet, .entity = "a", .props = remove}}));
  const Entity& a = *find("a");

  // Aligned to 4 bytes because the message is read in whole words; 4096 bytes is ample for two
  // short records.
  alignas(4) u8 out[4096];
  const u32 made =
      copyMessage(a.props, kOpMake, writers::id("copy"), a.kind, writers::id("b"), out, sizeof out);
  // The message head is 12 bytes and an operation head 20, so anything above 32 means at least one
  // record was written.
  ASSERT_GT(made, 32u);
  ASSERT_TRUE(s.apply(out, made));
  const Entity* copy = find("copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->kind, fixtures::kFixture);
  EXPECT_EQ(copy->parent, writers::id("b"));
  // The position of "a", set when the scene loaded, travels with the other live records.
  EXPECT_EQ(values(copy, "at"), (std::vector<Num>{num(1), num(2), num(3)}));
  EXPECT_STREQ(copy->props.text(fnv1a("title")), "hello");
  // The speed was removed before the copy, so it is not carried.
  EXPECT_EQ(copy->props.find(fnv1a("speed")), nullptr);

  // A set copies the records onto a standing entity, which keeps its kind and parent.
  const u32 set = copyMessage(a.props, kOpSet, writers::id("d"), 0, 0, out, sizeof out);
  // The same records and the same head sizes give the same length as the make.
  ASSERT_EQ(set, made);
  ASSERT_TRUE(s.apply(out, set));
  EXPECT_EQ(find("d")->kind, fixtures::kBare);
  EXPECT_EQ(find("d")->parent, 0u);
  EXPECT_STREQ(find("d")->props.text(fnv1a("title")), "hello");

  // A byte short of its room, nothing is written.
  std::memset(out, 0xab, sizeof out);
  // A room of made - 1 is one byte short of the message, so the function returns 0 and writes
  // nothing.
  EXPECT_EQ(copyMessage(a.props, kOpMake, writers::id("copy"), a.kind, 0, out, made - 1), 0u);
  EXPECT_EQ(out[0], 0xab);
  EXPECT_EQ(s.problems, 0u);
}

TEST_F(Ops, a_set_without_values_stops_a_running_tween_for_good) {
  ASSERT_TRUE(
      apply({{.op = writers::kTween, .entity = "a", .props = nums("at", {0, 0, 0}), .ticks = 10}}));
  // One step puts the tween part way through its 10 ticks before the set.
  scene.step();
  Bytes remove;
  writers::putRecord(remove, fnv1a("at"), kPropNumbers, nullptr, 0);
  ASSERT_TRUE(apply({{.op = writers::kSet, .entity = "a", .props = remove}}));
  EXPECT_EQ(s.tweenCount, 0);
  // Twelve steps pass the tween's 10 ticks, and "at" stays gone, so nothing wrote it back.
  for (int i = 0; i < 12; ++i) scene.step();
  EXPECT_EQ(find("a")->props.find(fnv1a("at")), nullptr);
}

TEST_F(Ops, long_plans_and_notes_grow_the_buffer_once_and_nothing_else_does) {
  const std::string plan(1500, 'p');
  const std::string longer(1900, 'q');
  Entity* c = find("c");
  const u8* first = c->props.bytes;
  // The same 1500 characters under "story" are refused, and the buffer is not moved; only "plan"
  // and "notes" get a larger buffer below.
  EXPECT_FALSE(apply({{.op = writers::kSet, .entity = "c", .props = longText("story", plan)}}));
  EXPECT_EQ(c->props.bytes, first);

  ASSERT_TRUE(apply({{.op = writers::kSet, .entity = "c", .props = longText("plan", plan)}}));
  EXPECT_NE(c->props.bytes, first);
  // The 1500 characters come back whole after the buffer moved.
  EXPECT_EQ(std::string(c->props.text(fnv1a("plan"))), plan);
  // Half as much again: a longer plan fits without growing again.
  const u8* grown = c->props.bytes;
  ASSERT_TRUE(apply({{.op = writers::kSet, .entity = "c", .props = longText("plan", longer)}}));
  EXPECT_EQ(c->props.bytes, grown);
  EXPECT_EQ(std::string(c->props.text(fnv1a("plan"))), longer);
  // A notes text of the same size joins the plan in the grown buffer, and the plan is left intact.
  ASSERT_TRUE(apply({{.op = writers::kSet, .entity = "c", .props = longText("notes", plan)}}));
  EXPECT_EQ(std::string(c->props.text(fnv1a("notes"))), plan);
  EXPECT_EQ(std::string(c->props.text(fnv1a("plan"))), longer);
}

TEST_F(Ops, set_text_holds_at_most_1019_characters) {
  // 1019 characters plus a zero byte are 1020 bytes, exactly 255 words; 1020 characters would need
  // 256 words.
  const std::string fits(1019, 'x'), over(1020, 'x');
  const u32 d = writers::id("d"), key = fnv1a("title");
  const Entity* e = find("d");
  EXPECT_TRUE(s.setText(d, key, fits.c_str()));
  EXPECT_EQ(e->props.find(key)->count, 255);  // with one zero byte
  EXPECT_EQ(std::string(e->props.text(key)), fits);
  // A refused text leaves the old value in place.
  EXPECT_FALSE(s.setText(d, key, over.c_str()));
  EXPECT_EQ(std::string(e->props.text(key)), fits);
  EXPECT_TRUE(s.setText(d, key, "abc"));
  // "abc" and its zero byte fill one word.
  EXPECT_EQ(e->props.find(key)->count, 1);
  EXPECT_FALSE(s.setText(d, key, nullptr));
  EXPECT_FALSE(s.setText(writers::id("nobody"), key, "x"));
  // Past the entity's room.
  EXPECT_FALSE(s.setText(writers::id("c"), key, fits.c_str()));

  EXPECT_TRUE(s.setName(d, fnv1a("look"), fnv1a("shiny")));
  EXPECT_EQ(e->props.name(fnv1a("look"), 0), fnv1a("shiny"));
  EXPECT_FALSE(s.setName(writers::id("nobody"), fnv1a("look"), 1));
  // None of these failures of setText or setName were counted as problems.
  EXPECT_EQ(s.problems, 0u);
}

TEST_F(Ops, append_joins_texts_up_to_1019_characters) {
  ASSERT_TRUE(apply({{.op = writers::kAppend, .entity = "a", .props = texts("log", {"one"})}}));
  EXPECT_STREQ(find("a")->props.text(fnv1a("log")), "one");
  // Only the first strings are kept.
  ASSERT_TRUE(
      apply({{.op = writers::kAppend, .entity = "a", .props = texts("log", {"two", "x"})}}));
  EXPECT_STREQ(find("a")->props.text(fnv1a("log")), "onetwo");
  EXPECT_EQ(find("a")->props.texts(fnv1a("log")), 1);

  const Entity* d = find("d");
  // 1000 + 19 is exactly 1019 characters; the extra "c" makes 1020, which is refused and leaves
  // the log as it was.
  const std::string had(1000, 'a'), more(19, 'b');
  ASSERT_TRUE(s.setText(d->id, fnv1a("log"), had.c_str()));
  EXPECT_FALSE(
      apply({{.op = writers::kAppend, .entity = "d", .props = texts("log", {more + "c"})}}));
  EXPECT_EQ(std::string(d->props.text(fnv1a("log"))), had);
  EXPECT_TRUE(apply({{.op = writers::kAppend, .entity = "d", .props = texts("log", {more})}}));
  EXPECT_EQ(std::string(d->props.text(fnv1a("log"))), had + more);
}

TEST_F(Ops, the_single_setters_send_one_operation) {
  const Num v[3] = {num(4), num(5), num(6)};
  EXPECT_TRUE(s.set(writers::id("a"), fnv1a("at"), v, 3));
  EXPECT_EQ(values(find("a"), "at"), (std::vector<Num>{num(4), num(5), num(6)}));
  // A count of 0 and a count of 256 are refused, like an unknown id, but only the unknown id adds
  // a problem, as the check below shows.
  EXPECT_FALSE(s.set(writers::id("a"), fnv1a("at"), v, 0));
  EXPECT_FALSE(s.set(writers::id("a"), fnv1a("at"), v, 256));
  EXPECT_FALSE(s.set(writers::id("nobody"), fnv1a("at"), v, 1));
  EXPECT_EQ(s.problems, 1u);
  std::vector<Num> many(255, 9);
  // 255 values, the largest count accepted, fit on "d", which has room to spare.
  EXPECT_TRUE(s.set(writers::id("d"), fnv1a("list"), many.data(), 255));
  EXPECT_EQ(find("d")->props.count(fnv1a("list")), 255);
  EXPECT_TRUE(s.tween(writers::id("a"), fnv1a("at"), v, 3, 4, kEaseIn));
  // With no other tween running, this one takes slot 0 with the ease and ticks it was given.
  EXPECT_EQ(s.tweens[0].ease, kEaseIn);
  EXPECT_EQ(s.tweens[0].ticks, 4);
}

TEST_F(Ops, an_operation_of_odd_length_leaves_the_next_readable) {
  // Two bytes of padding after the first operation leave the second's records off their
  // 4-byte places.
  const std::string plan(1500, 'p');
  Bytes message = writers::writeOperations({
      {.op = writers::kSet, .entity = "a", .props = nums("x", {1})},
      {.op = writers::kSet, .entity = "b", .props = texts("title", {"odd"})},
      {.op = writers::kSet, .entity = "c", .props = longText("plan", plan)},
  });
  // The first operation ends after the 12-byte message head, its 20-byte head and one 12-byte
  // record holding one number.
  const std::size_t second = 12 + 20 + 12;
  // Two zero bytes pushed in here shift every later record off its 4-byte place.
  message.insert(message.begin() + second, {0, 0});
  const u16 firstBytes = 20 + 12 + 2;
  // The first operation's u16 length at offset 2 is rewritten to 34 to cover the inserted bytes.
  std::memcpy(message.data() + 12 + 2, &firstBytes, 2);
  const u32 total = static_cast<u32>(message.size());
  // The message total at offset 8 is rewritten to match the longer message.
  std::memcpy(message.data() + 8, &total, 4);
  EXPECT_TRUE(scene.apply(message));
  EXPECT_STREQ(find("b")->props.text(fnv1a("title")), "odd");
  // The plan grew into a new buffer while its record sat in scratch room: the buffer is
  // kept when the scratch room goes back.
  ASSERT_TRUE(apply({{.op = writers::kMake,
                      .entity = "new",
                      .props = longText("words", std::string(3000, 'w')),
                      .kind = "fixture-bare"}}));
  // The make of 3000 characters uses the scratch room again, yet the plan of "c" reads back whole.
  EXPECT_EQ(std::string(find("c")->props.text(fnv1a("plan"))), plan);
}

// ---- Tweens ----------------------------------------------------------------------------------

TEST_F(Ops, tweens_reach_their_goal_eased_and_then_end) {
  ASSERT_TRUE(apply({{.op = writers::kTween,
                      .entity = "a",
                      .props = nums("at", {num(9), num(2), num(-7)}),
                      .ticks = 8}}));
  ASSERT_EQ(s.tweenCount, 1);
  // From 1 to 9 in 8 ticks is one metre a tick, so tick t puts x at 1 + t; y stays at 2.
  for (int t = 1; t < 8; ++t) {
    scene.step();
    const std::vector<Num> at = values(find("a"), "at");
    // Linear: 1 metre a tick along x.
    EXPECT_EQ(at[0], num(1 + t)) << "tick " << t;
    EXPECT_EQ(at[1], num(2)) << "tick " << t;
  }
  // The eighth step lands exactly on the goal and ends the tween.
  scene.step();
  EXPECT_EQ(values(find("a"), "at"), (std::vector<Num>{num(9), num(2), num(-7)}));
  EXPECT_EQ(s.tweenCount, 0);

  // Eased in: half way through the ticks, a quarter of the way there.
  ASSERT_TRUE(apply({{.op = writers::kTween,
                      .entity = "a",
                      .props = nums("at", {num(17), num(2), num(-7)}),
                      .ticks = 8,
                      .ease = kEaseIn}}));
  for (int t = 0; t < 4; ++t) scene.step();
  EXPECT_EQ(values(find("a"), "at")[0], num(11));
}

TEST_F(Ops, a_tween_of_zero_ticks_completes_on_the_next_tick) {
  // With no ticks given, the stored length is raised to 1.
  ASSERT_TRUE(apply({{.op = writers::kTween, .entity = "a", .props = nums("at", {7, 8, 9})}}));
  EXPECT_EQ(s.tweens[0].ticks, 1);
  // Nothing moves until a step runs.
  EXPECT_EQ(values(find("a"), "at"), (std::vector<Num>{num(1), num(2), num(3)}));
  scene.step();
  EXPECT_EQ(values(find("a"), "at"), (std::vector<Num>{7, 8, 9}));
  EXPECT_EQ(s.tweenCount, 0);
}

// Starts at 350 and tweens to 10 over 20 ticks; the short way is +20 through 360.
TEST_F(Ops, a_turn_tween_takes_the_short_way_through_zero) {
  ASSERT_TRUE(s.set(writers::id("b"), fnv1a("turn"), std::vector<Num>{num(350)}.data(), 1));
  ASSERT_TRUE(apply(
      {{.op = writers::kTween, .entity = "b", .props = nums("turn", {num(10)}), .ticks = 20}}));
  bool passedZero = false;
  for (int t = 1; t < 20; ++t) {
    scene.step();
    const Num yaw = values(find("b"), "turn")[0];
    // The value runs from 350 to 370 without being wrapped back into 0..360 during the tween.
    EXPECT_GT(yaw, num(350)) << "tick " << t;
    EXPECT_LT(yaw, num(370)) << "tick " << t;
    // Ten ticks in, 350 + 10 reaches 360.
    passedZero = passedZero || yaw == num(360);
  }
  EXPECT_TRUE(passedZero);
  scene.step();
  // The last step writes the goal of 10, not 370.
  EXPECT_EQ(values(find("b"), "turn")[0], num(10));
}

TEST_F(Ops, placement_tweens_start_from_their_defaults) {
  struct Case {
    const char* key;
    std::initializer_list<Num> goal;
    std::vector<Num> start;
  };
  const Case cases[] = {
      {"rotation", {1, 2, 3, 4}, {0, 0, 0, kOne}},
      {"scale", {1, 2}, {kOne, kOne}},
      {"turn", {5}, {0}},
      {"at", {1, 2, 3}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(
        apply({{.op = writers::kTween, .entity = "b", .props = nums(c.key, c.goal), .ticks = 100}}))
        << c.key;
    // A missing placement property is written with its default as soon as the tween starts.
    EXPECT_EQ(values(find("b"), c.key), c.start) << c.key;
    // Each case adds a tween on a new key, so the newest one is last.
    const Space::Tween& t = s.tweens[s.tweenCount - 1];
    EXPECT_EQ(std::vector<Num>(t.from, t.from + t.count), c.start) << c.key;
  }
}

TEST_F(Ops, a_new_tween_of_a_property_replaces_the_running_one) {
  ASSERT_TRUE(
      apply({{.op = writers::kTween, .entity = "a", .props = nums("at", {0, 0, 0}), .ticks = 10}}));
  scene.step();
  ASSERT_TRUE(
      apply({{.op = writers::kTween, .entity = "a", .props = nums("at", {5, 5, 5}), .ticks = 3}}));
  // The new tween takes the place of the old, restarts at the current tick, and starts from where
  // the first step left x.
  EXPECT_EQ(s.tweenCount, 1);
  EXPECT_EQ(s.tweens[0].start, s.tick);
  EXPECT_EQ(s.tweens[0].from[0], values(find("a"), "at")[0]);
  // Three steps complete the three-tick replacement.
  for (int i = 0; i < 3; ++i) scene.step();
  EXPECT_EQ(values(find("a"), "at"), (std::vector<Num>{5, 5, 5}));
}

TEST_F(Ops, tweens_of_deleted_entities_end) {
  ASSERT_TRUE(
      apply({{.op = writers::kTween, .entity = "a", .props = nums("at", {0, 0, 0}), .ticks = 10}}));
  ASSERT_TRUE(
      apply({{.op = writers::kTween, .entity = "b", .props = nums("at", {0, 0, 0}), .ticks = 10}}));
  ASSERT_TRUE(apply({{.op = writers::kDelete, .entity = "a"}}));
  scene.step();
  // The tween of deleted "a" is dropped at the next step, and the tween of "b" moves into slot 0.
  ASSERT_EQ(s.tweenCount, 1);
  EXPECT_EQ(s.tweens[0].id, writers::id("b"));
}

TEST_F(Ops, the_513th_tween_fails_and_is_counted) {
  // 513 properties of "d", each tweened.
  const u32 d = writers::id("d");
  std::vector<u32> keys;
  // The loop runs through kMaxTweens, so it makes one key more than there are tween places.
  for (int i = 0; i <= Space::kMaxTweens; ++i) keys.push_back(fnv1a("k" + std::to_string(i)));
  const Num zero = 0, one = 1;
  // Each key is given a value first, since a tween of a missing property other than placement
  // fails.
  for (u32 key : keys) ASSERT_TRUE(s.set(d, key, &zero, 1));
  for (int i = 0; i < Space::kMaxTweens; ++i) ASSERT_TRUE(s.tween(d, keys[i], &one, 1, 50, 0));

  const u32 before = stats.tweensShort;
  // keys[512] is the key one past the full table.
  EXPECT_FALSE(s.tween(d, keys[512], &one, 1, 50, 0));
  EXPECT_EQ(stats.tweensShort, before + 1);
  // The shortfall also counts as the space's one problem.
  EXPECT_EQ(s.problems, 1u);
  // Replacing a running tween needs no new place.
  EXPECT_TRUE(s.tween(d, keys[3], &one, 1, 50, 0));
  EXPECT_EQ(stats.tweensShort, before + 1);
  EXPECT_EQ(s.tweenCount, Space::kMaxTweens);
}

}  // namespace
}  // namespace vk
