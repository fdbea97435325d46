// Footsteps: the sound of a walker's foot coming down, chosen from what it stands on and
// synthesised once for the whole process.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;
struct Entity;

namespace steps {

constexpr int kFloors = 7;  // wood, stone, gravel, grass, metal, carpet, snow
constexpr int kSounds = kFloors * 2;
constexpr int kTotal = 55400;
constexpr int kRate = 22050;
constexpr int kWordCount = 53;
constexpr int kPerTick = 8;

extern const int kLengths[kFloors];
extern const int kLoudness[kFloors];

struct FloorWord {
  u32 hash;
  u8 floor;
};
extern const FloorWord kFloorWords[kWordCount];

// Every step sound one after another, each floor's two variants in turn.
struct Sounds {
  i16 samples[kTotal];
  u32 starts[kSounds];
};

// Made on first use, safely from any thread, and never freed.
const Sounds& sounds();
// Works the sounds out into a table; `sounds` calls it once.
void make(Sounds& out);

// The floor kind of a floor word's hash, or -1.
int floorOf(u32 hash);

}  // namespace steps

// Sounds one step of the walker at `at` on the piece underfoot (0 for none): foot is the
// leg's index (0 for a landing), weight how hard the step is (about 0 to 1.4).
void footstep(Space& space, const Entity& walker, Vec3 at, u32 piece, int foot, Num weight,
              Num hipHeight);

}  // namespace vk
