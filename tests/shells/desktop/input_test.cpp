// The shell's input without a window: SDL key, text, mouse and focus events turned into key
// events, taps, menu toggles and held buttons, the key queue drained by the frame, and game
// pads played by SDL's virtual controllers.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/surfaces.h"
#include "engine/suite/suite.h"
#include "shells/desktop/shell.h"
#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/scenes.h"
#include "tools/writers/scene_writer.h"

namespace zoket::input_tests {
namespace {

namespace fs = std::filesystem;

// A shell of a 1280 x 720 window in the PS1 look (the picture 960 x 720 at x 160), started
// without a window, port or pairing; what it keeps goes to a folder of the test's.
struct Window {
  Shell shell;
  fixtures::Kinds kinds;
  std::vector<vk::u16> padButtons;  // what the open scene's "eye" got, a step each
  int toggled = 0;
  explicit Window(bool withScene = true) {
    const fs::path data =
        fs::path(::testing::TempDir()) / ("input_data-" + std::to_string(::getpid()));
    ::setenv("APPDATA", data.c_str(), 1);
    EXPECT_EQ(shell.start({"--assets", testing::assetFolder("input_assets"), "--no-listen",
                           "--no-pair", "--mode", "ps1", "--size", "1280x720"},
                          ""),
              -1);
    shell.width = 1280;
    shell.height = 720;
    shell.window.toggleFullscreen = [this] { ++toggled; };
    kinds.onStep = [this](vk::Space& s, vk::Entity&) { padButtons.push_back(s.pad.buttons); };
    if (withScene) show({});
  }
  ~Window() { shell.stop(); }
  vk::Suite& suite() { return *shell.world->suite; }
  void show(std::vector<writers::EntityRow> rows) {
    rows.insert(rows.begin(), {"eye", "fixture"});
    scene = writers::writeScene(rows, vk::fnv1a("sent"));
    EXPECT_TRUE(suite().show(scene.data(), scene.size()));
  }
  writers::Bytes scene;
};

SDL_Event key(Uint32 type, SDL_Scancode code, Uint16 mod = 0, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.scancode = code;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat;
  return e;
}

SDL_Event text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
  return e;
}

SDL_Event mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.x = x;
    e.button.y = y;
    e.button.button = button;
  }
  return e;
}

TEST(ShellInput, keys_are_queued_by_their_usage_with_their_typed_text) {
  Window w;
  Shell& s = w.shell;
  s.event(key(SDL_KEYDOWN, SDL_SCANCODE_A));
  ASSERT_EQ(s.keys.size(), 1u);
  EXPECT_EQ(s.keys[0].usage, 0x04);
  EXPECT_EQ(s.keys[0].down, 1);
  EXPECT_EQ(s.keys[0].repeat, 0);
  EXPECT_EQ(s.keys[0].modifiers, 0);
  EXPECT_STREQ(s.keys[0].text, "");

  // The character joins the press that typed it; a second one, or one with no press
  // waiting, is dropped while the chat is closed.
  s.event(text("\xC3\xA9"));
  ASSERT_EQ(s.keys.size(), 1u);
  EXPECT_STREQ(s.keys[0].text, "\xC3\xA9");
  s.event(text("\xC3\xA9"));
  EXPECT_STREQ(s.keys[0].text, "\xC3\xA9");
  s.event(text("xy"));
  EXPECT_EQ(s.keys.size(), 1u);

  // Keys the screen does not pass on queue nothing; a release has no repeat.
  for (SDL_Scancode code : {SDL_SCANCODE_INSERT, SDL_SCANCODE_HOME, SDL_SCANCODE_KP_5,
                            SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_NONUSHASH}) {
    s.event(key(SDL_KEYDOWN, code));
  }
  EXPECT_EQ(s.keys.size(), 1u);
  s.event(key(SDL_KEYDOWN, SDL_SCANCODE_RGUI, KMOD_LSHIFT | KMOD_RCTRL | KMOD_LALT | KMOD_RGUI, 1));
  s.event(key(SDL_KEYUP, SDL_SCANCODE_KP_ENTER, KMOD_NUM | KMOD_CAPS, 1));
  ASSERT_EQ(s.keys.size(), 3u);
  EXPECT_EQ(s.keys[1].usage, 0xE7);
  EXPECT_EQ(s.keys[1].modifiers, 15);
  EXPECT_EQ(s.keys[1].repeat, 1);
  EXPECT_EQ(s.keys[2].usage, 0x58);
  EXPECT_EQ(s.keys[2].down, 0);
  EXPECT_EQ(s.keys[2].repeat, 0);
  EXPECT_EQ(s.keys[2].modifiers, 0);
  s.event(text("z"));  // no press waits: the last event is a release
  EXPECT_STREQ(s.keys[2].text, "");
}

