// Numbers by name: the special first names and their members, entities read by id, the
// property trace while reading, writing one component, numbers written as words, and the
// scene's seconds.
#include "engine/characters/numbers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/look/camera_fit.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::parts {
namespace {

using namespace literals;
using writers::Bytes;
using writers::num;
using writers::nums;
using writers::operator+;

// Test fixture pairing a scene with the kinds it loads; load() puts an entity named "reader" at
// the head of every scene's rows, so read() always has an entity to read from.
struct Numbers : ::testing::Test {
  fixtures::Kinds kinds;
  fixtures::Scene scene;

  void load(std::vector<writers::EntityRow> rows) {
    rows.insert(rows.begin(), {"reader", "fixture"});
    ASSERT_TRUE(scene.load(rows));
  }
  const Entity& reader() const { return *scene.find("reader"); }
  Num read(std::string_view target, std::string_view member, u8 component = 0,
           bool local = false) const {
    // An empty target or member becomes 0. A target of 0 resolves to the reader itself, the same
    // as passing the reader's own id.
    const u32 t = target.empty() ? 0 : fnv1a(target);
    const u32 m = member.empty() ? 0 : fnv1a(member);
    return readNumber(*scene.space, reader(), t, m, component, local);
  }
};

TEST_F(Numbers, read_the_special_names_and_their_members) {
  load({});
  Space& s = *scene.space;
  // The pad, touch and player values below feed the cases. Numbers read back at 4096 per whole, so
  // 2 fingers read 8192 and a full trigger of 255 reads 4096.
  s.pad.buttons = 0x8;  // right
  s.pad.rightX = -127;
  s.pad.leftTrigger = 255;
  s.pad.rightTrigger = 0;
  s.touch.fingers = 2;
  s.touch.gestures = 16 | 64;
  s.touch.x = 1234;
  s.touch.pinch = 5000;
  s.screen = 3;
  s.team = 2;
  // Slot 1 answers to "player2". It shares screen 3 with the scene, so the cases expect it to read
  // local only when local is asked. Slot 6, "player7", sits on screen 4 and reads no local.
  PlayerSlot& two = s.players[1];
  two.in = 1;
  two.screen = 3;
  two.team = 1;
  two.pad.buttons = 0x10 | 0x2000;
  two.pad.leftY = 64;
  // Slots 1 and 6 are the only ones marked in, which matches the count of 2 (8192) that "players"
  // is expected to give.
  s.players[6].in = 1;
  s.players[6].screen = 4;
  struct Case {
    const char* target;
    const char* member;
    bool local;
    Num value;
  };
  // "player5" is a slot left empty. It still reads its number 5 (20480), but its in and team read
  // 0. "most" and "player16" both read 16 slots. "here" answers the scene's own team and screen
  // only when local is asked.
  const Case cases[] = {
      {"pad", "lx", false, 4096},
      {"pad", "x", false, 4096},
      {"pad", "right", false, 4096},
      {"pad", "left", false, 0},
      {"pad", "ly", false, 0},
      {"pad", "rx", false, -4096},
      {"pad", "lt", false, 4096},
      {"pad", "rt", false, 0},
      {"pad", "start", false, 0},
      {"pad", "nothing", false, 0},
      {"touch", "fingers", false, 8192},
      {"touch", "down", false, 4096},
      {"touch", "x", false, 1234},
      {"touch", "pinch", false, 5000},
      {"touch", "tap", false, 4096},
      {"touch", "hold", false, 4096},
      {"touch", "doubletap", false, 0},
      {"touch", "nothing", false, 0},
      {"player2", "number", false, 8192},
      {"player2", "in", false, 4096},
      {"player2", "team", false, 4096},
      {"player2", "screen", false, 12288},
      {"player2", "a", false, 4096},
      {"player2", "rt", false, 4096},
      {"player2", "y", false, 64 * 4096 / 127},
      {"player2", "local", false, 0},
      {"player2", "local", true, 4096},
      {"player7", "local", true, 0},
      {"player5", "team", false, 0},
      {"player5", "in", false, 0},
      {"player5", "number", false, 20480},
      {"player16", "number", false, 65536},
      {"players", "count", false, 8192},
      {"players", "most", false, 65536},
      {"players", "nothing", false, 0},
      {"here", "team", true, 8192},
      {"here", "screen", true, 12288},
      {"here", "screen", false, 0},
      {"screen", "width", false, 0},
      {"screen", "height", false, 0},
      {"screen", "nothing", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.target, c.member, 0, c.local), c.value)
        << c.target << "." << c.member << (c.local ? " (local)" : "");
  }
}

