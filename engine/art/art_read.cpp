// The art reader's frame: lines and words, numbers, the view, the measuring and reading passes,
// part and bone lines, and what is settled after the last line. Shape lines are in
// art_shapes.cpp.
#include <string_view>

#include "engine/art/art_read.h"
#include "engine/core/hash.h"

namespace vk::drawing {

namespace {

constexpr const char* kLineWords =
    "a line begins: view, part, bone, path, rect, circle, ellipse, poly, line, polygon or star";
constexpr const char* kNothing = "nothing in it: view, part, then its shapes";

constexpr std::string_view kShapeWords[] = {"path",    "poly", "rect",    "circle",
                                            "ellipse", "line", "polygon", "star"};
constexpr ShapeForm kShapeForms[] = {kPath,    kPoly,     kRect,    kCircle,
                                     kEllipse, kPolyline, kPolygon, kStar};

// The significant digits a number keeps, and the largest power of ten it takes.
constexpr int kDigits = 12;
constexpr i64 kMaxPower = 99;

const char* lineEnd(const char* p) {
  while (*p != '\0' && *p != '\n' && *p != ';') ++p;
  return p;
}

i64 span64(const Num view[4]) {
  const i64 w = i64(view[2]) - view[0], h = i64(view[3]) - view[1];
  return w > h ? w : h;
}

int findNode(const DrawingState& s, u32 name) {
  for (int i = 0; i < s.nodeCount; ++i)
    if (s.nodes[i].name == name) return i;
  return -1;
}

// The four corners after "view": null, or what is wrong with them.
const char* viewWords(Cur& cur, Num view[4]) {
  for (int i = 0; i < 4; ++i)
    if (!cur.next() || !numberWord(cur, view[i])) return "view X0 Y0 X1 Y1";
  if (view[0] >= view[2] || view[1] >= view[3]) return "a view's far corner beyond its near one";
  return nullptr;
}

// The first view line, when it is whole and its corners in order; the measuring pass reports
// what is wrong with one that is not.
bool findView(const char* text, Num view[4]) {
  for (const char* p = text;;) {
    const char* end = lineEnd(p);
    Cur cur(p, end);
    if (cur.next() && cur.is("view")) return viewWords(cur, view) == nullptr;
    if (*end == '\0') return false;
    p = end + 1;
  }
}

}  // namespace

// ---- Conversion ------------------------------------------------------------------------------

void Conv::setView(const Num view[4]) {
  cx = static_cast<Num>((i64(view[0]) + view[2]) / 2);
  cy = static_cast<Num>((i64(view[1]) + view[3]) / 2);
  span = toNum(span64(view));
}

void Conv::point(Num x, Num y, Num& outX, Num& outY) {
  if (measuring) {
    if (!seen || x < minX) minX = x;
    if (!seen || y < minY) minY = y;
    if (!seen || x > maxX) maxX = x;
    if (!seen || y > maxY) maxY = y;
    seen = true;
    outX = x;
    outY = y;
    return;
  }
  const i64 s = span < 2 ? 1 : span;
  outX = low32((i64(x) - cx) * kBoardSide / s);
  outY = low32(-((i64(y) - cy) * kBoardSide / s));
}

Num Conv::length(Num v) const {
  const i64 s = span < 2 ? 1 : span;
  const i64 magnitude = v < 0 ? -i64(v) : v;
  return low32(magnitude * kBoardSide / s);
}

// ---- Words -----------------------------------------------------------------------------------

bool Cur::next() {
  word = nullptr;
  length = 0;
  while (at < end && separates(*at)) ++at;
  if (at >= end) return false;
  if (*at == '#' && (at + 1 >= end || separates(at[1]))) {
    at = end;
    return false;
  }
  word = at;
  while (at < end && !separates(*at)) ++at;
  length = static_cast<int>(at - word);
  return true;
}

Cur Cur::peek() const {
  Cur ahead = *this;
  ahead.next();
  return ahead;
}

bool Cur::is(const char* text) const {
  return word && std::string_view(word, length) == text;
}

// ---- Numbers ---------------------------------------------------------------------------------

bool readNumber(const char*& cursor, const char* end, Num& out) {
  const char* p = cursor;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // The mantissa keeps at most 12 significant digits (below 2^40); `power` counts the places
  // the kept digits and leading zeros stand after the point.
  u64 mantissa = 0;
  int significant = 0;
  i64 power = 0;
  bool digits = false, point = false;
  for (; p < end; ++p) {
    const char c = *p;
    if (c == '.') {
      if (point) break;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    digits = true;
    if (significant == 0 && c == '0') {
      if (point) --power;
      continue;
    }
    if (significant == kDigits) {
      if (!point) return false;  // a thirteenth significant digit before the point
      continue;
    }
    mantissa = mantissa * 10 + static_cast<u64>(c - '0');
    ++significant;
    if (point) --power;
  }
  if (!digits) return false;
  // A power of ten needs a digit after the "e" and its sign; else the number ends before it.
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool down = false;
    if (q < end && (*q == '+' || *q == '-')) down = *q++ == '-';
    if (q < end && *q >= '0' && *q <= '9') {
      i64 exponent = 0;
      for (; q < end && *q >= '0' && *q <= '9'; ++q) {
        exponent = exponent * 10 + (*q - '0');
        if (exponent > kMaxPower) exponent = kMaxPower;
      }
      power += down ? -exponent : exponent;
      p = q;
    }
  }
  // The magnitude times 4096 and the power of ten, rounded half up, capped.
  u64 value = mantissa * kOne;
  if (value != 0 && power > 0) {
    for (i64 i = 0; i < power && value <= u64(kNumMax); ++i) value *= 10;
  } else if (value != 0 && power < 0) {
    if (power < -18) {
      value = 0;  // 10^19 is more than twice any mantissa times 4096
    } else {
      u64 divisor = 1;
      for (i64 i = 0; i < -power; ++i) divisor *= 10;
      value = (value + divisor / 2) / divisor;
    }
  }
  if (value > u64(kNumMax)) value = kNumMax;
  out = negative ? -static_cast<Num>(value) : static_cast<Num>(value);
  cursor = p;
  return true;
}

bool numberWord(const Cur& cur, Num& out) {
  if (!cur.word) return false;
  const char* p = cur.word;
  const char* end = cur.word + cur.length;
  Num value = 0;
  if (!readNumber(p, end, value) || p != end) return false;
  out = value;
  return true;
}

// ---- Lines -----------------------------------------------------------------------------------

void Reader::run(const char* text) {
  message = nullptr;
  line = 0;
  part = -1;
  for (const char* p = text ? text : "";;) {
    ++line;
    const char* end = lineEnd(p);
    Cur cur(p, end);
    if (cur.next()) {
      bool known = true;
      if (cur.is("view")) {
        Num view[4];
        viewLine(cur, view);
      } else if (cur.is("part") || cur.is("bone")) {
        nodeLine(cur, cur.is("bone"));
      } else {
        known = false;
        for (int i = 0; i < int(std::size(kShapeWords)); ++i) {
          if (std::string_view(cur.word, cur.length) != kShapeWords[i]) continue;
          shapeLine(cur, kShapeForms[i]);
          known = true;
          break;
        }
      }
      if (!known) fail(kLineWords);
      if (message) return;
    }
    if (*end == '\0') return;
    p = end + 1;
  }
}

bool Reader::viewLine(Cur& cur, Num view[4]) {
  const char* why = viewWords(cur, view);
  return why ? fail(why) : true;
}

// ---- Parts and bones -------------------------------------------------------------------------

namespace {

// Two whole-word numbers after a word such as "origin".
bool pair(Cur& cur, Num& x, Num& y) {
  return cur.next() && numberWord(cur, x) && cur.next() && numberWord(cur, y);
}

}  // namespace

bool Reader::nodeLine(Cur& cur, bool bone) {
  if (!cur.next()) return fail(bone ? "bone NAME ..." : "part NAME ...");
  ArtNode node;
  node.name = fnv1a(std::string_view(cur.word, cur.length));
  node.bone = bone ? 1 : 0;
  // origin, pivot and from write one pair; only "origin" or "pivot" gives a part its origin,
  // and only "from" gives a bone its start.
  Num pairX = 0, pairY = 0, toX = 0, toY = 0;
  bool from = false, to = false;
  while (cur.next()) {
    Num* value = nullptr;
    if (cur.is("parent")) {
      if (!cur.next()) return fail("parent NAME");
      node.parentName = fnv1a(std::string_view(cur.word, cur.length));
    } else if (cur.is("origin") || cur.is("pivot")) {
      if (!pair(cur, pairX, pairY)) return fail("origin X Y");
      if (!bone) node.originGiven = 1;
    } else if (cur.is("from")) {
      if (!pair(cur, pairX, pairY)) return fail("from X Y");
      if (bone) from = true;
    } else if (cur.is("to")) {
      if (!pair(cur, toX, toY)) return fail("to X Y");
      to = true;
    } else if (cur.is("scale")) {
      if (!cur.next() || !numberWord(cur, node.scaleX)) return fail("scale S [S2]");
      node.scaleY = node.scaleX;
      const Cur ahead = cur.peek();
      if (numberWord(ahead, node.scaleY)) cur = ahead;
    } else if (cur.is("mask")) {
      node.mask = 1;
    } else if (cur.is("hide") || cur.is("hidden")) {
      node.hide = 1;
    } else if (cur.is("x")) {
      value = &node.x;
    } else if (cur.is("y")) {
      value = &node.y;
    } else if (cur.is("rotation") || cur.is("turn")) {
      value = &node.rotation;
    } else if (cur.is("scaleX")) {
      value = &node.scaleX;
    } else if (cur.is("scaleY")) {
      value = &node.scaleY;
    } else if (cur.is("opacity")) {
      value = &node.opacity;
    } else if (cur.is("order")) {
      value = &node.order;
    } else {
      return fail(bone ? "a bone's words: parent, from, to, x, y, rotation, scale"
                       : "a part's words: parent, origin, x, y, rotation, scale, opacity, "
                         "order, mask, hide");
    }
    if (value && (!cur.next() || !numberWord(cur, *value))) return fail("a value's number");
  }
  node.opacity = clampOne(node.opacity);
  if (bone && !to) return fail("a bone: bone NAME [parent B] [from X Y] to X Y");

  if (conv.measuring) {
    Num x, y;
    if (bone && from) conv.point(pairX, pairY, x, y);
    if (bone) conv.point(toX, toY, x, y);
    if (!bone) part = 0;
    return true;
  }

  DrawingState& s = state;
  if (s.nodeCount >= kMaxNodes) return fail("too many parts and bones");
  if (findNode(s, node.name) >= 0) return fail("two parts or bones of the same name");
  if (node.parentName != 0) {
    const int parent = findNode(s, node.parentName);
    if (parent < 0) return fail("its parent comes before it");
    node.parent = static_cast<i8>(parent);
  }
  if (!bone) {
    if (node.originGiven) conv.point(pairX, pairY, node.originX, node.originY);
    part = s.nodeCount;
  } else {
    if (from) {
      conv.point(pairX, pairY, node.originX, node.originY);
    } else if (node.parent >= 0 && s.nodes[node.parent].bone) {
      node.originX = s.nodes[node.parent].tipX;
      node.originY = s.nodes[node.parent].tipY;
    } else {
      return fail("a bone: from X Y (or a bone for its parent, from its tip)");
    }
    conv.point(toX, toY, node.tipX, node.tipY);
    node.originGiven = 1;
  }
  s.nodes[s.nodeCount++] = node;
  return true;
}

// ---- The passes ------------------------------------------------------------------------------

namespace {

Problem refuse(DrawingState& s, const char* message, int line) {
  s.ready = 0;
  s.nodeCount = 0;
  s.poseCount = 0;
  s.shapeCount = 0;
  return {message, line};
}

// What is settled after the last line: the board's size, the names of clips and binds, and
// the origins of the parts that were given none.
const char* settle(DrawingState& s, const Conv& conv) {
  const i64 span = conv.span < 2 ? 1 : conv.span;
  s.boardWidth = low32((i64(s.view[2]) - s.view[0]) * kBoardSide / span);
  s.boardHeight = low32((i64(s.view[3]) - s.view[1]) * kBoardSide / span);
  for (int i = 0; i < s.shapeCount; ++i) {
    Shape& shape = s.shapes[i];
    if (shape.clipName == 0) continue;
    const int clip = findNode(s, shape.clipName);
    if (clip < 0 || s.nodes[clip].bone) return "clip names a part it hasn't";
    shape.clip = static_cast<i8>(clip);
  }
  for (int i = 0; i < s.shapeCount; ++i) {
    Shape& shape = s.shapes[i];
    for (int b = 0; b < shape.boundBoneCount; ++b) {
      const int bone = findNode(s, shape.boundBoneNames[b]);
      if (bone < 0 || !s.nodes[bone].bone) return "bind names a bone it hasn't";
      shape.boundBones[b] = static_cast<u8>(bone);
    }
  }
  // Parents come first, so a parent's origin is settled before its children look at it.
  for (int n = 0; n < s.nodeCount; ++n) {
    ArtNode& node = s.nodes[n];
    if (node.bone || node.originGiven) continue;
    bool any = false;
    Num box[4] = {};
    for (int i = 0; i < s.shapeCount; ++i) {
      const Shape& shape = s.shapes[i];
      if (shape.part != n || shape.pointCount == 0) continue;
      for (int k = 0; k < 4; ++k) {
        const bool low = k < 2;
        if (!any || (low ? shape.box[k] < box[k] : shape.box[k] > box[k])) box[k] = shape.box[k];
      }
      any = true;
    }
    if (any) {
      node.originX = static_cast<Num>((i64(box[0]) + box[2]) / 2);
      node.originY = static_cast<Num>((i64(box[1]) + box[3]) / 2);
    } else if (node.parent >= 0) {
      node.originX = s.nodes[node.parent].originX;
      node.originY = s.nodes[node.parent].originY;
    } else {
      node.originX = node.originY = 0;
    }
  }
  s.ready = s.shapeCount > 0 ? 1 : 0;
  return nullptr;
}

}  // namespace

Problem readArt(DrawingState& s, const char* text) {
  if (!text) text = "";
  s.ready = 0;
  s.nodeCount = 0;
  s.shapeCount = 0;
  s.segmentCount = 0;
  s.pointCount = 0;
  s.arcCount = 0;
  s.stopCount = 0;

  Reader reader(s);
  Num view[4];
  if (!findView(text, view)) {
    reader.conv.measuring = true;
    reader.run(text);
    if (reader.message) return refuse(s, reader.message, reader.line);
    const Conv& seen = reader.conv;
    if (!seen.seen) return refuse(s, kNothing, 1);
    // Widened on every side by a twentieth of the longer side and 4/4096, so that nothing
    // touches the board's edge.
    const i64 w = i64(seen.maxX) - seen.minX, h = i64(seen.maxY) - seen.minY;
    const i64 widen = (w > h ? w : h) / 20 + 4;
    view[0] = toNum(seen.minX - widen);
    view[1] = toNum(seen.minY - widen);
    view[2] = toNum(seen.maxX + widen);
    view[3] = toNum(seen.maxY + widen);
    reader.conv = Conv();
  }
  for (int k = 0; k < 4; ++k) s.view[k] = view[k];
  reader.conv.setView(view);
  s.span = reader.conv.span;

  reader.run(text);
  if (reader.message) return refuse(s, reader.message, reader.line);
  if (const char* message = settle(s, reader.conv)) return refuse(s, message, 0);
  return {};
}

}  // namespace vk::drawing