TEST(ShellInput, usages_are_the_scancodes_of_the_keys_passed_on) {
  const int passed[] = {0x04, 0x31, 0x33, 0x38, 0x3A, 0x45, 0x4C,
                        0x4F, 0x52, 0x56, 0x58, 0xE0, 0xE7};
  for (int code : passed) EXPECT_EQ(Shell::hidOfKey(code), code) << code;
  const int dropped[] = {0,    0x03, 0x32, 0x39, 0x46, 0x49, 0x4A, 0x4B, 0x4D,
                         0x4E, 0x53, 0x55, 0x59, 0x5D, 0x65, 0xDF, 0xE8, 0x101};
  for (int code : dropped) EXPECT_EQ(Shell::hidOfKey(code), 0) << code;
}

TEST(ShellInput, f11_and_escape_leave_full_screen_before_the_suite_hears_them) {
  Window w;
  Shell& s = w.shell;
  s.event(key(SDL_KEYDOWN, SDL_SCANCODE_F11));
  EXPECT_EQ(w.toggled, 1);
  EXPECT_TRUE(s.fullscreen);
  EXPECT_TRUE(s.keys.empty());
  s.event(key(SDL_KEYUP, SDL_SCANCODE_F11));
  ASSERT_EQ(s.keys.size(), 1u);
  EXPECT_EQ(s.keys[0].usage, 0x44);
  EXPECT_EQ(s.keys[0].down, 0);
  s.keys.clear();

  // Escape while full screen with the chat closed only leaves full screen.
  s.event(key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE));
  s.drainKeys();
  EXPECT_EQ(w.toggled, 2);
  EXPECT_FALSE(s.fullscreen);
  EXPECT_FALSE(w.suite().keyHeld(vk::kUsageEscape));
  // Windowed, it reaches the suite.
  s.event(key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE));
  s.drainKeys();
  EXPECT_EQ(w.toggled, 2);
  EXPECT_TRUE(w.suite().keyHeld(vk::kUsageEscape));
  EXPECT_TRUE(s.keys.empty());
}

TEST(ShellInput, drained_keys_are_obeyed_at_once) {
  Window w;
  Shell& s = w.shell;
  ASSERT_EQ(s.mode, 0);
  s.event(key(SDL_KEYDOWN, SDL_SCANCODE_TAB));  // the next view mode
  s.event(key(SDL_KEYUP, SDL_SCANCODE_TAB));
  s.event(key(SDL_KEYDOWN, SDL_SCANCODE_RETURN));  // full screen on the desktop
  s.drainKeys();
  EXPECT_EQ(s.mode, 1);
  EXPECT_EQ(w.toggled, 1);
  EXPECT_TRUE(s.fullscreen);
}

TEST(ShellInput, losing_focus_forgets_queued_and_held_keys) {
  Window w;
  Shell& s = w.shell;
  s.event(key(SDL_KEYDOWN, SDL_SCANCODE_SPACE));
  s.drainKeys();
  ASSERT_TRUE(w.suite().keyHeld(0x2C));
  s.event(key(SDL_KEYDOWN, SDL_SCANCODE_W));
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  s.event(focus);
  EXPECT_TRUE(s.keys.empty());
  EXPECT_FALSE(w.suite().keyHeld(0x2C));
  w.padButtons.clear();
  s.runSteps(1);
  EXPECT_EQ(w.padButtons, std::vector<vk::u16>{0});
}

// The pages layer noting where it was pressed, and pressing nothing.
std::vector<vk::Num> pressedAt;
bool notePress(void*, vk::u32, vk::Num u, vk::Num v, char*, int) {
  pressedAt = {u, v};
  return false;
}

