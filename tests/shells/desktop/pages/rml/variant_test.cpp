// Variants as bindings and parameters use them: equality by type and value, reading across
// number types and from text, and the readers of numbers, vectors and colours.
#include "shells/desktop/pages/rml/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shells/desktop/pages/rml/math.h"

namespace Rml {
namespace {

TEST(Variant, equal_only_in_type_and_value) {
  EXPECT_EQ(Variant(3), Variant(3));
  EXPECT_NE(Variant(3), Variant(4));
  // Equality compares the stored type before the value, so these stay unequal even where the
  // numbers match.
  EXPECT_NE(Variant(3), Variant(3.0f));  // an integer and a float differ, as bindings need
  EXPECT_NE(Variant(1), Variant(true));
  EXPECT_EQ(Variant("x"), Variant(String("x")));
  // An empty string is a STRING value, not an empty Variant.
  EXPECT_NE(Variant(""), Variant());
  EXPECT_EQ(Variant(), Variant());
  EXPECT_EQ(Variant(2.5f).GetType(), Variant::FLOAT);
  EXPECT_EQ(Variant("text").GetType(), Variant::STRING);
  EXPECT_EQ(Variant(false).GetType(), Variant::BOOL);
}

TEST(Variant, reads_across_types_or_gives_the_fallback) {
  EXPECT_EQ(Variant(3).Get<float>(), 3.0f);
  // Float to int truncates: 2.75 gives 2.
  EXPECT_EQ(Variant(2.75f).Get<int>(), 2);
  // Out-of-range floats saturate at the int limit rather than overflowing.
  EXPECT_EQ(Variant(1e30f).Get<int>(), std::numeric_limits<int>::max());
  // NaN reads as 0 even with a fallback given, so the fallback applies only where no conversion
  // exists.
  EXPECT_EQ(Variant(std::numeric_limits<double>::quiet_NaN()).Get<int>(9), 0);
  EXPECT_EQ(Variant(" 0.5 ").Get<float>(), 0.5f);
  // Text with a unit is not a number, so the fallback 7 comes back; surrounding spaces alone are
  // accepted, as the line above shows.
  EXPECT_EQ(Variant("0.5px").Get<float>(7), 7.0f);
  EXPECT_EQ(Variant(true).Get<double>(), 1.0);
  EXPECT_TRUE(Variant("true").Get<bool>());
  EXPECT_FALSE(Variant(0.0f).Get<bool>(true));
  EXPECT_EQ(Variant(42).Get<String>(), "42");
  EXPECT_EQ(Variant(2.5f).Get<String>(), "2.5");
  EXPECT_EQ(Variant(Vector2f{1, 2}).Get<float>(5), 5.0f);
  EXPECT_EQ(Variant("3, -4.5").Get<Vector2f>(), (Vector2f{3, -4.5f}));
  EXPECT_EQ(Variant(7).Get<Vector2f>({1, 1}), (Vector2f{1, 1}));
  EXPECT_EQ(Variant(Colourb{1, 2, 3, 4}).Get<Colourb>(), (Colourb{1, 2, 3, 4}));
  EXPECT_TRUE(Variant(ColorStopList{{}}).Get<ColorStopList>().size() == 1);
  // Colour text does not turn into a ColorStopList; the read gives an empty list.
  EXPECT_TRUE(Variant("#fff").Get<ColorStopList>().empty());
}

TEST(Variant, text_readers_take_the_whole_text_or_nothing) {
  struct Case {
    const char* text;
    bool read;
    Colourb colour;
  };
  const Case colours[] = {
      {"#f80", true, {255, 136, 0, 255}},
      {"#f808", true, {255, 136, 0, 136}},
      {" #102030 ", true, {16, 32, 48, 255}},
      {"#10203040", true, {16, 32, 48, 64}},
      {"rgb(1, 2, 3)", true, {1, 2, 3, 255}},
      {"rgba(300,-2, 3.4, 128)", true, {255, 0, 3, 128}},
      {"#12345", false, {}},
      {"#ggg", false, {}},
      {"rgb(1, 2)", false, {}},
      {"rgb(1, 2, 3", false, {}},
      {"red", false, {}},
      {"", false, {}},
  };
  for (const Case& c : colours) {
    // Preset to 9s so the check below proves a failed read leaves out untouched.
    Colourb out{9, 9, 9, 9};
    EXPECT_EQ(ReadColour(c.text, out), c.read) << c.text;
    EXPECT_EQ(out, c.read ? c.colour : (Colourb{9, 9, 9, 9})) << c.text;
  }
  Vector2f v;
  EXPECT_TRUE(ReadVector2("1 2", v));
  EXPECT_FALSE(ReadVector2("1", v));
  // Exactly two numbers; a third makes the whole read fail.
  EXPECT_FALSE(ReadVector2("1, 2, 3", v));
  double d = 0;
  EXPECT_TRUE(ReadNumber("+1e3", d));
  EXPECT_EQ(d, 1000);
  // "1 2" fails because the number must be the whole text.
  EXPECT_FALSE(ReadNumber("1 2", d));
}

TEST(Variant, whole_numbers_from_any_float) {
  using Math::RoundToInteger;
  using Math::ToInteger;
  // ToInteger maps NaN to 0, saturates at the int limits, truncates toward zero (-2.9 gives -2)
  // and clamps to an optional range.
  EXPECT_EQ(ToInteger(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(ToInteger(std::numeric_limits<double>::infinity()), 2147483647);
  EXPECT_EQ(ToInteger(-1e30), -2147483647 - 1);
  EXPECT_EQ(ToInteger(-2.9), -2);
  EXPECT_EQ(ToInteger(300, 0, 255), 255);
  // RoundToInteger rounds halves away from zero, and 127.5 gives 128, which stays inside 0..255.
  EXPECT_EQ(RoundToInteger(2.5), 3);
  EXPECT_EQ(RoundToInteger(-2.5), -3);
  EXPECT_EQ(RoundToInteger(127.5, 0, 255), 128);
}

}  // namespace
}  // namespace Rml
