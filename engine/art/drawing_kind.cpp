// The "drawing" kind's schema rows and hooks: the step that keeps its art and pose in step,
// the draw that fits the view into its size, picks a level of detail, places every part and
// bone and turns each visible shape into an instance, its bounds and its problem text.
#include "engine/art/drawing_kind.h"

#include <new>

#include "engine/art/geometry.h"
#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/space.h"
#include "engine/core/stats.h"
#include "engine/look/helpers.h"

namespace vk::schema {

// The kind's help text, declared in the header next to the schema rows; it describes the art
// language, poses and how the drawing sits in the world.
const char kDrawingHelp[] =
    "Vector art as the engine's own, as vector-animation tools make it: parts in a "
    "hierarchy, each with shapes (paths of lines and curves, rects, circles, stars) filled flat "
    "or with a gradient, stroked, trimmed along their length and clipped by another part (a "
    "mask); bones that bend the shapes bound to them smoothly; named poses blended over time. "
    "Written as text, a few KB, crisp at any size: a card in its own plane (faceCamera to turn "
    "it to the eye), lit and inked as anything is. Draws only. Its origin is its view's middle.";

// One row per property, kDrawingRows in all. The sixth field holds each property's default as
// text, such as "0.25" seconds for poseBlend. "size" is the only row that takes two numbers.
const PropRow kDrawingProps[kDrawingRows] = {
    {"art", kTypeText, 0, 0, "", "", "The drawing in the art language."},
    {"poses", kTypeText, 0, 0, "", "", "Named poses, a line each."},
    {"pose", kTypeChoice, 0, 0, "", "", "The pose it is in; a change blends to it."},
    {"poseBlend", kTypeNumber, 0, 0, "", "0.25", "Seconds a change of pose takes."},
    {"size", kTypeNumbers, 2, 0, "", "",
     "[width, height] in metres of the box the view is fitted into; none: one metre tall."},
    {"layer", kTypeNumber, 0, 0, "", "0.001",
     "Metres between one shape and the one in front of it."},
    {"unlit", kTypeFlag, 0, 0, "", "0", "1: drawn in its own colours, not lit."},
    {"image", kTypeChoice, 0, 0, "", "",
     "A flat picture standing in for the drawing on screens that cannot draw drawings."},
    {"animations", kTypeText, 0, 0, "", "", "Keyframed animations of part and shape values."},
    {"machine", kTypeText, 0, 0, "", "", "The state machine that plays them."},
    {"state", kTypeText, 0, 0, "", "", "The first layer's state, written by the screen."},
    {"states", kTypeText, 0, 0, "", "", "Every layer's state, written by the screen."},
    {"problem", kTypeText, 0, 0, "", "",
     "The first error found in the art, poses, animations or machine, written by the screen."},
    {"bias", kTypeWhole, 0, 0, "", "0",
     "A nudge to drawing order on screens without a depth buffer."},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;

namespace {

// Hashed once at compile time; the same key reads the old problem text and writes the new one, so
// both always refer to the same property.
constexpr u32 kProblemKey = "problem"_h;
// The problem text is cut at kMaxProblem characters, and the property name inside it at
// kMaxPropertyName, so the record below always has a fixed size.
constexpr int kMaxProblem = 156;
constexpr int kMaxPropertyName = 40;
constexpr Num kDrawingKindLeastOpacity = 17;  // under this a shape is not drawn
// Floors and caps used by toleranceFor and by the layer clamp in drawingDraw. They keep divisors
// away from zero and keep the pixel figures bounded.
constexpr Num kLeastDistance = 205;
constexpr Num kLeastVisible = 41;
constexpr Num kMostLayer = 410;
constexpr i64 kMostPixelsPerMetre = 100000;
constexpr Num kLeastTolerance = 4;

// Valid only when e.state is non-null, and each hook checks that before calling it.
DrawingState* drawingKindStateOf(Entity& e) {
  return static_cast<DrawingState*>(e.state);
}

// Reads one element of a numbers property. It returns false and leaves `out` untouched when the
// property is missing, is not numbers, or is too short, so the caller's defaults stand.
bool numbersAt(const Entity& e, u32 key, int index, Num& out) {
  const Prop* p = e.props.find(key);
  if (p == nullptr || p->type != kPropNumbers || p->count <= index) return false;
  out = p->nums()[index];
  return true;
}

// Metres per board unit: the view fitted into `size`, or one metre tall.
Num fitScale(const Entity& e, const DrawingState& s) {
  // Missing or non-positive sides are ignored. With both sides given, the smaller scale wins so
  // the whole board fits. Example: size [2, 1] on a 400 by 100 board gives byW = 2/400 and byH =
  // 1/100, so 2/400 is kept and the drawing is 2 m wide and 0.5 m tall.
  Num w = 0, h = 0;
  numbersAt(e, "size"_h, 0, w);
  numbersAt(e, "size"_h, 1, h);
  const Num byW = divClamp(w, s.boardWidth, -kNumMax, kNumMax);
  const Num byH = divClamp(h, s.boardHeight, -kNumMax, kNumMax);
  if (h > 0 && w > 0) return byW < byH ? byW : byH;
  if (h > 0) return byH;
  if (w > 0) return byW;
  return divClamp(kOne, s.boardHeight, -kNumMax, kNumMax);
}

// The differences are taken in 64 bits and combined by nested hypot64 calls, so far-apart points
// do not overflow 32 bits.
Num distance(Vec3 a, Vec3 b) {
  return drawing::toNum(
      drawing::hypot64(drawing::hypot64(i64{a.x} - b.x, i64{a.y} - b.y), i64{a.z} - b.z));
}

// The flattening tolerance in board units, a power of two in 1/4096.
Num toleranceFor(const Space& space, Num s, int mode) {
  // The mode picks the line count assumed for the view: 0 gives 240, 1 gives 1080, and any other
  // value gives 2160.
  const i64 lines = mode == 0 ? 240 : mode == 1 ? 1080 : 2160;
  const Mat34& place = space.drawPlacement;
  // Both distances are floored so that the ratio below never divides by something near zero.
  Num dE = distance(space.eye.point, place.t), dT = distance(space.eye.point, space.eye.target);
  dE = dE < kLeastDistance ? kLeastDistance : dE;
  dT = dT < kLeastDistance ? kLeastDistance : dT;
  // The visible height at the drawing: twice the eye's halfHeight, scaled by the drawing's
  // distance over the target's. A drawing twice as far away as the target sees twice the height.
  i64 q = 2 * i64{dE} * space.eye.halfHeight / dT;
  if (q < kLeastVisible) q = kLeastVisible;
  i64 perMetre = lines * kOne * kOne / q;  // pixels a metre, as a Num
  if (perMetre > kMostPixelsPerMetre * kOne) perMetre = kMostPixelsPerMetre * kOne;
  // The world length of one board unit across, taken from the first column of the placement.
  // Anything under 4 counts as one, so a degenerate placement cannot shrink the result to nothing.
  Num xScale = length({place.m[0], place.m[3], place.m[6]});
  if (xScale < 4) xScale = kOne;
  // Pixels per board unit = pixels per metre × metres per unit × placement scale, shifting right
  // 12 after each product to stay in Nums. The floor keeps the division below bounded.
  i64 perUnit = ((perMetre * s) >> 12) * xScale >> 12;
  if (perUnit < 41) perUnit = 41;
  // A fixed pixel allowance turned into board units, clamped, then rounded down to a power of two
  // starting from kLeastTolerance. Example: t = 100 climbs 4, 8, 16, 32, 64 and stops because 128
  // > 100, giving 64.
  i64 t = i64{1434} * kOne / perUnit;
  t = t < kLeastTolerance ? kLeastTolerance : t > kOne ? kOne : t;
  Num power = kLeastTolerance;
  while (power * 2 <= t) power *= 2;
  return power;
}

// Returns p applied after c. The 2×2 parts multiply with each product shifted back to a Num. c's
// translation goes through p's linear part, then p's translation is added. The layout is x' = a·x
// + c·y + tx and y' = b·x + d·y + ty.
drawing::Affine compose(const drawing::Affine& p, const drawing::Affine& c) {
  auto m = [](i64 x, i64 y) { return (x * y) >> 12; };
  return {drawing::toNum(m(p.a, c.a) + m(p.c, c.b)),
          drawing::toNum(m(p.b, c.a) + m(p.d, c.b)),
          drawing::toNum(m(p.a, c.c) + m(p.c, c.d)),
          drawing::toNum(m(p.b, c.c) + m(p.d, c.d)),
          drawing::toNum(m(p.a, c.tx) + m(p.c, c.ty) + p.tx),
          drawing::toNum(m(p.b, c.tx) + m(p.d, c.ty) + p.ty)};
}

// The adjugate over the determinant gives the linear part; the translation is minus that part
// applied to t's translation.
drawing::Affine inverse(const drawing::Affine& t) {
  const Num det = drawing::toNum(((i64{t.a} * t.d) >> 12) - ((i64{t.b} * t.c) >> 12));
  drawing::Affine r;
  r.a = divClamp(t.d, det, -kNumMax, kNumMax);
  r.b = divClamp(-t.b, det, -kNumMax, kNumMax);
  r.c = divClamp(-t.c, det, -kNumMax, kNumMax);
  r.d = divClamp(t.a, det, -kNumMax, kNumMax);
  r.tx = drawing::toNum(-((i64{r.a} * t.tx + i64{r.c} * t.ty) >> 12));
  r.ty = drawing::toNum(-((i64{r.b} * t.tx + i64{r.d} * t.ty) >> 12));
  return r;
}

// Walks from the node up through its parents and returns true if any of them is a mask or hidden.
// An out-of-range parent ends the walk. The guard stops a parent cycle after kMaxNodes steps.
bool hiddenOrMask(const DrawingState& s, int node) {
  for (int n = node, guard = 0; n >= 0 && n < s.nodeCount && guard < drawing::kMaxNodes; ++guard) {
    if (s.nodes[n].mask || s.nodes[n].hide) return true;
    n = s.nodes[n].parent;
  }
  return false;
}

// Colour alpha times opacity, rounded to nearest by adding kOne before dividing by 2·kOne.
// Example: alpha 255 at half opacity gives (255·kOne + kOne) / (2·kOne) = 128.
u8 alphaOf(const drawing::Paint& p, Num o) {
  const i64 a = (i64{p.colour[3]} * o * 2 + kOne) / (2 * kOne);  // rounded
  return static_cast<u8>(a > 255 ? 255 : a < 0 ? 0 : a);
}

}  // namespace

// When message is null, n stays 0, so an empty text is written, which clears the problem.
void putProblem(Space& space, Entity& e, const char* property, const char* message, int line) {
  char text[kMaxProblem + 1] = {};
  int n = 0;
  if (message != nullptr) {
    auto put = [&](char c) {
      if (n < kMaxProblem) text[n++] = c;
    };
    // Every put stops silently at kMaxProblem, so a long message is cut off rather than failing.
    for (int i = 0; property[i] != 0 && i < kMaxPropertyName; ++i) put(property[i]);
    if (line > 0) {
      for (const char* p = ", line "; *p; ++p) put(*p);
      char digits[12];
      int k = 0;
      u32 v = static_cast<u32>(line);
      do digits[k++] = static_cast<char>('0' + v % 10), v /= 10;
      while (v != 0);
      while (k > 0) put(digits[--k]);
    }
    put(':');
    put(' ');
    for (int i = 0; message[i] != 0; ++i) put(message[i]);
  }
  // The read sits in its own block, so the TraceKind object's lifetime covers only the read and
  // not the write.
  const char* old = nullptr;
  {
    TraceKind trace(kDrawingKind);
    old = e.props.text(kProblemKey);
  }
  const std::string_view now(text, static_cast<size_t>(n));
  // Nothing is written when there is no old text and the new one is empty, or when both texts have
  // the same FNV-1a hash. Equal hashes count as equal text.
  if (old == nullptr ? n == 0 : fnv1a(std::string_view(old)) == fnv1a(now)) return;
  // A Prop header followed directly by its text. Zero-filling leaves a 0 byte after the text.
  struct {
    Prop head;
    char text[kMaxProblem + 4];
  } r = {};
  for (int i = 0; i < n; ++i) r.text[i] = text[i];
  // The count is (n + 4) / 4, enough four-byte units for the text plus its terminator: n = 10
  // gives 3.
  r.head = {kProblemKey, static_cast<u8>((n + 4) / 4), kPropText, 0};
  // When the set fails, the space is asked for more room for this entity and the set is tried once
  // more. If room still cannot be found, the problem is not written.
  if (!e.props.set(r.head)) {
    if (space.moreRoom(e, r.head)) e.props.set(r.head);
  }
}

// Constructs the state in the entity's storage. With no storage, every other hook returns early
// and the drawing stays inert.
void drawingMake(Space&, Entity& e) {
  if (e.state != nullptr) new (e.state) DrawingState;
}

void drawingStep(Space& space, Entity& e, u16) {
  if (e.state == nullptr) return;
  DrawingState& s = *drawingKindStateOf(e);
  drawing::readIfChanged(space, e, s);
  // On the first step the entity starts in its pose with nothing to blend from. After that, a
  // change records the tick it happened on.
  const u32 pose = e.props.name("pose"_h, 0);
  if (!s.started) {
    s.started = 1;
    s.poseNow = s.poseBefore = pose;
    s.poseChanged = 0;
  } else if (pose != s.poseNow) {
    // Two changes in one tick: the blend still starts from the pose before the tick.
    if (s.poseChanged != space.tick) s.poseBefore = s.poseNow;
    s.poseNow = pose;
    s.poseChanged = space.tick;
  }
  // Called every step after the art is re-read, with the current art hash and whether the art is
  // ready.
  anim::stepDrawing(space, e, s.machine, s.artHash, s.ready != 0);
}

// A box centred on the origin, half the fitted board each way, with a fixed thin depth. It reports
// nothing until the art has been read.
bool drawingBounds(const Space&, const Entity& e, Vec3& low, Vec3& high) {
  if (e.state == nullptr) return false;
  const DrawingState& s = *static_cast<const DrawingState*>(e.state);
  if (!s.ready) return false;
  const Num scale = fitScale(e, s);
  // Example: a 400-unit-wide board at scale 2/400 is 2 m wide, so hw is 1 m.
  const Num hw = drawing::toNum((i64{s.boardWidth} * scale >> 12) / 2);
  const Num hh = drawing::toNum((i64{s.boardHeight} * scale >> 12) / 2);
  low = {-hw, -hh, -41};
  high = {hw, hh, 205};
  return true;
}

void drawingDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode) {
  if (e.state == nullptr) return;
  DrawingState& s = *drawingKindStateOf(e);
  // Nothing is drawn until the art is read and has at least one node and one shape.
  if (!s.ready || s.nodeCount == 0 || s.shapeCount == 0) return;
  // This runs before the values are read below.
  anim::poseDrawing(space, e, s.machine);
  const Num scale = fitScale(e, s);
  const Num tolerance = toleranceFor(space, scale, mode);
  // The layer gap is clamped to [0, kMostLayer] metres and then turned into board units by
  // dividing by the scale. A non-positive scale gives the largest step.
  Num layer = e.props.num("layer"_h, 4);
  layer = layer < 0 ? 0 : layer > kMostLayer ? kMostLayer : layer;
  const Num step = scale > 0 ? divClamp(layer, scale, 0, kNumMax) : kNumMax;
  const bool unlit = e.props.num("unlit"_h, 0) != 0;
  const i32 bias = e.props.integer("bias"_h, 0);

  const int nodes = s.nodeCount;
  // Per-frame arrays come from the arena. If any of them cannot be taken, the shortfall is counted
  // and nothing is drawn.
  auto* values = arena.make<drawing::NodeValues>(nodes);
  auto* world = arena.make<drawing::Affine>(nodes);
  auto* opacity = arena.make<Num>(nodes);
  auto* current = arena.make<Mat34>(nodes);
  auto* rest = arena.make<Mat34>(nodes);
  auto* order = arena.make<i64>(nodes);
  auto* sorted = arena.make<u16>(s.shapeCount);
  if (!values || !world || !opacity || !current || !rest || !order || !sorted) {
    ++stats.meshRoomShort;
    return;
  }
  drawing::valuesNow(space, e, s, values);
  // A span under 2 counts as 1, so the rescale by kBoardSide / span never divides by zero.
  const Num span = s.span < 2 ? 1 : s.span;
  for (int i = 0; i < nodes; ++i) {
    const drawing::ArtNode& n = s.nodes[i];
    const Num* v = values[i];
    // The node's own transform rotates and scales about its origin, which stays fixed: tx = X +
    // origin − M·origin. Y is subtracted, so the art's y runs opposite to the board's.
    const Angle angle = toAngle(v[drawing::kRotation]);
    const i64 c = cos(angle), sn = sin(angle), sx = v[drawing::kScaleX], sy = v[drawing::kScaleY];
    const i64 X = i64{v[drawing::kX]} * drawing::kBoardSide / span,
              Y = i64{v[drawing::kY]} * drawing::kBoardSide / span;
    drawing::Affine own;
    own.a = drawing::toNum(sx * c >> 12);
    own.b = drawing::toNum(sx * sn >> 12);
    own.c = drawing::toNum(-sy * sn >> 12);
    own.d = drawing::toNum(sy * c >> 12);
    own.tx =
        drawing::toNum(X + n.originX - ((i64{own.a} * n.originX + i64{own.c} * n.originY) >> 12));
    own.ty =
        drawing::toNum(n.originY - ((i64{own.b} * n.originX + i64{own.d} * n.originY) >> 12) - Y);
    // Opacity is clamped to one and multiplied down the chain of parents; draw order adds up the
    // same way.
    const Num o = drawing::clampOne(v[drawing::kOpacity]);
    order[i] = v[drawing::kOrder];
    const int parent = n.parent;
    // Only a parent with a smaller index is composed, because only those have been computed
    // already. Any other node is treated as a root.
    if (parent >= 0 && parent < i) {
      world[i] = compose(world[parent], own);
      opacity[i] = static_cast<Num>((i64{o} * opacity[parent]) >> 12);
      order[i] += order[parent];
    } else {
      world[i] = own;
      opacity[i] = o;
    }
    // The bone matrix uses world's linear part, with its translation at world's image of the
    // node's origin. The bind pose is the bare origin, so together they move a bound point by
    // world.
    const drawing::Affine& w = world[i];
    Mat34& cur = current[i];
    cur.m[0] = w.a, cur.m[1] = w.c, cur.m[2] = 0;
    cur.m[3] = w.b, cur.m[4] = w.d, cur.m[5] = 0;
    cur.m[6] = 0, cur.m[7] = 0, cur.m[8] = kOne;
    cur.t = {drawing::toNum(((i64{w.a} * n.originX + i64{w.c} * n.originY) >> 12) + w.tx),
             drawing::toNum(((i64{w.b} * n.originX + i64{w.d} * n.originY) >> 12) + w.ty), 0};
    rest[i] = Mat34{};
    rest[i].t = {n.originX, n.originY, 0};
  }
  // Shapes by their part's accumulated order, then as written (insertion sort: stable).
  const int shapes = s.shapeCount;
  for (int i = 0; i < shapes; ++i) {
    const u16 idx = static_cast<u16>(i);
    // A shape whose part is out of range sorts by node 0's order. The strict comparison keeps
    // shapes with equal keys in written order.
    const i64 key = order[s.shapes[i].part < nodes ? s.shapes[i].part : 0];
    int j = i;
    for (; j > 0 &&
           order[s.shapes[sorted[j - 1]].part < nodes ? s.shapes[sorted[j - 1]].part : 0] > key;
         --j)
      sorted[j] = sorted[j - 1];
    sorted[j] = idx;
  }

  // Position in the sorted order becomes the shape's order in the mesh job and also lowers its
  // bias.
  for (int position = 0; position < shapes; ++position) {
    const int k = sorted[position];
    const drawing::Shape& sh = s.shapes[k];
    // Shapes whose part or any ancestor is hidden or a mask are skipped here. A mask part can
    // still clip other shapes through its world transform.
    if (sh.part >= nodes || hiddenOrMask(s, sh.part)) continue;
    // The shape's opacity times its part's accumulated opacity.
    const Num o = static_cast<Num>((i64{opacity[sh.part]} * sh.opacity) >> 12);
    if (o < kDrawingKindLeastOpacity) continue;
    drawing::MeshJob job;
    job.state = &s;
    job.shape = &sh;
    job.order = position;
    job.layerStep = step;
    job.tolerance = tolerance;
    job.mode = static_cast<u8>(mode);
    // Values written through the value API (the kSet flags) replace the art's own values, one
    // field at a time.
    const Num width = (sh.setFlags & drawing::kSetWidth) ? sh.setWidth : sh.width;
    job.trimStart = (sh.setFlags & drawing::kSetTrimStart) ? sh.setTrimStart : sh.trimStart;
    job.trimEnd = (sh.setFlags & drawing::kSetTrimEnd) ? sh.setTrimEnd : sh.trimEnd;
    job.trimOffset = (sh.setFlags & drawing::kSetTrimOffset) ? sh.setTrimOffset : sh.trimOffset;
    job.fill = sh.fill;
    job.stroke = sh.stroke;
    // A set colour replaces the whole paint with a flat colour, so any gradient is dropped.
    if (sh.setFlags & drawing::kSetFill) {
      job.fill = drawing::Paint{};
      job.fill.kind = drawing::kPaintColour;
      for (int c = 0; c < 4; ++c) job.fill.colour[c] = sh.setFill[c];
    }
    if (sh.setFlags & drawing::kSetStroke) {
      job.stroke = drawing::Paint{};
      job.stroke.kind = drawing::kPaintColour;
      for (int c = 0; c < 4; ++c) job.stroke.colour[c] = sh.setStroke[c];
    }
    // A width of zero or less removes the stroke. A shape with neither fill nor stroke is skipped.
    if (width <= 0) job.stroke.kind = drawing::kPaintNone;
    if (job.fill.kind == drawing::kPaintNone && job.stroke.kind == drawing::kPaintNone) continue;
    // The stroke width is floored at twice the tolerance.
    job.width = width > 2 * tolerance ? width : 2 * tolerance;
    // Maps the clip part's space into the shape part's space: first the clip's world transform,
    // then the inverse of the part's.
    if (sh.clip >= 0 && sh.clip < nodes) {
      job.clipped = true;
      job.clip = compose(inverse(world[sh.part]), world[sh.clip]);
    }
    const u32 stamp = drawing::meshStamp(job);
    // The alpha comes from the fill when there is one, otherwise from the stroke.
    const u8 alpha = alphaOf(job.fill.kind != drawing::kPaintNone ? job.fill : job.stroke, o);
    // Later shapes get lower bias: with bias 0, position 3 gives −3.
    const i16 shapeBias = static_cast<i16>(bias - position);

    Instance* in = nullptr;
    u16 keptVertices = 0, keptTriangles = 0;
    // When mode is not 0 and a mesh with this stamp is already kept, only its counts are reused
    // and nothing is built. Mode 0 always builds.
    if (mode != 0 && keptMeshes.has != nullptr &&
        keptMeshes.has(keptMeshes.context, stamp, keptVertices, keptTriangles)) {
      in = addInstance(frame);
      // Running out of instances, or a kStop result, ends the whole draw; kNothing skips only this
      // shape.
      if (in == nullptr) return;
      in->vertexCount = keptVertices;
      in->triangleCount = keptTriangles;
    } else {
      Dyn mesh;
      const drawing::MeshResult made = buildMesh(arena, job, mesh);
      if (made == drawing::MeshResult::kStop) return;
      if (made == drawing::MeshResult::kNothing) continue;
      in = parts::addDyn(frame, mesh, 0, 0);
      if (in == nullptr) return;
    }
    // Every instance shares the same arena bone arrays; the node count is stored as a u8.
    in->bones = current;
    in->bind = rest;
    in->boneCount = static_cast<u8>(nodes);
    in->flags = static_cast<u8>((unlit ? kUnlit : 0) | kKeyedMesh);
    in->placement = Mat34{};
    // A uniform scale that turns board units into metres.
    in->placement.m[0] = in->placement.m[4] = in->placement.m[8] = scale;
    in->bias = shapeBias;
    in->roughness = 140;
    in->opacity = alpha;
    in->key = stamp;
  }
}

}  // namespace vk
