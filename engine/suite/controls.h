// How a scene wants to be played from a phone or a pad: its first "controls" entity, or
// without one its played thing. The suite's tick asks whether the scene holds every button,
// and keeps the whole description as a small JSON text whenever it changes.
#pragma once

#include <cstddef>

#include "engine/core/fixed.h"
#include "engine/core/pad.h"

namespace vk {

struct Space;

namespace controls {

struct PadButton {
  const char* name;
  u16 bit;
};

constexpr int kPadButtons = 16;
constexpr int kMaxPlayers = 16;

// The pad bit of each button name, in the order a description lists them.
constexpr PadButton kPadBits[kPadButtons] = {
    {"a", kPadA},         {"b", kPadB},           {"c", kPadC},       {"d", kPadD},
    {"up", kPadUp},       {"down", kPadDown},     {"left", kPadLeft}, {"right", kPadRight},
    {"start", kPadStart}, {"select", kPadSelect}, {"l1", kPadL1},     {"r1", kPadR1},
    {"l2", kPadL2},       {"r2", kPadR2},         {"l3", kPadL3},     {"r3", kPadR3},
};

// What a control's "midi" text listens for: a number of -1 is unset and matches nothing; a
// channel below 1 matches every channel.
enum MidiMode : u8 { kMidiFollow = 0, kMidiToggle = 1, kMidiNext = 2, kMidiBack = 3 };
struct MidiMatch {
  i32 cc = -1;
  i32 note = -1;
  i32 channel = 0;
  MidiMode mode = kMidiFollow;
};
// Reads words separated by blanks or commas; "cc", "note" and "ch" take the next word as a
// decimal number (saturating at 65536, so a longer run matches nothing), other words are
// skipped. Never fails; a null text listens for nothing.
MidiMatch readMidi(const char* text);

// The bit of a button name's hash; 0 for any other name.
u16 padBit(u32 name);
bool twinSticks(const Space& scene);
bool holds(const Space& scene);
// The fewest and most players a live "controls" entity asks for, within 1 to 16.
bool players(const Space& scene, int& fewest, int& most);
// Writes the description; its length without the closing zero, or 0 with an empty text when
// it does not fit or there is no buffer.
std::size_t describe(const Space* scene, char* text, std::size_t capacity);

}  // namespace controls
}  // namespace vk
