// A cut-out's rig and poses: parts with the box, pivot, tip and depth they have in each of four
// views, the pictures each part can show, named poses of the parts and clips stepping through
// them. Read from the cut-out's "rig" and "poses" texts into fixed tables.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

constexpr int kMaxCutoutParts = 48;
constexpr int kMaxCutoutDrawings = 192;
constexpr int kMaxNamedPoses = 48;
constexpr int kMaxPoseEntries = 768;
constexpr int kMaxCutoutClips = 24;
constexpr int kMaxClipEntries = 256;
constexpr int kMaxRigWords = 16;  // words taken from a line, an entry or a clip's body
constexpr int kCutoutViews = 4;
constexpr u8 kNoParentPart = 255;
constexpr int kDeepest = 60;  // depths run from -60 to 60

enum CutoutView : u8 { kFront = 0, kThreeQuarter = 1, kSide = 2, kBack = 3 };
enum PartRole : u8 { kNoRole = 0, kMouthRole = 1, kEyesRole = 2, kBrowsRole = 3 };
enum ViewFlags : u8 { kBoxSet = 1, kPivotSet = 2, kTipSet = 4, kDepthSet = 8, kHiddenView = 16 };
enum PoseEntryFlags : u8 { kAngleGiven = 1, kBendGiven = 2, kDrawingGiven = 4 };

// Where a part lies in one view, metres in the figure's frame at rest (y up).
struct PartView {
  i32 x0, y0, x1, y1;  // x0 <= x1, y0 <= y1 once read
  i32 pivotX, pivotY;
  i32 tipX, tipY;
  i8 depth;  // higher is in front
  u8 flags;
};

struct CutoutPart {
  u32 name;
  u32 bone;  // 0 none
  u8 parent;
  u8 role;
  u8 bend;
  PartView views[kCutoutViews];
};

struct CutoutDrawing {
  u32 as;  // its own name, 0 none
  u32 picture;
  u8 part;
  u8 view;
  u32 outfit;  // 0 every outfit
};

struct NamedPose {
  u32 name;
  u16 firstEntry, entryCount;
};

struct PoseEntry {
  u8 part;
  u8 flags;
  i32 angle;  // degrees, turning left
  i32 bend;   // degrees
  u32 drawing;
};

struct CutoutClip {
  u32 name;
  u16 firstEntry, entryCount;
  u8 loop;
};

struct ClipEntry {
  u8 pose;
  i32 time;  // seconds from the clip's start
};

// The tables a cut-out's texts fill, and their counts.
struct CutoutRig {
  CutoutPart parts[kMaxCutoutParts];
  CutoutDrawing drawings[kMaxCutoutDrawings];
  NamedPose poses[kMaxNamedPoses];
  PoseEntry entries[kMaxPoseEntries];
  CutoutClip clips[kMaxCutoutClips];
  ClipEntry clipEntries[kMaxClipEntries];
  u8 partCount, poseCount, clipCount;
  u16 drawingCount, entryCount, clipEntryCount;
};

// A word of the cut-out's texts, within its line.
struct TextWord {
  const char* at = nullptr;
  int length = 0;
  bool is(const char* text) const;
  u32 hash() const;
  // The whole word as a number, as the animation texts read theirs.
  bool number(Num& out) const;
};
// The words of [from, to) as the cut-out's texts cut them, at blanks, tabs, carriage returns
// and commas, up to a "#": at most kMaxRigWords, the rest dropped.
int wordsOf(const char* from, const char* to, TextWord* words);

// Reads a "rig" text (null reads as empty) into the parts and drawings, completing every
// part's four views: null when it reads, else the first problem's message with its line from
// 1 (0 for one found after the last line), and no parts left. Poses and clips are emptied,
// for `readPoses` to read again.
const char* readRig(CutoutRig& rig, const char* text, int& line);
// Reads a "poses" text against the rig's parts: null when it reads, else the first problem's
// message and line, and no poses or clips left.
const char* readPoses(CutoutRig& rig, const char* text, int& line);
// The view a name gives ("front", "three-quarter", "quarter", "threeq", "side", "back"), -1
// for another.
int viewNamed(u32 name);

}  // namespace vk
