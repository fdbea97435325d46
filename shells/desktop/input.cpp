// The window's input: keys become key events queued for the next frame, typed text joins the
// key that typed it, the mouse points, taps and opens the menu, and up to four game pads make
// one pad a step. The entry hands every event to `Shell::event`; the frame drains the keys.
#include <SDL.h>

#include <cstring>

#include "engine/core/pad.h"
#include "engine/suite/suite.h"
#include "shells/desktop/shell.h"

namespace zoket {

namespace {

constexpr int kTriggerPressed = 128;
constexpr std::int64_t kLeftDeadZone = 7849;
constexpr std::int64_t kRightDeadZone = 8689;
constexpr int kAxisFull = 32767;
constexpr int kStickFull = 127;

// The USB HID usages the screen passes on, as ranges of the keyboard page.
struct UsageRange {
  std::uint8_t first, last;
};
constexpr UsageRange kPassed[] = {
    {0x04, 0x31},  // letters, digits, Enter, Escape, Backspace, Tab, Space, - = [ ] backslash
    {0x33, 0x38},  // ; ' ` , . /
    {0x3A, 0x45},  // F1 to F12
    {0x4C, 0x4C},  // Delete
    {0x4F, 0x52},  // the arrows
    {0x56, 0x58},  // keypad - + Enter
    {0xE0, 0xE7},  // Control, Shift, Alt and the system key, left and right
};

struct PadButton {
  SDL_GameControllerButton button;
  std::uint16_t bit;
};
constexpr PadButton kPadButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, vk::kPadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, vk::kPadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, vk::kPadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, vk::kPadRight},
    {SDL_CONTROLLER_BUTTON_A, vk::kPadA},
    {SDL_CONTROLLER_BUTTON_B, vk::kPadB},
    {SDL_CONTROLLER_BUTTON_X, vk::kPadC},
    {SDL_CONTROLLER_BUTTON_Y, vk::kPadD},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, vk::kPadL1},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, vk::kPadR1},
    {SDL_CONTROLLER_BUTTON_START, vk::kPadStart},
    {SDL_CONTROLLER_BUTTON_BACK, vk::kPadSelect},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, vk::kPadL3},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, vk::kPadR3},
};

// SDL's modifier keys as the key event's bits: Shift 1, Control 2, Alt 4, the system key 8.
std::uint8_t modifierBits(Uint16 mod) {
  std::uint8_t bits = 0;
  if ((mod & KMOD_SHIFT) != 0) bits |= 1;
  if ((mod & KMOD_CTRL) != 0) bits |= 2;
  if ((mod & KMOD_ALT) != 0) bits |= 4;
  if ((mod & KMOD_GUI) != 0) bits |= 8;
  return bits;
}

