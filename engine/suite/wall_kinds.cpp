// The kind table of the wall: its tiles, drawn as television snow while their slot has no
// signal and as a ring round the one chosen; their properties for the schema.
#include "engine/suite/kinds.h"

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/schema.h"
#include "engine/core/space.h"
#include "engine/look/helpers.h"
#include "engine/suite/wall.h"

namespace vk {

using namespace literals;

namespace {

// Height of a tile in tile widths. 2304 against a whole of 4096 (the scale the >> 12 shifts below
// assume) gives 0.5625, and tileDraw uses it when the tile has no "tall".
constexpr Num kDefaultTall = 2304;  // 0.5625: a 16:9 tile
constexpr Num kDefaultRing = 49;    // 0.012
// The snow and the ring are laid at different depths, -8 and 16, so they never share a plane.
constexpr Num kSnowDepth = -8;
constexpr Num kRingDepth = 16;
// One mesh holds 65,536 vertices: 16,384 quads.
constexpr i64 kMeshQuads = 16384;

// Mixes the tick and the entity id so that each tile's snow differs and changes every tick. A zero
// mix is replaced, and the later steps keep a nonzero value nonzero, so the xorshift loop in
// tileDraw never starts from a state that would stay zero.
u32 snowSeed(u32 tick, u32 id) {
  const u32 h = (tick * 0x9e3779b1u) ^ (tick * 64u + id + tick / 4u + 0x7f4a7c15u);
  if (h == 0) return 0x9e3779b9u;
  const u32 m = ((h >> 15) ^ h) * 0x2c1b3c6du;
  return m ^ (m >> 12);
}

// An axis-aligned quad from (x0, y0) to (x1, y1) at depth z, with the same colour passed for both
// of quad's colour arguments.
void band(Dyn& d, i64 x0, i64 y0, i64 x1, i64 y1, Num z, const u8* colour) {
  const Num a = static_cast<Num>(x0), b = static_cast<Num>(x1);
  const Num top = static_cast<Num>(y0), bottom = static_cast<Num>(y1);
  d.quad({a, top, z}, {b, top, z}, {b, bottom, z}, {a, bottom, z}, colour, colour);
}

}  // namespace

// Works in the tile's own space: x runs from 0 to kOne across the tile, and y runs from 0 down to
// -tall.
void tileDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode) {
  const i64 tall = e.props.num("tall"_h, kDefaultTall);
  const i16 bias = static_cast<i16>(e.props.integer("bias"_h, 0));

  // 1. Snow while the slot's scene does not run; a tall tile never asks more than one mesh.
  if (e.props.num("signal"_h, 0) == 0) {
    // Rows follow the tile's shape so the cells stay near square. For example, tall 2304 with 24
    // columns gives (2304 * 24) >> 12 = 13 rows. Rows are clamped to at least 2 and to at most
    // kMeshQuads / columns, so the quads never pass 16384.
    const i64 columns = mode > 0 ? 24 : 12;
    i64 rows = (tall * columns) >> 12;
    if (rows < 2) rows = 2;
    if (rows > kMeshQuads / columns) rows = kMeshQuads / columns;
    const i64 quads = rows * columns;
    Dyn snow;
    // When begin refuses the room, this tick simply draws no snow.
    if (snow.begin(arena, static_cast<int>(quads * 4 > 65535 ? 65535 : quads * 4),
                   static_cast<int>(quads * 2))) {
      u32 v = snowSeed(space.tick, e.id);
      const i64 across = kOne / columns;
      const i64 down = tall / rows;
      for (i64 r = 0; r < rows; ++r) {
        for (i64 c = 0; c < columns; ++c) {
          v ^= v << 13;
          v ^= v >> 17;
          v ^= v << 5;
          // Each cell takes a grey from 30 to 139.
          const u8 grey = static_cast<u8>(((v >> 8) % 110) + 30);
          const u8 colour[3] = {grey, grey, grey};
          // Rows go downward from y = 0. Because across is kOne / columns in whole numbers, the
          // last column can end a remainder short of kOne.
          band(snow, c * across, -r * down, (c + 1) * across, -(r + 1) * down, kSnowDepth, colour);
        }
      }
      // The snow is drawn at the tile's bias plus 4, and the ring at bias minus 8.
      parts::addDyn(frame, snow, kUnlit, static_cast<i16>(bias + 4));
    }
  }

  // 2. The ring round the chosen tile, from outside.
  if (e.props.num("focused"_h, 0) != 0) {
    // The default ring colour, which the tile's "ring" property may replace.
    u8 colour[3] = {236, 196, 120};
    e.props.rgb("ring"_h, colour);
    const i64 w = e.props.num("ringWidth"_h, kDefaultRing);
    Dyn ring;
    if (ring.begin(arena, 16, 8)) {
      // Four bands lie wholly outside the tile: above y = 0, below -tall, left of x = 0 and right
      // of kOne. The top and bottom bands run w past both sides so that they fill the corners.
      band(ring, -w, w, kOne + w, 0, kRingDepth, colour);
      band(ring, -w, -tall, kOne + w, -tall - w, kRingDepth, colour);
      band(ring, -w, 0, 0, -tall, kRingDepth, colour);
      band(ring, kOne, 0, kOne + w, -tall, kRingDepth, colour);
      parts::addDyn(frame, ring, kUnlit, static_cast<i16>(bias - 8));
    }
  }
}

// Closes with an empty entry.
constexpr Kind kWallKinds[] = {
    {.id = "tile"_h, .draw = tileDraw},
    {},
};

namespace schema {

const char kTileHelp[] =
    "One channel of the wall: where a slot's scene shows on the screen, and what it is called. "
    "Shows snow while its slot has nothing running, and a ring while it is the one chosen.";

// step writes "focused" and "signal" each tick, and place writes "tall", so the defaults given
// here for those three hold only until the wall first runs.
constexpr PropRow kTile[kTileRows] = {
    {"slot", kTypeWhole, 0, 0, "", "0", "Which of the wall's sixteen slots it shows, 1 to 16."},
    {"rect", kTypeNumbers, 4, 0, "", "",
     "Where it sits: x, y, width and height as parts of the screen from its top left."},
    {"title", kTypeText, 0, 0, "", "", "The channel's name, shown when it opens."},
    {"scene", kTypeChoice, 0, 0, "", "none",
     "A built-in scene to show while nothing has been sent to the slot."},
    {"rate", kTypeNumber, 0, 0, "", "8",
     "How many times a second its picture is drawn again while it is not open, 1 to 60."},
    {"detail", kTypeChoice, 0, 0, "lo|mid|hi", "the screen's",
     "The most detail its picture is drawn with while it is not open."},
    {"ring", kTypeColour, 0, 0, "", "[236, 196, 120]", "The colour of the ring round it."},
    {"ringWidth", kTypeNumber, 0, 0, "", "0.012", "How wide the ring is, in tile widths."},
    {"bias", kTypeWhole, 0, 0, "", "0",
     "Nudges where its snow and ring fall in the drawing order."},
    {"focused", kTypeFlag, 0, 0, "", "0", "Set by the wall while it is the tile chosen."},
    {"signal", kTypeFlag, 0, 0, "", "0", "Set by the wall while its slot's scene runs."},
    {"tall", kTypeNumber, 0, 0, "", "0.5625",
     "Its height in tile widths; the wall sets it to follow the screen."},
};

}  // namespace schema

}  // namespace vk
