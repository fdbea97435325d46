/*
 * Wraps the drawing reader for tests, supplies example art texts, generates random and mutated art
 * texts, and checks the rules a DrawingState must keep after a read. randomArt mixes lines that
 * keep the grammar, built by goodLine from small good tables, with noisy lines made from keyword,
 * number and separator tables. mutatedArt starts from one of kArtExamples and makes one to four
 * edits, one of which can append a whole randomArt text. artRulesBroken checks counts against
 * their capacities first, then after a failed read checks that nothing was kept, and otherwise
 * checks nodes, shapes, segments and paints.
 */
#include "tests/support/art_texts.h"

#include <iterator>

#include "engine/core/hash.h"

namespace fixtures {

using namespace vk;
using namespace vk::drawing;

// Keeps the reader's result in the member problem and returns a reference to it, which later reads
// overwrite.
const Problem& Art::read(const char* text) {
  problem = readArt(*state, text);
  return problem;
}

// Gives an empty string when there is no message, so callers can compare it without a null check.
std::string Art::message() const {
  return problem.message ? problem.message : "";
}

// The texts mutatedArt starts from; it picks one at random on each call.
const char* const kArtExamples[] = {
    // A face with parts, bones and most style words.
    "view 0 0 100 100\n"
    "# a face\n"
    "part head origin 50 50\n"
    "circle 50 50 40 fill #ffcc99 stroke #333 2 as face\n"
    "part eyes parent head order 1 opacity 0.9\n"
    "ellipse 35 40 5 8 fill black;ellipse 65 40 5 8 fill black\n"
    "part mouth parent head scale 1.2 0.8 rotation 5\n"
    "path M30 70 Q50 90 70 70 stroke red width 3 cap round join round fill none\n"
    "bone spine from 50 90 to 50 60\n"
    "bone neck parent spine to 50 40\n"
    "rect 10 10 20 10 round 3 fill linear 10 10 30 10 red blue 0.25 white bind spine neck "
    "reach 5\n",
    // No view: measured. A mask, a clip, a radial gradient, trims and the polygon forms.
    "part clipper mask\n"
    "circle 0 0 20\n"
    "part body\n"
    "star 0 0 30 12 5 fill radial 0 0 30 yellow orange 0.6 red clip clipper evenodd\n"
    "polygon 0 0 25 6 stroke green 1.5 miter 2 trim 0.1 0.9 0.05\n"
    "poly 0 0 10 0 10 10 fill #0f08\n"
    "line -20 -20 20 20 stroke #00ff00ff width 0.5 opacity 0.5 nonzero\n",
    // Every path command in both cases, an empty path, a hidden part with every value.
    "view -10 -10 110 110\n"
    "path M10 10 L20 10 H30 V20 C30 30 40 30 40 20 S50 10 50 20 Q60 30 70 20 T90 20 "
    "A10 5 30 0 1 100 40 Z m5 5 l5 0 h5 v5 c1 1 2 2 3 3 s1 1 2 2 q1 1 2 2 t2 2 "
    "a5 5 0 1110 10 z fill magenta as squiggle\n"
    "path\n"
    "part hidden hide x 3 y -4 turn 45 scaleX 2 scaleY 0.5 order -1 pivot 5 5\n"
    "rect 10 10 -4 -6 fill grey stroke none\n"
    "path M10,20L30-5l.5.5 fill cyan\n",
    // Bones only give the measure; shapes before any part go to "root".
    "bone a from 0 0 to 10 0\n"
    "bone b parent a to 20 5\n"
    "circle 10 0 3 fill pink bind a b\n"
    "part arm parent root\n"
    "rect 0 0 5 5 fill purple stroke brown cap square join bevel\n",
};
// Derived from the array, so adding an example updates the count.
const int kArtExampleCount = static_cast<int>(std::size(kArtExamples));

namespace {

// Line openings, including an empty one, a wrongly cased "View" and a keyword glued to path data.
constexpr const char* kStarts[] = {"view",   "part",    "bone", "path", "rect",
                                   "circle", "ellipse", "poly", "line", "polygon",
                                   "star",   "#",       "",     "View", "pathM0"};

// Number words from the ordinary to the huge, the tiny and the malformed, such as "1e", "1.5.5"
// and "10px".
constexpr const char* kNumbers[] = {
    "0",
    "1",
    "10",
    "-2.5e1",
    "1e9",
    "1e-3",
    ".5",
    "3.",
    "-0.25",
    "50",
    "100",
    "-7",
    "+7",
    "1e99",
    "1e-99",
    "1e",
    "1e+",
    "10px",
    "-",
    ".",
    "2e5",
    "1.5.5",
    "0e0",
    "0.000000000000000000000001",
    "2147483647",
    "-524288",
    "1234567890123",
    "999999999999.99999",
    "123456789012",
    "1e99999999999999999999",
};

constexpr const char* kArtWords[] = {
    "fill",    "stroke",  "width",   "join",     "cap",    "miter",
    "trim",    "clip",    "evenodd", "nonzero",  "bind",   "reach",
    "opacity", "as",      "none",    "linear",   "radial", "red",
    "#f008",   "#ff0000", "#12345",  "White",    "round",  "bevel",
    "butt",    "square",  "parent",  "origin",   "pivot",  "from",
    "to",      "x",       "y",       "rotation", "turn",   "scale",
    "scaleX",  "scaleY",  "order",   "mask",     "hide",   "hidden",
    "a",       "b",       "root",    "M",        "m",      "L",
    "z",       "Z",       "C",       "s",        "Q",      "t",
    "A",       "h",       "V",       "M0,0",     "L10-5",  "a5 5 0 1110 10",
    "#",       "##",
};

// " " appears three times in seven, so a blank is the most likely separator.
constexpr const char* kSeparators[] = {" ", " ", " ", ",", "\t", "\r", "  "};
// Path letters in both cases, a few numbers, and stray "X" and "#".
constexpr const char* kPathBits[] = {"M", "m", "L",  "l",  "H",   "h",  "V", "v", "C", "c",
                                     "S", "s", "Q",  "q",  "T",   "t",  "A", "a", "Z", "z",
                                     "0", "1", "-3", ".5", "1e2", "10", ",", " ", "X", "#"};

// count must not be zero.
u32 pick(std::mt19937& random, u32 count) {
  return static_cast<u32>(random() % count);
}

// N is deduced from the array, so callers can never index past it.
template <typename T, std::size_t N>
const T& any(std::mt19937& random, const T (&table)[N]) {
  return table[pick(random, N)];
}

// The bits are joined with no separators, so letters and numbers run together, as in "path
// M1e2,L".
std::string pathData(std::mt19937& random, int bits) {
  std::string text = "path ";
  for (int i = 0; i < bits; ++i) text += any(random, kPathBits);
  return text;
}

// Numbers that read, from the everyday to the extremes.
constexpr const char* kGoodNumbers[] = {"0",   "1",     "2",      "5",      "10",      "-3",
                                        "0.5", "-0.25", "100",    "1e2",    ".75",     "42.125",
                                        "1e9", "-1e9",  "0.0001", "524287", "-524287", "3e-2"};
constexpr const char* kNames[] = {"a", "b", "c", "root", "arm", "leg", "n1", "#x"};
constexpr const char* kColours[] = {"red",  "black",     "#f008", "#12ab34",
                                    "#abc", "#00112233", "white", "grey"};

// Each number comes with a leading blank, so the result can follow a keyword directly; for
// example, numbers(r, 2) might give " 0.5 -3".
std::string numbers(std::mt19937& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(" ") + any(random, kGoodNumbers);
  return text;
}

// "none" and a plain colour return at once. A gradient takes 4 numbers for linear or 3 for radial,
// then 1 to 5 colours, each followed by a number half the time; for example, " radial 0 0 30 red
// 0.5 white".
std::string paint(std::mt19937& random) {
  std::string text;
  switch (pick(random, 4)) {
    case 0:
      return " none";
    case 1:
      return std::string(" ") + any(random, kColours);
    case 2:
      text = " linear" + numbers(random, 4);
      break;
    default:
      text = " radial" + numbers(random, 3);
      break;
  }
  for (int i = 1 + static_cast<int>(pick(random, 5)); i > 0; --i) {
    text += std::string(" ") + any(random, kColours);
    if (pick(random, 2)) text += numbers(random, 1);
  }
  return text;
}

// Path data whose commands have their numbers.
std::string goodPath(std::mt19937& random) {
  // The two tables are indexed together, so the counts must stay in the same order as the
  // commands. The arc count is not used, because arcs are built separately.
  static constexpr const char* kCommands[] = {"M", "L", "H", "V", "C", "S", "Q", "T", "A", "Z"};
  static constexpr int kCounts[] = {2, 2, 1, 1, 6, 4, 4, 2, 0, 0};
  std::string text = "path";
  for (int i = static_cast<int>(pick(random, 12)); i > 0; --i) {
    const u32 c = pick(random, 10);
    text += std::string(" ") +
            (pick(random, 2) ? kCommands[c] : std::string(1, kCommands[c][0] | 0x20));
    // An arc gets three numbers, two flag digits written together (" 10") and then two more
    // numbers, matching the joined flags in "a5 5 0 1110 10".
    if (c == 8) {
      text += numbers(random, 3) + (pick(random, 2) ? " 1" : " 0") + (pick(random, 2) ? "1" : "0") +
              numbers(random, 2);
    } else {
      // Half the time the arguments are doubled; for example, a C then takes 12 numbers.
      text += numbers(random, kCounts[c] * (1 + static_cast<int>(pick(random, 2))));
    }
  }
  return text;
}

// A line that keeps the language's grammar, though its names may name nothing.
std::string goodLine(std::mt19937& random) {
  // Indexed by form. A poly's 4 is doubled to 8 numbers, for four points.
  static constexpr int kShapeNumbers[] = {4, 3, 4, 4, 4, 5};
  static constexpr const char* kForms[] = {"rect", "circle", "ellipse", "poly", "polygon", "star"};
  std::string text;
  switch (pick(random, 5)) {
    case 0:
      // The view and the part and bone lines return early, so only paths and shapes get style
      // clauses.
      return "view -20 -10 30 40";
    case 1:
      text = std::string("part ") + any(random, kNames);
      if (pick(random, 3) == 0) text += std::string(" parent ") + any(random, kNames);
      if (pick(random, 2)) text += " origin" + numbers(random, 2);
      if (pick(random, 2))
        text += " scale" + numbers(random, 1 + static_cast<int>(pick(random, 2)));
      if (pick(random, 2)) text += " opacity" + numbers(random, 1);
      if (pick(random, 4) == 0) text += " mask";
      return text;
    case 2:
      text = std::string("bone ") + any(random, kNames);
      if (pick(random, 2)) text += std::string(" parent ") + any(random, kNames);
      if (pick(random, 2)) text += " from" + numbers(random, 2);
      return text + " to" + numbers(random, 2);
    case 3:
      text = goodPath(random);
      break;
    default: {
      const u32 form = pick(random, 6);
      text = kForms[form] + numbers(random, kShapeNumbers[form] * (form == 3 ? 2 : 1));
      if (form == 0 && pick(random, 2)) text += " round" + numbers(random, 1);
      break;
    }
  }
  // Zero to four style clauses, which may repeat or clash.
  for (int i = static_cast<int>(pick(random, 5)); i > 0; --i) {
    switch (pick(random, 10)) {
      case 0:
        text += " fill" + paint(random);
        break;
      case 1:
        text += " stroke" + paint(random) + (pick(random, 2) ? numbers(random, 1) : "");
        break;
      case 2:
        text += " width" + numbers(random, 1) + " miter" + numbers(random, 1);
        break;
      case 3:
        text += pick(random, 2) ? " join bevel cap round" : " join round cap square";
        break;
      case 4:
        text += " trim" + numbers(random, 2 + static_cast<int>(pick(random, 2)));
        break;
      case 5:
        text += std::string(" clip ") + any(random, kNames);
        break;
      case 6:
        text += std::string(" bind ") + any(random, kNames);
        break;
      case 7:
        text += " reach" + numbers(random, 1) + " opacity" + numbers(random, 1);
        break;
      case 8:
        text += std::string(" as ") + any(random, kNames);
        break;
      default:
        text += pick(random, 2) ? " evenodd" : " nonzero # a note";
        break;
    }
  }
  return text;
}

}  // namespace

std::string randomArt(std::mt19937& random) {
  std::string text;
  // Half the texts keep to the grammar, so that readings get past their first lines.
  const bool grammar = pick(random, 2);
  // There are 1 to 24 lines.
  const int lines = 1 + static_cast<int>(pick(random, 24));
  for (int l = 0; l < lines; ++l) {
    // In grammar mode every line is a goodLine. Otherwise 1 line in 3 still is.
    if (grammar || pick(random, 3) == 0) {
      text += goodLine(random);
    } else if (pick(random, 8) == 0) {
      text += pathData(random, 1 + static_cast<int>(pick(random, 40)));
    } else {
      text += any(random, kStarts);
      const int words = static_cast<int>(pick(random, 14));
      for (int w = 0; w < words; ++w) {
        text += any(random, kSeparators);
        text += pick(random, 2) ? any(random, kNumbers) : any(random, kArtWords);
      }
    }
    // Raw bytes from 1 to 255 appear only in noisy texts, on 1 line in 30.
    if (!grammar && pick(random, 30) == 0) text += static_cast<char>(1 + pick(random, 255));
    // 1 line in 4 ends with ";" instead of a newline.
    text += pick(random, 4) ? "\n" : ";";
  }
  return text;
}

std::string mutatedArt(std::mt19937& random) {
  std::string text = any(random, kArtExamples);
  // One to four edits, each applied to the text left by the previous one.
  const int changes = 1 + static_cast<int>(pick(random, 4));
  for (int c = 0; c < changes; ++c) {
    // The position is 0 for an empty text, so the inserts stay in bounds.
    const std::size_t at = text.empty() ? 0 : pick(random, static_cast<u32>(text.size()));
    switch (pick(random, 9)) {
      case 0:  // random bytes
        // Each byte goes in at the same position, in front of the one before it.
        for (int i = 1 + static_cast<int>(pick(random, 8)); i > 0; --i)
          text.insert(text.begin() + static_cast<long>(at),
                      static_cast<char>(1 + pick(random, 255)));
        break;
      case 1:  // a piece removed
        // The length may be 0, which leaves the text unchanged.
        text.erase(at, pick(random, 40));
        break;
      case 2:  // a piece repeated
        text.insert(at, text.substr(at, pick(random, 200)));
        break;
      case 3:  // a number huge, tiny or malformed
        text.insert(at, std::string(" ") + any(random, kNumbers) + " ");
        break;
      case 4:  // a long line of path data
        // Up to 11999 bits. With 0 bits the line is just "path ".
        text += "\n" + pathData(random, static_cast<int>(pick(random, 12000)));
        break;
      case 5: {  // a deep chain of parts or bones
        const bool bones = pick(random, 2);
        // Each of the 50 to 79 links names the previous one as its parent.
        const int depth = 50 + static_cast<int>(pick(random, 30));
        for (int i = 0; i < depth; ++i) {
          text += bones ? "\nbone n" : "\npart n";
          text += std::to_string(i);
          if (i > 0) text += " parent n" + std::to_string(i - 1);
          text += bones ? " to 1 1" : " origin 1 1";
        }
        break;
      }
      case 6: {  // a gradient of many stops, or one cut short
        // Up to 1399 colours. "#00f 0.5" adds a number after the colour.
        const int stops = static_cast<int>(pick(random, 1400));
        text += pick(random, 2) ? "\nrect 0 0 9 9 fill linear 0 0 9 9"
                                : "\ncircle 0 0 9 stroke radial 0 0";
        for (int i = 0; i < stops; ++i) text += pick(random, 3) ? " red" : " #00f 0.5";
        break;
      }
      case 7:  // many shapes
        for (int i = static_cast<int>(pick(random, 260)); i > 0; --i) text += "\ncircle 1 1 1";
        break;
      case 8:  // a random line
        // randomArt never calls mutatedArt, so this nests only one level deep.
        text += "\n" + randomArt(random);
        break;
    }
  }
  return text;
}

namespace {

// Points that each segment kind reads from its shape. For example, a cubic at point 11 reads
// points 11 to 13.
int pointsOf(u8 kind) {
  switch (kind) {
    case kMove:
    case kLine:
    case kArc:
      return 1;
    case kQuadratic:
      return 2;
    case kCubic:
      return 3;
    default:
      return 0;
  }
}

std::string paintBroken(const DrawingState& s, const Paint& paint) {
  if (paint.kind > kPaintRadial) return "a paint's kind";
  // Kinds below kPaintLinear carry no stops, so there is nothing more to check.
  if (paint.kind < kPaintLinear) return "";
  if (paint.stopCount == 0) return "a gradient without stops";
  // With firstStop 4, stopCount 3 and 6 stops in the table, 4 + 3 > 6 fails.
  if (paint.firstStop + paint.stopCount > s.stopCount) return "a paint's stops outside the table";
  for (int i = 0; i < paint.stopCount; ++i) {
    const Num at = s.stops[paint.firstStop + i].position;
    if (at < 0 || at > kOne) return "a stop's position outside 0..1";
  }
  return "";
}

}  // namespace

// Returns an empty string when every rule holds, otherwise a wording of the first broken rule.
std::string artRulesBroken(const DrawingState& s, const Problem& problem) {
  // The caps are checked even after a failed read.
  if (s.nodeCount > kMaxNodes || s.shapeCount > kMaxShapes || s.segmentCount > kMaxSegments ||
      s.pointCount > kMaxPoints || s.arcCount > kMaxArcs || s.stopCount > kMaxStops ||
      s.poseCount > kMaxPoses || s.poseEntryCount > kMaxPoseEntries)
    return "a count beyond its capacity";
  // A failed read must give a non-empty message and leave no nodes, shapes or poses, and must not
  // be ready.
  if (problem.message) {
    if (problem.message[0] == '\0') return "an empty message";
    if (s.ready || s.nodeCount || s.shapeCount || s.poseCount) return "a problem that kept art";
    return "";
  }
  // ready must be exactly 1 when there is a shape and 0 when there is none.
  if (s.ready != (s.shapeCount > 0 ? 1 : 0)) return "ready without a shape, or a shape not ready";
  // The view holds a minimum and maximum corner, which must be strictly ordered on both axes.
  if (s.view[0] >= s.view[2] || s.view[1] >= s.view[3]) return "a view out of order";
  for (int n = 0; n < s.nodeCount; ++n) {
    const ArtNode& node = s.nodes[n];
    // A parent is -1 or an earlier node, so a single pass from the front always meets parents
    // first.
    if (node.parent >= n || node.parent < -1) return "a parent not before its child";
    if (node.opacity < 0 || node.opacity > kOne) return "a node's opacity outside 0..1";
    if (node.bone && !node.originGiven) return "a bone without its start";
    // Every earlier node is compared, so names must be unique, except that "root" may repeat.
    for (int m = 0; m < n; ++m)
      if (s.nodes[m].name == node.name && node.name != fnv1a("root")) return "two nodes of a name";
  }
  for (int i = 0; i < s.shapeCount; ++i) {
    const Shape& shape = s.shapes[i];
    // A shape belongs to a part, and a part is a node that is not a bone.
    if (shape.part >= s.nodeCount || s.nodes[shape.part].bone) return "a shape outside a part";
    if (shape.firstSegment + shape.segmentCount > s.segmentCount)
      return "a shape's segments outside the table";
    if (shape.firstPoint + shape.pointCount > s.pointCount)
      return "a shape's points outside the table";
    // A non-empty shape must open with a move.
    if (shape.segmentCount > 0 && s.segments[shape.firstSegment].kind != kMove)
      return "a shape that does not start with a move";
    for (int k = 0; k < shape.segmentCount; ++k) {
      const Segment& segment = s.segments[shape.firstSegment + k];
      if (segment.kind > kClose) return "a segment's kind";
      const int used = pointsOf(segment.kind);
      // The segment's points must lie inside the shape. With firstPoint 10 and pointCount 4, a
      // cubic at 11 passes (11 + 3 ≤ 14) but a cubic at 12 fails.
      if (used > 0 && (segment.point < shape.firstPoint ||
                       segment.point + used > shape.firstPoint + shape.pointCount))
        return "a segment's points outside its shape";
      // Only arcs index the arc table; every other kind must keep arc at 0.
      if (segment.kind == kArc ? segment.arc >= s.arcCount : segment.arc != 0)
        return "a segment's arc";
    }
    // -1 means no clip. Any other value must name a part.
    if (shape.clip != -1 &&
        (shape.clip < 0 || shape.clip >= s.nodeCount || s.nodes[shape.clip].bone))
      return "a clip that is no part";
    if (shape.boundBoneCount > kMaxBoundBones) return "too many bound bones";
    for (int b = 0; b < shape.boundBoneCount; ++b)
      if (shape.boundBones[b] >= s.nodeCount || !s.nodes[shape.boundBones[b]].bone)
        return "a bound bone that is no bone";
    if (shape.opacity < 0 || shape.opacity > kOne || shape.trimStart < 0 ||
        shape.trimStart > kOne || shape.trimEnd < 0 || shape.trimEnd > kOne)
      return "a shape's share outside 0..1";
    // The miter limit must be at least kOne.
    if (shape.miterLimit < kOne) return "a miter limit below 1";
    // The fill and the stroke pass through the same paint check, and the first failure is
    // returned.
    for (const Paint* paint : {&shape.fill, &shape.stroke}) {
      const std::string broken = paintBroken(s, *paint);
      if (!broken.empty()) return broken;
    }
  }
  return "";
}

}  // namespace fixtures