// A code point as UTF-8 with its terminating zero; its length without the zero.
int encode(vk::u32 c, char (&out)[5]) {
  int n = 0;
  if (c < 0x80) {
    out[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    out[n++] = static_cast<char>(0xC0 | (c >> 6));
    out[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out[n++] = static_cast<char>(0xE0 | (c >> 12));
    out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out[n++] = static_cast<char>(0xF0 | ((c >> 18) & 0x07));
    out[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  out[n] = 0;
  return n;
}

// A stick outside its dead zone, as two axes of -127..127 with y up.
bool stick(SDL_GameController* pad, SDL_GameControllerAxis ax, SDL_GameControllerAxis ay,
           std::int64_t deadZone, vk::i8& x, vk::i8& y) {
  const int sx = SDL_GameControllerGetAxis(pad, ax);
  // SDL's y grows downward; its lowest value turned up is one past the top.
  const int sy = std::min(-static_cast<int>(SDL_GameControllerGetAxis(pad, ay)), kAxisFull);
  if (std::int64_t{sx} * sx + std::int64_t{sy} * sy <= deadZone * deadZone) return false;
  x = static_cast<vk::i8>(std::max(sx * kStickFull / kAxisFull, -kStickFull));
  y = static_cast<vk::i8>(std::max(sy * kStickFull / kAxisFull, -kStickFull));
  return true;
}

// A trigger's 0..32767 as 0..255.
int trigger(SDL_GameController* pad, SDL_GameControllerAxis axis) {
  return std::max(0, static_cast<int>(SDL_GameControllerGetAxis(pad, axis))) >> 7;
}

}  // namespace

std::uint8_t Shell::hidOfKey(int scancode) {
  for (const UsageRange& r : kPassed) {
    if (scancode >= r.first && scancode <= r.last) return static_cast<std::uint8_t>(scancode);
  }
  return 0;
}

void Shell::toggleFullscreen() {
  fullscreen = !fullscreen;
  if (window.toggleFullscreen) window.toggleFullscreen();
}

bool Shell::pictureAt(int x, int y, vk::Num& px, vk::Num& py, vk::Num& aspect) const {
  // The mouse moves in points; the picture is placed in the drawable's pixels.
  double mx = x, my = y;
  if (pointsWidth > 0 && pointsHeight > 0) {
    mx = mx * width / pointsWidth;
    my = my * height / pointsHeight;
  }
  int rx = 0, ry = 0, rw = 0, rh = 0;
  Renderer::shownRect(mode, width, height, rx, ry, rw, rh);
  if (rw <= 0 || rh <= 0) return false;
  if (mx < rx || mx > rx + rw || my < ry || my > ry + rh) return false;
  px = static_cast<vk::Num>(((mx - rx) / rw * 2 - 1) * 4096);
  py = static_cast<vk::Num>((1 - (my - ry) / rh * 2) * 4096);
  aspect = static_cast<vk::Num>(static_cast<double>(rw) / rh * 4096);
  return true;
}

void Shell::event(const SDL_Event& e) {
  vk::Suite& suite = *world->suite;
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = e.type == SDL_KEYDOWN;
      if (down && e.key.keysym.scancode == SDL_SCANCODE_F11) {
        toggleFullscreen();
        return;
      }
      const std::uint8_t usage = hidOfKey(e.key.keysym.scancode);
      if (usage == 0) return;
      vk::KeyEvent k;
      k.usage = usage;
      k.down = down ? 1 : 0;
      k.repeat = down && e.key.repeat != 0 ? 1 : 0;
      k.modifiers = modifierBits(e.key.keysym.mod);
      keys.push_back(k);
      return;
    }
    case SDL_TEXTINPUT: {
      // Each character in turn; only the first may join the key press that typed it.
      const char* p = e.text.text;
      const char* end = p + strnlen(e.text.text, sizeof e.text.text);
      bool first = true;
      while (p < end) {
        vk::u32 c = 0;
        const int n = vk::utf8Char(p, end, c);
        p += n > 0 ? n : 1;
        if (n == 0 || c < 32 || c == 127) continue;
        char text[5];
        encode(c, text);
        const bool joins =
            first && !keys.empty() && keys.back().down != 0 && keys.back().text[0] == 0;
        first = false;
        if (joins) {
          std::memcpy(keys.back().text, text, sizeof text);
        } else if (suite.chatBox.shown != 0) {
          suite.type(text);
        }
      }
      return;
    }
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const bool moved = e.type == SDL_MOUSEMOTION;
      const int x = moved ? e.motion.x : e.button.x;
      const int y = moved ? e.motion.y : e.button.y;
      vk::Num px = 0, py = 0, aspect = 0;
      if (!pictureAt(x, y, px, py, aspect)) return;
      if (moved) {
        suite.pointer(px, py, aspect);
      } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
        // A click that nothing takes acts as the A button for a few steps.
        if (!suite.tap(px, py, aspect)) {
          pulse |= vk::kPadA;
          pulseTicks = kPulseTicks;
        }
        obey();
      } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_RIGHT) {
        suite.menu(suite.menuBand.shown == 0);
      }
      return;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        keys.clear();
        suite.keysLost();
      }
      return;
    case SDL_CONTROLLERDEVICEADDED: {
      // The first free slot, unless this pad already holds one.
      const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(e.cdevice.which);
      int free = -1;
      for (int i = kPads - 1; i >= 0; --i) {
        if (pads[i] == nullptr) {
          free = i;
        } else if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pads[i])) == id) {
          return;
        }
      }
      if (free >= 0) pads[free] = SDL_GameControllerOpen(e.cdevice.which);
      return;
    }
    case SDL_CONTROLLERDEVICEREMOVED:
      for (auto& pad : pads) {
        if (pad != nullptr &&
            SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == e.cdevice.which) {
          SDL_GameControllerClose(pad);
          pad = nullptr;
        }
      }
      return;
    default:
      return;
  }
}

vk::Pad Shell::controllerPad() const {
  vk::Pad out;
  int left = 0, right = 0;
  for (SDL_GameController* pad : pads) {
    if (pad == nullptr) continue;
    for (const PadButton& b : kPadButtons) {
      if (SDL_GameControllerGetButton(pad, b.button) != 0) out.buttons |= b.bit;
    }
    // The largest trigger of all pads; a later pad's stick outside its dead zone wins.
    left = std::max(left, trigger(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    right = std::max(right, trigger(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    stick(pad, SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, kLeftDeadZone, out.leftX,
          out.leftY);
    stick(pad, SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY, kRightDeadZone, out.rightX,
          out.rightY);
  }
  out.leftTrigger = static_cast<vk::u8>(left);
  out.rightTrigger = static_cast<vk::u8>(right);
  if (left >= kTriggerPressed) out.buttons |= vk::kPadL2;
  if (right >= kTriggerPressed) out.buttons |= vk::kPadR2;
  return out;
}

void Shell::closePads() {
  for (auto& pad : pads) {
    if (pad != nullptr) SDL_GameControllerClose(pad);
    pad = nullptr;
  }
}

void Shell::drainKeys() {
  vk::Suite& suite = *world->suite;
  while (!keys.empty()) {
    const vk::KeyEvent k = keys.front();
    keys.pop_front();
    // Escape first leaves full screen, unless the chat line wants it.
    if (k.usage == vk::kUsageEscape && k.down != 0 && suite.chatBox.shown == 0 && fullscreen) {
      toggleFullscreen();
      continue;
    }
    if (suite.keyboard(k)) obey();
  }
}

void Shell::playKeyScript() {
  vk::Suite& suite = *world->suite;
  for (const Scripted& s : keyScript) {
    vk::KeyEvent k;
    k.usage = s.usage;
    if (frameCount == s.first) {
      k.down = 1;
      suite.keyboard(k);
    } else if (frameCount == s.last + 1) {
      suite.keyboard(k);
    }
  }
}

}  // namespace zoket
