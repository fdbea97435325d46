// The match records on the wire: every writer read back by its reader, the layouts' sizes and
// offsets, names cut at 64 bytes, and every refusal of a reader or a writer.
#include "engine/games/match_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tools/writers/props_writer.h"

namespace zoket::match_records_tests {
namespace {

using namespace vk;
using writers::Bytes;

// Clears kNameBytes + 1 bytes before copying, so any text up to kNameBytes long stays
// zero-terminated. A 64-byte text keeps its terminator only because of this clear. The caller
// keeps text within that size, since memcpy does not check it.
void name(char* to, const std::string& text) {
  std::memset(to, 0, match::kNameBytes + 1);
  std::memcpy(to, text.data(), text.size());
}

// A record written into a buffer of its own exact size, by a first try with room to spare.
template <typename R>
Bytes written(const R& record) {
  // 4096 bytes leaves room for the largest records built here. Inputs of 256 entries take 10 + 256
  // * 9 = 2314 bytes, and a welcome of 32 members with names of at most 64 bytes takes at most 31
  // + 32 * 68 = 2207. A refused write returns 0, which shrinks the buffer to empty.
  Bytes out(4096);
  const u64 n = match::write(out.data(), out.size(), record);
  out.resize(n);
  return out;
}

// Reads the bytes as R and writes it again: what a round trip must give back.
template <typename R>
Bytes again(const Bytes& bytes, R& record) {
  // A failed read gives an empty buffer, so comparing it with the original bytes fails rather than
  // passing by accident.
  if (!match::read(bytes.data(), bytes.size(), record)) return {};
  return written(record);
}

// The right stick mirrors the left and the right trigger is 255 - trigger, so each of the eight
// wire bytes is distinct and checkable. For example, x = -128 negates and wraps back to -128, and
// y = 127 gives rightY = -127. The mouse values keep their defaults.
Pad pad(u16 buttons, i8 x, i8 y, u8 trigger) {
  Pad p;
  p.buttons = buttons;
  p.leftX = x;
  p.leftY = y;
  p.rightX = static_cast<i8>(-x);
  p.rightY = static_cast<i8>(-y);
  p.leftTrigger = trigger;
  p.rightTrigger = static_cast<u8>(255 - trigger);
  return p;
}

match::Member member(u8 slot, const std::string& text) {
  match::Member m;
  m.slot = slot;
  // Spreads members over screens 1 to 3 and teams 0 and 1 by slot number, so neighbouring members
  // differ in every head byte.
  m.screen = static_cast<u8>(slot % 3 + 1);
  m.team = static_cast<u8>(slot % 2);
  name(m.name, text);
  return m;
}

// A wire member with a name of `length` bytes 'a', 'b', ...
Bytes wireMember(u8 slot, u8 length) {
  // The four head bytes of a member are the slot, two fixed bytes and the name length, followed by
  // `length` letters cycling 'a' to 'z'. A length of 70 gives two full alphabets and then 'a' to
  // 'r'.
  Bytes out = {slot, 2, 1, length};
  for (int i = 0; i < length; ++i) out.push_back(static_cast<u8>('a' + i % 26));
  return out;
}

match::Order orderOf(u8 count) {
  match::Order o;
  o.tick = 1;
  o.count = count;
  return o;
}

match::Desync desyncOf(u8 count) {
  match::Desync d;
  d.tick = 1;
  d.count = count;
  return d;
}

// A memberless welcome is 31 bytes, and its member count sits at offset 30. Overwriting that count
// makes the head claim members that the caller must append, or leave out to provoke a refusal.
Bytes welcomeHead(u8 members) {
  match::Welcome w;
  w.memberCount = 0;
  Bytes out = written(w);
  out[30] = members;
  return out;
}

// Only the buttons (little-endian), the two sticks and the two triggers reach the wire. Reading
// the bytes back therefore gives zero mouse values whatever was set.
TEST(MatchPad, travels_as_eight_bytes_without_its_look_values) {
  Pad p = pad(0xA51F, -128, 127, 200);
  p.mouseX = 1234;
  p.mouseY = -55;
  // The ninth byte 0xEE guards against putPad writing more than eight bytes.
  u8 out[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0xEE};
  match::putPad(out, p);
  // The buttons 0xA51F go out low byte first. Then -128 is written as 0x80 and 127 as 0x7F. The
  // right stick follows as 0x80 (the wrapped -128) and 0x81 (-127). The triggers are 200 and 255 -
  // 200 = 55.
  const u8 expected[9] = {0x1F, 0xA5, 0x80, 0x7F, 0x80, 0x81, 200, 55, 0xEE};
  EXPECT_EQ(0, std::memcmp(out, expected, 9));
  const Pad back = match::padAt(out);
  EXPECT_EQ(back.buttons, p.buttons);
  EXPECT_EQ(back.leftX, -128);
  EXPECT_EQ(back.leftY, 127);
  EXPECT_EQ(back.rightX, p.rightX);
  EXPECT_EQ(back.rightY, p.rightY);
  EXPECT_EQ(back.leftTrigger, 200);
  EXPECT_EQ(back.rightTrigger, 55);
  EXPECT_EQ(back.mouseX, 0);
  EXPECT_EQ(back.mouseY, 0);
}

// Only the first four bytes of the input decide the kind, so the longer "VMI1...." still names
// inputs. Fewer than four bytes, an unknown letter, another version digit or lower case all give
// 0.
TEST(MatchKind, names_only_the_eight_magics) {
  struct Case {
    const char* what;
    std::string bytes;
    u32 expected;
  };
  const Case cases[] = {
      {"welcome", "VMW1", match::kWelcomeMagic},
      {"inputs", "VMI1....", match::kInputsMagic},
      {"order", "VMT1", match::kOrderMagic},
      {"join", "VMJ1", match::kJoinMagic},
      {"leave", "VML1", match::kLeaveMagic},
      {"hash", "VMH1", match::kHashMagic},
      {"desync", "VMD1", match::kDesyncMagic},
      {"game", "VMG1", match::kGameMagic},
      {"three bytes of a welcome", "VMW", 0},
      {"the same form, none of the eight", "VMX1", 0},
      {"another version", "VMW2", 0},
      {"lower case", "vmw1", 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match::kindOf(reinterpret_cast<const u8*>(c.bytes.data()), c.bytes.size()),
              c.expected)
        << c.what;
  }
  // A null pointer gives 0 even when it claims four bytes.
  EXPECT_EQ(match::kindOf(nullptr, 4), 0u);
  EXPECT_EQ(match::kWelcomeMagic, 0x31574D56u);  // "VMW1" read little-endian
}

TEST(MatchRecords, welcome_round_trips_with_32_members_at_its_offsets) {
  match::Welcome w;
  w.screen = 2;
  w.tickRate = -300;
  w.startTick = -7;
  w.tickNow = 0x12345678;
  w.matchId = -2;
  w.startTime = -1700000000123;
  w.inputDelay = 3;
  w.spare = 9;
  w.team = 4;
  w.memberCount = 32;
  for (int i = 0; i < 32; ++i) {
    w.members[i] = member(static_cast<u8>(i + 1), std::string(static_cast<size_t>(i * 2), 'n'));
  }
  name(w.members[31].name, std::string(64, 'x'));  // the longest name, written without a zero
  const Bytes bytes = written(w);
  // The size is 31 head bytes plus, per member, 4 head bytes and the name. The names add 2 * (0 +
  // ... + 30) = 930 plus 64, so the total is 31 + 128 + 994 = 1153.
  u64 size = 31;
  for (int i = 0; i < 32; ++i) size += 4 + std::strlen(w.members[i].name);
  ASSERT_EQ(bytes.size(), size);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "VMW1");
  EXPECT_EQ(bytes[4], 2);
  // The tick rate is two little-endian bytes at offsets 5 and 6, and -300 as 16 bits is 65536 -
  // 300 = 0xFED4.
  EXPECT_EQ(bytes[5] | bytes[6] << 8, 0xFED4);  // -300
  EXPECT_EQ(bytes[30], 32);
  // The last member's 64 name bytes end the record, so its length byte is the 65th byte from the
  // end.
  EXPECT_EQ(bytes[bytes.size() - 65], 64);  // the last member's name length
  EXPECT_EQ(bytes.back(), 'x');

