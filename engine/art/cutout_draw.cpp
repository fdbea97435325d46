// Drawing a cut-out: for each part the drawing it shows now (said outright, set by its machine,
// chosen by its face, or its pose's), that drawing's picture as a card centred in the part's
// box, cut to the picture's alpha, bent along the limb, and placed at the posed pivot, a
// layer per depth. The same placement answers which part lies under a screen point.
#include "engine/art/cutout_draw.h"

#include <cstring>

#include "engine/art/cutout_card.h"
#include "engine/art/cutout_kind.h"
#include "engine/art/cutout_pose.h"
#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/space.h"
#include "engine/core/stats.h"
#include "engine/look/helpers.h"
#include "engine/words/face.h"

namespace vk {

using namespace literals;

namespace {

// Each view's next choice: three-quarter and back fall to front, side to three-quarter, and
// chosenDrawing tries front last anyway.
constexpr int kFallback[kCutoutViews] = {kFront, kFront, kThreeQuarter, kFront};
constexpr int kMaxDrawingLines = 32;
// Parts fainter than this are neither drawn nor hit.
constexpr Num kLeastOpacity = 17;
constexpr Num kHalfDegree = kOne / 2;
// Limbs shorter than this, pivot to tip, stay flat.
constexpr i64 kShortestLimb = 21;
// Flat cards merge long runs of full cells. Bent cards merge none, so each cell bends on its own.
constexpr int kFlatMerge = 4096;
// Larger cuts are skipped, since vertex indices are u16.
constexpr int kMostCardVertices = 65000;
constexpr int kStrips = 8;
// The texture is probed at about this many points a side for see-through texels.
constexpr int kProbes = 32;
// Hit tests undo a part's scale only above this.
constexpr Num kLeastScale = 41;
constexpr i64 kFarthestHit = i64{100000} * kOne;

// Index 0 is never used, because expression 0 gives no mood.
constexpr u32 kExpressionNames[] = {"neutral"_h,   "happy"_h,    "sad"_h,   "angry"_h,
                                    "surprised"_h, "thinking"_h, "sleepy"_h};
constexpr int kExpressions = sizeof kExpressionNames / sizeof kExpressionNames[0];
constexpr int kLooks = 4;
// The names a mouth tries for each shape, in order (0 ends a row).
constexpr u32 kShapeLooks[][kLooks] = {
    {"rest"_h, "closed"_h, "mm"_h, 0},  {"aa"_h, "ah"_h, "open"_h, "oh"_h},
    {"ee"_h, "ss"_h, "aa"_h, "open"_h}, {"oh"_h, "oo"_h, "aa"_h, "open"_h},
    {"oo"_h, "oh"_h, "aa"_h, "open"_h}, {"mm"_h, "rest"_h, "closed"_h, 0},
    {"ff"_h, "mm"_h, "ee"_h, "rest"_h}, {"ss"_h, "ee"_h, "aa"_h, "open"_h},
    {"ll"_h, "th"_h, "aa"_h, "open"_h}, {"th"_h, "ll"_h, "ee"_h, "aa"_h},
};
constexpr int kShapes = sizeof kShapeLooks / sizeof kShapeLooks[0];
constexpr u32 kShutLooks[] = {"closed"_h, "blink"_h, "shut"_h};

Num clampNum(i64 v) {
  return static_cast<Num>(v < -kNumMax ? -kNumMax : v > kNumMax ? kNumMax : v);
}

// The first of the names the part has a drawing of, -1 for none.
int firstOf(u32 outfit, const CutoutState& s, int part, int view, const u32* names, int count) {
  // Names are looked up without the any fallback, so only a drawing named exactly counts.
  for (int i = 0; i < count; ++i) {
    if (names[i] == 0) continue;
    const int found = chosenDrawing(outfit, s, part, view, names[i], false);
    if (found >= 0) return found;
  }
  return -1;
}

// Step b: the drawing a part shows now, -1 for none.
int drawingNow(const Entity& e, const CutoutState& s, const PosedPart& posed, int part, int view,
               u32 outfit) {
  // Each step returns the first drawing it finds. At the end the search falls back to a drawing
  // with no name of its own, then to any drawing of the part.
  const CutoutPart& p = s.rig.parts[part];
  // 1. Said outright.
  for (int k = 0; k < kMaxDrawingLines; ++k) {
    const char* line = nullptr;
    {
      const TraceKind trace(0);
      line = e.props.text("drawings"_h, k);
    }
    if (!line) break;
    TextWord w[kMaxRigWords];
    // Each line reads `<part> <drawing>`. Lines with fewer words, or that name another part, are
    // passed over, and the first missing line ends the search.
    if (wordsOf(line, line + std::strlen(line), w) < 2 || w[0].hash() != p.name) continue;
    const int found = chosenDrawing(outfit, s, part, view, w[1].hash(), false);
    if (found >= 0) return found;
  }
  // 2. The machine's.
  if (posed.drawingOverride != 0) {
    const int found = chosenDrawing(outfit, s, part, view, posed.drawingOverride, false);
    if (found >= 0) return found;
  }
  // 3. By role, from the face.
  const u32 mood =
      s.expression > 0 && s.expression < kExpressions ? kExpressionNames[s.expression] : 0;
  int found = -1;
  if (p.role == kMouthRole) {
    // A resting mouth tries the mood first, so a happy face shows a "happy" mouth before "rest".
    // Other shapes try their own row, then fall back to the mood.
    if (s.mouth == face::shape::rest && mood != 0) found = firstOf(outfit, s, part, view, &mood, 1);
    if (found < 0 && s.mouth < kShapes)
      found = firstOf(outfit, s, part, view, kShapeLooks[s.mouth], kLooks);
    if (found < 0 && mood != 0) found = firstOf(outfit, s, part, view, &mood, 1);
  } else if (p.role == kEyesRole && s.eyesShut) {
    found = firstOf(outfit, s, part, view, kShutLooks, 3);
    if (found < 0 && mood != 0) found = firstOf(outfit, s, part, view, &mood, 1);
  } else if ((p.role == kEyesRole || p.role == kBrowsRole) && mood != 0) {
    found = firstOf(outfit, s, part, view, &mood, 1);
  }
  if (found >= 0) return found;
  // 4. The pose's, then one without a name, then any.
  if (posed.poseDrawing != 0) {
    found = chosenDrawing(outfit, s, part, view, posed.poseDrawing, false);
    if (found >= 0) return found;
  }
  found = chosenDrawing(outfit, s, part, view, 0, false);
  return found >= 0 ? found : chosenDrawing(outfit, s, part, view, 0, true);
}

// On the back view, a mouth, eyes or brows are drawn only when they have a drawing made for the
// back, since the fallback would otherwise show a front one.
bool hasBackDrawing(const CutoutRig& rig, int part) {
  for (int i = 0; i < rig.drawingCount; ++i)
    if (rig.drawings[i].part == part && rig.drawings[i].view == kBack) return true;
  return false;
}

// The figure's frame: turned to the eye when it is a billboard, mirrored in its own frame.
Mat34 figureOf(const Posed& posed, bool billboard) {
  Mat34 m;
  // Mirroring on the right of the turn flips x in the figure's own frame, before the turn.
  if (billboard) m = compose(yaw(toAngle(posed.eyeAngle)), {});
  if (posed.mirrored) {
    Mat34 mirror;
    mirror.m[0] = -kOne;
    m = m * mirror;
  }
  return m;
}

// A part's own transform: turned by its posed angle about the card's normal, at its pivot, a
// layer per depth and a 64th of a layer per index in front.
Mat34 partTransform(const PosedPart& p, const PartView& v, int index, Num layer) {
  // With layer 82, depth 3 and index 10, z = 246 + 12 = 258, so later parts at one depth lie
  // slightly in front.
  const i64 z = static_cast<i64>(layer) * v.depth + static_cast<i64>(layer) * index / 64;
  return compose(roll(toAngle(p.angle)), {p.x, p.y, clampNum(z)});
}

struct Cut {
  Sampler sampler;
  bool lattice = false;
  int vertices = 0, triangles = 0;
};

// Step g: the outline's source and the mesh's size.
Cut cutFor(const CardPicture& picture, const Card& card, int grid) {
  Cut cut;
  cut.sampler.picture = &picture;
  const parts::PictureBytes& b = picture.bytes;
  if (picture.alpha != nullptr) {
    const i64 aw = picture.alphaWidth, ah = picture.alphaHeight;
    const i64 most = aw > ah ? aw : ah;
    // The step gives the longer side about `grid` points: 100 x 50 at grid 24 takes step 5, a 20 x
    // 10 lattice.
    i64 step = (most + grid - 1) / grid;
    step = step < 1 ? 1 : step;
    const i64 columns = (aw - 1) / step + 1, rows = (ah - 1) / step + 1;
    cut.sampler.columns = static_cast<i32>(columns < 2 ? 2 : columns);
    cut.sampler.rows = static_cast<i32>(rows < 2 ? 2 : rows);
    cut.sampler.stepX = cut.sampler.stepY = static_cast<i32>(step);
    cut.lattice = true;
  } else if (b.texture != nullptr) {
    const i64 tw = b.textureWidth, th = b.textureHeight;
    const i64 stepX = tw < kProbes ? 1 : tw / kProbes, stepY = th < kProbes ? 1 : th / kProbes;
    bool seeThrough = false;
    // A texture is cut only when a probe finds a texel below kInsideAlpha; a fully solid texture
    // uses the plain rectangle.
    for (i64 y = 0; y < th && !seeThrough; y += stepY)
      for (i64 x = 0; x < tw && !seeThrough; x += stepX)
        seeThrough = b.texture[(y * tw + x) * 4 + 3] < kInsideAlpha;
    if (seeThrough) {
      // The lattice keeps the texture's shape: 200 x 100 at grid 24 gives 24 x 12, and a side
      // under 3 becomes 2.
      i64 columns = grid, rows = grid;
      if (tw < th)
        columns = tw * grid / th;
      else
        rows = th * grid / tw;
      cut.sampler.columns = static_cast<i32>(columns < 3 ? 2 : columns);
      cut.sampler.rows = static_cast<i32>(rows < 3 ? 2 : rows);
      cut.sampler.textureMode = 1;
      cut.lattice = true;
    }
  }
  if (cut.lattice) {
    // Counted with the same merge limit the emitting call uses, so the counts size the mesh
    // exactly.
    march(cut.sampler, card.bent ? 1 : kFlatMerge, nullptr, cut.vertices, cut.triangles);
  } else {
    // The plain rectangle is one quad, or a quad of 4 vertices per strip.
    cut.vertices = card.bent ? 4 * kStrips : 4;
    cut.triangles = card.bent ? 2 * kStrips : 2;
  }
  return cut;
}

// Step h: the plain rectangle, one quad or eight strips across the limb.
void emitPlain(Emit& emit) {
  const bool bent = emit.card.bent != 0;
  const int strips = bent ? kStrips : 1;
  // Strips cut across the limb: along u when the limb runs more sideways than up, along v
  // otherwise.
  const bool acrossWidth = bent && (emit.card.ux < 0 ? -emit.card.ux : emit.card.ux) >
                                       (emit.card.uy < 0 ? -emit.card.uy : emit.card.uy);
  for (int i = 0; i < strips; ++i) {
    const Num a = static_cast<Num>(i * kOne / strips),
              b = static_cast<Num>((i + 1) * kOne / strips);
    u16 p[4];
    if (!bent || acrossWidth) {
      p[0] = emit.point(a, 0), p[1] = emit.point(b, 0), p[2] = emit.point(b, kOne);
      p[3] = emit.point(a, kOne);
    } else {
      p[0] = emit.point(0, a), p[1] = emit.point(kOne, a), p[2] = emit.point(kOne, b);
      p[3] = emit.point(0, b);
    }
    emit.mesh->tri(p[0], p[1], p[2]);
    emit.mesh->tri(p[0], p[2], p[3]);
  }
}

// Hashes the picture's grid address and name, the card's edges, size and bend, the detail and the
// library generation. A hash of 0 becomes 1.
u32 stampOf(const CardPicture& picture, u32 name, const Card& card, int detail, u32 generation) {
  const u64 address = reinterpret_cast<std::uintptr_t>(picture.bytes.grid);
  u32 h = fnv1a(&address, sizeof address);
  h = fnv1a(&name, sizeof name, h);
  const Num fields[] = {card.left,
                        card.bottom,
                        wrapAdd(card.left, card.width),
                        wrapAdd(card.bottom, card.height),
                        card.width,
                        card.height,
                        card.bend,
                        card.ux,
                        card.uy,
                        card.length,
                        card.bent,
                        detail};
  h = fnv1a(fields, sizeof fields, h);
  // A newer picture may take an older one's address in the pool: its generation tells them
  // apart.
  h = fnv1a(&generation, sizeof generation, h);
  return h == 0 ? 1 : h;
}

}  // namespace

// Levels run view, then its fallback, then front. At each level the order is a name match in the
// outfit, then one for every outfit, then with `any` the same two ignoring the name. A name of 0
// matches drawings with no name of their own, and an invalid view reads as front.
int chosenDrawing(u32 outfit, const CutoutState& s, int part, int view, u32 name, bool any) {
  if (view < 0 || view >= kCutoutViews) view = kFront;
  const int levels[3] = {view, kFallback[view], kFront};
  const CutoutRig& rig = s.rig;
  for (const int level : levels) {
    for (int pass = 0; pass < (any ? 2 : 1); ++pass) {
      for (int o = outfit != 0 ? 0 : 1; o < 2; ++o) {
        const u32 wanted = o == 0 ? outfit : 0;
        for (int i = 0; i < rig.drawingCount; ++i) {
          const CutoutDrawing& d = rig.drawings[i];
          if (d.part == part && d.view == level && d.outfit == wanted &&
              (pass == 1 || d.as == name))
            return i;
        }
      }
    }
  }
  return -1;
}

// Fits the picture's aspect, height over width in 1/4096, into the box, centred and relative to
// the pivot: a 400 x 200 box with aspect 4096 gives a 200 x 200 card with left = x0 + 100 -
// pivotX.
Card cardFor(const PartView& v, Num aspect) {
  const i64 W = static_cast<i64>(v.x1) - v.x0, H = static_cast<i64>(v.y1) - v.y0;
  i64 width = W, height = static_cast<i64>(aspect) * W >> 12;
  if (height > H) {
    height = H;
    width = aspect != 0 ? H * kOne / aspect : W;
  }
  Card c;
  c.left = clampNum(v.x0 + (W - width) / 2 - v.pivotX);
  c.bottom = clampNum(v.y0 + (H - height) / 2 - v.pivotY);
  c.width = clampNum(width);
  c.height = clampNum(height);
  return c;
}

void bendCard(const CutoutPart& part, const PartView& v, Num bend, Card& card) {
  // Only bendable parts bend, and only by half a degree or more either way.
  if (!part.bend || (bend < kHalfDegree && bend > -kHalfDegree)) return;
  const i64 dx = static_cast<i64>(v.tipX) - v.pivotX, dy = static_cast<i64>(v.tipY) - v.pivotY;
  const i64 length = static_cast<i64>(isqrt64(static_cast<u64>(dx * dx + dy * dy)));
  // Very short limbs, and lengths too long for a Num, stay flat.
  if (length < kShortestLimb || length > kNumMax) return;
  card.bent = 1;
  // Rounded to whole degrees: 30.6 becomes 31 and -30.6 becomes -31.
  card.bend = clampNum(((static_cast<i64>(bend) + kOne / 2) >> 12) * kOne);
  card.ux = static_cast<Num>(dx * kOne / length);
  card.uy = static_cast<Num>(dy * kOne / length);
  card.length = static_cast<Num>(length);
}

// Poses the figure into the arena and reads its drawing properties. Then, for each part, it picks
// and cuts the card and adds an instance keyed by the card's stamp.
void cutoutDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int detail) {
  if (e.state == nullptr) return;
  CutoutState& s = *static_cast<CutoutState*>(e.state);
  if (!s.rigReady || s.rig.partCount == 0) return;
  Posed* posed = arena.make<Posed>();
  if (posed == nullptr) {
    ++stats.meshRoomShort;
    return;
  }
  poseNow(space, e, s, &arena, *posed);
  Num layer = 82;
  bool billboard = true, unlit = false;
  i64 bias = 0;
  u32 outfit = 0;
  {
    const TraceKind trace(0);
    layer = e.props.num("layer"_h, 82);
    billboard = e.props.num("billboard"_h, kOne) != 0;
    unlit = e.props.num("unlit"_h, 0) != 0;
    bias = e.props.integer("bias"_h, 0);
    outfit = e.props.name("outfit"_h, 0);
  }
  // layer is kept within 0..kOne.
  layer = layer < 0 ? 0 : layer > kOne ? kOne : layer;
  const Mat34 figure = figureOf(*posed, billboard);
  // Lattice points along the card's longer side: 12, 24 or 64 by detail.
  const int grid = detail == 0 ? 12 : detail == 1 ? 24 : 64;
  const u32 generation = space.library ? space.library->generation() : 0;
  const int view = posed->view;
  for (int i = 0; i < s.rig.partCount; ++i) {
    const CutoutPart& part = s.rig.parts[i];
    const PartView& v = part.views[view];
    const PosedPart& p = posed->parts[i];
    // a-c. Seen, and the picture it shows.
    if (v.flags & kHiddenView) continue;
    if (view == kBack && part.role != kNoRole && !hasBackDrawing(s.rig, i)) continue;
    if (p.opacity < kLeastOpacity) continue;
    const int drawing = drawingNow(e, s, p, i, view, outfit);
    if (drawing < 0 || space.library == nullptr) continue;
    const u32 pictureName = s.rig.drawings[drawing].picture;
    const Asset* asset = space.library->find(pictureName);
    CardPicture picture;
    if (asset == nullptr || !readCardPicture(asset->bytes, asset->size, picture)) continue;
    // d-f. The card, its bend and its stamp.
    Card card = cardFor(v, parts::pictureAspect(picture.bytes));
    bendCard(part, v, p.bend, card);
    const u32 stamp = stampOf(picture, pictureName, card, detail, generation);
    // g-h. The mesh, unless the renderer keeps it under its stamp already.
    Dyn mesh;
    u16* uv = nullptr;
    u16 keptVertices = 0, keptTriangles = 0;
    // Detail 0 never uses kept meshes. A kept mesh needs only its counts here, plus a zeroed uv
    // array.
    if (detail != 0 && keptMeshes.has != nullptr &&
        keptMeshes.has(keptMeshes.context, stamp, keptVertices, keptTriangles)) {
      // The kept mesh holds its coordinates too; the array only says the card has them.
      mesh.vertexCount = keptVertices;
      mesh.faceCount = keptTriangles;
      uv = arena.make<u16>(2 * static_cast<u64>(keptVertices));
      if (uv == nullptr) {
        ++stats.meshRoomShort;
        continue;
      }
      std::memset(uv, 0, 4 * static_cast<size_t>(keptVertices));
    } else {
      const Cut cut = cutFor(picture, card, grid);
      // Cuts with nothing inside, or with too many vertices, draw nothing.
      if (cut.vertices <= 0 || cut.triangles <= 0 || cut.vertices > kMostCardVertices) continue;
      if (!mesh.begin(arena, cut.vertices, cut.triangles)) continue;
      uv = arena.make<u16>(2 * static_cast<u64>(cut.vertices));
      if (uv == nullptr) {
        ++stats.meshRoomShort;
        continue;
      }
      Emit emit;
      emit.mesh = &mesh;
      emit.uv = uv;
      emit.picture = &picture;
      emit.card = card;
      if (cut.lattice) {
        int vertices = 0, triangles = 0;
        march(cut.sampler, card.bent ? 1 : kFlatMerge, &emit, vertices, triangles);
      } else {
        emitPlain(emit);
      }
    }
    // i-j. The instance.
    const i16 order =
        static_cast<i16>(clamp64(bias - 2 * static_cast<i64>(v.depth), -32768, 32767));
    // order falls by 2 for each step of depth, so parts more in front get a lower order, shifted
    // by the bias.
    Instance* in =
        parts::addDyn(frame, mesh, static_cast<u8>(kKeyedMesh | (unlit ? kUnlit : 0)), order);
    // With no instance left, the remaining parts are not drawn either.
    if (in == nullptr) return;
    in->uv = uv;
    if (detail != 0 && picture.bytes.texture != nullptr) {
      if (TextureSet* set = arena.make<TextureSet>()) {
        *set = TextureSet{};
        set->slots[kColourMap] = {picture.bytes.texture, picture.bytes.textureWidth,
                                  picture.bytes.textureHeight};
        set->clamp = 1;
        in->textures = set;
      }
    }
    in->key = stamp;
    // Scaled to 0..255 but never 0: opacity 2048 gives 127.
    in->opacity = p.opacity < kOne
                      ? static_cast<u8>(p.opacity * 255 / kOne < 1 ? 1 : p.opacity * 255 / kOne)
                      : 255;
    Mat34 own = partTransform(p, v, i, layer);
    // The scale multiplies only the 3 x 3 part, so the part grows about its pivot.
    if (p.scale != kOne)
      for (Num& m : own.m) m = mulNum(m, p.scale);
    in->placement = figure * own;
  }
}

