// The keyboard: key events from the shell, between ticks, in the order keys were pressed.
// While the chat line is open keys edit it; otherwise fixed tables turn a key into pad
// buttons, a command for the shell, or a screen action. Held keys make pad buttons (and in
// twin-stick scenes the left stick) once a tick, which the suite's step asks for.
#include "engine/suite/keys.h"

#include "engine/core/pad.h"
#include "engine/suite/controls.h"
#include "engine/suite/suite.h"
#include "engine/suite/wall.h"

namespace vk {

namespace {

constexpr i8 kKeysStickFull = 127;

constexpr Binding kTactical[] = {
    {kUsageC, kKeyButton, kPadL3, 0},
};

constexpr Binding kWalking[] = {
    {kUsageW, kKeyButton, kPadUp, 0},         {kUsageA, kKeyButton, kPadLeft, 0},
    {kUsageS, kKeyButton, kPadDown, 0},       {kUsageD, kKeyButton, kPadRight, 0},
    {kUsageLeftShift, kKeyButton, kPadR1, 0}, {kUsageRightShift, kKeyButton, kPadR1, 0},
    {kUsageTab, kKeyButton, kPadL1, 0},
};

constexpr Binding kWindowed[] = {
    {kUsageEnter, kKeyCommand, 0, 6},
    {kUsageKeypadEnter, kKeyCommand, 0, 6},
};

template <int N>
const Binding* rowOf(const Binding (&table)[N], u8 usage) {
  for (const Binding& b : table) {
    if (b.usage == usage) return &b;
  }
  return nullptr;
}

bool isStickKey(u8 usage) {
  return usage == kUsageW || usage == kUsageA || usage == kUsageS || usage == kUsageD;
}

}  // namespace

const Binding kBindings[kBindingCount] = {
    {kUsageUp, kKeyButton, kPadUp, 0},
    {kUsageDown, kKeyButton, kPadDown, 0},
    {kUsageLeft, kKeyButton, kPadLeft, 0},
    {kUsageRight, kKeyButton, kPadRight, 0},
    {0x2C, kKeyButton, kPadA, 0},               // Space
    {0x09, kKeyButton, kPadA, 0},               // F
    {kUsageEnter, kKeyButton, kPadA, 0},        // Enter
    {kUsageKeypadEnter, kKeyButton, kPadA, 0},  // Keypad Enter
    {kUsageS, kKeyButton, kPadC, 0},
    {kUsageW, kKeyButton, kPadD, 0},
    {kUsageBackspace, kKeyButton, kPadB, 0},
    {kUsageEscape, kKeyButton, kPadB, 0},
    {0x38, kKeyChat, 0, 0},       // /
    {0x0B, kKeyHome, 0, 0},       // H
    {0x10, kKeyMute, 0, 0},       // M
    {0x2E, kKeyVolume, 100, 0},   // =
    {0x57, kKeyVolume, 100, 0},   // Keypad +
    {0x2D, kKeyVolume, -100, 0},  // -
    {0x56, kKeyVolume, -100, 0},  // Keypad -
    {kUsageTab, kKeyCommand, 0, 2},
    {0x1E, kKeyCommand, 0, 1},         // 1
    {0x1F, kKeyCommand, 1, 1},         // 2
    {0x20, kKeyCommand, 2, 1},         // 3
    {0x36, kKeyRepeating, -3600, 3},   // ,
    {0x37, kKeyRepeating, 3600, 3},    // .
    {0x2F, kKeyRepeating, -86400, 3},  // [
    {0x30, kKeyRepeating, 86400, 3},   // ]
    {0x27, kKeyCommand, 0, 4},         // 0
    {0x17, kKeyCommand, 0, 5},         // T
};

const Binding* binding(u8 usage, bool walking, bool desktop, bool tactical) {
  if (tactical && usage == kUsageC) return &kTactical[0];
  if (walking) {
    const Binding* row = rowOf(kWalking, usage);
    if (row != nullptr) return row;
  }
  if (desktop && (usage == kUsageEnter || usage == kUsageKeypadEnter)) {
    return rowOf(kWindowed, usage);
  }
  return rowOf(kBindings, usage);
}

int utf8Char(const char* p, const char* end, u32& codePoint) {
  if (p >= end) return 0;
  const u8 lead = static_cast<u8>(*p);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  int more = 0;
  u32 c = 0;
  if (lead >= 0xC0 && lead <= 0xDF) {
    more = 1;
    c = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    c = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    more = 3;
    c = lead & 0x07u;
  } else {
    return 0;
  }
  if (end - p <= more) return 0;
  for (int i = 1; i <= more; ++i) {
    const u8 next = static_cast<u8>(p[i]);
    if (next < 0x80 || next > 0xBF) return 0;
    c = (c << 6) | (next & 0x3Fu);
  }
  codePoint = c;
  return more + 1;
}

bool Suite::keyHeld(u8 usage) const {
  return (heldKeys[usage / 32] >> (usage % 32) & 1u) != 0;
}

bool Suite::keysWalk() const {
  // A moved player walks, in the open scene or the wall's open tile.
  if (openScene.padMoved != 0) return true;
  if (wall != nullptr && wallMode() && Wall::inRange(wall->open)) {
    const Wall::Slot& tile = wall->at(wall->open);
    if (tile.running != 0 && tile.scene.padMoved != 0) return true;
  }
  return holds != 0 && controls::twinSticks(openScene);
}

bool Suite::keysTactical() const {
  return openScene.playMode == kPlayTactical;
}

bool Suite::keysAreStick() const {
  return holds != 0 && openScene.padMoved == 0 && chatBox.shown == 0 &&
         controls::twinSticks(openScene);
}

bool Suite::keyboard(const KeyEvent& e) {
  const u8 u = e.usage;
  const bool control = (e.modifiers & kControlKeys) != 0;
  const u32 bit = 1u << (u % 32);

  // The open chat line takes every key it knows, and no key is held while it is open.
  if (chatBox.shown != 0) {
    if (e.down == 0) {
      heldKeys[u / 32] &= ~bit;
      return true;
    }
    if (control) {
      if (u != kUsageV) return false;
      if (e.repeat == 0) queue(Command{7, 0});
      return true;
    }
    switch (u) {
      case kUsageEnter:
      case kUsageKeypadEnter:
        if (e.repeat == 0) typeKey(kChatReturn);
        break;
      case kUsageEscape:
        if (e.repeat == 0) typeKey(kChatEscape);
        break;
      case kUsageBackspace:
        typeKey(kChatBackspace);
        break;
      case kUsageUp:
        typeKey(kChatUp);
        break;
      case kUsageDown:
        typeKey(kChatDown);
        break;
      case kUsageTab:
      case kUsageDelete:
      case kUsageLeft:
      case kUsageRight:
        break;
      default: {
        char text[KeyEvent::kTextBytes + 1] = {};
        for (int i = 0; i < KeyEvent::kTextBytes && e.text[i] != 0; ++i) text[i] = e.text[i];
        type(text);
        break;
      }
    }
    return true;
  }

  // The held keys.
  const bool wasHeld = keyHeld(u);
  if (e.down != 0) {
    heldKeys[u / 32] |= bit;
  } else {
    heldKeys[u / 32] &= ~bit;
  }

  // W, A, S and D drive the stick of a held twin-stick scene without a moved player.
  if (!control && holds != 0 && openScene.padMoved == 0 && isStickKey(u) &&
      controls::twinSticks(openScene)) {
    return true;
  }

  // The key's binding; with Control, or on a release, no action runs.
  const Binding* b = binding(u, keysWalk(), desktop != 0, keysTactical());
  if (b == nullptr) return false;
  if (control) return e.down == 0;
  if (e.down == 0) return true;

  // A press runs its action; a repeat or a second press of a held key only repeats some.
  const bool fresh = !wasHeld && e.repeat == 0;
  switch (b->action) {
    case kKeyButton:
      if (fresh) pressedKeys = static_cast<u16>(pressedKeys | b->value);
      break;
    case kKeyCommand:
      if (fresh) queue(Command{b->command, b->value});
      break;
    case kKeyRepeating:
      queue(Command{b->command, b->value});
      break;
    case kKeyChat:
      if (!fresh || chatBox.loaded == 0) return false;
      chat(true);
      break;
    case kKeyHome:
      if (fresh) jump(kHome);
      break;
    case kKeyMute:
      if (fresh) muted = muted != 0 ? 0 : 1;
      break;
    case kKeyVolume:
      louder(b->value);
      break;
    default:
      break;
  }
  return true;
}

void Suite::keysLost() {
  for (u32& word : heldKeys) word = 0;
  pressedKeys = 0;
}

u16 Suite::keyButtons() {
  // The buttons of presses since the last tick, a tap shorter than a tick among them.
  u16 buttons = pressedKeys;
  pressedKeys = 0;
  if (chatBox.shown != 0) return 0;

  // Held keys whose binding this tick is still their own button row.
  const bool walking = keysWalk(), tactical = keysTactical();
  for (const Binding& row : kBindings) {
    if (row.action != kKeyButton || !keyHeld(row.usage)) continue;
    if (binding(row.usage, walking, desktop != 0, tactical) == &row) {
      buttons = static_cast<u16>(buttons | row.value);
    }
  }
  if (tactical && keyHeld(kUsageC)) buttons |= kPadL3;
  if (walking && !keysAreStick()) {
    if (keyHeld(kUsageW)) buttons |= kPadUp;
    if (keyHeld(kUsageA)) buttons |= kPadLeft;
    if (keyHeld(kUsageS)) buttons |= kPadDown;
    if (keyHeld(kUsageD)) buttons |= kPadRight;
    if (keyHeld(kUsageLeftShift) || keyHeld(kUsageRightShift)) buttons |= kPadR1;
    if (keyHeld(kUsageTab)) buttons |= kPadL1;
  }
  return buttons;
}

void Suite::keyStick(Pad& pad) const {
  // A pad's own stick is never overwritten.
  if (!keysAreStick() || pad.leftX != 0 || pad.leftY != 0) return;
  const bool right = keyHeld(kUsageD), left = keyHeld(kUsageA);
  const bool up = keyHeld(kUsageW), down = keyHeld(kUsageS);
  pad.leftX = right == left ? 0 : right ? kKeysStickFull : -kKeysStickFull;
  pad.leftY = up == down ? 0 : up ? kKeysStickFull : -kKeysStickFull;
}

}  // namespace vk
