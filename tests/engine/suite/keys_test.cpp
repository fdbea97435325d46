// The keyboard through the suite: bindings to buttons, commands and screen actions, the held
// keys, the keys' stick in twin-stick scenes, and the chat line taking keys, each seen as the
// open scene sees it in the next tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/keys.h"
#include "engine/suite/suite.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/support/scenes.h"

namespace zoket::keys_tests {
namespace {

using fixtures::Bytes;
using vk::fnv1a;
using writers::nums;
using writers::operator+;

// Usage codes for keys that the cases below press by name; each one goes into KeyEvent::usage as
// it stands.
constexpr vk::u8 kComma = 0x36;
constexpr vk::u8 kEquals = 0x2E;
constexpr vk::u8 kM = 0x10;
constexpr vk::u8 kSlash = 0x38;
constexpr vk::u8 kSpace = 0x2C;
constexpr vk::u8 kControl = 0x02;

// One keyboard event to feed to Suite::keyboard. down 1 is a press and 0 a release, repeat 1 marks
// a press of a key already down, and modifiers carries kControl when Control is held.
struct Key {
  vk::u8 usage;
  vk::u8 down;
  vk::u8 repeat = 0;
  vk::u8 modifiers = 0;
  const char* text = "";
};
// A first press with no repeat and no modifiers, plus any typed text the chat line should receive.
Key press(vk::u8 u, const char* text = "") {
  return {u, 1, 0, 0, text};
}
// A repeated press with no text, as a held key sends it; the volume case counts each one as a
// step.
Key again(vk::u8 u) {
  return {u, 1, 1};
}
// A release, with repeat and modifiers left at 0.
Key release(vk::u8 u) {
  return {u, 0};
}
// A press with Control held. The chat case passes repeat 1 to check that a held Control V pastes
// only once.
Key control(vk::u8 u, vk::u8 repeat = 0) {
  return {u, 1, repeat, kControl};
}

// What plays the open scene: nothing, a moved player, a held twin-stick scene without one,
// or a tactical one.
enum Play { kNoPlayer, kMoving, kTwinStick, kTactical };

// One table row: how the suite and scene are set up, the keys to send, and what to expect
// afterwards. Fields left at their defaults expect no commands, no buttons, a resting stick, and
// no check of volume or mute (-1).
struct Case {
  const char* name;
  Play play = kNoPlayer;
  bool desktop = false;
  bool chatOpen = false;  // the keys go to an open chat line, closed again before the tick
  bool noChat = false;    // the suite has no chat scene
  std::vector<Key> keys = {};
  std::string taken = {};  // per key: t taken, n not
  std::vector<vk::Command> commands = {};
  vk::u16 buttons = 0;  // the open scene's held buttons in the next tick
  vk::i8 stickX = 0, stickY = 0;
  vk::u16 after = 0;  // and in the tick after that
  vk::i8 padX = 0;    // the game pad's own left stick x
  int volume = -1;    // thousandths, checked when not -1
  int muted = -1;
};

// The suite showing a sent scene whose "eye" records the pad it gets each tick.
struct Played : fixtures::Screen {
  // The fixture's hooks; onStep is set below so that each stepped entity copies its space's pad
  // into seen.
  fixtures::Kinds kinds;
  // Overwritten on every step, so after a tick it holds the pad that the open scene got in that
  // tick.
  vk::Pad seen;
  explicit Played(const Case& c) {
    // Cleared before start() so that the suite starts without any chat scene.
    if (c.noChat) assets.chat = nullptr;
    EXPECT_TRUE(start());
    // Set after start(), before the scene arrives, so the bindings of each tick see the case's
    // desktop flag.
    suite->desktop = c.desktop ? 1 : 0;
    // Every played scene has the eye entity, whose step hook records the pad.
    std::vector<writers::EntityRow> rows = {{"eye", "fixture"}};
    if (c.play == kMoving || c.play == kTactical) {
      // A played thing the pad moves.
      rows.push_back({"player",
                      "fixture-bare",
                      {},
                      writers::names("player", {c.play == kTactical ? "tactical" : "platformer"})});
    } else if (c.play == kTwinStick) {
      // Held twin sticks, with nothing the pad moves.
      rows.push_back({"pads",
                      "controls",
                      {},
                      writers::names("layout", {"twin-stick"}) + nums("hold", {vk::kOne})});
    }
    // The played scene is received under the hash of "played", and receive must return 0 for it to
    // open.
    EXPECT_EQ(receive(writers::writeScene(rows, fnv1a("played"))).result, 0);
    // Captures this, so the hook writes into this object's seen for as long as the object lives.
    kinds.onStep = [this](vk::Space& s, vk::Entity&) { seen = s.pad; };
    // The first tick plays the thing, the second holds the pad by it.
    step(2);
  }
  // Steps once with a pad whose only set field is leftX. This lets a case give the game pad its
  // own stick and check that keys don't overwrite it.
  void tick(vk::i8 padX) {
    vk::Pad pad;
    pad.leftX = padX;
    suite->step(pad, moment);
  }
};

// Each case builds a fresh suite, so no held key, queued command or volume carries over from one
// case to the next.
TEST(Keys, bind_keys_to_buttons_commands_and_screen_actions) {
  const Case cases[] = {
      {.name = "= louder on the press and every repeat, nothing queued",
       .keys = {press(kEquals), again(kEquals), again(kEquals)},
       .taken = "ttt",
       .volume = 300},
      {.name = "M toggles mute on the press only",
       .keys = {press(kM), again(kM), release(kM), press(kM), release(kM), press(kM)},
       .taken = "tttttt",
       .muted = 1},
      {.name = "Enter on the desktop: full screen once a press, never a",
       .desktop = true,
       .keys = {press(vk::kUsageEnter), again(vk::kUsageEnter), release(vk::kUsageEnter),
                press(vk::kUsageKeypadEnter), again(vk::kUsageKeypadEnter)},
       .taken = "ttttt",
       .commands = {{6, 0}, {6, 0}}},
      {.name = "Enter and Keypad Enter off the desktop press a",
       .keys = {press(vk::kUsageEnter), press(vk::kUsageKeypadEnter)},
       .taken = "tt",
       .buttons = 0x0010,
       .after = 0x0010},
      {.name = "W walks a moved player up",
       .play = kMoving,
       .keys = {press(vk::kUsageW)},
       .taken = "t",
       .buttons = 0x0001,
       .after = 0x0001},
      {.name = "W in a held twin-stick scene is the stick, no button",
       .play = kTwinStick,
       .keys = {press(vk::kUsageW)},
       .taken = "t",
       .stickY = 127},
      {.name = "W in a scene that neither walks nor holds presses d",
       .keys = {press(vk::kUsageW)},
       .taken = "t",
       .buttons = 0x0080,
       .after = 0x0080},
      {.name = "A and D together leave the stick's x at rest",
       .play = kTwinStick,
       .keys = {press(vk::kUsageA), press(vk::kUsageD), press(vk::kUsageS)},
       .taken = "ttt",
       .stickY = -127},
      {.name = "a pad's own stick is never overwritten",
       .play = kTwinStick,
       .keys = {press(vk::kUsageD)},
       .taken = "t",
       .stickX = -40,
       .padX = -40},
      {.name = "C when tactical is l3",
       .play = kTactical,
       .keys = {press(vk::kUsageC)},
       .taken = "t",
       .buttons = 0x4000,
       .after = 0x4000},
      {.name = "/ without a chat scene is not taken",
       .noChat = true,
       .keys = {press(kSlash)},
       .taken = "n"},
      {.name = "seventeen presses of , leave sixteen commands",
       .keys = std::vector<Key>(17, press(kComma)),
       .taken = std::string(17, 't'),
       .commands = std::vector<vk::Command>(16, vk::Command{3, -3600})},
      {.name = "a press and a release between ticks reach the next tick only",
       .keys = {press(kSpace), release(kSpace)},
       .taken = "tt",
       .buttons = 0x0010},
      {.name = "the open chat holds no keys and pastes once",
       .chatOpen = true,
       .keys = {press(vk::kUsageW, "w"), press(kSpace, " "), control(vk::kUsageV),
                control(vk::kUsageV, 1), release(vk::kUsageV), control(kSpace)},
       .taken = "tttttn",
       .commands = {{7, 0}}},
      {.name = "Control with V outside the chat is not taken",
       .keys = {control(vk::kUsageV)},
       .taken = "n"},
      {.name = "a bound key with Control does nothing; its release is taken",
       .keys = {control(kSpace), release(kSpace)},
       .taken = "nt"},
  };
  // Order matters per case: chat opens, keys are sent, commands are drained, chat closes, and only
  // then do the two ticks run.
  for (const Case& c : cases) {
    Played screen(c);
    vk::Suite& suite = *screen.suite;
    // Volume cases start at zero, so the expected level comes only from the keys pressed.
    if (c.volume >= 0) suite.volume = 0;
    if (c.chatOpen) {
      suite.chat(true);
      // ASSERT ends the whole test, not only this case, if the chat line did not show.
      ASSERT_EQ(suite.chatBox.shown, 1) << c.name;
    }
    std::string taken;
    for (const Key& k : c.keys) {
      vk::KeyEvent e;
      e.usage = k.usage;
      e.down = k.down;
      e.repeat = k.repeat;
      e.modifiers = k.modifiers;
      // snprintf copies the text and always ends it with a terminator, cutting anything longer
      // than the buffer.
      std::snprintf(e.text, sizeof e.text, "%s", k.text);
      // Builds one t or n per key, in the order sent, to compare with the case's taken string.
      taken += suite.keyboard(e) ? 't' : 'n';
    }
    EXPECT_EQ(taken, c.taken) << c.name;
    std::vector<vk::Command> commands;
    // Drains the command queue in order; command returns false once it is empty. The comma case
    // shows that seventeen presses leave only sixteen commands.
    for (vk::Command command; suite.command(command);) commands.push_back(command);
    ASSERT_EQ(commands.size(), c.commands.size()) << c.name;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      EXPECT_EQ(commands[i].kind, c.commands[i].kind) << c.name << " " << i;
      EXPECT_EQ(commands[i].value, c.commands[i].value) << c.name << " " << i;
    }
    // Closed before the ticks, so the open chat line itself cannot explain why no buttons arrive.
    if (c.chatOpen) suite.chat(false);
    // The first tick shows what the keys pressed. A press and release between ticks still shows
    // here once (0x0010), then is gone in the next tick.
    screen.tick(c.padX);
    EXPECT_EQ(screen.seen.buttons, c.buttons) << c.name;
    EXPECT_EQ(screen.seen.leftX, c.stickX) << c.name;
    EXPECT_EQ(screen.seen.leftY, c.stickY) << c.name;
    // The second tick shows what stays held: a held W still gives 0x0001, and a released key gives
    // 0.
    screen.tick(c.padX);
    EXPECT_EQ(screen.seen.buttons, c.after) << c.name;
    if (c.volume >= 0) {
      // Converts volume from 4096ths to rounded thousandths. For example, a volume of 1229 gives
      // (1229000 + 2048) >> 12 = 300.
      EXPECT_EQ((suite.volume * 1000 + 2048) >> 12, c.volume) << c.name;
    }
    if (c.muted >= 0) {
      EXPECT_EQ(suite.muted, c.muted) << c.name;
    }
  }
}

// While the chat is open, a key is taken but becomes no button and is not counted as held.
TEST(Keys, the_chat_line_takes_keys_and_no_buttons_reach_the_tick) {
  Played screen(Case{.name = "chat"});
  vk::Suite& suite = *screen.suite;
  suite.chat(true);
  vk::KeyEvent space;
  space.usage = kSpace;
  space.down = 1;
  EXPECT_TRUE(suite.keyboard(space));
  EXPECT_EQ(suite.keyButtons(), 0);
  EXPECT_FALSE(suite.keyHeld(kSpace));

  // A key held before the chat opened is still let go while it is open.
  suite.chat(false);
  // Pressed while the chat is closed, so Space is held when the chat opens again.
  EXPECT_TRUE(suite.keyboard(space));
  suite.chat(true);
  space.down = 0;
  // The release is still taken with the chat open, and it must clear the held key.
  EXPECT_TRUE(suite.keyboard(space));
  suite.chat(false);
  // The first reading may still carry the earlier press; the second must be 0, which proves the
  // release reached the held state.
  suite.keyButtons();
  EXPECT_EQ(suite.keyButtons(), 0);
}

// keysLost drops held keys, so a W pressed before it neither walks in the next tick nor counts as
// held.
TEST(Keys, focus_lost_forgets_held_keys_and_pressed_buttons) {
  Played screen(Case{.name = "focus"});
  vk::Suite& suite = *screen.suite;
  vk::KeyEvent w;
  w.usage = vk::kUsageW;
  w.down = 1;
  suite.keyboard(w);
  suite.keysLost();
  screen.tick(0);
  EXPECT_EQ(screen.seen.buttons, 0);
  EXPECT_FALSE(suite.keyHeld(vk::kUsageW));
}

// Each row gives the mode flags and the binding expected to win. For example, S gives button
// 0x0002 while walking but 0x0040 standing, and C answers only when tactical.
TEST(Keys, bindings_are_looked_up_tactical_walking_windowed_then_the_rest) {
  struct Row {
    const char* name;
    vk::u8 usage;
    bool walking, desktop, tactical;
    int action;  // -1 none
    vk::i32 value;
  };
  const Row rows[] = {
      {"C tactical", vk::kUsageC, false, false, true, vk::kKeyButton, 0x4000},
      {"C otherwise", vk::kUsageC, false, false, false, -1, 0},
      {"S walking", vk::kUsageS, true, false, false, vk::kKeyButton, 0x0002},
      {"S standing", vk::kUsageS, false, false, false, vk::kKeyButton, 0x0040},
      {"Tab walking", vk::kUsageTab, true, false, false, vk::kKeyButton, 0x0100},
      {"Tab standing: next view mode", vk::kUsageTab, false, false, false, vk::kKeyCommand, 0},
      {"Enter on the desktop", vk::kUsageEnter, true, true, false, vk::kKeyCommand, 0},
      {"] a day on", 0x30, false, false, false, vk::kKeyRepeating, 86400},
      {"Keypad - softer", 0x56, false, false, false, vk::kKeyVolume, -100},
      {"H home", 0x0B, true, true, true, vk::kKeyHome, 0},
      {"unbound Z", 0x1D, true, true, true, -1, 0},
  };
  for (const Row& r : rows) {
    // binding returns null for an unbound key, or for a key with nothing bound in the modes given
    // (C outside tactical).
    const vk::Binding* b = vk::binding(r.usage, r.walking, r.desktop, r.tactical);
    if (r.action < 0) {
      EXPECT_EQ(b, nullptr) << r.name;
      continue;
    }
    // ASSERT stops before b is dereferenced when a binding was expected but none was found.
    ASSERT_NE(b, nullptr) << r.name;
    EXPECT_EQ(b->action, r.action) << r.name;
    EXPECT_EQ(b->value, r.value) << r.name;
  }
}

TEST(Keys, utf8_characters_are_read_whole_and_bad_bytes_alone) {
  struct Row {
    const char* name;
    std::string bytes;
    int length;
    vk::u32 code;
  };
  const Row rows[] = {
      {"ascii", "a", 1, 'a'},
      {"two bytes", "\xC3\xA9", 2, 0xE9},
      {"three bytes", "\xE2\x82\xAC", 3, 0x20AC},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"a lone continuation byte", "\x80", 0, 0},
      {"0xFF", "\xFF", 0, 0},
      {"a lead byte cut short", "\xE2\x82", 0, 0},
      {"a lead byte without its continuation",
       "\xC3"
       "a",
       0, 0},
  };
  for (const Row& r : rows) {
    vk::u32 code = 0;
    // utf8Char reads one character from [begin, end) into code and returns its byte count. It
    // returns 0 for a stray, invalid or cut-short sequence, and then code goes unchecked.
    const int n = vk::utf8Char(r.bytes.data(), r.bytes.data() + r.bytes.size(), code);
    EXPECT_EQ(n, r.length) << r.name;
    if (n > 0) {
      EXPECT_EQ(code, r.code) << r.name;
    }
  }
}

}  // namespace
}  // namespace zoket::keys_tests