// Casts the screen ray into each visible part's card plane, using the same pose, layer and
// billboard as drawing, and returns the nearest part whose box holds the hit, or -1.
int drivenUnder(void* context, Num x, Num y) {
  const CutoutDriven& d = *static_cast<CutoutDriven*>(context);
  CutoutState& s = *d.state;
  Space& space = *d.space;
  Mat34 place;
  if (!s.rigReady || s.rig.partCount == 0 || !space.placed(*d.entity, place)) return -1;
  Vec3 origin, direction;
  space.screenRay(x, y, space.aspect, origin, direction);
  Posed posed;
  poseNow(space, *d.entity, s, nullptr, posed);
  Num layer = 82;
  bool billboard = true;
  {
    const TraceKind trace(0);
    layer = d.entity->props.num("layer"_h, 82);
    billboard = d.entity->props.num("billboard"_h, kOne) != 0;
  }
  layer = layer < 0 ? 0 : layer > kOne ? kOne : layer;
  const Mat34 figure = place * figureOf(posed, billboard);
  i64 best = kFarthestHit;
  int found = -1;
  for (int i = 0; i < s.rig.partCount; ++i) {
    const PartView& v = s.rig.parts[i].views[posed.view];
    const PosedPart& p = posed.parts[i];
    if ((v.flags & kHiddenView) || p.opacity < kLeastOpacity) continue;
    const Mat34 m = figure * partTransform(p, v, i, layer);
    // Into card space: the transpose over the squared scale undoes a turn, a mirror and a
    // scale alike.
    const i64 scale2 = (static_cast<i64>(m.m[0]) * m.m[0] + static_cast<i64>(m.m[3]) * m.m[3] +
                        static_cast<i64>(m.m[6]) * m.m[6]) >>
                       12;
    // scale2 is the squared length of the first column, and a degenerate one skips the part.
    if (scale2 <= 0) continue;
    const i64 q[3] = {static_cast<i64>(origin.x) - m.t.x, static_cast<i64>(origin.y) - m.t.y,
                      static_cast<i64>(origin.z) - m.t.z};
    const i64 r[3] = {direction.x, direction.y, direction.z};
    i64 o[3], dir[3];
    for (int a = 0; a < 3; ++a) {
      // Each axis takes the transposed matrix times the offset and the direction, divided by
      // scale2.
      const i64 po = (m.m[a] * q[0] + m.m[3 + a] * q[1] + m.m[6 + a] * q[2]) >> 12;
      const i64 pd = (m.m[a] * r[0] + m.m[3 + a] * r[1] + m.m[6 + a] * r[2]) >> 12;
      o[a] = po * kOne / scale2;
      dir[a] = pd * kOne / scale2;
    }
    // Rays almost parallel to the card miss it.
    if (dir[2] >= -1 && dir[2] <= 1) continue;
    // t is where the ray meets the card's plane, z = 0. It must lie ahead and be nearer than the
    // best hit so far.
    const i64 t = -o[2] * kOne / dir[2];
    if (t <= 0 || t >= best) continue;
    i64 hx = o[0] + (dir[0] * t >> 12), hy = o[1] + (dir[1] * t >> 12);
    // This transform leaves out the part's scale, so the hit is divided by it to reach card
    // coordinates.
    if (p.scale > kLeastScale) {
      hx = hx * kOne / p.scale;
      hy = hy * kOne / p.scale;
    }
    // The test uses the box, moved to the pivot, and not the outline cut from alpha.
    if (hx < static_cast<i64>(v.x0) - v.pivotX || hx > static_cast<i64>(v.x1) - v.pivotX ||
        hy < static_cast<i64>(v.y0) - v.pivotY || hy > static_cast<i64>(v.y1) - v.pivotY)
      continue;
    best = t;
    found = i;
  }
  return found;
}

}  // namespace vk