TEST(ShellInput, clicks_tap_the_picture_or_hold_a_and_the_right_button_toggles_the_menu) {
  Window w;
  Shell& s = w.shell;
  // A page over the whole picture notes where a tap lands (as fractions of it).
  w.show({{"page", "graphic", {}, writers::names("page", {"doc"})}});
  vk::pagePresses.press = notePress;
  pressedAt.clear();

  // Outside the picture nothing happens.
  s.event(mouse(SDL_MOUSEBUTTONUP, 100, 360));
  EXPECT_TRUE(pressedAt.empty());
  EXPECT_EQ(s.pulseTicks, 0);

  // The picture's left edge is x -1; a click nothing takes holds A for the next 4 steps.
  s.event(mouse(SDL_MOUSEBUTTONUP, 160, 360));
  EXPECT_EQ(pressedAt, (std::vector<vk::Num>{0, 2048}));
  EXPECT_EQ(s.pulse, 0x0010);
  EXPECT_EQ(s.pulseTicks, 4);
  w.padButtons.clear();
  s.runSteps(6);
  EXPECT_EQ(w.padButtons, (std::vector<vk::u16>{0x10, 0x10, 0x10, 0x10, 0, 0}));

  // The mouse moves in points: at twice the pixels, the same click is half as far.
  s.pointsWidth = 640;
  s.pointsHeight = 360;
  s.event(mouse(SDL_MOUSEBUTTONUP, 80 + 240, 0));
  EXPECT_EQ(pressedAt, (std::vector<vk::Num>{2048, 0}));
  vk::pagePresses = {};

  // The left button going down and other buttons do nothing; the right one toggles the menu.
  s.pulseTicks = 0;
  s.event(mouse(SDL_MOUSEBUTTONDOWN, 320, 180));
  s.event(mouse(SDL_MOUSEBUTTONUP, 320, 180, SDL_BUTTON_MIDDLE));
  EXPECT_EQ(s.pulseTicks, 0);
  ASSERT_EQ(w.suite().menuBand.shown, 0);
  s.event(mouse(SDL_MOUSEBUTTONDOWN, 320, 180, SDL_BUTTON_RIGHT));
  EXPECT_EQ(w.suite().menuBand.shown, 1);
  s.event(mouse(SDL_MOUSEBUTTONUP, 320, 180, SDL_BUTTON_RIGHT));
  EXPECT_EQ(w.suite().menuBand.shown, 1);
  s.event(mouse(SDL_MOUSEBUTTONDOWN, 320, 180, SDL_BUTTON_RIGHT));
  EXPECT_EQ(w.suite().menuBand.shown, 0);
  s.event(mouse(SDL_MOUSEMOTION, 320, 180));
}

// SDL's virtual game controllers, attached and detached by the test, their device events
// handed to the shell as the entry would.
struct Controllers {
  std::vector<int> attached;  // device indexes at attach time
  Controllers() { EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
  ~Controllers() { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }
  // A controller with SDL's buttons and axes in its own order; true when SDL sees it as one.
  bool attach() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return false;
    if (SDL_IsGameController(index) == SDL_TRUE) {
      attached.push_back(index);
      return true;
    }
    // Without a mapping from SDL, the one that order gives.
    char guid[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    const std::string mapping =
        std::string(guid) +
        ",test pad,a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,rightstick:b8,"
        "leftshoulder:b9,rightshoulder:b10,dpup:b11,dpdown:b12,dpleft:b13,dpright:b14,"
        "leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:a4,righttrigger:a5,";
    SDL_GameControllerAddMapping(mapping.c_str());
    attached.push_back(index);
    return SDL_IsGameController(index) == SDL_TRUE;
  }
  static void deliver(Shell& s) {
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_CONTROLLERDEVICEADDED,
                          SDL_CONTROLLERDEVICEREMOVED) > 0) {
      s.event(e);
    }
  }
};

// Sets a controller's left trigger where SDL reports it at `scaled` (0 to 255) 128ths of its
// travel, whichever way SDL maps the virtual axis.
void setTrigger(SDL_GameController* pad, int scaled) {
  SDL_Joystick* j = SDL_GameControllerGetJoystick(pad);
  int low = -32768, high = 32767;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    SDL_JoystickSetVirtualAxis(j, 4, static_cast<Sint16>(middle));
    SDL_JoystickUpdate();
    if ((SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT) >> 7) < scaled) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  SDL_JoystickSetVirtualAxis(j, 4, static_cast<Sint16>(low));
  SDL_JoystickUpdate();
}

SDL_Joystick* stickOf(Shell& s, int slot) {
  return s.pads[static_cast<std::size_t>(slot)] != nullptr
             ? SDL_GameControllerGetJoystick(s.pads[static_cast<std::size_t>(slot)])
             : nullptr;
}

