// The scene maker's reading: exact bytes for a small scene, how values are written, and the
// first error of a bad text named by its line.
#include "tools/makers/scene_text.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/hash.h"

namespace {

// Spells each byte as two lowercase hex digits, high nibble first, so a whole scene compares as
// one string.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

// Reads a little-endian 32-bit value. The top byte is widened to unsigned before its 24-bit shift,
// so it can fill the sign bit.
std::int32_t i32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                   static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The error a text stops at, or "" when it compiles.
std::string sceneError(const std::string& text) {
  try {
    makers::compileScene("test.scene", text);
  } catch (const makers::MakeError& e) {
    return e.what();
  }
  return "";
}

// The expected string fixes every byte of the layout, so any change in how scenes are written
// shows up here.
TEST(SceneText, compiles_a_one_entity_scene_to_exact_bytes) {
  const auto scene = makers::compileScene("probe.scene",
                                          "// a probe\n"
                                          "scene probe\n"
                                          "\n"
                                          "entity a group\n"
                                          "  num at 1 2 3\n");
  EXPECT_EQ(scene.name, "probe");
  EXPECT_EQ(hex(scene.bytes),
            "564b53310100010038000000b1ade27d140000002c290ce48c1eb95f00000000010024008815255703"
            "000000001000000020000000300000");
}

// Numbers are stored in 1/4096 units: 1.732 × 4096 = 7094.27 becomes 7094, and 0.0001221 × 4096 ≈
// 0.5001 becomes 1 while 0.00012207 gives 0.49999 and 0. 524287.9997 × 4096 ≈ 2147483646.77 rounds
// to the int32 maximum.
TEST(SceneText, rounds_decimals_half_away_from_zero) {
  struct Case {
    const char* word;
    std::int32_t num;
  };
  const Case cases[] = {
      {"1.732", 7094},
      {"-1.5", -6144},
      {"0.5", 2048},
      {"0.00012207", 0},
      {"0.0001221", 1},
      {"-0.0001221", -1},
      {"0.000183105", 1},
      {"-0.00018311", -1},
      {"524287.9997", 2147483647},
      {"-524288", -2147483647 - 1},
      {"+2", 8192},
      {"255", 255 * 4096},
  };
  for (const Case& c : cases) {
    const auto scene = makers::compileScene(
        "t.scene", std::string("scene t\nentity a group\n  num v ") + c.word + "\n");
    // The lone value follows the 20-byte head, the entity's 16-byte definition and its record's
    // 8-byte head, at byte 44.
    EXPECT_EQ(i32At(scene.bytes, 20 + 16 + 8), c.num) << c.word;
  }
}

// Entity b's definition comes first at byte 20, so a's starts at 36. It holds a's hash at +0, its
// parent b's hash at +8 and its record count at +12; its records follow at +16.
TEST(SceneText, writes_names_hashes_and_texts_with_their_types) {
  const auto scene = makers::compileScene("t.scene",
                                          "scene t\n"
                                          "entity b group\n"
                                          "entity a panel in b\n"
                                          "  name action menu-home #588fee06\n"
                                          "  text words \"one\" \"two \\\"2\\\"\"\n");
  const auto& b = scene.bytes;
  const std::size_t a = 20 + 16;  // the second definition
  EXPECT_EQ(static_cast<std::uint32_t>(i32At(b, a)), vk::fnv1a("a"));
  EXPECT_EQ(static_cast<std::uint32_t>(i32At(b, a + 8)), vk::fnv1a("b"));
  EXPECT_EQ(b[a + 12], 2);      // two records
  // A record's byte 4 is its count of 4-byte words and byte 5 its type: names are 1 and texts 2. A
  // #hex word is stored as given, while a plain name is hashed.
  EXPECT_EQ(b[a + 16 + 4], 2);  // two names
  EXPECT_EQ(b[a + 16 + 5], 1);
  EXPECT_EQ(static_cast<std::uint32_t>(i32At(b, a + 24)), vk::fnv1a("menu-home"));
  EXPECT_EQ(static_cast<std::uint32_t>(i32At(b, a + 28)), 0x588fee06u);
  const std::size_t t = a + 32;
  EXPECT_EQ(static_cast<std::uint32_t>(i32At(b, t)), vk::fnv1a("words"));
  EXPECT_EQ(b[t + 5], 2);
  // The two strings take 12 bytes, each closed by a zero and with escaped quotes stored bare,
  // which fills three words.
  EXPECT_EQ(b[t + 4], 3);  // "one\0two \"2\"\0" is 12 bytes
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[t + 8]), 12),
            std::string("one\0two \"2\"\0", 12));
  EXPECT_EQ(b.size(), t + 20);
}

