// A drawing's state kept up to date with its texts, its poses text, the values of its nodes
// this frame, and the value API that reads and writes parts and shapes by name.
#include <new>

#include "engine/art/art_read.h"
#include "engine/art/drawing_kind.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"

namespace vk::drawing {

using namespace literals;

namespace {

constexpr Num kDefaultBlend = 1024;  // 0.25 s
constexpr Num kLeastBlend = 42;      // about 0.01 s

constexpr char kPoseLine[] = "pose NAME: PART ANGLE, ...";
constexpr char kTooManyPoses[] = "too many poses";
constexpr char kUnknownNode[] = "names a part or bone its art hasn't";
constexpr char kTooManyEntries[] = "too many in its poses";
constexpr char kPoseItem[] = "a pose's item: PART [ANGLE] [x X] [y Y] [scale S] [opacity A]";

// Every API call first re-reads the texts if they changed, and gets null unless the state is ready
// afterwards.
DrawingState* drawingOf(Space& space, Entity& e) {
  if (e.kind != kDrawingKind || e.live == 0 || e.state == nullptr) return nullptr;
  auto* s = static_cast<DrawingState*>(e.state);
  readIfChanged(space, e, *s);
  return s->ready ? s : nullptr;
}

int nodeNamed(const DrawingState& s, u32 name) {
  for (int i = 0; i < s.nodeCount; ++i)
    if (s.nodes[i].name == name) return i;
  return -1;
}

int poseNamed(const DrawingState& s, u32 name) {
  for (int i = 0; i < s.poseCount; ++i)
    if (s.poses[i].name == name) return i;
  return -1;
}

// The node value a value name addresses, or -1.
int nodeValueOf(u32 valueName) {
  switch (valueName) {
    case "x"_h:
      return kX;
    case "y"_h:
      return kY;
    case "rotation"_h:
    case "turn"_h:
      return kRotation;
    case "scaleX"_h:
      return kScaleX;
    case "scaleY"_h:
      return kScaleY;
    case "opacity"_h:
      return kOpacity;
    case "order"_h:
      return kOrder;
    default:
      return -1;
  }
}

// The shape value bit a value name addresses, or 0.
u8 shapeValueOf(u32 valueName) {
  switch (valueName) {
    case "strokeWidth"_h:
      return kSetWidth;
    case "trimStart"_h:
      return kSetTrimStart;
    case "trimEnd"_h:
      return kSetTrimEnd;
    case "trimOffset"_h:
      return kSetTrimOffset;
    case "fill"_h:
      return kSetFill;
    case "stroke"_h:
      return kSetStroke;
    default:
      return 0;
  }
}

// Calls `f` on every shape the name addresses: the shapes of that name, else those of the
// part of that name. False when none.
template <typename F>
bool eachShape(DrawingState& s, u32 name, F f) {
  // Shape names are tried first, and name 0 never matches a shape. Only when no shape has the name
  // does it fall back to the shapes of the part of that name; a bone never gets that fallback, so
  // naming a bone gives false.
  bool any = false;
  for (int i = 0; i < s.shapeCount; ++i)
    if (s.shapes[i].name == name && name != 0) f(s.shapes[i]), any = true;
  if (any) return true;
  const int node = nodeNamed(s, name);
  if (node < 0 || s.nodes[node].bone) return false;
  for (int i = 0; i < s.shapeCount; ++i)
    if (s.shapes[i].part == node) f(s.shapes[i]), any = true;
  return any;
}

Num spanOf(const DrawingState& s) {
  // Spans under 2 count as 1, so width conversions never divide by zero.
  return s.span < 2 ? 1 : s.span;
}

Num nodeValue(const ArtNode& n, int k) {
  switch (k) {
    case kX:
      return n.x;
    case kY:
      return n.y;
    case kRotation:
      return n.rotation;
    case kScaleX:
      return n.scaleX;
    case kScaleY:
      return n.scaleY;
    case kOpacity:
      return n.opacity;
    default:
      // Any other index reads the order.
      return n.order;
  }
}

// ---- The poses text -------------------------------------------------------------------------

struct PoseReader {
  DrawingState& s;
  // The first failure's message. fail() sets it and always returns false, so callers can return
  // its result directly.
  const char* message = nullptr;

