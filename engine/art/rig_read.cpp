// Reading a cut-out's "rig" and "poses" texts. Both are cut into lines at line feeds and ";",
// and into words at blanks and commas; a "#" ends the line. A reading is all or nothing: the
// first problem leaves the tables empty.
#include <cstring>

#include "engine/art/anim.h"
#include "engine/art/cutout.h"
#include "engine/core/hash.h"

namespace vk {
namespace {

using namespace literals;

using Word = TextWord;

// Calls `each(begin, end)` for every line, numbered from 1, its comment cut off; stops at the
// first problem it gives.
template <typename Each>
const char* eachLine(const char* text, int& line, Each each) {
  // A null text gives no lines and no problem, and leaves the line count at 0.
  line = 0;
  if (!text) return nullptr;
  const char* p = text;
  while (true) {
    // The count rises before each line is handed over, so after a problem it names the failing
    // line. Text that ends in a line feed still yields one last, empty line.
    ++line;
    const char* end = p;
    while (*end && *end != '\n' && *end != ';') ++end;
    // A word ends at a "#", which is then where the next word would begin: a comment.
    const char* content =
        static_cast<const char*>(std::memchr(p, '#', static_cast<size_t>(end - p)));
    // The search for "#" is bounded by this line's end, so a "#" on a later line never cuts this
    // one. The callback sees only the text before the "#".
    if (const char* problem = each(p, content ? content : end)) return problem;
    // Only the terminating NUL ends the walk; a line feed or ";" steps past the separator to the
    // next line.
    if (!*end) return nullptr;
    p = end + 1;
  }
}

// Reads a whole depth. Shifting off the 12 low bits rounds toward minus infinity, and the result
// is then clamped to ±kDeepest, so an out-of-range depth is pulled in rather than refused.
bool depthOf(const Word& w, i8& out) {
  Num n = 0;
  if (!w.number(n)) return false;
  const Num whole = n >> 12;  // the floor
  out = static_cast<i8>(whole < -kDeepest ? -kDeepest : whole > kDeepest ? kDeepest : whole);
  return true;
}

const char* partLine(CutoutRig& rig, const Word* w, int count) {
  if (count < 2) return "part: its name";
  if (rig.partCount >= kMaxCutoutParts) return "too many parts";
  const u32 name = w[1].hash();
  for (int i = 0; i < rig.partCount; ++i)
    if (rig.parts[i].name == name) return "two parts of that name";
  CutoutPart part{};
  part.name = name;
  part.parent = kNoParentPart;
  constexpr const char* kOptions = "part: parent, depth, role, bone or bend";
  // Options follow the name in any order. A repeated option overwrites the earlier one, except
  // bend, which can only switch on.
  for (int i = 2; i < count; ++i) {
    const Word& option = w[i];
    if (option.is("bend")) {
      part.bend = 1;
      continue;
    }
    const bool takes =
        option.is("parent") || option.is("depth") || option.is("role") || option.is("bone");
    // An unknown word, or an option that needs a value but ends the line, gets the one list of
    // options as its message.
    if (!takes || i + 1 >= count) return kOptions;
    const Word& arg = w[++i];
    if (option.is("parent")) {
      const u32 parent = arg.hash();
      int found = -1;
      // Only parts already in the table can be parents. So a parent's index is always lower than
      // its child's, and a part can never be its own parent.
      for (int j = 0; j < rig.partCount && found < 0; ++j)
        if (rig.parts[j].name == parent) found = j;
      if (found < 0) return "parent: a part named before it";
      part.parent = static_cast<u8>(found);
    } else if (option.is("depth")) {
      i8 depth = 0;
      if (!depthOf(arg, depth)) return "depth: a whole number";
      // The depth goes into every view, but only the front is marked as set. A later "depth VIEW
      // n" can still give another view its own value, and complete() fills the unmarked views from
      // their source view.
      for (PartView& v : part.views) v.depth = depth;
      part.views[kFront].flags |= kDepthSet;
    } else if (option.is("role")) {
      if (arg.is("mouth"))
        part.role = kMouthRole;
      else if (arg.is("eyes"))
        part.role = kEyesRole;
      else if (arg.is("brows"))
        part.role = kBrowsRole;
      else
        return "role: mouth, eyes or brows";
    } else {
      part.bone = arg.hash();
    }
  }
  rig.parts[rig.partCount++] = part;
  return nullptr;
}

const char* drawLine(CutoutRig& rig, const Word* w, int count) {
  if (count < 2) return "draw: a picture";
  if (rig.drawingCount >= kMaxCutoutDrawings) return "too many drawings";
  CutoutDrawing d{};
  d.picture = w[1].hash();
  // A drawing belongs to the part read last. describeLine calls here only after checking that a
  // part exists, so this index is never negative.
  d.part = static_cast<u8>(rig.partCount - 1);
  d.view = kFront;
  constexpr const char* kOptions = "draw: as NAME, in VIEW, for OUTFIT";
  // Options come in keyword-value pairs; a lone trailing keyword fails with the options message.
  for (int i = 2; i < count; i += 2) {
    const Word& option = w[i];
    if (!(option.is("as") || option.is("in") || option.is("for")) || i + 1 >= count)
      return kOptions;
    const Word& arg = w[i + 1];
    if (option.is("as")) {
      d.as = arg.hash();
    } else if (option.is("for")) {
      d.outfit = arg.hash();
    } else {
      const int view = viewNamed(arg.hash());
      if (view < 0) return "in: front, three-quarter, side or back";
      d.view = static_cast<u8>(view);
    }
  }
  rig.drawings[rig.drawingCount++] = d;
  return nullptr;
}

// Numbers from w[first]; false when fewer than n read.
bool numbers(const Word* w, int first, int count, int n, Num* out) {
  if (count - first < n) return false;
  for (int i = 0; i < n; ++i)
    if (!w[first + i].number(out[i])) return false;
  return true;
}

const char* describeLine(CutoutRig& rig, const Word* w, int count) {
  // Every line other than "part" describes the part read most recently.
  if (rig.partCount == 0) return "a part first";
  CutoutPart& part = rig.parts[rig.partCount - 1];
  const Word& key = w[0];
  if (key.is("draw")) return drawLine(rig, w, count);
  if (key.is("hide")) {
    // hide needs a view name; with no second word the view is -1 and the line fails.
    const int view = count >= 2 ? viewNamed(w[1].hash()) : -1;
    if (view < 0) return "hide: a view";
    part.views[view].flags |= kHiddenView;
    return nullptr;
  }
  const bool box = key.is("box"), pivot = key.is("pivot"), tip = key.is("tip"),
             depth = key.is("depth");
  if (!box && !pivot && !tip && !depth) return "part, draw, box, pivot, tip, depth or hide";
  // The view word is optional. When w[1] isn't a view name, the numbers start at w[1] and the
  // front view is meant: "box 0 0 1 2" sets the front box, while "box side 0 0 1 2" sets the
  // side's.
  int view = count >= 2 ? viewNamed(w[1].hash()) : -1;
  const int first = view < 0 ? 1 : 2;
  if (view < 0) view = kFront;
  PartView& v = part.views[view];
  if (box) {
    Num n[4];
    if (!numbers(w, first, count, 4, n)) return "box: x0 y0 x1 y1, metres";
    // Corners are sorted so x0 ≤ x1 and y0 ≤ y1: "box 2 3 0 1" stores x from 0 to 2 and y from 1
    // to 3.
    v.x0 = n[0] < n[2] ? n[0] : n[2];
    v.x1 = n[0] < n[2] ? n[2] : n[0];
    v.y0 = n[1] < n[3] ? n[1] : n[3];
    v.y1 = n[1] < n[3] ? n[3] : n[1];
    v.flags |= kBoxSet;
  } else if (depth) {
    if (first >= count || !depthOf(w[first], v.depth)) return "depth: a whole number";
    v.flags |= kDepthSet;
  } else {
    Num n[2];
    if (!numbers(w, first, count, 2, n)) return "pivot and tip: x y, metres";
    if (pivot) {
      v.pivotX = n[0], v.pivotY = n[1];
      v.flags |= kPivotSet;
    } else {
      v.tipX = n[0], v.tipY = n[1];
      v.flags |= kTipSet;
    }
  }
  return nullptr;
}

i32 middle(i32 a, i32 b) {
  // The sum is taken in 64 bits so two large values can't overflow. The division truncates toward
  // zero, so middle(-3, 0) is -1.
  return static_cast<i32>((static_cast<i64>(a) + b) / 2);
}

// Fills each view from its source (three-quarter and back from front, side from three-quarter)
// and gives pivots and tips their defaults.
void complete(CutoutPart& part) {
  // Indexed by view; the front entry is never read, because the loop skips the front. The loop
  // order matters: three-quarter is completed before side copies from it.
  constexpr int kSource[kCutoutViews] = {-1, kFront, kThreeQuarter, kFront};
  for (const int view : {kThreeQuarter, kSide, kBack}) {
    PartView& v = part.views[view];
    const PartView& from = part.views[kSource[view]];
    // A pivot or tip is copied only along with a copied box. A view with its own box keeps its own
    // pivot and tip, or gets the defaults below.
    if (!(v.flags & kBoxSet)) {
      v.x0 = from.x0, v.y0 = from.y0, v.x1 = from.x1, v.y1 = from.y1;
      v.flags |= kBoxSet;
      if ((from.flags & kPivotSet) && !(v.flags & kPivotSet)) {
        v.pivotX = from.pivotX, v.pivotY = from.pivotY;
        v.flags |= kPivotSet;
      }
      if ((from.flags & kTipSet) && !(v.flags & kTipSet)) {
        v.tipX = from.tipX, v.tipY = from.tipY;
        v.flags |= kTipSet;
      }
    }
    // Depth is inherited on its own, whether or not the box was copied.
    if (!(v.flags & kDepthSet)) v.depth = from.depth;
  }
  for (PartView& v : part.views) {
    if (!(v.flags & kPivotSet)) {
      v.pivotX = middle(v.x0, v.x1);
      v.pivotY = middle(v.y0, v.y1);
    }
    if (v.flags & kTipSet) continue;
    // The default tip lies on the longer axis, at the box end farther from the pivot; a square box
    // counts as tall. For x 0..2, y 0..10 with pivot (1, 1), y1 - pivotY is 9 against pivotY - y0
    // of 1, so the tip is (1, 10). Equal distances also pick y1.
    const i64 wide = static_cast<i64>(v.x1) - v.x0, tall = static_cast<i64>(v.y1) - v.y0;
    if (tall >= wide) {
      v.tipX = middle(v.x0, v.x1);
      v.tipY = static_cast<i64>(v.y1) - v.pivotY < static_cast<i64>(v.pivotY) - v.y0 ? v.y0 : v.y1;
    } else {
      v.tipY = middle(v.y0, v.y1);
      v.tipX = static_cast<i64>(v.x1) - v.pivotX < static_cast<i64>(v.pivotX) - v.x0 ? v.x0 : v.x1;
    }
  }
}

int rigReadPoseNamed(const CutoutRig& rig, u32 name) {
  // The first pose of that name wins; poseLine does not refuse a repeated name.
  for (int i = 0; i < rig.poseCount; ++i)
    if (rig.poses[i].name == name) return i;
  return -1;
}

int partNamed(const CutoutRig& rig, u32 name) {
  for (int i = 0; i < rig.partCount; ++i)
    if (rig.parts[i].name == name) return i;
  return -1;
}

const char* poseLine(CutoutRig& rig, u32 name, const char* body, const char* end) {
  if (rig.poseCount >= kMaxNamedPoses) return "too many poses";
  // The pose slot is filled before it is counted, and poseCount rises only at the end. So a
  // failing line leaves no counted pose, and each pose's entries run contiguously from entryCount.
  NamedPose& pose = rig.poses[rig.poseCount];
  pose = {name, rig.entryCount, 0};
  // Items are split at commas. p may reach end itself so that the text after the last comma is
  // read; empty items are skipped.
  for (const char* p = body; p <= end;) {
    const char* comma = p;
    while (comma < end && *comma != ',') ++comma;
    Word w[kMaxRigWords];
    const int count = wordsOf(p, comma, w);
    p = comma + 1;
    if (count == 0) continue;
    const int part = partNamed(rig, w[0].hash());
    if (part < 0) return "names a part the rig hasn't";
    if (rig.entryCount >= kMaxPoseEntries) return "too many in its poses";
    PoseEntry e{};
    e.part = static_cast<u8>(part);
    for (int i = 1; i < count; ++i) {
      Num n = 0;
      // "bend" takes the number after it; a "bend" with no number after it falls through and
      // becomes a drawing name. "arm 30 bend 10 fist" gives angle 30, bend 10 and drawing "fist".
      if (w[i].is("bend") && i + 1 < count && w[i + 1].number(n)) {
        e.bend = n;
        e.flags |= kBendGiven;
        ++i;
      } else if (w[i].number(n)) {
        e.angle = n;
        e.flags |= kAngleGiven;
      } else {
        e.drawing = w[i].hash();
        e.flags |= kDrawingGiven;
      }
    }
    rig.entries[rig.entryCount++] = e;
    ++pose.entryCount;
  }
  ++rig.poseCount;
  return nullptr;
}

const char* clipLine(CutoutRig& rig, u32 name, bool loop, const char* body, const char* end) {
  if (rig.clipCount >= kMaxCutoutClips) return "too many clips";
  constexpr const char* kPairs = "a clip: POSE SECONDS, ...";
  Word w[kMaxRigWords];
  const int count = wordsOf(body, end, w);
  if (count < 2) return kPairs;
  CutoutClip& clip = rig.clips[rig.clipCount];
  clip = {name, rig.clipEntryCount, 0, static_cast<u8>(loop)};
  // Words are read in pose-seconds pairs; an odd last word is ignored.
  for (int i = 0; i + 1 < count; i += 2) {
    const int pose = rigReadPoseNamed(rig, w[i].hash());
    if (pose < 0) return "a clip's poses: named before it";
    Num time = 0;
    if (!w[i + 1].number(time)) return kPairs;
    if (rig.clipEntryCount >= kMaxClipEntries) return "too many in its clips";
    // Times may stay equal but never fall within one clip. A clip's first entry is not compared,
    // so clips don't constrain each other.
    if (clip.entryCount > 0 && time < rig.clipEntries[rig.clipEntryCount - 1].time)
      return "a clip's seconds go up";
    rig.clipEntries[rig.clipEntryCount++] = {static_cast<u8>(pose), time};
    ++clip.entryCount;
  }
  ++rig.clipCount;
  return nullptr;
}

}  // namespace

bool TextWord::is(const char* text) const {
  return static_cast<size_t>(length) == std::strlen(text) &&
         std::memcmp(at, text, static_cast<size_t>(length)) == 0;
}

u32 TextWord::hash() const {
  return fnv1a(at, static_cast<size_t>(length));
}

bool TextWord::number(Num& out) const {
  return anim::wordNumber(at, length, out);
}

// Words point into the text rather than copying it. Words past kMaxRigWords are dropped without a
// problem, and a "#" both ends a word and stops the scan.
int wordsOf(const char* from, const char* to, TextWord* words) {
  const auto separates = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == ','; };
  int count = 0;
  const char* p = from;
  while (p < to && count < kMaxRigWords) {
    while (p < to && separates(*p)) ++p;
    if (p == to || *p == '#') break;
    const char* start = p;
    while (p < to && !separates(*p) && *p != '#') ++p;
    words[count++] = {start, static_cast<int>(p - start)};
  }
  return count;
}