TEST_F(Numbers, read_pads_by_name) {
  struct Case {
    u16 buttons;
    i8 leftX, leftY;
    u8 leftTrigger;
    const char* name;
    Num value;
  };
  // Opposite buttons pressed together cancel to 0. A non-zero stick wins over the button, so -64
  // reads -64*4096/127 even with 0x8 held. Triggers scale by 4096/255, so 128 reads 2056.
  const Case cases[] = {
      {0x8, 0, 0, 0, "lx", 4096},    {0x4 | 0x8, 0, 0, 0, "lx", 0},
      {0x4, 0, 0, 0, "x", -4096},    {0x8, -64, 0, 0, "lx", -64 * 4096 / 127},
      {0x1, 0, 0, 0, "ly", 4096},    {0x2, 0, 0, 0, "y", -4096},
      {0x1 | 0x2, 0, 0, 0, "ly", 0}, {0, 0, 127, 0, "ly", 4096},
      {0, 0, 0, 255, "lt", 4096},    {0, 0, 0, 128, "lt", 128 * 4096 / 255},
      {0x1000, 0, 0, 0, "lt", 4096}, {0x1000, 0, 0, 0, "l2", 4096},
      {0x8000, 0, 0, 0, "r3", 4096}, {0x8000, 0, 0, 0, "l3", 0},
  };
  for (const Case& c : cases) {
    Pad pad;
    pad.buttons = c.buttons;
    pad.leftX = c.leftX;
    pad.leftY = c.leftY;
    pad.leftTrigger = c.leftTrigger;
    EXPECT_EQ(padOf(pad, fnv1a(c.name)), c.value) << c.name << " with " << c.buttons;
  }
}

TEST_F(Numbers, read_entities_before_special_names) {
  // An entity named "touch" is read before the special touch name, so x reads 777 and not the
  // pad's 5.
  load({{"touch", "fixture", {}, nums("x", {777})},
        {"box", "fixture", {}, nums("at", {1, 2, 3})},
        {"drive", "drive"}});
  scene.space->touch.x = 5;
  EXPECT_EQ(read("touch", "x"), 777);
  EXPECT_EQ(read("box", "at", 2), 3);
  // Component 3 of a three-number property lies past its end and reads 0, just as a missing member
  // or a missing entity does.
  EXPECT_EQ(read("box", "at", 3), 0);
  EXPECT_EQ(read("box", "nothing"), 0);
  EXPECT_EQ(read("missing", "at"), 0);
  EXPECT_EQ(read("box", ""), 0);    // a bare thing that is no drive
  EXPECT_EQ(read("drive", ""), 0);  // no drive keeps a result yet

  // The reader is target 0 and its own id alike.
  EXPECT_EQ(readNumber(*scene.space, *scene.find("box"), 0, "at"_h, 1, false), 2);
  EXPECT_EQ(readNumber(*scene.space, *scene.find("box"), writers::id("box"), "at"_h, 1, false), 2);

  // A removed thing reads 0.
  scene.find("box")->live = 0;
  EXPECT_EQ(read("box", "at", 2), 0);

  // Through the expressions' reader.
  const ReadContext context{scene.space.get(), &reader(), false};
  EXPECT_EQ(exprRead(&context, expr::Ref{writers::id("touch"), "x"_h, 0}), 777);
}

TEST_F(Numbers, trace_kind_0_while_reading_properties_and_camera_while_fitting) {
  load({{"box", "fixture", {}, nums("at", {1, 2, 3})}, {"cam", "camera"}});
  // Static, so that the captureless lambda given to the hook can reach it.
  static std::vector<std::pair<u32, u32>> seen;
  seen.clear();
  propTrace.hook = [](u32 kind, u32 key) { seen.push_back({kind, key}); };
  const u32 before = propTrace.kind;
  propTrace.kind = "script"_h;
  read("box", "at");
  read("screen", "width");
  // The kind and hook are put back before any ASSERT can return early, so no later test inherits
  // the hook.
  propTrace.kind = before;
  propTrace.hook = nullptr;
  // Kind 0 is never reported; the camera's reads are.
  ASSERT_FALSE(seen.empty());
  // Every reported pair must carry the camera's kind. So box.at, read while the kind was set to
  // "script", must not be reported at all.
  for (const auto& [kind, key] : seen) EXPECT_EQ(kind, "camera"_h) << key;
}

TEST_F(Numbers, read_the_screen_through_the_first_live_camera) {
  load({{"off", "camera", {}, nums("focal", {num(3)})},
        {"cam", "camera", {}, nums("eye", {0, 0, num(4)}) + nums("target", {0, 0, 0})},
        {"late", "camera", {}, nums("focal", {num(5)})}});
  // "off" comes first but is not live, so "cam" is the first live camera and the screen is
  // measured through it.
  scene.find("off")->live = 0;
  // A tall picture, so that a fit that ignored the scene's aspect would differ.
  scene.space->aspect = num(0.75);
  const CameraFit fit = fitCamera(scene.find("cam")->props, num(4), num(0.75));
  EXPECT_GT(fit.halfWidth, 0);
  // The two fits differ, which shows the width depends on the aspect passed in. The reads below
  // match the 0.75 fit, so they use the scene's aspect.
  EXPECT_NE(fit.halfWidth, fitCamera(scene.find("cam")->props, num(4), 0).halfWidth);
  EXPECT_EQ(read("screen", "width"), 2 * fit.halfWidth);
  EXPECT_EQ(read("screen", "height"), 2 * fit.halfHeight);
  EXPECT_EQ(read("screen", "aspect"), num(0.75));

  // Without an eye, the view at 1 m.
  scene.find("cam")->live = 0;
  EXPECT_EQ(read("screen", "width"),
            2 * fitCamera(scene.find("late")->props, kOne, num(0.75)).halfWidth);
}

