// The controls description of a scene: pad bits by name, holding, players and the JSON text.
#include "engine/suite/controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"

namespace {

using vk::fnv1a;
using writers::Bytes;

// Fixture scene holding an entity "pads" of the given kind with the given props, beside a bare
// entity "thing" that other tests point at by its hash.
struct Controls {
  fixtures::Scene scene;
  explicit Controls(const Bytes& props, const char* kind = "controls") {
    EXPECT_TRUE(scene.load({{"pads", kind, {}, props}, {"thing", "fixture-bare"}}));
  }
  std::string describe(std::size_t capacity = 512) {
    // One spare byte past capacity, all filled with '#', so a missing terminator shows up as extra
    // characters in the length check below.
    std::vector<char> text(capacity + 1, '#');
    const std::size_t n = vk::controls::describe(scene.space.get(), text.data(), capacity);
    // The returned count must equal the length up to the first zero, so describe has to end its
    // text at exactly n.
    EXPECT_EQ(n, std::string(text.data()).size());
    return text.data();
  }
};

// Builds a twin-stick layout with hold 4096, which the description prints as 1; numbers are fixed
// point with 4096 as one, so players 2*4096 and 4*4096 read as 2 and 4.
Bytes controlsProps(std::initializer_list<std::string_view> buttons,
                    std::initializer_list<std::string_view> labels,
                    std::initializer_list<vk::Num> players = {}) {
  Bytes b;
  writers::putNames(b, "layout", {"twin-stick"});
  writers::putNums(b, "hold", {4096});
  writers::putNames(b, "buttons", buttons);
  writers::putTexts(b, "labels", labels);
  // The players record is written only when given, so other tests can check its absence.
  if (players.size() > 0) writers::putNums(b, "players", players);
  return b;
}

TEST(Controls, describes_the_example_exactly) {
  // One label for two buttons: "a" gets "Jump" and "start" is written with no label key at all.
  Controls c(controlsProps({"a", "start"}, {"Jump"}, {2 * 4096, 4 * 4096}));
  EXPECT_EQ(c.describe(),
            "{\"layout\":\"twin-stick\",\"hold\":1,\"buttons\":[{\"pad\":\"a\",\"label\":\"Jump\"},"
            "{\"pad\":\"start\"}],\"players\":[2,4]}");
  EXPECT_TRUE(vk::controls::twinSticks(*c.scene.space));
  EXPECT_TRUE(vk::controls::holds(*c.scene.space));
}

TEST(Controls, describes_a_scene_without_controls_as_a_remote) {
  // A fixture-bare kind with empty props leaves the scene with no controls entity.
  Controls c({}, "fixture-bare");
  EXPECT_EQ(c.describe(), "{\"layout\":\"remote\",\"hold\":0,\"buttons\":[]}");
  EXPECT_FALSE(vk::controls::holds(*c.scene.space));
  EXPECT_FALSE(vk::controls::twinSticks(*c.scene.space));
  char text[64];
  // A null space gives the same remote text, 41 characters long.
  EXPECT_EQ(vk::controls::describe(nullptr, text, sizeof text), 41u);
  EXPECT_STREQ(text, "{\"layout\":\"remote\",\"hold\":0,\"buttons\":[]}");
  // A scene whose pad moved a player steers with a stick.
  c.scene.space->padMoved = fnv1a("thing");
  EXPECT_EQ(c.describe(), "{\"layout\":\"stick\",\"hold\":0,\"buttons\":[]}");
}

TEST(Controls, reads_the_played_preset_without_controls) {
  struct Case {
    vk::u8 mode;
    bool twin;
    const char* buttons;
  };
  // Each play preset without controls still holds; driving lists no buttons and only the
  // platformer and driving presets lack twin sticks.
  const Case cases[] = {
      {vk::kPlayFirstPerson, true, "[{\"pad\":\"a\",\"label\":\"Jump\"}]"},
      {vk::kPlayThirdPerson, true, "[{\"pad\":\"a\",\"label\":\"Jump\"}]"},
      {vk::kPlayPlatformer, false, "[{\"pad\":\"a\",\"label\":\"Jump\"}]"},
      {vk::kPlayDriving, false, "[]"},
      {vk::kPlayTactical, true, "[{\"pad\":\"a\",\"label\":\"Jump\"}]"},
  };
  for (const Case& k : cases) {
    Controls c({}, "fixture-bare");
    c.scene.space->playMode = k.mode;
    EXPECT_EQ(vk::controls::twinSticks(*c.scene.space), k.twin) << int{k.mode};
    EXPECT_TRUE(vk::controls::holds(*c.scene.space)) << int{k.mode};
    const std::string text = c.describe();
    EXPECT_NE(text.find(std::string("\"buttons\":") + k.buttons), std::string::npos) << text;
  }
}

TEST(Controls, keeps_players_within_one_to_sixteen) {
  struct Case {
    std::vector<vk::Num> players;
    int fewest, most;
  };
  // Single values clamp into 1 to 16 and fill both ends; for a pair, most is raised to fewest, as
  // in 3 and 2 giving 3 and 3, and a negative fewest becomes 1.
  const Case cases[] = {
      {{20 * 4096}, 16, 16},         {{0}, 1, 1},
      {{3 * 4096, 2 * 4096}, 3, 3},  {{2 * 4096, 40 * 4096}, 2, 16},
      {{-4 * 4096, 5 * 4096}, 1, 5},
  };
  for (const Case& k : cases) {
    Bytes props;
    // A raw record, so out-of-range and negative values reach the reader unchanged.
    writers::putRecord(props, fnv1a("players"), vk::kPropNumbers, k.players.data(),
                       static_cast<std::uint32_t>(k.players.size()));
    Controls c(props);
    int fewest = 0, most = 0;
    ASSERT_TRUE(vk::controls::players(*c.scene.space, fewest, most));
    EXPECT_EQ(fewest, k.fewest);
    EXPECT_EQ(most, k.most);
    const std::string expected =
        "\"players\":[" + std::to_string(k.fewest) + "," + std::to_string(k.most) + "]";
    EXPECT_NE(c.describe().find(expected), std::string::npos) << expected;
  }
  // With no players record the call fails and the description leaves the key out.
  Controls none({});
  int fewest = 0, most = 0;
  EXPECT_FALSE(vk::controls::players(*none.scene.space, fewest, most));
  EXPECT_EQ(none.describe().find("players"), std::string::npos);
}

TEST(Controls, writes_blanks_as_spaces_and_escapes_quotes) {
  // The tab becomes a space, while the quotes and trailing backslash are escaped with backslashes.
  Controls c(controlsProps({"b"}, {"say \"hi\"\tnow\\"}));
  EXPECT_NE(c.describe().find("{\"pad\":\"b\",\"label\":\"say \\\"hi\\\" now\\\\\"}"),
            std::string::npos)
      << c.describe();
}

TEST(Controls, gives_an_empty_text_when_it_does_not_fit) {
  Controls c(controlsProps({"a", "start"}, {"Jump"}, {2 * 4096, 4 * 4096}));
  const std::size_t whole = c.describe().size();
  // A capacity of the text's length plus one leaves room for the terminator and returns the whole
  // text.
  EXPECT_EQ(c.describe(whole + 1).size(), whole);
  char text[512];
  // Exactly the text's length is one short, so the result is 0 and an empty string.
  EXPECT_EQ(vk::controls::describe(c.scene.space.get(), text, whole), 0u);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(vk::controls::describe(c.scene.space.get(), nullptr, 512), 0u);
}

TEST(Controls, reads_only_sixteen_button_names) {
  Bytes props;
  // Sixteen unknown names, then "a" as a seventeenth that is never read; unknown names are
  // skipped, giving an empty list.
  std::vector<vk::u32> buttons(16, fnv1a("nothing"));
  buttons.push_back(fnv1a("a"));
  writers::putRecord(props, fnv1a("buttons"), vk::kPropNames, buttons.data(), 17);
  Controls c(props);
  EXPECT_NE(c.describe().find("\"buttons\":[]"), std::string::npos) << c.describe();
  // A known name in the sixteenth slot is still within reach and is listed.
  buttons[15] = fnv1a("r3");
  Bytes sixteenth;
  writers::putRecord(sixteenth, fnv1a("buttons"), vk::kPropNames, buttons.data(), 17);
  Controls d(sixteenth);
  EXPECT_NE(d.describe().find("\"buttons\":[{\"pad\":\"r3\"}]"), std::string::npos);
}

TEST(Controls, names_every_pad_bit) {
  const std::pair<const char*, vk::u16> bits[] = {
      {"a", 0x0010},     {"b", 0x0020},      {"c", 0x0040},    {"d", 0x0080},
      {"up", 0x0001},    {"down", 0x0002},   {"left", 0x0004}, {"right", 0x0008},
      {"start", 0x0400}, {"select", 0x0800}, {"l1", 0x0100},   {"r1", 0x0200},
      {"l2", 0x1000},    {"r2", 0x2000},     {"l3", 0x4000},   {"r3", 0x8000}};
  for (const auto& [name, bit] : bits) EXPECT_EQ(vk::controls::padBit(fnv1a(name)), bit) << name;
  // An unknown name and a zero hash both map to no bit.
  EXPECT_EQ(vk::controls::padBit(fnv1a("e")), 0);
  EXPECT_EQ(vk::controls::padBit(0), 0);
}

TEST(Controls, a_deleted_controls_entity_holds_nothing_but_still_names_its_layout) {
  Controls c(controlsProps({"a"}, {}));
  // Deleting the controls entity stops it holding and makes the description remote, yet twinSticks
  // stays true.
  const Bytes gone = writers::writeOperations({{.op = writers::kDelete, .entity = "pads"}});
  ASSERT_TRUE(c.scene.apply(gone));
  EXPECT_FALSE(vk::controls::holds(*c.scene.space));
  EXPECT_TRUE(vk::controls::twinSticks(*c.scene.space));
  EXPECT_EQ(c.describe(), "{\"layout\":\"remote\",\"hold\":0,\"buttons\":[]}");
}

}  // namespace
