// Reading head plans. One pass counts (the head sizes its arrays from it), a second over the
// same text fills; both run the same code, so the counts are exactly what the filling writes.
// Every product of a plan number and the unit is formed in 64 bits: a number may reach
// 1,000,009 and the unit 1000.
#include "engine/words/head_plan.h"

#include <string_view>

#include "engine/core/hash.h"
#include "engine/words/face.h"
#include "engine/words/text_lines.h"

namespace vk::face {

namespace {

constexpr char kUnitMessage[] = "unit: a whole number of millimetres, 1 to 1000";
constexpr char kColourShape[] = "a colour: c name rrggbb";
constexpr char kColourHex[] = "a colour: six hex digits";
constexpr char kTooManyColours[] = "too many colours: 24 at most";
constexpr char kMirrorMessage[] = "mirror: on or off";
constexpr char kVertexShape[] = "a vertex: v x y z";
constexpr char kVertexRange[] = "a vertex: within 4 metres of the origin";
constexpr char kTooManyVertices[] = "too many vertices";
constexpr char kFacetShape[] = "a facet: f a b c colour [layer]";
constexpr char kFacetLayer[] = "a facet's layer: a whole number";
constexpr char kFacetVertex[] = "a facet names a vertex not said yet";
constexpr char kFacetColour[] = "a facet names a colour not said yet";
constexpr char kTooManyFacets[] = "too many facets";
constexpr char kTargetShape[] = "a target: t name";
constexpr char kTargetName[] = "a target's name isn't one of the face language's";
constexpr char kTooManyTargets[] = "too many targets: 48 at most";
constexpr char kMoveShape[] = "a move: d vertex x y z";
constexpr char kMoveTarget[] = "a move comes after a target";
constexpr char kMoveVertex[] = "a move names a vertex not said yet";
constexpr char kMoveRange[] = "a move: within a metre";
constexpr char kTooManyMoves[] = "too many moves";
constexpr char kNoFacets[] = "no facets";
constexpr char kUnknownWord[] = "not a word a plan knows (unit c g mirror v f t s d e)";

// A plan vertex's twin is the next mesh index; the top bit of its place says it has one.
constexpr u16 kTwin = 0x8000;
// Digits are taken while the value so far is at most this.
constexpr i64 kLargestBeforeDigit = 100000;
// Limits tested after the unit multiplies a number: a vertex coordinate within ±4000 mm and a move
// offset within ±1000 mm. position() turns these into at most ±4096 and ±1024, inside i16.
constexpr i64 kVertexMillimetres = 4000;
constexpr i64 kMoveMillimetres = 1000;

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// A span of the line's text with no terminating NUL; at points into the plan text itself, which
// must outlive the words.
struct Word {
  const char* at = nullptr;
  int length = 0;

