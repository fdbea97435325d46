// The face language: names, the mouth shape of a letter, letter times, adding sets and
// reading expressions back from values.
#include "engine/words/face.h"

#include <gtest/gtest.h>

namespace vk::face {
namespace {

TEST(Face, names_and_their_indexes_agree_both_ways) {
  EXPECT_EQ(valueNamed(fnv1a("tongueOut")), 51);
  EXPECT_EQ(valueNamed(fnv1a("jawOpen")), 24);
  EXPECT_EQ(valueNamed(fnv1a("smile")), -1);
  EXPECT_EQ(shapeNamed(fnv1a("ss")), 7);
  EXPECT_EQ(expressionNamed(fnv1a("sleepy")), 6);
  // Every index below kValueCount must round-trip through its name and back, so each name must be
  // unique and must hash to its own slot.
  for (int i = 0; i < kValueCount; ++i) EXPECT_EQ(valueNamed(fnv1a(valueName(i))), i) << i;
  EXPECT_STREQ(valueName(52), "");
  EXPECT_STREQ(shapeName(-1), "");
  EXPECT_STREQ(expressionName(7), "");
  // Every pair name drives a Left and a Right value (or the two eyes of a look).
  for (const PairName& p : kPairs) {
    EXPECT_GE(p.first, 0);
    EXPECT_GE(p.second, 0);
    // A pair's own name is not a value name, so it only reaches values through its first and
    // second indexes.
    EXPECT_EQ(valueNamed(p.name), -1);
  }
  // The mouth values are not one unbroken run: 22 and 48 are in and 21 and 49 are out, yet 51
  // (tongueOut, per the line above) is in again.
  EXPECT_TRUE(isMouth(22));
  EXPECT_TRUE(isMouth(48));
  EXPECT_FALSE(isMouth(49));
  EXPECT_TRUE(isMouth(51));
  EXPECT_FALSE(isMouth(21));
}

// shapeAt reads a letter's neighbours as well as the letter: both letters of "th" give th, and the
// "h" of "Chat" gives ss. Upper case reads as lower ("SAY"). A position outside 0 to length-1 (3
// or -1 for "the") gives rest. The lead byte of the two-byte "é" gives aa, and its continuation
// byte gives rest.
TEST(Face, the_mouth_shape_of_a_letter_reads_its_neighbours) {
  struct Case {
    const char* text;
    int length, position, shape;
  };
  const Case cases[] = {
      {"the", 3, 0, shape::th},    {"the", 3, 1, shape::th},      {"you", 3, 1, shape::oo},
      {"car", 3, 1, shape::aa},    {"her", 3, 1, shape::oh},      {"the", 3, 3, shape::rest},
      {"the", 3, -1, shape::rest}, {"\xC3\xA9", 2, 0, shape::aa}, {"\xC3\xA9", 2, 1, shape::rest},
      {"Chat", 4, 1, shape::ss},   {"SAY", 3, 1, shape::ee},      {"on", 2, 0, shape::oh},
      {"out", 3, 0, shape::oo},    {"too", 3, 2, shape::oo},      {"hi", 2, 0, shape::aa},
      {"b", 1, 0, shape::mm},      {"9", 1, 0, shape::rest},      {"vat", 3, 0, shape::ff},
      {"low", 3, 0, shape::ll},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shapeAt(c.text, c.length, c.position), c.shape) << c.text << " at " << c.position;
  }
}

// Sentence ends take 7 units and commas and line breaks 4. Continuation bytes 0x80 to 0xBF take 0,
// so a multi-byte letter counts once, through its lead byte (0xC3 takes 1).
TEST(Face, letters_take_their_units) {
  EXPECT_EQ(unitsOf('.'), 7);
  EXPECT_EQ(unitsOf('?'), 7);
  EXPECT_EQ(unitsOf(','), 4);
  EXPECT_EQ(unitsOf('\n'), 4);
  EXPECT_EQ(unitsOf(static_cast<char>(0x80)), 0);
  EXPECT_EQ(unitsOf(static_cast<char>(0xBF)), 0);
  EXPECT_EQ(unitsOf(static_cast<char>(0xC3)), 1);
  EXPECT_EQ(unitsOf('a'), 1);
}

TEST(Face, adding_a_set_caps_each_value_at_one) {
  i16 v[kValueCount] = {};
  v[kJawOpen] = 3000;
  // 3000 already in jawOpen plus aa at full weight would pass 4096, so the sum stops at 4096. aa
  // at full weight also writes 1229 into mouthLowerDownLeft.
  addShape(shape::aa, 4096, v);
  EXPECT_EQ(v[kJawOpen], 4096);
  EXPECT_EQ(v[kMouthLowerDownLeft], 1229);
  // Half weight halves each pair, shifted down.
  i16 half[kValueCount] = {};
  addExpression(expression::happy, 2048, half);
  EXPECT_EQ(half[kMouthSmileLeft], 1741);
  // happy at weight 2048 leaves 1741 in mouthSmileLeft and 123 in jawOpen.
  EXPECT_EQ(half[kJawOpen], 123);
  // Neutral, rest and numbers outside change nothing.
  i16 none[kValueCount] = {};
  // Expression 7 is one past sleepy (6), and shape -1 is below the first shape; both are ignored,
  // as are neutral and rest.
  addExpression(expression::neutral, 4096, none);
  addExpression(7, 4096, none);
  addShape(shape::rest, 4096, none);
  addShape(-1, 4096, none);
  for (int i = 0; i < kValueCount; ++i) EXPECT_EQ(none[i], 0) << i;
}

TEST(Face, each_expression_alone_reads_back_as_itself) {
  i16 zeros[kValueCount] = {};
  i16 w[kExpressionCount];
  // All zero values must read as zero weight for every expression, not as neutral or any other
  // guess.
  readExpressions(zeros, w);
  for (int k = 0; k < kExpressionCount; ++k) EXPECT_EQ(w[k], 0) << k;

  // happy to sleepy at full weight must each read back as 4096 for itself and 0 for every other
  // expression, so no two expressions share a reading.
  for (int e = expression::happy; e <= expression::sleepy; ++e) {
    i16 v[kValueCount] = {};
    addExpression(e, 4096, v);
    readExpressions(v, w);
    for (int k = 0; k < kExpressionCount; ++k) {
      EXPECT_EQ(w[k], k == e ? 4096 : 0) << expressionName(e) << " read as " << expressionName(k);
    }
  }

  i16 wide[kValueCount] = {};
  // Wide eyes alone at half strength read as surprised at 2048.
  wide[kEyeWideLeft] = wide[kEyeWideRight] = 2048;
  readExpressions(wide, w);
  EXPECT_EQ(w[expression::surprised], 2048);
}

}  // namespace
}  // namespace vk::face