TEST(ShellPads, virtual_controllers_take_slots_and_make_one_pad) {
  Window w(false);
  Shell& s = w.shell;
  ::testing::internal::CaptureStderr();
  const vk::Pad none = s.controllerPad();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const vk::Pad zero;
  EXPECT_EQ(std::memcmp(&none, &zero, sizeof none), 0);

  Controllers pads;
  ASSERT_TRUE(pads.attach());
  ASSERT_TRUE(pads.attach());
  Controllers::deliver(s);
  ASSERT_NE(stickOf(s, 0), nullptr);
  ASSERT_NE(stickOf(s, 1), nullptr);
  EXPECT_EQ(s.pads[2], nullptr);
  SDL_Joystick* first = stickOf(s, 0);
  SDL_Joystick* second = stickOf(s, 1);

  struct Case {
    const char* name;
    Sint16 x0, y0, x1, y1;  // the sticks of the two
    int left0, left1;       // their left triggers, scaled
    bool a0, a1;
    vk::i8 x, y;
    vk::u8 trigger;
    vk::u16 buttons;
  };
  const Case cases[] = {
      {"a stick at (7000, 3000) is inside its dead zone", 7000, 3000, 0, 0, 0, 0, false, false, 0,
       0, 0, 0},
      {"full right and SDL's top", 32767, -32768, 0, 0, 0, 0, false, false, 127, 127, 0, 0},
      {"the later pad's stick wins", 32767, 0, -16384, 16384, 0, 0, false, false, -63, -63, 0, 0},
      {"the larger trigger, and its button from 128", 0, 0, 0, 0, 100, 200, false, false, 0, 0, 200,
       0x1000},
      {"a trigger below 128 presses nothing", 0, 0, 0, 0, 127, 0, false, false, 0, 0, 127, 0},
      {"two pads pressing A", 0, 0, 0, 0, 0, 0, true, true, 0, 0, 0, 0x0010},
  };
  for (const Case& c : cases) {
    SDL_JoystickSetVirtualAxis(first, 0, c.x0);
    SDL_JoystickSetVirtualAxis(first, 1, c.y0);
    SDL_JoystickSetVirtualAxis(second, 0, c.x1);
    SDL_JoystickSetVirtualAxis(second, 1, c.y1);
    setTrigger(s.pads[0], c.left0);
    setTrigger(s.pads[1], c.left1);
    SDL_JoystickSetVirtualButton(first, 0, c.a0 ? 1 : 0);
    SDL_JoystickSetVirtualButton(second, 0, c.a1 ? 1 : 0);
    SDL_JoystickUpdate();
    const vk::Pad pad = s.controllerPad();
    EXPECT_EQ(pad.leftX, c.x) << c.name;
    EXPECT_EQ(pad.leftY, c.y) << c.name;
    EXPECT_EQ(pad.leftTrigger, c.trigger) << c.name;
    EXPECT_EQ(pad.buttons, c.buttons) << c.name;
    EXPECT_EQ(pad.rightX, 0) << c.name;
  }

  // The buttons by their bits.
  const std::pair<int, vk::u16> bits[] = {{1, 0x0020},  {2, 0x0040},  {3, 0x0080},  {4, 0x0800},
                                          {6, 0x0400},  {7, 0x4000},  {8, 0x8000},  {9, 0x0100},
                                          {10, 0x0200}, {11, 0x0001}, {12, 0x0002}, {13, 0x0004},
                                          {14, 0x0008}, {5, 0}};
  SDL_JoystickSetVirtualButton(first, 0, 0);
  SDL_JoystickSetVirtualButton(second, 0, 0);
  for (const auto& [button, bit] : bits) {
    SDL_JoystickSetVirtualButton(first, button, 1);
    SDL_JoystickUpdate();
    EXPECT_EQ(s.controllerPad().buttons, bit) << button;
    SDL_JoystickSetVirtualButton(first, button, 0);
  }

  // One removed frees its slot, which the next one added takes.
  ASSERT_EQ(SDL_JoystickDetachVirtual(pads.attached[0]), 0);
  Controllers::deliver(s);
  EXPECT_EQ(s.pads[0], nullptr);
  EXPECT_NE(s.pads[1], nullptr);
  ASSERT_TRUE(pads.attach());
  Controllers::deliver(s);
  EXPECT_NE(s.pads[0], nullptr);
  EXPECT_EQ(s.pads[2], nullptr);
  s.closePads();
}

}  // namespace
}  // namespace zoket::input_tests