  bool fail(const char* why) {
    message = why;
    return false;
  }

  // One item: a part or bone name, then an angle and named fields in any order.
  bool item(const char* from, const char* to) {
    // A blank item is accepted and adds nothing.
    Cur cur(from, to);
    if (!cur.next()) return true;
    const int node = nodeNamed(s, fnv1a(std::string_view(cur.word, cur.length)));
    if (node < 0) return fail(kUnknownNode);
    if (s.poseEntryCount >= kMaxPoseEntries) return fail(kTooManyEntries);
    // The entry is written into the next free slot, but counted only once the whole item is
    // accepted.
    PoseEntry& entry = s.poseEntries[s.poseEntryCount];
    entry = PoseEntry{};
    entry.node = static_cast<u8>(node);
    while (cur.next()) {
      Num v = 0;
      // A bare number is the angle; a later one overwrites it.
      if (numberWord(cur, v)) {
        entry.angle = v;
        entry.flags |= kPoseAngle;
        continue;
      }
      Num* field = nullptr;
      u8 flag = 0;
      if (cur.is("x")) field = &entry.x, flag = kPoseX;
      if (cur.is("y")) field = &entry.y, flag = kPoseY;
      if (cur.is("scale")) field = &entry.scale, flag = kPoseScale;
      if (cur.is("opacity")) field = &entry.opacity, flag = kPoseOpacity;
      // x, y, scale and opacity each need a number after them, and any other word fails. "arm 30 x
      // 2 opacity 0.5" sets the angle, x and opacity.
      if (field == nullptr || !cur.next() || !numberWord(cur, v)) return fail(kPoseItem);
      *field = v;
      entry.flags |= flag;
    }
    ++s.poseEntryCount;
    // Counts toward the pose that line() is building, which sits at poseCount until the line
    // succeeds.
    ++s.poses[s.poseCount].entryCount;
    return true;
  }

