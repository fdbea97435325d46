// The acting: procedural movement laid over a character's clips when it is drawn, on any rigged
// model whatever its maker named the bones. Its record lives at the tail of the character's
// state: a body half, filled from the model's bone names by `find`, and the motion memory the
// drawn frames keep between them.
#pragma once

#include <string_view>

#include "engine/core/fixed.h"
#include "engine/core/pose.h"

namespace vk {
struct Props;
}

namespace vk::craft {

constexpr int kMostSprings = 24;

// Sorts of loose part: how a part hangs and swings.
enum Sort : u8 { kEarLike = 0, kHairLike = 1, kCloth = 2, kJiggle = 3 };

// One loose part.
struct Spring {
  u8 bone = 0xFF;  // none until found
  u8 sort = 0;
  Vec3 restTip;  // where the part points, in the bone's own terms, as long as the part
  Num restLength = 0;
  Vec3 tipNow;     // unit direction in world terms
  Vec3 tipBefore;  // the same a tick ago
};

struct State {
  // ---- The body, filled by `find`.
  Spring springs[kMostSprings];
  i32 springCount = 0;
  u32 springSignature = 0;  // fold of the "springBones" names when filled
  u8 found = 0;
  i8 head = -1, neck = -1, chest = -1;
  i8 upperArms[2] = {-1, -1};  // left, right
  i8 forearms[2] = {-1, -1};   // only a forearm with a hand below it
  i8 eyes[2] = {-1, -1};
  // A model may hold more animations than an i8 can count, so the clip is kept in full.
  i32 blinkClip = -1;
  Num restingHandLift[2] = {-kOne, -kOne};  // -1.0 until measured
  // ---- The motion memory.
  i32 lastTick = -1;  // -1 at first and after a frame with nothing to do
  Vec3 squashAt;      // the placement's position at the last tick
  Vec3 squashVelocity;
  Vec3 anchors[kMostSprings];  // each spring bone in world terms at the last tick
  Num squash = 0;
  Num squashSpeed = 0;
  Vec3 squashAxis = {0, kOne, 0};
  // Speaking and listening.
  Num talk = 0;
  Num listen = 0;
  u32 line = 0;  // the identity of the line being read
  i32 read = 0;  // its characters read
  i32 sinceBeat = 999;
  i32 beatSpacing = 999;
  u32 beats = 0;
  Num beatStrength = 0;
  u8 beatHand = 0;  // 0 left, 1 right, 2 both
  i32 nodTime = 999;
  i32 nodDelay = 0;
  i32 blinkTime = 999;
  i32 untilBlink = 0;
  Num nodStrength = 0;
  Num tilt = 0, tiltGoal = 0;
  Num eyeX = 0, eyeY = 0, eyeGoalX = 0, eyeGoalY = 0;
  i32 untilDart = 0;
  u32 randomCounter = 0;
  Num lastLoudness = 0;
  Quat look;
  // Smears and hit holds.
  Vec3 boneAt[kMaxBones];
  Num fastest = 0;
  i32 hitHoldLeft = 0;
  i32 hitHoldCooldown = 0;
  Pose heldPose;
  u8 steppingLegs = 0;  // one bit per leg in the air
  i8 spine = -1;
  Num sway = 0, swayGoal = 0;
  // The paper look's held walking pose.
  u8 paperHeld = 0;
  i32 paperLeft = 0;
  Pose paperPose;
  // Standing idle.
  Num idleLevel = 0;
  Num weightShift = 0;
  Num shiftGoal = 0;
  i32 untilShift = 0;
  Pose out;  // the pose the acting builds and returns
};

// ---- Names the body is found by ----------------------------------------------------------

inline constexpr std::string_view kUppers[2][6] = {
    {"upper_arm_l", "upperarm_l", "arm_l1", "LeftArm", "mixamorig:LeftArm", "upperarm.L"},
    {"upper_arm_r", "upperarm_r", "arm_r1", "RightArm", "mixamorig:RightArm", "upperarm.R"}};
inline constexpr std::string_view kFores[2][6] = {
    {"forearm_l", "lowerarm_l", "arm_l2", "LeftForeArm", "mixamorig:LeftForeArm", "forearm.L"},
    {"forearm_r", "lowerarm_r", "arm_r2", "RightForeArm", "mixamorig:RightForeArm", "forearm.R"}};
inline constexpr std::string_view kEyes[2][4] = {{"eye_l", "eye.L", "LeftEye", "eye_L"},
                                                 {"eye_r", "eye.R", "RightEye", "eye_R"}};
inline constexpr std::string_view kHeads[] = {"head", "Head", "mixamorig:Head"};
inline constexpr std::string_view kNecks[] = {"neck", "Neck", "mixamorig:Neck"};
inline constexpr std::string_view kChests[] = {
    "chest",  "spine2", "Chest", "Spine2", "upper_chest", "mixamorig:Spine2",
    "spine1", "Spine1", "spine", "Spine"};
inline constexpr std::string_view kSpines[] = {"spine",     "Spine",    "spine1",
                                               "Spine1",    "spine_01", "mixamorig:Spine",
                                               "spine.001", "torso",    "Torso"};

// A loose-part word and the sort it gives.
struct Word {
  std::string_view word;
  u8 sort;
};
inline constexpr Word kWords[] = {
    {"ear", 0},      {"antenna", 0}, {"antennae", 0}, {"stalk", 0},  {"whisker", 0},
    {"feather", 0},  {"hair", 1},    {"ponytail", 1}, {"pony", 1},   {"braid", 1},
    {"plait", 1},    {"pigtail", 1}, {"bangs", 1},    {"fringe", 1}, {"tail", 1},
    {"tentacle", 1}, {"skirt", 2},   {"cape", 2},     {"cloak", 2},  {"coat", 2},
    {"scarf", 2},    {"tie", 2},     {"ribbon", 2},   {"tassel", 2}, {"cloth", 2},
    {"sash", 2},     {"apron", 2},   {"robe", 2},     {"dress", 2},  {"hood", 2},
    {"jiggle", 3},   {"spring", 3},  {"belly", 3},    {"wobble", 3}};
static_assert(sizeof(kWords) / sizeof(kWords[0]) == 34);

// Each sort's stiffness, damping and share of gravity.
struct SortTuning {
  Num stiffness, damping, gravity;
};
inline constexpr SortTuning kSorts[4] = {
    {3072, 1638, 0}, {1229, 1229, 1024}, {614, 1024, 2458}, {1843, 1229, 0}};

inline constexpr std::string_view kSides[] = {"",      "_l", "_r", "_L", "_R",    ".l",     ".r",
                                              ".L",    ".R", "L",  "R",  "_left", "_right", "Left",
                                              "Right", "_c", "_m", "_f", "_b"};
static_assert(sizeof(kSides) / sizeof(kSides[0]) == 19);
inline constexpr std::string_view kNumbers[] = {
    "",    "1",   "2",   "3",   "4",   "5",   "6",    "_1",   "_2",   "_3",   "_4",   "_5",  "_6",
    "_01", "_02", "_03", "_04", "_05", "_06", ".001", ".002", ".003", ".004", ".005", ".006"};
static_assert(sizeof(kNumbers) / sizeof(kNumbers[0]) == 25);
inline constexpr std::string_view kBefore[] = {"l_",   "r_",    "L_",    "R_",
                                               "Left", "Right", "left_", "right_"};
static_assert(sizeof(kBefore) / sizeof(kBefore[0]) == 8);

// ---- Finding the body ----------------------------------------------------------------------

// Fills the body half of `state` from the model's bone names, its rest pose (model-space
// matrices) and the entity's "lookBone" and "springBones"; the motion memory is left as it is.
void find(const Model& model, const Pose& rest, const Props& props, State& state);

// The fold of the "springBones" names the body was last found with; 0 with none.
u32 springSignature(const Props& props);

// True when the body has not been found yet or "springBones" has changed since.
bool stale(const State& state, const Props& props);

}  // namespace vk::craft
