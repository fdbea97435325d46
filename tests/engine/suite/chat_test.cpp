// The chat line: typing into its field, its keys, the sent line, the status note and the
// slide aside while a scene arrives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/support/scenes.h"

namespace zoket::chat_tests {

using fixtures::Screen;
using vk::fnv1a;
using vk::Suite;

struct Chatting : Screen {
  // Each test starts its own screen with the chat box opened, so nothing carries over between
  // cases.
  Chatting() {
    EXPECT_TRUE(start());
    suite->chat(true);
  }
  std::string field() {
    const vk::Entity* f = suite->chatField();
    // Returns an empty string when there is no field or it has no text, so tests can compare
    // directly.
    const char* t = f != nullptr ? f->props.text(fnv1a("text")) : nullptr;
    return t != nullptr ? t : "";
  }
  vk::Num prop(const char* entity, const char* key, int index = 0) {
    const vk::Entity* e = find(suite->chatScene, entity);
    // -1 stands for a missing entity or property.
    return e != nullptr ? e->props.at(fnv1a(key), index, -1) : -1;
  }
  std::string said() {
    // Eight bytes beyond the longest line the suite hands over; said() returns how many bytes it
    // wrote.
    char line[Suite::kLineBytes + 8];
    const int n = suite->said(line, sizeof(line));
    return std::string(line, n);
  }
};

TEST(Chat, types_text_into_the_field) {
  struct Case {
    const char* name;
    std::vector<std::string> typed;
    std::string field;
    bool hidden = false;
  };
  // Each case types its pieces in order into a fresh chat and compares the field's exact bytes.
  const Case cases[] = {
      {"two tabs become one space", {"a", "\t\tb"}, "a b"},
      {"line ends after a space", {"x \n\ry"}, "x y"},
      {"a lone 0xFF is skipped",
       {"a\xff"
        "b"},
       "ab"},
      {"a two-byte character stays whole", {"\xc3\xa9"}, "\xc3\xa9"},
      {"a cut character is skipped, what follows stays", {"\xc3z"}, "z"},
      {"a four-byte character", {"\xf0\x9f\x98\x80"}, "\xf0\x9f\x98\x80"},
      {"delete, private use and controls are dropped",
       {"p\x7f\xee\x80\x80\x01\x1bq\xef\xa3\xbfr"},
       "pqr"},
      {"a hundred bytes all arrive", {std::string(100, 'k')}, std::string(100, 'k')},
      {"a hundred two-byte characters",
       {[] {
         std::string s;
         for (int i = 0; i < 100; ++i) s += "\xc3\xa9";
         return s;
       }()},
       [] {
         std::string s;
         for (int i = 0; i < 100; ++i) s += "\xc3\xa9";
         return s;
       }()},
      {"typing while hidden changes nothing", {"abc"}, "", true},
  };
  for (const Case& c : cases) {
    Chatting chat;
    if (c.hidden) chat.suite->chat(false);
    for (const std::string& t : c.typed) chat.suite->type(t.c_str());
    EXPECT_EQ(chat.field(), c.field) << c.name;
  }
  Chatting chat;
  // A null pointer leaves the field empty instead of failing.
  chat.suite->type(nullptr);
  EXPECT_EQ(chat.field(), "");
}

TEST(Chat, backspace_removes_a_whole_character) {
  Chatting chat;
  chat.suite->typeKey(Suite::kChatBackspace);  // empty: nothing
  chat.suite->type("a\xc3\xa9");
  // One backspace removes both bytes of the two-byte character, not just its last byte.
  chat.suite->typeKey(Suite::kChatBackspace);
  EXPECT_EQ(chat.field(), "a");
  chat.suite->typeKey(Suite::kChatBackspace);
  EXPECT_EQ(chat.field(), "");
}

TEST(Chat, return_sends_the_line_and_empties_the_field) {
  Chatting chat;
  chat.suite->typeKey(Suite::kChatReturn);
  EXPECT_EQ(chat.said(), "");
  // Scrolls the transcript first, so the checks after Return show that sending puts the scroll
  // back to 0.
  chat.suite->typeKey(Suite::kChatUp);
  chat.suite->type(std::string(1500, 'w').c_str());
  const std::string held = chat.field();
  ASSERT_FALSE(held.empty());
  // 1,500 bytes typed, but the field keeps at most 1,023 of them.
  EXPECT_LE(held.size(), 1023u);  // the field's text keeps what fits
  chat.suite->typeKey(Suite::kChatReturn);
  EXPECT_EQ(chat.said(), held);
  EXPECT_EQ(chat.field(), "");
  EXPECT_EQ(chat.prop("transcript", "scroll"), 0);
  EXPECT_EQ(chat.said(), "");  // handed over once
}

TEST(Chat, scrolls_within_its_bounds_and_escape_closes) {
  Chatting chat;
  // 600 presses is far past the top, where the scroll stops at 81,920,000.
  for (int i = 0; i < 600; ++i) chat.suite->typeKey(Suite::kChatUp);
  EXPECT_EQ(chat.prop("transcript", "scroll"), 81920000);
  chat.suite->typeKey(Suite::kChatDown);
  // One press moves 655,360, so 125 presses span the whole range and 200 must end clamped at 0.
  EXPECT_EQ(chat.prop("transcript", "scroll"), 81920000 - 655360);
  for (int i = 0; i < 200; ++i) chat.suite->typeKey(Suite::kChatDown);
  EXPECT_EQ(chat.prop("transcript", "scroll"), 0);
  chat.suite->typeKey(Suite::kChatEscape);
  EXPECT_EQ(chat.suite->chatBox.shown, 0);
  EXPECT_EQ(chat.suite->chatField()->props.num(fnv1a("active"), -1), 0);
}

TEST(Chat, notes_its_status) {
  Chatting chat;
  chat.suite->chatNote("Not connected");
  // The note is written into the chat scene's status entity.
  const vk::Entity* status = Screen::find(chat.suite->chatScene, "status");
  ASSERT_NE(status, nullptr);
  EXPECT_STREQ(status->props.text(fnv1a("text")), "Not connected");
  // A null note clears the status, leaving it without text or with an empty string.
  chat.suite->chatNote(nullptr);
  status = Screen::find(chat.suite->chatScene, "status");
  const char* t = status->props.text(fnv1a("text"));
  EXPECT_TRUE(t == nullptr || t[0] == 0);
}

TEST(Chat, slides_aside_while_a_scene_arrives_and_back_after_a_line) {
  Chatting chat;
  Suite& s = *chat.suite;
  s.aspect = 7282;  // 16:9
  // The chat box's resting camera matches the one the chat scenes store.
  s.chatBox.eye = {0, 0, 3 * vk::kOne};
  s.chatBox.target = {};
  s.chatBox.focal = 7094;
  chat.step();
  EXPECT_EQ(s.chatScene.aspect, 2512);
  // An arriving scene sends the chat box aside.
  ASSERT_EQ(chat.receive(writers::writeScene({{"thing", "group"}}, fnv1a("arrives"))).result, 0);
  EXPECT_EQ(s.chatBox.aside, 1);
  // The slide advances one per step, reaching 24 after 24 steps.
  for (int i = 0; i < 24; ++i) chat.step();
  EXPECT_EQ(s.chatBox.slide, 24);
  EXPECT_EQ(s.chatScene.aspect, 5709);
  EXPECT_EQ(chat.prop("camera", "eye", 1), -2980);
  EXPECT_EQ(chat.prop("camera", "eye", 2), 12288);
  EXPECT_EQ(chat.prop("camera", "target", 1), -2980);
  EXPECT_EQ(chat.prop("camera", "focal"), 16124);
  s.type("hi");
  // Sending a line brings the box back; another 24 steps take the slide, aspect and camera back to
  // their resting values.
  s.typeKey(Suite::kChatReturn);
  for (int i = 0; i < 24; ++i) chat.step();
  EXPECT_EQ(s.chatBox.slide, 0);
  EXPECT_EQ(s.chatScene.aspect, 2512);
  EXPECT_EQ(chat.prop("camera", "eye", 1), 0);
  EXPECT_EQ(chat.prop("camera", "focal"), 7094);
}

}  // namespace zoket::chat_tests