TEST_F(Numbers, write_one_component_and_keep_the_others) {
  load({{"box",
         "fixture",
         {},
         nums("one", {num(7)}) + nums("three", {1, 2, 3}) + nums("long", {})}});
  Entity& box = *scene.find("box");
  Bytes names;
  writers::putNames(names, "mode", {"on"});
  struct Case {
    const char* property;
    u8 component;
    Num value;
    bool written;
    std::vector<Num> after;
  };
  // Writing past the end grows the list and fills the gap with zeros, so "one" at component 2
  // becomes {7, 0, 9). A missing property is created. Component 15 is the last one accepted; 16 is
  // refused and nothing is written.
  const Case cases[] = {
      {"one", 2, 9, true, {num(7), 0, 9}}, {"three", 0, 5, true, {5, 2, 3}},
      {"fresh", 1, 4, true, {0, 4}},       {"wide", 15, 1, true, std::vector<Num>(15, 0)},
      {"wide", 16, 1, false, {}},          {"one", 16, 1, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(setNumber(box, fnv1a(c.property), c.component, c.value), c.written) << c.property;
    if (!c.written) continue;
    std::vector<Num> after = c.after;
    // "wide" expects 15 zeros before the written 1, which is its sixteenth number.
    if (std::string(c.property) == "wide") after.push_back(1);
    const Prop* r = box.props.find(fnv1a(c.property));
    ASSERT_NE(r, nullptr) << c.property;
    EXPECT_EQ(r->type, kPropNumbers);
    EXPECT_EQ(std::vector<Num>(r->nums(), r->nums() + r->count), after) << c.property;
  }
}

TEST_F(Numbers, turn_names_and_text_into_numbers) {
  Bytes props;
  writers::putNames(props, "mode", {"on", "off"});
  writers::putTexts(props, "label", {"hello"});
  load({{"box", "fixture", {}, props}});
  Entity& box = *scene.find("box");
  // Writing a number into a names property turns it into numbers. Here "mode" becomes {0, 3}, with
  // 0 in the earlier slot.
  writeNumber(box, "mode"_h, 1, 3);
  writeNumber(box, "label"_h, 0, 8);
  const Prop* mode = box.props.find("mode"_h);
  ASSERT_EQ(mode->type, kPropNumbers);
  EXPECT_EQ(std::vector<Num>(mode->nums(), mode->nums() + mode->count), (std::vector<Num>{0, 3}));
  EXPECT_EQ(box.props.num("label"_h, -1), 8);
}

TEST_F(Numbers, write_numbers_into_text_as_words) {
  load({{"box", "fixture"}});
  Entity& box = *scene.find("box");
  struct Case {
    Num value;
    const char* text;
  };
  // Words are rounded to two places and trailing zeros are dropped. 12868/4096 is 3.1416 and gives
  // "3.14"; 12284/4096 is 2.999 and rounds to "3". -4 rounds to "0" with no sign, and the lowest
  // Num gives -2^31/4096, which is -524288.
  const Case cases[] = {
      {12868, "3.14"},  // 3.14159
      {12284, "3"},     // 2.999
      {-10240, "-2.5"}, {num(1.5), "1.5"}, {num(1.05), "1.05"},          {num(2), "2"},
      {-4, "0"},        {num(2.1), "2.1"}, {-2147483647 - 1, "-524288"},
  };
  for (const Case& c : cases) {
    writeNumber(box, "text"_h, 7, c.value);
    const char* text = box.props.text("text"_h);
    ASSERT_NE(text, nullptr) << c.text;
    EXPECT_STREQ(text, c.text) << c.value;
  }
  // Text takes no component, so one past 15 still writes it.
  EXPECT_TRUE(setNumber(box, "text"_h, 16, kOne));
  EXPECT_STREQ(box.props.text("text"_h), "1");
}

TEST_F(Numbers, count_seconds_from_ticks_and_wrap_after_four_days) {
  load({});
  struct Case {
    u32 tick;
    Num seconds;
  };
  // At 60 ticks a second, 90 ticks are 1.5 s (6144), and 61 ticks add 4096/60 = 68 to one second.
  // Time wraps at 20736000 ticks, which is 345600 s, or four days. The top u32 tick is 15 ticks
  // past a whole second.
  const Case cases[] = {
      {0, 0},
      {90, 6144},
      {61, 4096 + 68},
      {20736000, 0},
      {20736000 + 90, 6144},
      {20735999, 345599 * 4096 + 59 * 4096 / 60},
      {4294967295u, static_cast<Num>((4294967295u / 60 % 345600) * 4096 + 15 * 4096 / 60)},
  };
  for (const Case& c : cases) {
    scene.space->tick = c.tick;
    EXPECT_EQ(secondsIn(*scene.space), c.seconds) << c.tick;
  }
}

}  // namespace
}  // namespace vk::parts
