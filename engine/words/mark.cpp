// The mark kind: its letters are one glyph of a built-in font, its portal six fans of rounded
// squares tagged ring by ring so that screens without a depth buffer stack them in order.
#include "engine/words/mark.h"

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/look/helpers.h"
#include "engine/words/font.h"
#include "engine/words/mark_art.h"
#include "engine/words/wide.h"

namespace vk {

using namespace literals;

namespace schema {

// Shown as the kind's description; the rows below hold each property's name, type, choices,
// default and help.
constexpr char kMarkHelp[] =
    "The system's own mark: the wordmark with the portal in its o, or the portal alone as a "
    "square symbol, in one of eight palettes.";

// The array's length is fixed by kMarkRows in the header, so a row added here needs that count
// raised; the palette choices are in the same order as kPaletteNames and the rows of
// kPortalColours.
constexpr PropRow kMark[kMarkRows] = {
    {"size", kTypeNumber, 0, 0, "", "0.1",
     "Metres to an em (the letters are 0.75 of it high); with symbol, the square's side."},
    {"align", kTypeChoice, 0, 0, "left|centre|right", "left", "Which end of it the origin is."},
    {"symbol", kTypeFlag, 0, 0, "", "0",
     "1: the square portal alone, its bottom left at the origin; 0: the wordmark."},
    {"palette", kTypeChoice, 0, 0, "purple|night|ultraviolet|orchid|spectrum|ocean|ember|signal",
     "purple", "The portal's colours."},
    {"cycle", kTypeFlag, 0, 0, "", "0",
     "1: the portal goes round the first four palettes, 2.4 s each."},
    {"open", kTypeNumber, 0, 0, "", "sparkIn",
     "Seconds after it starts to appear that the portal opens; 0: it is there with the letters."},
    {"material", kTypeEntity, 0, 0, "material", "", "A material whose look comes first."},
    {"colour", kTypeColour, 0, 0, "", "[255, 255, 255]", "The letters' colour."},
    {"spark", kTypeColour, 0, 0, "", "", "Not read."},
    {"sparkIn", kTypeNumber, 0, 0, "", "0", "The default of open."},
    {"additive", kTypeFlag, 0, 0, "", "0", "1: the letters glow; the portal is always solid."},
    {"appear", kTypeNumber, 0, 0, "", "0", "When it comes, in scene seconds."},
    {"fadeIn", kTypeNumber, 0, 0, "", "0.5", "Seconds it takes to come."},
    {"until", kTypeNumber, 0, 0, "", "", "When it goes, in scene seconds; none: it stays."},
    {"fadeOut", kTypeNumber, 0, 0, "", "0.5", "Seconds it takes to go."},
    {"bias", kTypeWhole, 0, 0, "", "-8", "Drawing-order nudge on screens without a depth buffer."},
};

}  // namespace schema

// The project's own palettes, chosen to suit their names; the core is white in each.
const u8 kPortalColours[kPalettes][18] = {
    // purple
    {74, 20, 140, 106, 27, 154, 142, 36, 170, 171, 71, 188, 206, 147, 216, 255, 255, 255},
    // night
    {10, 14, 40, 20, 30, 80, 35, 50, 120, 60, 80, 160, 120, 140, 210, 255, 255, 255},
    // ultraviolet
    {40, 0, 90, 75, 0, 160, 110, 20, 220, 140, 70, 255, 190, 150, 255, 255, 255, 255},
    // orchid
    {120, 30, 110, 160, 50, 150, 200, 80, 180, 220, 120, 200, 240, 180, 230, 255, 255, 255},
    // spectrum
    {230, 50, 50, 240, 150, 30, 240, 220, 40, 60, 190, 80, 50, 120, 230, 255, 255, 255},
    // ocean
    {0, 40, 80, 0, 80, 130, 0, 120, 170, 30, 160, 200, 120, 210, 230, 255, 255, 255},
    // ember
    {90, 10, 0, 150, 30, 0, 200, 70, 10, 240, 120, 30, 255, 190, 90, 255, 255, 255},
    // signal
    {200, 0, 0, 255, 80, 0, 255, 160, 0, 255, 220, 0, 255, 255, 120, 255, 255, 255},
};

namespace {

// Used when "size" is not set; markBounds and markDraw both read the size through sizeOf.
constexpr Num kDefaultSize = 410;         // 0.1 m
// Mode 0 multiplies the size by 2765/2048, about 1.35: 410 becomes 410 * 2765 / 2048 = 553.
constexpr i64 kMarkModeZeroScale = 2765;  // 2048ths: the lowest mode's larger mark
// With the default size, the wordmark is 410 * 14405 / 4096 = 1441, about 0.35 m wide.
constexpr i64 kWordWidth = 14405;         // 3.517 ems
constexpr i64 kWordHeight = 3072;         // 0.75 of an em
constexpr int kDefaultBias = -8;
// Ring i waits (kRings - 1 - i) * 287, so the core (i = 5) starts at once and the outermost ring
// 1435, about 0.35 s, later; this applies both to opening and to the palette ripple.
constexpr i64 kRingDelay = 287;      // 0.07 s a ring, the core first
constexpr i64 kOpening = 2458;       // 0.6 s
constexpr i64 kBlending = 3686;      // 0.9 s
constexpr i64 kCycleStart = kOne;    // 1 s
constexpr i64 kCycleTime = 9830;     // 2.4 s
constexpr i64 kCycleSecond = 13926;  // 3.4 s: the first change
constexpr int kCyclePalettes = 4;
// The least z step between rings, which keeps the rings apart in depth even for a small mark.
constexpr i64 kLeastRingStep = 8;
constexpr i64 kRingStep = 49;  // 4096ths of the size between rings
// Ring i gets the tag 65281 - 256 * i, so the rings are tagged from 65281 for the outermost down
// to 64001 for the core.
constexpr u16 kOutermostTag = 65281;
// The wordmark is this one glyph of the built-in fonts.
constexpr char kMarkText[] = "w";

// These must stay in the order of kPortalColours' rows, because paletteOf returns the index found
// here.
constexpr u32 kPaletteNames[kPalettes] = {"purple"_h,   "night"_h, "ultraviolet"_h, "orchid"_h,
                                          "spectrum"_h, "ocean"_h, "ember"_h,       "signal"_h};

// A name that is not on the list falls back to palette 0, like a missing one.
int paletteOf(const Entity& e) {
  const u32 name = e.props.name("palette"_h, "purple"_h);
  for (int i = 0; i < kPalettes; ++i) {
    if (kPaletteNames[i] == name) return i;
  }
  return 0;
}

i64 sizeOf(const Entity& e) {
  return e.props.num("size"_h, kDefaultSize);
}

// The symbol is a square of side s; the wordmark is 3.517 ems wide.
i64 widthOf(const Entity& e, i64 s) {
  return e.props.num("symbol"_h, 0) != 0 ? s : s * kWordWidth / kOne;
}

// Returns the x of the left end, so that the chosen end falls on the origin; any other "align"
// value counts as left.
i64 startOf(const Entity& e, i64 w) {
  const u32 align = e.props.name("align"_h, "left"_h);
  if (align == "right"_h) return -w;
  if (align == "centre"_h) return -w / 2;
  return 0;
}

// Keeps the result in 0..3 for negative input as well: -1 gives ((-1 % 4) + 4) % 4 = 3.
i64 wrap4(i64 v) {
  return ((v % kCyclePalettes) + kCyclePalettes) % kCyclePalettes;
}

// Draws the letters into their own Dyn. If a font fails to open or room cannot be had, the letters
// are skipped while the caller still draws the portal.
void drawLetters(const Space& space, const Entity& e, Frame& frame, Arena& arena, int mode, i64 s,
                 i64 x0, Num shown) {
  Font font;
  // Mode 0 uses the coarse font and every other mode uses the fine one.
  if (mode == 0 ? !font.open(kMarkCoarse, kMarkCoarseBytes)
                : !font.open(kMarkFine, kMarkFineBytes)) {
    return;
  }
  i32 points = 0, triangles = 0;
  // The glyph's cost sizes the Dyn before anything is written to it.
  font.cost(kMarkText, points, triangles);
  Dyn dyn;
  if (!dyn.begin(arena, points, triangles)) return;
  parts::Look look;
  // Starts at 0, so the letters draw solid unless parts::look sets the flag.
  look.additive = 0;
  parts::look(space, e, "colour"_h, parts::kLookAdditive, look);
  u8 colour[3];
  // The colour is scaled by how far the mark is shown, which makes the letters fade in and out.
  parts::scaled(look.colour, shown, colour);
  font.draw(dyn, kMarkText, {wide::held(x0), 0, 0}, {kOne, 0, 0}, {0, kOne, 0}, wide::held(s),
            colour);
  // The bias is clamped to the i16 range before the cast, so large values saturate instead of
  // wrapping.
  const i16 bias =
      static_cast<i16>(clamp64(e.props.integer("bias"_h, kDefaultBias), -32768, 32767));
  parts::addDyn(frame, dyn, static_cast<u8>(kUnlit | (look.additive != 0 ? kAdditive : 0)), bias);
}

// With neither "open" nor "sparkIn" set this is 0, and the portal is present from the start with
// no opening.
i64 openOf(const Entity& e) {
  return e.props.num("open"_h, e.props.num("sparkIn"_h, 0));
}

}  // namespace

// With "cycle" set, the palettes come from scene time alone and the state is ignored.
void markPalettes(const Space& space, const Entity& e, const MarkState& state, i32& current,
                  i32& previous, Num& since) {
  i64 now = state.current, before = state.previous, elapsed = 0;
  if (e.props.num("cycle"_h, 0) != 0) {
    // Scene seconds at 60 ticks a second: tick 600 gives 10 s.
    const i64 t = static_cast<i64>(space.tick) * kOne / 60;
    const i64 open = openOf(e);
    // A negative open counts as 0.
    const i64 shown = t - e.props.num("appear"_h, 0) - (open > 0 ? open : 0);
    const i64 w = shown - kCycleStart > 0 ? shown - kCycleStart : 0;
    // Example: shown 5 s (20480) gives w = 16384, 16384 / 9830 = 1, so the current palette is 1
    // and the previous one is 0, 16384 % 9830 = 6554 (1.6 s) after the change.
    now = wrap4(w / kCycleTime);
    // Before 3.4 s both palettes are 0, so nothing blends until the first change.
    before = shown >= kCycleSecond ? wrap4(w / kCycleTime - 1) : 0;
    elapsed = w % kCycleTime;
  } else {
    // Ticks since the change wrap as the scene's tick does.
    elapsed = static_cast<i64>(space.tick - static_cast<u32>(state.changed)) * kOne / 60;
  }
  // The clamp keeps the palette indices inside kPortalColours even with a bad state.
  current = static_cast<i32>(clamp64(now, 0, kPalettes - 1));
  previous = static_cast<i32>(clamp64(before, 0, kPalettes - 1));
  since = static_cast<Num>(clamp64(elapsed, 0, kNumMax));
}

// Sets current and previous to the same palette, so the first frames show no blend.
void markMake(Space& space, Entity& e) {
  auto* state = static_cast<MarkState*>(e.state);
  if (state == nullptr) return;
  state->current = state->previous = paletteOf(e);
  state->changed = static_cast<i32>(space.tick);
}

// Runs only when the palette changes. The old current becomes previous and changed restarts the
// ripple; a change during a blend therefore starts again from the old target colours.
void markStep(Space& space, Entity& e, u16) {
  auto* state = static_cast<MarkState*>(e.state);
  if (state == nullptr) return;
  const int palette = paletteOf(e);
  if (palette == state->current) return;
  state->previous = state->current;
  state->current = palette;
  state->changed = static_cast<i32>(space.tick);
}

void markDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode) {
  const auto* state = static_cast<const MarkState*>(e.state);
  const Num shown = parts::shown(space, e);
  // Nothing is drawn while the mark is hidden or has no state.
  if (state == nullptr || shown <= 0) return;
  const Props& p = e.props;
  const bool symbol = p.num("symbol"_h, 0) != 0;
  const i64 s =
      mode == 0 ? clamp64(sizeOf(e) * kMarkModeZeroScale / 2048, -kNumMax, kNumMax) : sizeOf(e);
  // x0 comes from the size after the mode-0 scale, so the alignment matches what is drawn.
  const i64 x0 = startOf(e, widthOf(e, s));

  if (!symbol) drawLetters(space, e, frame, arena, mode, s, x0, shown);
  // The symbol uses its own ring set; the wordmark's rings sit in the "o".
  const i16(*rings)[kRingValues] = symbol ? kMarkSymbol : kMarkPortal;

  // The portal: six fans, the core's centre shared.
  const int q = mode == 0 ? 2 : mode == 1 ? 4 : 6;
  Dyn dyn;
  // Each ring has 1 centre plus 4 * (q + 1) rim points and 4 * (q + 1) triangles. Over six rings
  // that gives 24q + 30 points and 24q + 24 triangles, for example 126 and 120 when q = 4.
  if (!dyn.begin(arena, 24 * q + 30, 24 * q + 24)) return;

  // When: scene seconds, the palettes and how long since they changed.
  const i64 t = static_cast<i64>(space.tick) * kOne / 60;
  const i64 appear = p.num("appear"_h, 0);
  const i64 open = openOf(e);
  i32 current = 0, previous = 0;
  Num since = 0;
  markPalettes(space, e, *state, current, previous, since);

  // Example: s = 410 gives 410 * 49 / 4096 = 4, below the floor, so the step is 8; s = 4096 gives
  // 49.
  const i64 step = s * kRingStep / kOne > kLeastRingStep ? s * kRingStep / kOne : kLeastRingStep;
  // The core is the last ring, and the other rings grow out of its centre.
  const i16* core = rings[kRings - 1];
  for (int i = 0; i < kRings; ++i) {
    const i64 delay = (kRings - 1 - i) * kRingDelay;

    // Opening: from nothing, a little past full size, then settled.
    i64 c = kOne;
    if (open > 0) {
      const i64 x = divWide(t - appear - open - delay, kOpening);
      // A ring that has not begun opening is skipped entirely, so it adds no points and no faces.
      if (x <= 0) continue;
      // y runs from -1 at the start of opening to 0 once it is done.
      const i64 y = (x < kOne ? x : kOne) - kOne;
      // c = 1 + y²(1.2 + 2.2y): at y = -1 it is 0, it peaks near 1.05 around y = -0.36, and at y =
      // 0 it is 1.
      c = kOne + wide::mul(wide::mul(y, y), 4915 + wide::mul(9011, y));
    }

    // The new palette spreads outward from the core.
    i64 k = clamp64(divWide(since - delay, kBlending), 0, kOne);
    // Smoothstep, 3k² - 2k³, so each ring's blend starts and ends gently.
    k = wide::mul(3 * kOne - 2 * k, wide::mul(k, k));
    u8 rgb[3];
    for (int ch = 0; ch < 3; ++ch) {
      const i64 from = kPortalColours[previous][3 * i + ch],
                to = kPortalColours[current][3 * i + ch];
      // Ring i's colour is the blend scaled by shown and clamped to a byte.
      rgb[ch] = static_cast<u8>(clamp64(wide::mul(from + wide::mul(to - from, k), shown), 0, 255));
    }

    // The rounded square, turned, scaled from thousandths of an em to metres.
    const i16* r = rings[i];
    // At c = 0 the ring's centre sits on the core's centre, so an opening ring grows out of the
    // core.
    const i64 cx = core[0] + wide::mul(r[0] - core[0], c),
              cy = core[1] + wide::mul(r[1] - core[1], c);
    const i64 radius = wide::mul(r[4], c);
    // sx and sy are the centres of the corner arcs, pulled in from the half sizes by the radius.
    const i64 sx = wide::mul(r[2], c) - radius, sy = wide::mul(r[3], c) - radius;
    const Num turnCos = cos(r[5]), turnSin = sin(r[5]);
    // Each ring sits one step further along z than the ring outside it.
    const i64 z = i * step;
    // Each point is turned by the ring's angle around its centre, then scaled from thousandths of
    // an em by s / 1000 and shifted by x0.
    auto point = [&](i64 x, i64 y) {
      const i64 tx = cx + wide::mul(x, turnCos) - wide::mul(y, turnSin);
      const i64 ty = cy + wide::mul(x, turnSin) + wide::mul(y, turnCos);
      return dyn.point({wide::held(x0 + tx * s / 1000), wide::held(ty * s / 1000), wide::held(z)},
                       rgb[0], rgb[1], rgb[2]);
    };
    // The rim points are added right after the centre, so centre + 1 + j indexes them.
    const u16 centre = point(0, 0);
    // The corners go round the quadrants in the order of the quarter-turn arcs below, starting
    // from angle corner * 16384, so the rim is traced in one direction.
    const i64 corners[4][2] = {{sx, sy}, {-sx, sy}, {-sx, -sy}, {sx, -sy}};
    for (int corner = 0; corner < 4; ++corner) {
      // j runs to q, so each arc has q + 1 points and the straight sides join one arc's end to the
      // next arc's start.
      for (int j = 0; j <= q; ++j) {
        const Angle a = corner * 16384 + j * 16384 / q;
        point(corners[corner][0] + wide::mul(radius, cos(a)),
              corners[corner][1] + wide::mul(radius, sin(a)));
      }
    }
    const int rim = 4 * (q + 1);
    const u16 tag = static_cast<u16>(kOutermostTag - 256 * i);
    for (int j = 0; j < rim; ++j) {
      const u16 before = dyn.faceCount;
      dyn.tri(centre, static_cast<u16>(centre + 1 + j),
              static_cast<u16>(centre + 1 + (j + 1) % rim));
      // tri may add no face, so the tag goes only on a face it did add; the tag orders the rings
      // on screens without a depth buffer.
      if (dyn.faceCount > before) dyn.faces[before].flags = tag;
    }
  }
  // This happens when every ring is still waiting to open.
  if (dyn.faceCount == 0) return;
  const i16 bias = static_cast<i16>(clamp64(p.integer("bias"_h, kDefaultBias), -32768, 32767));
  parts::addDyn(frame, dyn, kUnlit, bias);
}

// The box uses the size without the mode-0 scale and ignores the opening and the rings' z. It is
// flat, at a height of s for the symbol or 0.75 em for the wordmark.
bool markBounds(const Space& space, const Entity& e, Vec3& low, Vec3& high) {
  if (parts::shown(space, e) <= 0) return false;
  const i64 s = sizeOf(e), w = widthOf(e, s), x0 = startOf(e, w);
  const bool symbol = e.props.num("symbol"_h, 0) != 0;
  low = {wide::held(x0), 0, 0};
  high = {wide::held(x0 + w), wide::held(symbol ? s : wide::mul(s, kWordHeight)), 0};
  return true;
}

}  // namespace vk
