// The face language: 52 face values named as ARKit's blend shapes, seven expressions and ten
// mouth shapes as fixed sets of them, and the pure operations on them. Talking heads, their
// plans and lines, conversations, characters and cut-outs all speak it; it keeps no state.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/hash.h"

namespace vk::face {

constexpr int kValueCount = 52;
constexpr int kExpressionCount = 7;
constexpr int kShapeCount = 10;

// The value indexes, in the alphabetical order every record stores them in.
enum Value : u16 {
  kBrowDownLeft,
  kBrowDownRight,
  kBrowInnerUp,
  kBrowOuterUpLeft,
  kBrowOuterUpRight,
  kCheekPuff,
  kCheekSquintLeft,
  kCheekSquintRight,
  kEyeBlinkLeft,
  kEyeBlinkRight,
  kEyeLookDownLeft,
  kEyeLookDownRight,
  kEyeLookInLeft,
  kEyeLookInRight,
  kEyeLookOutLeft,
  kEyeLookOutRight,
  kEyeLookUpLeft,
  kEyeLookUpRight,
  kEyeSquintLeft,
  kEyeSquintRight,
  kEyeWideLeft,
  kEyeWideRight,
  kJawForward,
  kJawLeft,
  kJawOpen,
  kJawRight,
  kMouthClose,
  kMouthDimpleLeft,
  kMouthDimpleRight,
  kMouthFrownLeft,
  kMouthFrownRight,
  kMouthFunnel,
  kMouthLeft,
  kMouthLowerDownLeft,
  kMouthLowerDownRight,
  kMouthPressLeft,
  kMouthPressRight,
  kMouthPucker,
  kMouthRight,
  kMouthRollLower,
  kMouthRollUpper,
  kMouthShrugLower,
  kMouthShrugUpper,
  kMouthSmileLeft,
  kMouthSmileRight,
  kMouthStretchLeft,
  kMouthStretchRight,
  kMouthUpperUpLeft,
  kMouthUpperUpRight,
  kNoseSneerLeft,
  kNoseSneerRight,
  kTongueOut,
};

// Expression and mouth shape indexes (the sets of the same names below hold their pairs).
namespace expression {
enum : u8 { neutral, happy, sad, angry, surprised, thinking, sleepy };
}
namespace shape {
enum : u8 { rest, aa, ee, oh, oo, mm, ff, ss, ll, th };
}

inline constexpr const char* kValueNames[kValueCount] = {
    "browDownLeft",      "browDownRight",      "browInnerUp",         "browOuterUpLeft",
    "browOuterUpRight",  "cheekPuff",          "cheekSquintLeft",     "cheekSquintRight",
    "eyeBlinkLeft",      "eyeBlinkRight",      "eyeLookDownLeft",     "eyeLookDownRight",
    "eyeLookInLeft",     "eyeLookInRight",     "eyeLookOutLeft",      "eyeLookOutRight",
    "eyeLookUpLeft",     "eyeLookUpRight",     "eyeSquintLeft",       "eyeSquintRight",
    "eyeWideLeft",       "eyeWideRight",       "jawForward",          "jawLeft",
    "jawOpen",           "jawRight",           "mouthClose",          "mouthDimpleLeft",
    "mouthDimpleRight",  "mouthFrownLeft",     "mouthFrownRight",     "mouthFunnel",
    "mouthLeft",         "mouthLowerDownLeft", "mouthLowerDownRight", "mouthPressLeft",
    "mouthPressRight",   "mouthPucker",        "mouthRight",          "mouthRollLower",
    "mouthRollUpper",    "mouthShrugLower",    "mouthShrugUpper",     "mouthSmileLeft",
    "mouthSmileRight",   "mouthStretchLeft",   "mouthStretchRight",   "mouthUpperUpLeft",
    "mouthUpperUpRight", "noseSneerLeft",      "noseSneerRight",      "tongueOut",
};

inline constexpr const char* kExpressionNames[kExpressionCount] = {
    "neutral", "happy", "sad", "angry", "surprised", "thinking", "sleepy",
};

inline constexpr const char* kShapeNames[kShapeCount] = {
    "rest", "aa", "ee", "oh", "oo", "mm", "ff", "ss", "ll", "th",
};

// One value of a set and its weight in 4096ths.
struct Pair {
  u16 value = 0;
  i16 weight = 0;
};

// A set's pairs in the order adding walks them.
struct Set {
  const Pair* pairs = nullptr;
  int count = 0;
};

// Each weight is the decimal in the comment times 4096, rounded.
inline constexpr Pair kHappy[] = {
    {kMouthSmileLeft, 3482},    // 0.85
    {kMouthSmileRight, 3482},   // 0.85
    {kCheekSquintLeft, 2048},   // 0.5
    {kCheekSquintRight, 2048},  // 0.5
    {kEyeSquintLeft, 819},      // 0.2
    {kEyeSquintRight, 819},     // 0.2
    {kBrowOuterUpLeft, 1024},   // 0.25
    {kBrowOuterUpRight, 1024},  // 0.25
    {kJawOpen, 246},            // 0.06
};
inline constexpr Pair kSad[] = {
    {kMouthFrownLeft, 3277},   // 0.8
    {kMouthFrownRight, 3277},  // 0.8
    {kBrowInnerUp, 3072},      // 0.75
    {kEyeSquintLeft, 614},     // 0.15
    {kEyeSquintRight, 614},    // 0.15
    {kMouthShrugLower, 1229},  // 0.3
    {kEyeLookDownLeft, 614},   // 0.15
    {kEyeLookDownRight, 614},  // 0.15
};
inline constexpr Pair kAngry[] = {
    {kBrowDownLeft, 3891},      // 0.95
    {kBrowDownRight, 3891},     // 0.95
    {kEyeSquintLeft, 1434},     // 0.35
    {kEyeSquintRight, 1434},    // 0.35
    {kNoseSneerLeft, 2048},     // 0.5
    {kNoseSneerRight, 2048},    // 0.5
    {kMouthPressLeft, 1229},    // 0.3
    {kMouthPressRight, 1229},   // 0.3
    {kMouthFrownLeft, 1024},    // 0.25
    {kMouthFrownRight, 1024},   // 0.25
    {kMouthUpperUpLeft, 819},   // 0.2
    {kMouthUpperUpRight, 819},  // 0.2
    {kJawForward, 819},         // 0.2
};
inline constexpr Pair kSurprised[] = {
    {kEyeWideLeft, 4096},       // 1.0
    {kEyeWideRight, 4096},      // 1.0
    {kBrowInnerUp, 2458},       // 0.6
    {kBrowOuterUpLeft, 3686},   // 0.9
    {kBrowOuterUpRight, 3686},  // 0.9
    {kJawOpen, 1434},           // 0.35
    {kMouthFunnel, 819},        // 0.2
};
inline constexpr Pair kThinking[] = {
    {kMouthLeft, 2048},        // 0.5
    {kBrowOuterUpLeft, 2458},  // 0.6
    {kBrowDownRight, 1229},    // 0.3
    {kEyeLookUpLeft, 2048},    // 0.5
    {kEyeLookUpRight, 2048},   // 0.5
    {kEyeLookOutLeft, 1434},   // 0.35
    {kEyeLookInRight, 1434},   // 0.35
    {kMouthPressLeft, 819},    // 0.2
    {kMouthPressRight, 819},   // 0.2
};
inline constexpr Pair kSleepy[] = {
    {kEyeSquintLeft, 2867},   // 0.7
    {kEyeSquintRight, 2867},  // 0.7
    {kEyeBlinkLeft, 2253},    // 0.55
    {kEyeBlinkRight, 2253},   // 0.55
    {kBrowDownLeft, 410},     // 0.1
    {kBrowDownRight, 410},    // 0.1
    {kBrowInnerUp, 819},      // 0.2
    {kJawOpen, 205},          // 0.05
};

inline constexpr Pair kAa[] = {
    {kJawOpen, 3072},              // 0.75
    {kMouthLowerDownLeft, 1229},   // 0.3
    {kMouthLowerDownRight, 1229},  // 0.3
};
inline constexpr Pair kEe[] = {
    {kJawOpen, 737},             // 0.18
    {kMouthStretchLeft, 2867},   // 0.7
    {kMouthStretchRight, 2867},  // 0.7
    {kMouthSmileLeft, 819},      // 0.2
    {kMouthSmileRight, 819},     // 0.2
    {kMouthUpperUpLeft, 819},    // 0.2
    {kMouthUpperUpRight, 819},   // 0.2
};
inline constexpr Pair kOh[] = {
    {kJawOpen, 2048},      // 0.5
    {kMouthFunnel, 2867},  // 0.7
    {kMouthPucker, 1024},  // 0.25
};
inline constexpr Pair kOo[] = {
    {kJawOpen, 819},       // 0.2
    {kMouthPucker, 3891},  // 0.95
    {kMouthFunnel, 1638},  // 0.4
};
inline constexpr Pair kMm[] = {
    {kMouthClose, 4096},       // 1.0
    {kMouthPressLeft, 2867},   // 0.7
    {kMouthPressRight, 2867},  // 0.7
};
inline constexpr Pair kFf[] = {
    {kJawOpen, 410},             // 0.1
    {kMouthRollLower, 3686},     // 0.9
    {kMouthUpperUpLeft, 1229},   // 0.3
    {kMouthUpperUpRight, 1229},  // 0.3
};
inline constexpr Pair kSs[] = {
    {kJawOpen, 246},              // 0.06
    {kMouthStretchLeft, 1843},    // 0.45
    {kMouthStretchRight, 1843},   // 0.45
    {kMouthUpperUpLeft, 819},     // 0.2
    {kMouthUpperUpRight, 819},    // 0.2
    {kMouthLowerDownLeft, 819},   // 0.2
    {kMouthLowerDownRight, 819},  // 0.2
};
inline constexpr Pair kLl[] = {
    {kJawOpen, 1229},             // 0.3
    {kTongueOut, 1229},           // 0.3
    {kMouthLowerDownLeft, 614},   // 0.15
    {kMouthLowerDownRight, 614},  // 0.15
};
inline constexpr Pair kTh[] = {
    {kJawOpen, 614},     // 0.15
    {kTongueOut, 2458},  // 0.6
};

template <int N>
inline constexpr Set setOf(const Pair (&pairs)[N]) {
  return {pairs, N};
}

inline constexpr Set kExpressionSets[kExpressionCount] = {
    {},
    setOf(kHappy),
    setOf(kSad),
    setOf(kAngry),
    setOf(kSurprised),
    setOf(kThinking),
    setOf(kSleepy),
};

inline constexpr Set kShapeSets[kShapeCount] = {
    {},         setOf(kAa), setOf(kEe), setOf(kOh), setOf(kOo),
    setOf(kMm), setOf(kFf), setOf(kSs), setOf(kLl), setOf(kTh),
};

// A name that drives two values at once; its target follows their average.
struct PairName {
  u32 name = 0;
  i8 first = -1;
  i8 second = -1;
};

inline constexpr PairName kPairs[] = {
    {fnv1a("browDown"), kBrowDownLeft, kBrowDownRight},
    {fnv1a("browOuterUp"), kBrowOuterUpLeft, kBrowOuterUpRight},
    {fnv1a("cheekSquint"), kCheekSquintLeft, kCheekSquintRight},
    {fnv1a("eyeBlink"), kEyeBlinkLeft, kEyeBlinkRight},
    {fnv1a("eyeSquint"), kEyeSquintLeft, kEyeSquintRight},
    {fnv1a("eyeWide"), kEyeWideLeft, kEyeWideRight},
    {fnv1a("mouthDimple"), kMouthDimpleLeft, kMouthDimpleRight},
    {fnv1a("mouthFrown"), kMouthFrownLeft, kMouthFrownRight},
    {fnv1a("mouthLowerDown"), kMouthLowerDownLeft, kMouthLowerDownRight},
    {fnv1a("mouthPress"), kMouthPressLeft, kMouthPressRight},
    {fnv1a("mouthSmile"), kMouthSmileLeft, kMouthSmileRight},
    {fnv1a("mouthStretch"), kMouthStretchLeft, kMouthStretchRight},
    {fnv1a("mouthUpperUp"), kMouthUpperUpLeft, kMouthUpperUpRight},
    {fnv1a("noseSneer"), kNoseSneerLeft, kNoseSneerRight},
    {fnv1a("lookLeft"), kEyeLookOutLeft, kEyeLookInRight},
    {fnv1a("lookRight"), kEyeLookInLeft, kEyeLookOutRight},
    {fnv1a("lookUp"), kEyeLookUpLeft, kEyeLookUpRight},
    {fnv1a("lookDown"), kEyeLookDownLeft, kEyeLookDownRight},
};
inline constexpr int kPairCount = sizeof(kPairs) / sizeof(kPairs[0]);

// Names and lookups: an empty text outside the range, -1 for a hash no name has.
const char* valueName(int i);
int valueNamed(u32 nameHash);
const char* expressionName(int i);
int expressionNamed(u32 nameHash);
const char* shapeName(int i);
int shapeNamed(u32 nameHash);

// The jaw, mouth and tongue values: 22..48 and 51.
bool isMouth(int i);

// Adds each pair's weight times `weight` (4096ths) to its value, capping the sum at 4096.
// Neutral, rest and numbers outside the sets change nothing.
void addExpression(int expression, int weight, i16 values[kValueCount]);
void addShape(int shape, int weight, i16 values[kValueCount]);

// The time a letter takes when speech is paced by letters, in letters.
int unitsOf(char c);
// The mouth shape of the byte at `position` of a line of `length` bytes.
int shapeAt(const char* text, int length, int position);
// The seven expression weights (0..4096, neutral always 0) a set of values shows.
void readExpressions(const i16 values[kValueCount], i16 weights[kExpressionCount]);

}  // namespace vk::face