  // Exact match: each of the word's letters must equal the keyword's, and the keyword must end
  // right there. So "v" matches only the word v, not vx.
  bool is(const char* keyword) const {
    int i = 0;
    for (; i < length; ++i) {
      if (keyword[i] != at[i]) return false;
    }
    return keyword[i] == 0;
  }
  // Colour names, a facet's colour word and target names are compared by this FNV-1a hash, not
  // letter by letter.
  u32 hash() const { return fnv1a(at, static_cast<std::size_t>(length)); }
};

// A whole decimal number with an optional leading minus and nothing else.
bool number(const Word& w, i64& out) {
  int i = 0;
  // A lone minus or an empty word fails at the length check. "-42" reads the digits as 42 and
  // negates the result at the end.
  const bool negative = w.length > 0 && w.at[0] == '-';
  if (negative) i = 1;
  if (i >= w.length) return false;
  i64 value = 0;
  for (; i < w.length; ++i) {
    const char c = w.at[i];
    // Any sign other than a leading minus, and any letter or point, refuses the word, so "1.5" and
    // "+3" fail.
    if (c < '0' || c > '9' || value > kLargestBeforeDigit) return false;
    value = value * 10 + (c - '0');
  }
  out = negative ? -value : value;
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Plan millimetres to 1/1024 m, truncated toward zero; the caller has checked the range.
i16 position(i64 millimetres) {
  // Example: 500 mm gives 512000 / 1000 = 512, and -1 mm gives -1024 / 1000 = -1, since C++
  // integer division truncates toward zero.
  return static_cast<i16>((millimetres * 1024) / 1000);
}

// The index of a face value, or the two of a pair name; false when the name is neither.
bool targetNamed(u32 hash, PlanTarget& out) {
  // A non-negative result from valueNamed is a single face value, stored with second -1. Otherwise
  // the pair names are searched for the same hash.
  const int value = valueNamed(hash);
  if (value >= 0) {
    out = {static_cast<i8>(value), -1};
    return true;
  }
  for (const PairName& p : kPairs) {
    if (p.name == hash) {
      out = {p.first, p.second};
      return true;
    }
  }
  return false;
}

// The state of one reading pass. With a null mesh it only advances the counts in facts, so the
// counting and filling passes take identical decisions and write identical indexes.
struct Reader {
  PlanMesh* mesh = nullptr;
  HeadFacts& facts;
  // One entry per plan vertex, in v-line order. The low 15 bits hold the mesh index of its first
  // copy, and kTwin is set when a mirrored copy follows at the next index. Mesh vertices are
  // capped at 2048, so an index never reaches the top bit.
  u16 place[kMaxPlanVertices] = {};
  int planVertices = 0;
  PlanColour colours[kMaxPlanColours];
  int colourCount = 0;
  PlanTarget targets[kMaxPlanTargets];
  // unit scales the numbers of later v, d and e lines, and mirror governs later v and f lines.
  // Each keeps its value until a line changes it.
  i64 unit = 1;
  bool mirror = true;
  int current = -1;  // the target moves go to
  int right = -1;    // after s: the target their twins' moves go to
  // Facets whose colour was said with c rather than g; copied to mesh->litFacets at the end.
  int litFacets = 0;

  explicit Reader(PlanMesh* m, HeadFacts& f) : mesh(m), facts(f) {}

  // The mesh index of the mirrored copy, or the vertex's own index when it has none. Corners on x
  // = 0 are therefore shared by a facet and its mirror.
  u16 twinOf(int planVertex) const {
    const u16 p = place[planVertex];
    return (p & kTwin) != 0 ? static_cast<u16>((p & ~kTwin) + 1) : p;
  }
  u16 meshOf(int planVertex) const { return static_cast<u16>(place[planVertex] & ~kTwin); }

  // Each add writes only in the filling pass, at the current count, then advances the count in
  // both passes. The caller's arrays must hold the counting pass's totals.
  void addVertex(i16 x, i16 y, i16 z) {
    if (mesh != nullptr) {
      i16* v = mesh->vertices + 3 * facts.vertices;
      v[0] = x, v[1] = y, v[2] = z;
    }
    ++facts.vertices;
  }

  void addFacet(u16 a, u16 b, u16 c, int colour, u8 layer) {
    if (mesh != nullptr) {
      mesh->facets[facts.facets] = {a, b, c, static_cast<u8>(colour), layer};
    }
    ++facts.facets;
    if (colours[colour].unlit == 0) ++litFacets;
  }

  void addMove(u16 vertex, i16 dx, i16 dy, i16 dz, int target) {
    if (mesh != nullptr) {
      mesh->moves[facts.moves] = {vertex, dx, dy, dz, static_cast<u16>(target)};
    }
    ++facts.moves;
  }

  const char* unitLine(const Word* w, int n) {
    i64 u = 0;
    if (n != 2 || !number(w[1], u) || u < 1 || u > 1000) return kUnitMessage;
    unit = u;
    return nullptr;
  }

  const char* colourLine(const Word* w, int n, bool unlit) {
    // The name is w[1] and the hex is w[2], two digits per channel: ff8000 gives 255, 128, 0.
    if (n != 3 || w[2].length != 6) return kColourShape;
    int rgb[3];
    for (int k = 0; k < 3; ++k) {
      const int hi = hexDigit(w[2].at[2 * k]), lo = hexDigit(w[2].at[2 * k + 1]);
      if (hi < 0 || lo < 0) return kColourHex;
      rgb[k] = hi * 16 + lo;
    }
    // Tested only after the hex is valid, so a malformed line past the 24th colour reports its
    // shape or hex first. A name said twice is kept as two entries.
    if (colourCount >= kMaxPlanColours) return kTooManyColours;
    colours[colourCount++] = {static_cast<u8>(rgb[0]), static_cast<u8>(rgb[1]),
                              static_cast<u8>(rgb[2]), static_cast<u8>(unlit ? 1 : 0), w[1].hash()};
    return nullptr;
  }

  const char* mirrorLine(const Word* w, int n) {
    if (n != 2) return kMirrorMessage;
    if (w[1].is("on")) {
      mirror = true;
    } else if (w[1].is("off")) {
      mirror = false;
    } else {
      return kMirrorMessage;
    }
    return nullptr;
  }

  const char* vertexLine(const Word* w, int n) {
    i64 xyz[3];
    if (n != 4) return kVertexShape;
    for (int k = 0; k < 3; ++k) {
      if (!number(w[1 + k], xyz[k])) return kVertexShape;
    }
    for (i64& v : xyz) {
      // The range applies to the scaled millimetres. With unit 1000, v 4 0 0 is 4000 mm and
      // passes; v 5 0 0 fails.
      v *= unit;
      if (v < -kVertexMillimetres || v > kVertexMillimetres) return kVertexRange;
    }
    // A vertex on the mirror plane (x = 0) gets no twin, and with mirror off no vertex gets one.
    const bool twin = mirror && xyz[0] != 0;
    // Both plan-vertex slots and mesh vertices (twins included) are capped at kMaxPlanVertices,
    // and a twinned vertex needs room for two.
    if (planVertices >= kMaxPlanVertices || facts.vertices + (twin ? 2 : 1) > kMaxPlanVertices) {
      return kTooManyVertices;
    }
    const i16 x = position(xyz[0]), y = position(xyz[1]), z = position(xyz[2]);
    // Records the first copy's mesh index before addVertex advances facts.vertices. The twin then
    // lands at that index + 1, as twinOf assumes.
    place[planVertices++] = static_cast<u16>(facts.vertices | (twin ? kTwin : 0));
    addVertex(x, y, z);
    // The twin is negated after conversion, so both copies sit exactly opposite across x = 0.
    if (twin) addVertex(static_cast<i16>(-x), y, z);
    return nullptr;
  }

  const char* facetLine(const Word* w, int n) {
    i64 corners[3];
    if (n != 5 && n != 6) return kFacetShape;
    for (int k = 0; k < 3; ++k) {
      if (!number(w[1 + k], corners[k])) return kFacetShape;
    }
    i64 layer = 0;
    // The optional sixth word is the layer. It is parsed before the corners are range-checked, so
    // a bad layer is reported first.
    if (n == 6 && !number(w[5], layer)) return kFacetLayer;
    // Corners are plan vertex numbers, counted from 0 in v-line order, and each must already have
    // been said.
    for (const i64 c : corners) {
      if (c < 0 || c >= planVertices) return kFacetVertex;
    }
    // The last colour said under the name.
    const u32 name = w[4].hash();
    int colour = colourCount - 1;
    while (colour >= 0 && colours[colour].name != name) --colour;
    if (colour < 0) return kFacetColour;
    const int a = static_cast<int>(corners[0]), b = static_cast<int>(corners[1]),
              c = static_cast<int>(corners[2]);
    // The mirror setting at the time of this f line decides, not the one the vertices were read
    // under. The facet is twinned when mirror is on and any corner has a twin.
    const bool twinned = mirror && ((place[a] | place[b] | place[c]) & kTwin) != 0;
    if (facts.facets + (twinned ? 2 : 1) > kMaxPlanFacets) return kTooManyFacets;
    // Only the low byte of the layer is kept: 257 gives 1 and -1 gives 255.
    const u8 low = static_cast<u8>(static_cast<u64>(layer) & 0xFF);
    addFacet(meshOf(a), meshOf(b), meshOf(c), colour, low);
    // Reversed, so that the mirror facet faces outward too.
    if (twinned) addFacet(twinOf(a), twinOf(c), twinOf(b), colour, low);
    return nullptr;
  }

  const char* targetLine(const Word* w, int n, bool sided) {
    if (n != 2) return kTargetShape;
    if (w[1].length > kMaxTargetLetters) return kTargetName;
    PlanTarget first, second;
    if (sided) {
      // NAME + "Left" and NAME + "Right".
      const u32 stem = w[1].hash();
      if (!targetNamed(fnv1a(std::string_view("Left"), stem), first) ||
          !targetNamed(fnv1a(std::string_view("Right"), stem), second)) {
        return kTargetName;
      }
    } else if (!targetNamed(w[1].hash(), first)) {
      return kTargetName;
    }
    // The room check comes before anything is stored, so a refused t or s line leaves current and
    // right unchanged.
    if (facts.targets + (sided ? 2 : 1) > kMaxPlanTargets) return kTooManyTargets;
    // Later moves go to this target until the next t or s line. A t line also clears right, so
    // twins' moves then go to current as well.
    current = facts.targets;
    targets[facts.targets++] = first;
    right = -1;
    if (sided) {
      right = facts.targets;
      targets[facts.targets++] = second;
    }
    return nullptr;
  }

  // keepSign is set by the e keyword, whose twin move keeps dx. A d line negates dx, so the
  // mirrored vertex moves in the mirrored direction.
  const char* moveLine(const Word* w, int n, bool keepSign) {
    i64 vertex = 0, d[3];
    if (n != 5 || !number(w[1], vertex)) return kMoveShape;
    for (int k = 0; k < 3; ++k) {
      if (!number(w[2 + k], d[k])) return kMoveShape;
    }
    // A move before any t or s line is refused, and this is tested before the vertex number.
    if (current < 0) return kMoveTarget;
    if (vertex < 0 || vertex >= planVertices) return kMoveVertex;
    for (i64& v : d) {
      v *= unit;
      if (v < -kMoveMillimetres || v > kMoveMillimetres) return kMoveRange;
    }
    const int plan = static_cast<int>(vertex);
    // Whether the move is twinned follows the vertex's place bit, not the current mirror setting.
    const bool twin = (place[plan] & kTwin) != 0;
    if (facts.moves + (twin ? 2 : 1) > kMaxPlanMoves) return kTooManyMoves;
    const i16 dx = position(d[0]), dy = position(d[1]), dz = position(d[2]);
    addMove(meshOf(plan), dx, dy, dz, current);
    if (twin) {
      // After an s line, the plan vertex's own move goes to the first (Left) target and its twin's
      // to the second (Right).
      addMove(twinOf(plan), keepSign ? dx : static_cast<i16>(-dx), dy, dz,
              right >= 0 ? right : current);
    }
    return nullptr;
  }

  // Splits at blanks into at most kMaxPlanWords words, and words past that are not looked at. A #
  // ends the line even inside a word, so "v 1 2 3#note" has four words.
  const char* line(const char* p, const char* end) {
    Word w[kMaxPlanWords];
    int n = 0;
    while (p < end && n < kMaxPlanWords) {
      while (p < end && blank(*p)) ++p;
      if (p >= end || *p == '#') break;
      const char* start = p;
      while (p < end && !blank(*p) && *p != '#') ++p;
      w[n++] = {start, static_cast<int>(p - start)};
    }
    // A blank or comment-only line is accepted and changes nothing.
    if (n == 0) return nullptr;
    const Word& key = w[0];
    if (key.is("unit")) return unitLine(w, n);
    if (key.is("c")) return colourLine(w, n, false);
    if (key.is("g")) return colourLine(w, n, true);
    if (key.is("mirror")) return mirrorLine(w, n);
    if (key.is("v")) return vertexLine(w, n);
    if (key.is("f")) return facetLine(w, n);
    if (key.is("t")) return targetLine(w, n, false);
    if (key.is("s")) return targetLine(w, n, true);
    if (key.is("d")) return moveLine(w, n, false);
    if (key.is("e")) return moveLine(w, n, true);
    return kUnknownWord;
  }
};

// Per axis, the first vertex seeds least and greatest, and later vertices widen them. With no
// vertices both stay 0.
void fillBounds(PlanMesh& mesh, int vertices) {
  for (int k = 0; k < 3; ++k) mesh.least[k] = mesh.greatest[k] = 0;
  for (int i = 0; i < vertices; ++i) {
    for (int k = 0; k < 3; ++k) {
      const i16 v = mesh.vertices[3 * i + k];
      if (i == 0 || v < mesh.least[k]) mesh.least[k] = v;
      if (i == 0 || v > mesh.greatest[k]) mesh.greatest[k] = v;
    }
  }
}

}  // namespace

// Both passes must read the same text. The counting pass's totals size the caller's vertices,
// facets and moves arrays, and the filling pass writes into them as it reads.
void readPlanInto(const char* text, PlanMesh* mesh, HeadFacts& facts) {
  if (facts.message != nullptr) return;
  if (text == nullptr) text = "";
  // Counts restart from zero on each pass, because facts also serves as the reader's running
  // counters.
  facts = HeadFacts();
  Reader reader(mesh, facts);
  int lineNumber = 0;
  facts.message = eachLine(text, lineNumber,
                           [&](const char* p, const char* end) { return reader.line(p, end); });
  // On an error the mesh's counts, targets and colours are left untouched. Vertices, facets and
  // moves written before the failing line stay in the caller's arrays.
  if (facts.message != nullptr) {
    facts.line = lineNumber;
    return;
  }
  // A plan with no facet is an error even when every line read. Its line is one past the number
  // eachLine ended on.
  if (facts.facets == 0) {
    facts.message = kNoFacets;
    facts.line = lineNumber + 1;
    return;
  }
  if (mesh == nullptr) return;
  for (int i = 0; i < facts.targets; ++i) mesh->targets[i] = reader.targets[i];
  for (int i = 0; i < reader.colourCount; ++i) mesh->colours[i] = reader.colours[i];
  // These narrowings fit: the maxima 2048, 4096 and 8192 are under 65536, and 48 targets and 24
  // colours are under 256.
  mesh->vertexCount = static_cast<u16>(facts.vertices);
  mesh->facetCount = static_cast<u16>(facts.facets);
  mesh->moveCount = static_cast<u16>(facts.moves);
  mesh->litFacets = static_cast<u16>(reader.litFacets);
  mesh->targetCount = static_cast<u8>(facts.targets);
  mesh->colourCount = static_cast<u8>(reader.colourCount);
  fillBounds(*mesh, facts.vertices);
}

// A fresh report has no message, so the counting pass always runs.
HeadFacts readHeadPlan(const char* text) {
  HeadFacts facts;
  readPlanInto(text, nullptr, facts);
  return facts;
}

}  // namespace vk::face