int viewNamed(u32 name) {
  // Three spellings name the three-quarter view. An unknown name gives -1, which describeLine
  // takes as "no view word" and the other callers refuse.
  switch (name) {
    case "front"_h:
      return kFront;
    case "three-quarter"_h:
    case "quarter"_h:
    case "threeq"_h:
      return kThreeQuarter;
    case "side"_h:
      return kSide;
    case "back"_h:
      return kBack;
    default:
      return -1;
  }
}

const char* readRig(CutoutRig& rig, const char* text, int& line) {
  // Poses name parts by index: they go with the parts, to be read again against the new rig.
  rig.partCount = 0;
  rig.drawingCount = 0;
  rig.poseCount = rig.clipCount = 0;
  rig.entryCount = rig.clipEntryCount = 0;
  const char* problem = eachLine(text, line, [&](const char* from, const char* to) {
    Word w[kMaxRigWords];
    const int count = wordsOf(from, to, w);
    if (count == 0) return static_cast<const char*>(nullptr);
    // A line starting with "part" opens a new part; any other line describes the latest one.
    return w[0].is("part") ? partLine(rig, w, count) : describeLine(rig, w, count);
  });
  if (!problem) {
    // The front box is checked only after all lines are read. line is set to 0 because this
    // problem belongs to no single line.
    for (int i = 0; i < rig.partCount && !problem; ++i)
      if (!(rig.parts[i].views[kFront].flags & kBoxSet)) {
        problem = "every part a box (in front, at least)";
        line = 0;
      }
  }
  if (problem) {
    rig.partCount = 0;
    rig.drawingCount = 0;
    return problem;
  }
  // Views are completed only after a successful read, so complete() always finds a front box.
  for (int i = 0; i < rig.partCount; ++i) complete(rig.parts[i]);
  return nullptr;
}

