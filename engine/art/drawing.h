// A drawing entity's vector art: one `DrawingState` of fixed arrays, kept in the entity's kind
// state block, filled from its "art" and "poses" texts and read by the drawing's draw, bounds
// and geometry. Nothing in it is allocated: every collection has a capacity and a count.
//
// Geometry is stored in board units: the view is centred on 0, its longer side is 32.0 and y
// points up. The art text's own units (y down) survive only in node offsets, as written.
#pragma once

#include "engine/art/machines.h"
#include "engine/core/fixed.h"

namespace vk {
namespace drawing {

constexpr int kMaxNodes = 64;
constexpr int kMaxShapes = 192;
constexpr int kMaxSegments = 4096;
constexpr int kMaxPoints = 6144;
constexpr int kMaxArcs = 512;
constexpr int kMaxStops = 512;
constexpr int kMaxPoses = 32;
constexpr int kMaxPoseEntries = 512;
constexpr int kMaxBoundBones = 4;

// The board's longer side, 32.0, in board units.
constexpr Num kBoardSide = 131072;

// The seven values of a node, in the order of its set slots and set flag bits.
enum NodeValue : u8 { kX, kY, kRotation, kScaleX, kScaleY, kOpacity, kOrder, kNodeValues };

// A part or a bone.
struct ArtNode {
  u32 name = 0;    // FNV-1a of its name, unique among the drawing's nodes
  i8 parent = -1;  // always below its own index
  u8 bone = 0;     // 1 bone, 0 part
  u8 mask = 0;     // 1: it only clips; neither it nor its descendants draw
  u8 hide = 0;     // 1: neither it nor its descendants draw
  u8 originGiven = 0;
  Num originX = 0, originY = 0;  // board units; a bone's start
  Num tipX = 0, tipY = 0;        // board units; a bone's end
  Num x = 0, y = 0;              // art units, as written (y down)
  Num rotation = 0;              // degrees, as written
  Num scaleX = kOne, scaleY = kOne;
  Num opacity = kOne;
  Num order = 0;
  Num setValues[kNodeValues] = {};
  u8 setFlags = 0;  // bit k: set value k replaces value k
  u32 parentName = 0;
};

enum PaintKind : u8 { kPaintNone, kPaintColour, kPaintLinear, kPaintRadial };

struct Paint {
  u8 kind = kPaintNone;
  u8 colour[4] = {0, 0, 0, 255};   // a gradient's: its first stop's, opaque
  Num a = 0, b = 0, c = 0, d = 0;  // linear: x1 y1 x2 y2; radial: cx cy r
  u16 firstStop = 0;
  u16 stopCount = 0;
};

enum Join : u8 { kJoinMiter, kJoinRound, kJoinBevel };
enum Cap : u8 { kCapButt, kCapRound, kCapSquare };

// Bits of a shape's set flags.
enum ShapeSet : u8 {
  kSetWidth = 1,
  kSetTrimStart = 2,
  kSetTrimEnd = 4,
  kSetTrimOffset = 8,
  kSetFill = 16,
  kSetStroke = 32,
};

struct Shape {
  u32 name = 0;  // the hash of its "as" name, 0 for none
  u8 part = 0;
  u8 isPath = 0;
  u16 firstSegment = 0, segmentCount = 0;
  u16 firstPoint = 0, pointCount = 0;
  Paint fill;
  Paint stroke;
  Num width = 0;  // board units
  u8 join = kJoinMiter;
  u8 cap = kCapButt;
  Num miterLimit = 4 * kOne;
  u8 evenOdd = 0;
  i8 clip = -1;  // the part that clips it, settled after reading
  u32 clipName = 0;
  u8 boundBones[kMaxBoundBones] = {};
  u32 boundBoneNames[kMaxBoundBones] = {};
  u8 boundBoneCount = 0;
  Num reach = 0;  // board units
  Num trimStart = 0, trimEnd = kOne;
  Num trimOffset = 0;
  Num opacity = kOne;
  Num box[4] = {};  // min x, min y, max x, max y, board units
  u8 setFlags = 0;
  u8 setFill[4] = {};
  u8 setStroke[4] = {};
  Num setWidth = 0, setTrimStart = 0, setTrimEnd = 0, setTrimOffset = 0;
};

enum SegmentKind : u8 { kMove, kLine, kQuadratic, kCubic, kArc, kClose };

// The points a segment uses start at its point index: move, line and arc 1, quadratic 2,
// cubic 3, close none. Its start is the end of the segment before it.
struct Segment {
  u8 kind = kMove;
  u16 point = 0;
  u16 arc = 0;
};

struct Arc {
  Num rx = 0, ry = 0;  // board units
  Num rotation = 0;    // degrees, the written angle negated: y turns up
  u8 large = 0;
  u8 sweep = 0;  // 1 when the written flag was 0, for the same reason
};

struct Stop {
  Num position = 0;  // 0..1.0
  u8 colour[4] = {};
};

struct Pose {
  u32 name = 0;
  u16 firstEntry = 0;
  u16 entryCount = 0;
};

// Bits of a pose entry's flags.
enum PoseSet : u8 { kPoseAngle = 1, kPoseX = 2, kPoseY = 4, kPoseScale = 8, kPoseOpacity = 16 };

struct PoseEntry {
  u8 node = 0;
  u8 flags = 0;
  Num angle = 0, x = 0, y = 0, scale = kOne, opacity = kOne;
};

}  // namespace drawing

struct DrawingState {
  const char* artText = nullptr;
  const char* posesText = nullptr;
  u32 artHash = 0;
  u32 posesHash = 0;
  u8 read = 0;
  u8 ready = 0;      // the art read without a problem and made a shape
  Num view[4] = {};  // x0 y0 x1 y1, art units
  Num span = 0;      // the view's longer side, art units
  Num boardWidth = 0, boardHeight = 0;
  drawing::ArtNode nodes[drawing::kMaxNodes];
  drawing::Shape shapes[drawing::kMaxShapes];
  drawing::Segment segments[drawing::kMaxSegments];
  Num pointX[drawing::kMaxPoints];
  Num pointY[drawing::kMaxPoints];
  drawing::Arc arcs[drawing::kMaxArcs];
  drawing::Stop stops[drawing::kMaxStops];
  drawing::Pose poses[drawing::kMaxPoses];
  drawing::PoseEntry poseEntries[drawing::kMaxPoseEntries];
  u8 nodeCount = 0;
  u8 poseCount = 0;
  u16 shapeCount = 0;
  u16 segmentCount = 0;
  u16 pointCount = 0;
  u16 arcCount = 0;
  u16 stopCount = 0;
  u16 poseEntryCount = 0;
  u32 poseNow = 0;
  u32 poseBefore = 0;
  u32 poseChanged = 0;  // the scene tick of the last change of pose
  u8 started = 0;
  anim::Kept machine;
};

// Every drawing takes this much of its scene's arena; a change of layout shows here first.
static_assert(sizeof(void*) != 8 || sizeof(DrawingState) == 139120);

}  // namespace vk