// "abcd" plus its zero is 5 bytes, padded to two words. Byte t+12 is that zero, after the four
// letters at t+8.
TEST(SceneText, pads_text_to_a_word_with_a_zero_at_its_end) {
  const auto scene =
      makers::compileScene("t.scene", "scene t\nentity a label\n  text text \"abcd\"\n");
  const std::size_t t = 20 + 16;
  EXPECT_EQ(scene.bytes[t + 4], 2);  // "abcd" and its zero take two words
  EXPECT_EQ(scene.bytes.size(), t + 16);
  EXPECT_EQ(scene.bytes[t + 12], 0);
}

// Out-of-range numbers follow from the 1/4096 units: 524288 × 4096 = 2^31 passes the int32
// maximum. -524288 is exactly the minimum, but -524288.0002 rounds one below it.
TEST(SceneText, stops_at_the_first_error_with_its_line) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"entity a group\n", "test.scene:1: the text starts with: scene <name>"},
      {"scene t\nentity a group\nentity a panel\n", "test.scene:3: entity a is named twice"},
      {"scene t\nentity a group\n  num at 1 x\n", "test.scene:3: not a number: x"},
      {"scene t\nentity a group\n  num at 524288\n", "test.scene:3: number out of range: 524288"},
      {"scene t\nentity a group\n  num at -524288.0002\n",
       "test.scene:3: number out of range: -524288.0002"},
      {"scene t\nentity a group\n  num at 1\n  num at 2\n",
       "test.scene:4: property at is given twice"},
      {"scene t\nentity a group in b\n", "test.scene:2: no entity b to be in"},
      {"scene t\n  num at 1\n", "test.scene:2: a property before any entity"},
      {"scene t\nentity a group\n  text t \"open\n", "test.scene:3: a string is not closed"},
      {"scene t\nentity a group\n  text t plain\n",
       "test.scene:3: text values are quoted strings: plain"},
      {"scene t\nentity a group\n  name n #0\n", "test.scene:3: a name's hash is never 0"},
      {"scene t\nentity a group\n  name n\n", "test.scene:3: name n has no values"},
      {"scene t\nentity a group\n  colour c 1\n", "test.scene:3: unknown line: colour"},
      {"scene t\nentity a group\nentity #e40c292c panel\n",
       "test.scene:3: entity #e40c292c has the hash of a"},
  };
  for (const Case& c : cases) EXPECT_EQ(sceneError(c.text), c.error) << c.text;
}

// 256 values on one line, one more than the 255 the error allows.
TEST(SceneText, refuses_more_values_than_a_record_counts) {
  std::string line = "  num many";
  for (int i = 0; i < 256; ++i) line += " 1";
  EXPECT_EQ(sceneError("scene t\nentity a group\n" + line + "\n"),
            "test.scene:3: more than 255 values");
}

// Each 1016-byte text plus its zero pads to 1020 bytes, 255 words, and with its 8-byte head takes
// 1028. 63 of them make 64764, under 65535. The error is reported at the entity's own line, 2.
TEST(SceneText, refuses_an_entity_whose_buffer_would_pass_16_bits) {
  // 63 texts of 1016 bytes and their zeros: 64,764 bytes of records; 96 more fit, 8192 do not.
  std::string props;
  for (int i = 0; i < 63; ++i) {
    props += "  text t" + std::to_string(i) + " \"" + std::string(1016, 'x') + "\"\n";
  }
  EXPECT_EQ(sceneError("scene t\nentity a group\n" + props), "");
  EXPECT_EQ(sceneError("scene t\nentity a group\n" + props + "  num room 8192\n"),
            "test.scene:2: the entity's properties and room pass 65535 bytes");
}

// Scenes and places keep their listed order, and a place may be "-". A template must name a scene
// listed before it, or reading stops at the template's line.
TEST(SceneText, reads_the_list_of_built_in_scenes) {
  const auto list =
      makers::readSceneList("list", "scene a\nscene b\nplace b\nplace -\ntemplate a\n");
  EXPECT_EQ(list.scenes, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(list.places, (std::vector<std::string>{"b", "-"}));
  EXPECT_EQ(list.templates, (std::vector<std::string>{"a"}));
  std::string error;
  try {
    makers::readSceneList("list", "scene a\ntemplate c\n");
  } catch (const makers::MakeError& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "list:2: no scene c listed before");
}

}  // namespace