const char* readPoses(CutoutRig& rig, const char* text, int& line) {
  // Poses name parts by index, so the rig's parts must be read first. The old poses and clips are
  // dropped before reading.
  rig.poseCount = rig.clipCount = 0;
  rig.entryCount = rig.clipEntryCount = 0;
  const char* problem = eachLine(text, line, [&](const char* from, const char* to) {
    Word all[kMaxRigWords];
    if (wordsOf(from, to, all) == 0) return static_cast<const char*>(nullptr);
    constexpr const char* kHead = "pose NAME: ... or clip NAME: ...";
    const char* colon =
        static_cast<const char*>(std::memchr(from, ':', static_cast<size_t>(to - from)));
    if (!colon) return kHead;
    Word head[kMaxRigWords];
    // Only the words before the colon form the head: the kind, the name, and for a clip an
    // optional "loop". Any other head words are ignored.
    const int count = wordsOf(from, colon, head);
    if (count < 2 || !(head[0].is("pose") || head[0].is("clip"))) return kHead;
    if (head[0].is("pose")) return poseLine(rig, head[1].hash(), colon + 1, to);
    return clipLine(rig, head[1].hash(), count >= 3 && head[2].is("loop"), colon + 1, to);
  });
  // A problem anywhere empties all the pose and clip tables, so nothing is left half-read.
  if (problem) {
    rig.poseCount = rig.clipCount = 0;
    rig.entryCount = rig.clipEntryCount = 0;
  }
  return problem;
}

}  // namespace vk
