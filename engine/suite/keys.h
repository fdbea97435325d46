// The keyboard as the suite reads it: one key event at a time from the shell, and the fixed
// tables that bind a key to pad buttons, a command for the shell or one of a few screen
// actions. `vk::Suite::keyboard` consults them; the shell fills the events.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

// One key press or release, with the text the press typed.
struct KeyEvent {
  static constexpr int kTextBytes = 16;
  u8 usage = 0;                // USB HID keyboard usage: 4 is A, 0x28 Enter, 0xE1 Left Shift
  u8 down = 0;                 // 1 press, 0 release
  u8 repeat = 0;               // 1 for an automatic repeat of a held key
  u8 modifiers = 0;            // 1 Shift, 2 Control, 4 Alt, 8 the system key
  char text[kTextBytes] = {};  // UTF-8, zero-terminated; empty for keys that type nothing
};

// A modifier that makes a key a "key with Control": Control itself or the system key.
constexpr u8 kControlKeys = 0x02 | 0x08;

// Usages the suite treats apart from their bindings.
enum Usage : u8 {
  kUsageA = 0x04,
  kUsageC = 0x06,
  kUsageD = 0x07,
  kUsageS = 0x16,
  kUsageV = 0x19,
  kUsageW = 0x1A,
  kUsageEnter = 0x28,
  kUsageEscape = 0x29,
  kUsageBackspace = 0x2A,
  kUsageTab = 0x2B,
  kUsageDelete = 0x4C,
  kUsageRight = 0x4F,
  kUsageLeft = 0x50,
  kUsageDown = 0x51,
  kUsageUp = 0x52,
  kUsageKeypadEnter = 0x58,
  kUsageLeftShift = 0xE1,
  kUsageRightShift = 0xE5,
};

// What a bound key does.
enum KeyAction : u8 {
  kKeyButton = 0,     // adds pad buttons on a fresh press
  kKeyCommand = 1,    // queues a command on a fresh press
  kKeyRepeating = 2,  // queues a command on every press, repeats too
  kKeyChat = 3,       // opens the chat line
  kKeyHome = 4,       // goes Home
  kKeyMute = 5,       // toggles mute
  kKeyVolume = 6,     // louder or softer by the value in thousandths, repeats too
};

// One row of a binding table.
struct Binding {
  u8 usage = 0;
  u8 action = 0;
  i32 value = 0;   // pad buttons, a command's value, or thousandths of full volume
  u8 command = 0;  // the command kind of actions 1 and 2
};

constexpr int kBindingCount = 29;
// The bindings consulted last, after those of tactical, walking and windowed play.
extern const Binding kBindings[kBindingCount];

// The binding row for a key, or null: tactical C first, then the walking keys, then Enter on
// the desktop, then the rest.
const Binding* binding(u8 usage, bool walking, bool desktop, bool tactical);

// Reads one UTF-8 character at p (before end): a lead byte 0xC0..0xDF takes one continuation
// byte, 0xE0..0xEF two, 0xF0..0xF7 three, each 0x80..0xBF. Gives its byte length and code
// point, or 0 for a byte that starts no valid sequence (which the caller skips alone).
int utf8Char(const char* p, const char* end, u32& codePoint);

}  // namespace vk