  bool line(const char* from, const char* to) {
    const char* colon = from;
    while (colon < to && *colon != ':') ++colon;
    Cur head(from, colon);
    // A line with no words before the colon, such as a blank one, is skipped.
    if (!head.next()) return true;
    // Needs "pose", a colon and a name; words after the name and before the colon are ignored.
    if (!head.is("pose") || colon == to || !head.next()) return fail(kPoseLine);
    if (s.poseCount >= kMaxPoses) return fail(kTooManyPoses);
    s.poses[s.poseCount] = {fnv1a(std::string_view(head.word, head.length)), s.poseEntryCount, 0};
    const char* at = colon + 1;
    // at may reach to itself, so the item after the last comma is read.
    while (at <= to) {
      const char* end = at;
      while (end < to && *end != ',') ++end;
      if (!item(at, end)) return false;
      at = end + 1;
    }
    ++s.poseCount;
    return true;
  }
};

}  // namespace

Problem readPoses(DrawingState& s, const char* text) {
  // Cleared first, so a null text leaves no poses and reports no problem.
  s.poseCount = 0;
  s.poseEntryCount = 0;
  PoseReader r{s};
  if (text == nullptr) return {};
  int line = 1;
  const char* at = text;
  for (;;) {
    const char* end = at;
    while (*end != 0 && *end != '\n' && *end != ';') ++end;
    // A failing line empties all poses and reports that line's number, counted from 1 across line
    // feeds and semicolons.
    if (!r.line(at, end)) {
      s.poseCount = 0;
      s.poseEntryCount = 0;
      return {r.message, line};
    }
    if (*end == 0) break;
    at = end + 1;
    ++line;
  }
  return {};
}

void readIfChanged(Space& space, Entity& e, DrawingState& s) {
  TraceKind trace(kDrawingKind);
  const char* art = e.props.text("art"_h);
  const char* poses = e.props.text("poses"_h);
  const u32 artHash = fnv1a(art ? std::string_view(art) : std::string_view());
  const u32 posesHash = fnv1a(poses ? std::string_view(poses) : std::string_view());
  // Skipping needs both the pointers and the content hashes to match: the pointer test catches a
  // new text, and the hash test catches one edited in place.
  if (s.read && s.artText == art && s.posesText == poses && s.artHash == artHash &&
      s.posesHash == posesHash)
    return;
  s.artText = art;
  s.posesText = poses;
  s.artHash = artHash;
  s.posesHash = posesHash;
  s.read = 1;
  // All tables are emptied before reading, so a failed art read leaves nothing from the old art.
  s.nodeCount = 0;
  s.shapeCount = 0;
  s.segmentCount = s.pointCount = s.arcCount = s.stopCount = 0;
  s.poseCount = 0;
  s.poseEntryCount = 0;
  const Problem p = readArt(s, art);
  // Poses name the art's nodes, so they are read only after the art read succeeds; otherwise the
  // art problem is reported instead.
  if (p.message != nullptr) {
    putProblem(space, e, "art", p.message, p.line);
    return;
  }
  const Problem q = readPoses(s, poses);
  // putProblem is called here even when the poses read without a problem.
  putProblem(space, e, "poses", q.message, q.line);
}

void valuesNow(const Space& space, const Entity& e, const DrawingState& s, NodeValues values[]) {
  // Starts from each node's own values. Poses blend on top, and values given through set()
  // override both at the end.
  for (int i = 0; i < s.nodeCount; ++i)
    for (int k = 0; k < kNodeValues; ++k) values[i][k] = nodeValue(s.nodes[i], k);
  if (s.poseCount > 0) {
    const int now = poseNamed(s, s.poseNow), before = poseNamed(s, s.poseBefore);
    if (now >= 0 || before >= 0) {
      i64 t = space.tick;
      // Ticks are snapped down to steps of the pose rate, taking 60 ticks a second. At rate 12,
      // tick 17 gives 17·12/60 = 3 steps, which is 15 ticks.
      if (space.poseRate > 0) t = (t * space.poseRate / 60) * 60 / space.poseRate;
      const Num b = e.props.num("poseBlend"_h, kDefaultBlend);
      i64 g = kOne;
      // A blend shorter than kLeastBlend switches at once, with g = kOne.
      if (b >= kLeastBlend) {
        i64 since = t - static_cast<i64>(s.poseChanged);
        if (since < 0) since = 0;
        const i64 seconds = since * kOne / 60;
        // u is the fraction of the blend time that has passed, clamped to 0..kOne, and g eases it
        // by 3u² - 2u³. At u = 2048 (half), 1024·8192 >> 12 gives 2048, still half.
        i64 u = seconds * kOne / b;
        u = u < 0 ? 0 : u > kOne ? kOne : u;
        g = ((u * u) >> 12) * (3 * kOne - 2 * u) >> 12;
      }
      auto add = [&](int pose, i64 w) {
        if (pose < 0 || w <= 0) return;
        const Pose& p = s.poses[pose];
        for (int i = 0; i < p.entryCount && p.firstEntry + i < kMaxPoseEntries; ++i) {
          const PoseEntry& en = s.poseEntries[p.firstEntry + i];
          if (en.node >= s.nodeCount) continue;
          Num* v = values[en.node];
          // Angle, x and y are added to the node's value, weighted. Scale and opacity move toward
          // the pose's value by the weight.
          auto blend = [&](Num& slot, i64 delta) { slot = toNum(slot + ((delta * w) >> 12)); };
          if (en.flags & kPoseAngle) blend(v[kRotation], en.angle);
          if (en.flags & kPoseX) blend(v[kX], en.x);
          if (en.flags & kPoseY) blend(v[kY], en.y);
          if (en.flags & kPoseScale) {
            blend(v[kScaleX], i64{en.scale} - v[kScaleX]);
            blend(v[kScaleY], i64{en.scale} - v[kScaleY]);
          }
          if (en.flags & kPoseOpacity) blend(v[kOpacity], i64{en.opacity} - v[kOpacity]);
        }
      };
      // The old pose goes in with the remaining weight, then the new one; a pose that isn't found
      // adds nothing.
      add(before, kOne - g);
      add(now, g);
    }
  }
  // Values set by name win over both the node's own value and any pose.
  for (int i = 0; i < s.nodeCount; ++i)
    for (int k = 0; k < kNodeValues; ++k)
      if (s.nodes[i].setFlags & (1u << k)) values[i][k] = s.nodes[i].setValues[k];
}

u8 find(Space& space, Entity& e, u32 name) {
  DrawingState* s = drawingOf(space, e);
  if (s == nullptr) return 0;
  const int node = nodeNamed(*s, name);
  // Nodes are tried before shapes: 1 for a part, 2 for a bone, 3 for a named shape, 0 for nothing.
  if (node >= 0) return s->nodes[node].bone ? 2 : 1;
  for (int i = 0; i < s->shapeCount; ++i)
    if (s->shapes[i].name == name && name != 0) return 3;
  return 0;
}

bool set(Space& space, Entity& e, u32 name, u32 valueName, Num v) {
  DrawingState* s = drawingOf(space, e);
  if (s == nullptr) return false;
  if (valueName == "scale"_h)
    return set(space, e, name, "scaleX"_h, v) && set(space, e, name, "scaleY"_h, v);
  const int k = nodeValueOf(valueName);
  if (k >= 0) {
    const int node = nodeNamed(*s, name);
    if (node < 0) return false;
    ArtNode& n = s->nodes[node];
    // Only opacity is clamped. The set flag makes valuesNow use this value over both the node and
    // any pose.
    n.setValues[k] = k == kOpacity ? clampOne(v) : v;
    n.setFlags |= static_cast<u8>(1u << k);
    return true;
  }
  const u8 bit = shapeValueOf(valueName);
  // Fill and stroke are colours and go through setColour instead.
  if (bit == 0 || bit == kSetFill || bit == kSetStroke) return false;
  const Num span = spanOf(*s);
  return eachShape(*s, name, [&](Shape& sh) {
    // Widths are stored as magnitudes converted from the drawing's span to board units,
    // v·kBoardSide/span; get() converts them back.
    if (bit == kSetWidth) sh.setWidth = toNum((v < 0 ? -i64{v} : i64{v}) * kBoardSide / span);
    if (bit == kSetTrimStart) sh.setTrimStart = clampOne(v);
    if (bit == kSetTrimEnd) sh.setTrimEnd = clampOne(v);
    if (bit == kSetTrimOffset) sh.setTrimOffset = v;
    sh.setFlags |= bit;
  });
}

bool get(Space& space, Entity& e, u32 name, u32 valueName, Num& v) {
  DrawingState* s = drawingOf(space, e);
  if (s == nullptr) return false;
  if (valueName == "scale"_h) valueName = "scaleX"_h;
  const int k = nodeValueOf(valueName);
  if (k >= 0) {
    const int node = nodeNamed(*s, name);
    if (node < 0) return false;
    // Node values come from a full valuesNow, so the answer includes pose blending and set values.
    NodeValues values[kMaxNodes];
    valuesNow(space, e, *s, values);
    v = values[node][k];
    return true;
  }
  const u8 bit = shapeValueOf(valueName);
  if (bit == 0 || bit == kSetFill || bit == kSetStroke) return false;
  // When several shapes are addressed, the first one answers.
  const Shape* first = nullptr;
  eachShape(*s, name, [&](Shape& sh) {
    if (first == nullptr) first = &sh;
  });
  if (first == nullptr) return false;
  // A set value is reported while its flag is on; otherwise the value read from the art.
  const bool on = (first->setFlags & bit) != 0;
  switch (bit) {
    case kSetWidth:
      v = toNum(i64{on ? first->setWidth : first->width} * spanOf(*s) / kBoardSide);
      break;
    case kSetTrimStart:
      v = on ? first->setTrimStart : first->trimStart;
      break;
    case kSetTrimEnd:
      v = on ? first->setTrimEnd : first->trimEnd;
      break;
    default:
      v = on ? first->setTrimOffset : first->trimOffset;
      break;
  }
  return true;
}

bool unset(Space& space, Entity& e, u32 name, u32 valueName) {
  DrawingState* s = drawingOf(space, e);
  if (s == nullptr) return false;
  u8 nodeBits = 0;
  // scale clears both axes; any other node value clears its one bit.
  if (valueName == "scale"_h) nodeBits = (1u << kScaleX) | (1u << kScaleY);
  if (const int k = nodeValueOf(valueName); k >= 0) nodeBits = static_cast<u8>(1u << k);
  if (nodeBits != 0) {
    const int node = nodeNamed(*s, name);
    // Returns false when the name isn't a node, or when none of those bits was set.
    if (node < 0 || (s->nodes[node].setFlags & nodeBits) == 0) return false;
    s->nodes[node].setFlags &= static_cast<u8>(~nodeBits);
    return true;
  }
  const u8 bit = shapeValueOf(valueName);
  // Unlike in set(), fill and stroke can be cleared here.
  if (bit == 0) return false;
  bool cleared = false;
  eachShape(*s, name, [&](Shape& sh) {
    // True only if at least one shape had the value set.
    cleared |= (sh.setFlags & bit) != 0;
    sh.setFlags &= static_cast<u8>(~bit);
  });
  return cleared;
}

bool setColour(Space& space, Entity& e, u32 name, u32 valueName, const u8 rgba[4]) {
  DrawingState* s = drawingOf(space, e);
  const u8 bit = shapeValueOf(valueName);
  if (s == nullptr || (bit != kSetFill && bit != kSetStroke)) return false;
  return eachShape(*s, name, [&](Shape& sh) {
    u8* to = bit == kSetFill ? sh.setFill : sh.setStroke;
    for (int i = 0; i < 4; ++i) to[i] = rgba[i];
    sh.setFlags |= bit;
  });
}

bool setPoint(Space& space, Entity& e, u32 shapeName, int i, Num x, Num y) {
  DrawingState* s = drawingOf(space, e);
  if (s == nullptr) return false;
  for (int k = 0; k < s->shapeCount; ++k) {
    Shape& sh = s->shapes[k];
    // Only the first shape of that name is considered. If it isn't a path, or i is out of range,
    // the call fails without trying any others.
    if (sh.name != shapeName || shapeName == 0) continue;
    if (!sh.isPath || i < 0 || i >= sh.pointCount) return false;
    Conv conv;
    conv.setView(s->view);
    // The point goes through a Conv set to the drawing's view, with that point's slots as the
    // destination.
    conv.point(x, y, s->pointX[sh.firstPoint + i], s->pointY[sh.firstPoint + i]);
    return true;
  }
  return false;
}

u16 points(Space& space, Entity& e, u32 shapeName) {
  DrawingState* s = drawingOf(space, e);
  if (s == nullptr) return 0;
  for (int k = 0; k < s->shapeCount; ++k) {
    const Shape& sh = s->shapes[k];
    // Gives 0 for a shape that isn't a path.
    if (sh.name == shapeName && shapeName != 0) return sh.isPath ? sh.pointCount : 0;
  }
  return 0;
}

void reset(Space& space, Entity& e) {
  if (e.kind != kDrawingKind || e.live == 0 || e.state == nullptr) return;
  auto* s = static_cast<DrawingState*>(e.state);
  // Clearing read makes readIfChanged read both texts again, even when they haven't changed.
  s->read = 0;
  readIfChanged(space, e, *s);
}

}  // namespace vk::drawing
