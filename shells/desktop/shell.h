// The desktop program's state and its stages: start-up before the window (options, World,
// start scene, port), the drawing start once a GL context exists, and each displayed frame in
// its fixed order (inbound records, steps, outbound records, commands, draw, captures,
// title). The entry owns one and feeds it the window's size and events; tests drive one
// without a window.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/suite/keys.h"
#include "shells/desktop/link.h"
#include "shells/desktop/link_hub.h"
#include "shells/desktop/midi/desktop_midi.h"
#include "shells/desktop/net/online.h"
#include "shells/desktop/options.h"
#include "shells/desktop/pacer.h"
#include "shells/desktop/render/renderer.h"
#include "shells/desktop/world.h"

union SDL_Event;
struct _SDL_GameController;

namespace zoket {

constexpr const char* kModeName[3] = {"PS1", "Dreamcast", "modern machine"};
constexpr int kTitleEvery = 30;    // frames
constexpr int kTitleLength = 159;  // characters at most
constexpr int kMaxSteps = 8;       // a frame's steps at most
constexpr int kPulseTicks = 4;     // steps a press or an untaken click holds its buttons
constexpr int kPads = 4;           // game pads read at once
constexpr int kKeepingBytes = 16640;
constexpr int kCallBytes = 512;
constexpr int kSaidBytes = 1024;
constexpr std::uint32_t kPairingPress = 0x588FEE06;  // the pairing desk's press word

// The service's base address when neither `--backend` nor `ZOKET_BACKEND` names one; a
// build setting, empty unless the build gives one.
#ifndef ZOKET_DEFAULT_BACKEND
#define ZOKET_DEFAULT_BACKEND ""
#endif
// The installed asset folder, the fallback when none is found next to the program.
#ifndef ZOKET_INSTALLED_ASSETS
#define ZOKET_INSTALLED_ASSETS "/usr/share/zoket/assets"
#endif
// The installed asset folder relative to the installed program's folder.
#ifndef ZOKET_ASSETS_FROM_PROGRAM
#define ZOKET_ASSETS_FROM_PROGRAM "../share/zoket/assets"
#endif

// Starts a program with an argument vector (never a shell); false when it cannot start.
bool spawnOpener(const std::string& program, const std::string& link);
// Whether a link may be opened in the browser: http or https, no space or control character.
bool openable(const std::string& link);

struct Shell {
  // What the frame asks of the window; the entry fills these, tests may leave them empty.
  struct Window {
    std::function<void()> toggleFullscreen;
    std::function<std::string()> clipboard;
    std::function<void(const std::string&)> setTitle;
  };

  Options opt;
  int mode = 2;
  bool scripted = false;
  // A screenshot run drawn offscreen, where no one sees the frames before the one it reads;
  // with a video driver named, its window shows every frame.
  bool unseen = false;
  std::unique_ptr<World> world;
  Renderer renderer;
  Link port;
  LinkHub hub{port};
  DesktopMidi midi;
  Online online;  // ended before the port and the hub it posts into
  std::string assetsDir;
  std::vector<Scripted> keyScript;
  std::vector<std::shared_ptr<Link::Connection>> captures;
  std::string updateNote;
  bool signInWanted = false;
  int frameCount = 0;
  std::uint16_t pulse = 0;
  int pulseTicks = 0;
  std::deque<vk::KeyEvent> keys;  // key events waiting for the next frame
  // The game pads in the slots they took when added; null where none is.
  std::array<_SDL_GameController*, kPads> pads{};
  pace::Choice choice;
  pace::Pacer pacer;
  std::vector<std::uint8_t> pack;   // the `--asset-pack` bytes, referred to in place
  std::vector<std::uint8_t> shown;  // the `--space` bytes
  // The window as the frame sees it: its drawable pixels (0 while minimised), fullscreen.
  int width = 0;
  int height = 0;
  bool fullscreen = false;
  // The window's size in points, in which the mouse moves; 0 when it is the pixels' own.
  int pointsWidth = 0;
  int pointsHeight = 0;
  bool drawing = false;  // the graphics layer and the renderer started
  Window window;
  // Where the browser is opened from; a stand-in in tests.
  std::string opener = "xdg-open";
  std::string lastTitle;
  std::array<std::uint8_t, kKeepingBytes> keeping{};  // the kept world record of a frame

  // Start-up before any window: the options, the World and its start. -1 to go on, else the
  // process's exit code. `self` is the program's own path, for the asset folder next to it.
  int start(const std::vector<std::string>& words, const std::string& self);
  // With a current GL context: the graphics layer and the renderer; false when it cannot draw.
  bool startDrawing();
  // Once after the window: the online link and, for `--midi`, the MIDI bridge.
  void startOnline();
  // One displayed frame at monotonic time `now` (seconds). -1 to go on, else the exit code
  // that screenshot mode ends with.
  int frame(double now);
  // Ends the online link, the MIDI bridge, the local port and the network layer.
  void stop();

  // ---- Input ----
  // One window event: keys are queued for the next frame, typed text joins its key, the
  // mouse taps and points, focus lost forgets held keys, and game pads come and go.
  void event(const SDL_Event& e);
  // The USB HID usage of an SDL scancode (which is the usage of the key's position), 0 for
  // keys the screen does not pass on.
  static std::uint8_t hidOfKey(int scancode);
  // The pad of this step from every game pad.
  vk::Pad controllerPad() const;
  // Where a window point (in points) lies in the picture, -4096..4096 with y up, and the
  // picture's aspect; false when outside it.
  bool pictureAt(int x, int y, vk::Num& px, vk::Num& py, vk::Num& aspect) const;
  void toggleFullscreen();
  void closePads();

  // ---- The frame's stages ----
  void drainInbound();
  void drainKeys();
  void playKeyScript();
  int stepCount(double now);
  void runSteps(int steps);
  void afterStep();
  void sendCalls();
  void obey();
  void menuItem(int item);
  void openLink(const std::string& link);
  int draw();  // the capture and screenshot stage's exit code, or -1
  std::string title() const;

  // The window's pixels as RGB rows from the top, clamped to the drawable; false when none.
  bool readFramebuffer(int w, int h, std::vector<std::uint8_t>& out, int& readW, int& readH);
};

}  // namespace zoket