  match::Welcome back;
  // A stale member count in the target shows that the reader overwrites it rather than adding to
  // it.
  back.memberCount = 5;
  EXPECT_EQ(again(bytes, back), bytes);
  EXPECT_EQ(back.tickRate, -300);
  EXPECT_EQ(back.startTick, -7);
  EXPECT_EQ(back.tickNow, 0x12345678);
  EXPECT_EQ(back.matchId, -2);
  EXPECT_EQ(back.startTime, -1700000000123);
  EXPECT_EQ(back.inputDelay, 3);
  EXPECT_EQ(back.spare, 9);
  EXPECT_EQ(back.team, 4);
  EXPECT_EQ(back.members[9].slot, 10);
  EXPECT_EQ(back.members[9].screen, w.members[9].screen);
  EXPECT_EQ(back.members[9].team, w.members[9].team);
  EXPECT_STREQ(back.members[9].name, w.members[9].name);
  EXPECT_STREQ(back.members[31].name, std::string(64, 'x').c_str());

  // A reader starts from the defaults: nothing of an earlier record stays.
  ASSERT_TRUE(match::read(welcomeHead(0).data(), 31, back));
  EXPECT_EQ(back.memberCount, 0);
  EXPECT_EQ(back.members[0].slot, 0);
  EXPECT_STREQ(back.members[0].name, "");
}

TEST(MatchRecords, a_default_welcome_holds_60_and_start_tick_1) {
  // A default welcome has no members, so it is just the 31-byte head: the tick rate starts at
  // offset 5 and the start tick at offset 7.
  const Bytes bytes = written(match::Welcome());
  ASSERT_EQ(bytes.size(), 31u);
  EXPECT_EQ(bytes[5], 60);
  EXPECT_EQ(bytes[7], 1);
}

TEST(MatchRecords, inputs_of_8_ticks_of_32_round_trip_in_2314_bytes) {
  match::Inputs in;
  in.firstTick = 77;
  in.ticks = 8;
  in.entries = 32;
  // All 8 * 32 = 256 entries are filled. Entry e of tick t sits at index t * entries + e, tick by
  // tick.
  for (int i = 0; i < 256; ++i) {
    in.pads[i].slot = static_cast<u8>(i % 17);
    in.pads[i].pad = pad(static_cast<u16>(i * 257), static_cast<i8>(i - 128), static_cast<i8>(i),
                         static_cast<u8>(i));
  }
  const Bytes bytes = written(in);
  // 10 head bytes (magic, first tick, tick count at 8, entry count at 9) plus 256 entries of 9
  // bytes each (slot and pad) = 2314.
  ASSERT_EQ(bytes.size(), 2314u);
  EXPECT_EQ(bytes[8], 8);
  EXPECT_EQ(bytes[9], 32);
  // With 32 entries per tick, index 33 is tick 1's entry 1, at offset 10 + 33 * 9, and its slot is
  // 33 % 17 = 16.
  EXPECT_EQ(bytes[10 + 9 * 33], 33 % 17);  // tick 1's second entry follows all of tick 0's
  match::Inputs back;
  EXPECT_EQ(again(bytes, back), bytes);
  EXPECT_EQ(back.firstTick, 77);
  EXPECT_EQ(back.pads[200].slot, 200 % 17);
  // For i = 200, leftX = 200 - 128 = 72 and rightTrigger = 255 - 200 = 55.
  EXPECT_EQ(back.pads[200].pad.leftX, 72);
  EXPECT_EQ(back.pads[200].pad.rightTrigger, 55);
}

TEST(MatchRecords, order_desync_leave_hash_and_game_round_trip) {
  match::Order order;
  order.tick = -1;
  order.count = 32;
  for (int i = 0; i < 32; ++i) order.pads[i] = {static_cast<u8>(i + 1), pad(1, -3, 4, 5)};
  const Bytes orderBytes = written(order);
  // An order is 9 head bytes (magic, tick, count at 8) plus 9 bytes per entry, so 32 entries take
  // 297 bytes.
  EXPECT_EQ(orderBytes.size(), 9u + 9 * 32);
  match::Order orderBack;
  EXPECT_EQ(again(orderBytes, orderBack), orderBytes);
  EXPECT_EQ(orderBack.pads[31].slot, 32);

  match::Desync desync;
  desync.tick = 1 << 30;
  desync.count = 32;
  for (int i = 0; i < 32; ++i)
    desync.hashes[i] = {static_cast<u8>(i), 0x8000000000000001u + u64(i)};
  const Bytes desyncBytes = written(desync);
  EXPECT_EQ(desyncBytes.size(), 9u + 9 * 32);
  match::Desync desyncBack;
  EXPECT_EQ(again(desyncBytes, desyncBack), desyncBytes);
  EXPECT_EQ(desyncBack.hashes[31].hash, 0x8000000000000020u);

  const Bytes leaveBytes = written(match::Leave{.tick = 99, .slot = 16});
  // A leave is the magic, a little-endian 32-bit tick and a slot byte: 9 bytes in all.
  EXPECT_EQ(leaveBytes, (Bytes{'V', 'M', 'L', '1', 99, 0, 0, 0, 16}));
  match::Leave leave;
  EXPECT_EQ(again(leaveBytes, leave), leaveBytes);

  const Bytes hashBytes = written(match::Hash{.tick = 1, .hash = 0x0102030405060708u});
  // The 64-bit hash is written low byte first after the tick.
  EXPECT_EQ(hashBytes, (Bytes{'V', 'M', 'H', '1', 1, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}));
  match::Hash hash;
  EXPECT_EQ(again(hashBytes, hash), hashBytes);

  match::Game game{.startTick = 200, .number = 3, .seed = -9};
  name(game.name, "arena");
  const Bytes gameBytes = written(game);
  // A game head is 17 bytes: magic, start tick, number, seed, and the name length at offset 16.
  // The five bytes of "arena" follow it.
  EXPECT_EQ(gameBytes.size(), 17u + 5);
  EXPECT_EQ(gameBytes[16], 5);
  match::Game gameBack;
  EXPECT_EQ(again(gameBytes, gameBack), gameBytes);
  EXPECT_EQ(gameBack.seed, -9);
  EXPECT_STREQ(gameBack.name, "arena");
}

TEST(MatchRecords, join_round_trips_its_member) {
  match::Join join{.tick = 500, .member = member(16, "sixteen")};
  const Bytes bytes = written(join);
  // The 8-byte join head (magic, tick) is followed by one member: 4 head bytes and 7 name bytes.
  EXPECT_EQ(bytes.size(), 8u + 4 + 7);
  match::Join back;
  EXPECT_EQ(again(bytes, back), bytes);
  EXPECT_EQ(back.tick, 500);
  EXPECT_EQ(back.member.slot, 16);
  EXPECT_STREQ(back.member.name, "sixteen");
}

// A wire name longer than 64 bytes is cut to its first 64. The reader still skips all of its
// stated length, so the next member is read from the right place.
TEST(MatchRecords, a_long_wire_name_keeps_64_bytes_and_reading_goes_on_after_it) {
  Bytes welcome = welcomeHead(2);
  const Bytes first = wireMember(1, 70);
  welcome.insert(welcome.end(), first.begin(), first.end());
  const Bytes second = wireMember(2, 3);
  welcome.insert(welcome.end(), second.begin(), second.end());
  match::Welcome w;
  ASSERT_TRUE(match::read(welcome.data(), welcome.size(), w));
  EXPECT_EQ(std::strlen(w.members[0].name), 64u);
  // The 70-byte name keeps bytes 4 to 67 of the wire member, that is its first 64 letters.
  EXPECT_EQ(std::string(w.members[0].name), std::string(first.begin() + 4, first.begin() + 68));
  EXPECT_EQ(w.members[1].slot, 2);
  EXPECT_STREQ(w.members[1].name, "abc");

  Bytes join = {'V', 'M', 'J', '1', 1, 0, 0, 0};
  join.insert(join.end(), first.begin(), first.end());
  match::Join j;
  ASSERT_TRUE(match::read(join.data(), join.size(), j));
  EXPECT_EQ(std::strlen(j.member.name), 64u);

  // The name length byte 255 is the largest a byte can state. Resizing to 17 + 255 fills the whole
  // name with 'g', and only 64 of them are kept.
  Bytes game = {'V', 'M', 'G', '1', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 255};
  game.resize(17 + 255, 'g');
  match::Game g;
  ASSERT_TRUE(match::read(game.data(), game.size(), g));
  EXPECT_EQ(std::string(g.name), std::string(64, 'g'));
}

TEST(MatchRecords, names_are_written_up_to_their_first_zero_and_at_most_64_bytes) {
  struct Case {
    const char* what;
    std::string name;
    u8 expected;
  };
  const Case cases[] = {{"empty", "", 0},
                        {"short", "ab", 2},
                        {"64 bytes", std::string(64, 'q'), 64},
                        {"65 bytes with no zero", std::string(65, 'q'), 64}};
  for (const Case& c : cases) {
    match::Game g;
    // Copies into a default name without terminating it. The 65-byte case fills the array
    // entirely, so the writer must stop at 64 rather than look for a zero.
    std::memcpy(g.name, c.name.data(), c.name.size());
    const Bytes bytes = written(g);
    ASSERT_EQ(bytes.size(), 17u + c.expected) << c.what;
    EXPECT_EQ(bytes[16], c.expected) << c.what;
    match::Join j;
    std::memcpy(j.member.name, c.name.data(), c.name.size());
    const Bytes joinBytes = written(j);
    // A join head of 8 bytes plus the member's 4 puts the name length at offset 11 and the name
    // after byte 12.
    ASSERT_EQ(joinBytes.size(), 12u + c.expected) << c.what;
    EXPECT_EQ(joinBytes[11], c.expected) << c.what;
  }
  // A zero inside the array ends the name.
  match::Game g;
  // The zero after "ab" ends the name, so the game is 17 + 2 = 19 bytes even though 'c' and 'd'
  // follow it.
  std::memcpy(g.name, "ab\0cd", 5);
  EXPECT_EQ(written(g).size(), 19u);
}

TEST(MatchRecords, a_17_byte_game_reads_an_empty_name) {
  // The name length at offset 16 is 0, so the 17 bytes are a complete game and the stale "left
  // over" name must be cleared.
  Bytes game = {'V', 'M', 'G', '1', 10, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0};
  match::Game g;
  name(g.name, "left over");
  ASSERT_TRUE(match::read(game.data(), game.size(), g));
  EXPECT_EQ(g.startTick, 10);
  EXPECT_EQ(g.number, 0);
  EXPECT_EQ(g.seed, 4);
  EXPECT_STREQ(g.name, "");
}

// Each reader, as one call over bytes.
template <typename R>
std::function<bool(const Bytes&)> reader() {
  // Each call reads into a freshly default record, so one case cannot see state left over by
  // another.
  return [](const Bytes& b) {
    R record;
    return match::read(b.data(), b.size(), record);
  };
}

// The bytes with the one at `at` set.
Bytes with(Bytes bytes, size_t at, u8 value) {
  bytes[at] = value;
  return bytes;
}
// Drops the last `drop` bytes. `drop` must not exceed the size.
Bytes cut(Bytes bytes, size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

TEST(MatchRecords, readers_refuse_short_bytes_counts_past_their_maxima_and_other_magics) {
  match::Inputs in;
  in.ticks = 2;
  in.entries = 3;
  // Two ticks of three entries give 10 + 6 * 9 = 64 bytes.
  const Bytes inputs = written(in);
  const Bytes order = written(orderOf(2));
  const Bytes desync = written(desyncOf(2));
  Bytes welcome = welcomeHead(1);
  // One member with a 5-letter name makes the welcome 31 + 4 + 5 = 40 bytes.
  const Bytes m = wireMember(1, 5);
  welcome.insert(welcome.end(), m.begin(), m.end());
  match::Join j;
  name(j.member.name, "abc");
  const Bytes join = written(j);
  match::Game g;
  name(g.name, "abc");
  const Bytes game = written(g);
  const Bytes leave = written(match::Leave());
  const Bytes hash = written(match::Hash());
  // Claims 9 ticks of 1 entry and pads to 4000 bytes. Length alone would allow it, so only the
  // tick count past 8 can cause the refusal.
  Bytes manyInputs = with(with(inputs, 8, 9), 9, 1);
  manyInputs.resize(4000);
  // One tick of 33 entries, padded to 4000 bytes so that only the entry count past 32 can be
  // refused.
  Bytes wideInputs = with(with(inputs, 8, 1), 9, 33);
  wideInputs.resize(4000);
  Bytes longOrder = with(order, 8, 33);
  longOrder.resize(4000);
  Bytes longDesync = with(desync, 8, 33);
  longDesync.resize(4000);
  // 33 well-formed one-letter members, so the member count past 32 is the only fault.
  Bytes manyMembers = welcomeHead(33);
  for (int i = 0; i < 33; ++i) {
    const Bytes one = wireMember(static_cast<u8>(i + 1), 1);
    manyMembers.insert(manyMembers.end(), one.begin(), one.end());
  }

  struct Case {
    const char* what;
    std::function<bool(const Bytes&)> read;
    Bytes bytes;
  };
  const Case cases[] = {
      {"welcome of 30 bytes", reader<match::Welcome>(), cut(welcomeHead(0), 1)},
      {"welcome of 33 members", reader<match::Welcome>(), manyMembers},
      {"welcome whose member's 4 bytes run past", reader<match::Welcome>(), cut(welcome, 7)},
      {"welcome whose member's name runs past", reader<match::Welcome>(), cut(welcome, 1)},
      {"welcome missing a member", reader<match::Welcome>(), with(welcome, 30, 2)},
      {"inputs of 9 bytes", reader<match::Inputs>(), cut(written(match::Inputs()), 1)},
      {"inputs of 9 ticks", reader<match::Inputs>(), manyInputs},
      {"inputs of 33 entries", reader<match::Inputs>(), wideInputs},
      {"inputs one byte short", reader<match::Inputs>(), cut(inputs, 1)},
      {"order of 8 bytes", reader<match::Order>(), cut(written(match::Order()), 1)},
      {"order of 33 entries", reader<match::Order>(), longOrder},
      {"order one byte short", reader<match::Order>(), cut(order, 1)},
      {"join of 11 bytes", reader<match::Join>(), cut(written(match::Join()), 1)},
      {"join whose name runs past", reader<match::Join>(), cut(join, 1)},
      {"leave of 8 bytes", reader<match::Leave>(), cut(leave, 1)},
      {"hash of 15 bytes", reader<match::Hash>(), cut(hash, 1)},
      {"desync of 8 bytes", reader<match::Desync>(), cut(written(match::Desync()), 1)},
      {"desync of 33 entries", reader<match::Desync>(), longDesync},
      {"desync one byte short", reader<match::Desync>(), cut(desync, 1)},
      {"game of 16 bytes", reader<match::Game>(), cut(written(match::Game()), 1)},
      {"game whose name runs past", reader<match::Game>(), cut(game, 1)},
      {"a hash read as a leave", reader<match::Leave>(), hash},
      {"a leave read as an order", reader<match::Order>(), leave},
      {"a welcome of another version", reader<match::Welcome>(), with(welcomeHead(0), 3, '2')},
  };
  // Every case must read false. Each case's bytes differ from a well-formed record in one way
  // only: a count, a length, a magic or a version byte.
  for (const Case& c : cases) EXPECT_FALSE(c.read(c.bytes)) << c.what;

  // The same records whole are read, so each case above fails for its own reason.
  const Case whole[] = {
      {"welcome", reader<match::Welcome>(), welcome}, {"inputs", reader<match::Inputs>(), inputs},
      {"order", reader<match::Order>(), order},       {"join", reader<match::Join>(), join},
      {"leave", reader<match::Leave>(), leave},       {"hash", reader<match::Hash>(), hash},
      {"desync", reader<match::Desync>(), desync},    {"game", reader<match::Game>(), game},
  };
  for (const Case& c : whole) EXPECT_TRUE(c.read(c.bytes)) << c.what;

  // Null bytes are no record, whatever length is claimed.
  match::Hash h;
  // A null pointer reads as nothing even with a hash's full 16-byte length claimed.
  EXPECT_FALSE(match::read(nullptr, 16, h));
}

// Each writer, as one call into a buffer.
template <typename R>
std::function<u64(u8*, u64)> writer(const R& record) {
  // The lambda captures its own copy of the record, so the temporaries passed at the call sites in
  // the case table stay valid.
  return [record](u8* out, u64 capacity) { return match::write(out, capacity, record); };
}

TEST(MatchRecords, writers_refuse_small_buffers_and_counts_past_their_maxima) {
  match::Inputs in;
  in.ticks = 2;
  in.entries = 3;
  match::Inputs manyTicks;
  manyTicks.ticks = 9;
  manyTicks.entries = 1;
  match::Inputs manyEntries;
  manyEntries.ticks = 1;
  manyEntries.entries = 33;
  match::Welcome manyMembers;
  manyMembers.memberCount = 33;
  match::Game g;
  name(g.name, "abc");

  struct Case {
    const char* what;
    std::function<u64(u8*, u64)> write;
    u64 capacity;
  };
  // The sizes shown are one byte short of what each record needs. Inputs of 2 by 3 need 10 + 54 =
  // 64 bytes, and an order of 2 needs 27. A join needs 12 even with an empty name, and the game
  // with "abc" needs 20.
  const Case cases[] = {
      {"welcome in 30", writer(match::Welcome()), 30},
      {"welcome of 33 members", writer(manyMembers), 4096},
      {"inputs one short", writer(in), 10 + 9 * 6 - 1},
      {"inputs of 9 ticks", writer(manyTicks), 4096},
      {"inputs of 33 entries", writer(manyEntries), 4096},
      {"order one short", writer(orderOf(2)), 9 + 18 - 1},
      {"order of 33", writer(orderOf(33)), 4096},
      {"join in 7", writer(match::Join()), 7},
      {"join whose member does not fit", writer(match::Join()), 11},
      {"leave in 8", writer(match::Leave()), 8},
      {"hash in 15", writer(match::Hash()), 15},
      {"desync one short", writer(desyncOf(2)), 9 + 18 - 1},
      {"desync of 33", writer(desyncOf(33)), 4096},
      {"game one short of its name", writer(g), 19},
  };
  for (const Case& c : cases) {
    // One byte beyond the capacity is set to 0xEE, so any write past the stated capacity is
    // caught.
    Bytes out(c.capacity + 1, 0xEE);
    EXPECT_EQ(c.write(out.data(), c.capacity), 0u) << c.what;
    EXPECT_EQ(out[c.capacity], 0xEE) << c.what << ": wrote past its capacity";
    // A null buffer is refused even with room claimed.
    EXPECT_EQ(c.write(nullptr, 4096), 0u) << c.what << " into no buffer";
  }
}

TEST(MatchRecords, a_welcome_whose_member_does_not_fit_gives_0_and_leaves_what_it_wrote) {
  match::Welcome w;
  w.memberCount = 2;
  w.members[0] = member(1, "one");
  w.members[1] = member(2, "two");
  // 31 head bytes plus two members of 7 bytes each (4 head bytes and a 3-letter name) is 45 bytes.
  // The capacity given first is 44.
  Bytes out(31 + 7 + 7, 0xEE);
  EXPECT_EQ(match::write(out.data(), out.size() - 1, w), 0u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "VMW1");
  // The first member fills offsets 31 to 37, and its name length 3 sits at 31 + 3. The second
  // member would need 38 to 44 but only 38 to 43 fit, so the writer refuses it before touching
  // offset 38.
  EXPECT_EQ(out[31 + 3], 3);  // the first member is written
  EXPECT_EQ(out[38], 0xEE);   // nothing of the second
  // With the full 45 bytes the same welcome is written whole and its size is returned.
  EXPECT_EQ(match::write(out.data(), out.size(), w), out.size());
}

}  // namespace
}  // namespace zoket::match_records_tests
