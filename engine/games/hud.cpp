// The "hud" kind: the player's health with a bar, ammo, coins, keys, a timer and other counts,
// a line each, drawn in a built-in font into the frame's arena. Where it lies on the screen is
// its `pin` and `overlay`, which the scene's placement applies after the draw.
#include "engine/games/hud.h"

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/games/pieces.h"
#include "engine/look/helpers.h"
#include "engine/words/font.h"

namespace vk::schema {

constexpr char kHudHelp[] =
    "A game's numbers over the picture: health with a bar, ammo, coins, keys, a timer or any "
    "count, a line each, in the top left unless its pin says where.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kHud[kHudRows] = {
    {"shows", kTypeNames, 0, 0, "", "health",
     "What it shows, a line each (at most 6): health, ammo, coins, keys, timer or any count."},
    {"of", kTypeEntity, 0, 0, "", "the player", "Whose counts it shows."},
    {"size", kTypeNumber, 0, 0, "", "0.04", "Height of its words as a share of the screen's."},
    {"colour", kTypeColour, 0, 0, "", "[240, 240, 235]", "Its words' colour."},
    {"font", kTypeChoice, 0, 0, "", "font", "The font asset: font, light or one of the scene's."},
    {"bias", kTypeWhole, 0, 0, "", "8",
     "Drawing-order nudge on screens without a depth buffer: higher draws later."},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;

namespace {

constexpr Num kPinX = -3768;  // -0.92: the left edge
constexpr Num kPinY = 3523;   // 0.86: near the top
constexpr Num kDefaultSize = 164;
constexpr u8 kDefaultColour[3] = {240, 240, 235};
constexpr int kDefaultBias = 8;
constexpr i64 kModeZeroTall = 5530;  // 1.35
constexpr i64 kLineStep = 5325;      // 1.3 letters between lines
constexpr i64 kBarGap = 1638;        // 0.4 of a letter before the bar
constexpr i64 kBarLift = 205;
constexpr i64 kBarHeight = 2253;
constexpr i64 kLowFill = 1229;  // under 0.3 the fill is red
constexpr u8 kLowColour[3] = {230, 70, 90};
constexpr u8 kFullColour[3] = {90, 210, 90};
constexpr u8 kEmptyColour[3] = {60, 60, 60};
constexpr i32 kBarPoints = 8;
constexpr i32 kBarTriangles = 4;
constexpr u32 kTicksAMinute = 3600;
constexpr u32 kTicksASecond = 60;

HudState& hudStateOf(Entity& e) {
  return *static_cast<HudState*>(e.state);
}

// ⌊a / b⌋ for b above 0.
i64 floorDiv(i64 a, i64 b) {
  const i64 q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

Num toNum(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax - 1, kNumMax));
}

// Appends to a line cut at kHudLineBytes bytes.
struct Line {
  parts::HudLine& out;
  int used = 0;
  void put(char c) {
    if (used < kHudLineBytes) out.text[used++] = c;
    out.text[used] = 0;
  }
  void put(const char* s) {
    while (*s != 0) put(*s++);
  }
  void number(i64 v, int digits = 1) {
    if (v < 0) put('-');
    const u64 m = v < 0 ? 0 - static_cast<u64>(v) : static_cast<u64>(v);
    char d[24];
    int n = 0;
    u64 rest = m;
    do {
      d[n++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest > 0);
    for (int i = n; i < digits; ++i) put('0');
    while (n > 0) put(d[--n]);
  }
};

// The thing's number property of that name as a whole number toward zero; 0 without a thing.
i64 wholeOf(const Entity* thing, u32 name) {
  if (thing == nullptr) return 0;
  return thing->props.num(name, 0) / kOne;
}

// The health bar's fill, 0..4096, from the last live health piece of the thing in entity
// order; -1 when it has none.
i32 fillOf(const Space& space, u32 thing) {
  if (thing == 0) return -1;
  const Entity* piece = nullptr;
  for (i32 i = 0; i < space.count; ++i) {
    const Entity& e = space.slots[i];
    if (e.live != 0 && e.kind == "health"_h && e.state != nullptr && parts::thingOf(e) == thing)
      piece = &e;
  }
  if (piece == nullptr) return -1;
  // The quotient as every screen forms it: a most above 0x7ffff divides by its whole part.
  const i64 fill = divNum64(piece->props.num("amount"_h, 0), parts::mostOf(*piece));
  return static_cast<i32>(clamp64(fill, 0, kOne));
}

}  // namespace

namespace parts {

int hudLines(Space& space, const Entity& hud, HudLine out[kHudLines]) {
  u32 thing = 0;
  if (hud.props.find("of"_h) != nullptr) {
    thing = hud.props.name("of"_h, 0);
  } else {
    thing = playerOf(space);
  }
  const Prop* shows = hud.props.find("shows"_h);
  const u32 wonAt = hud.state != nullptr ? static_cast<const HudState*>(hud.state)->wonAt : 0;
  const int named = shows != nullptr && shows->type == kPropNames
                        ? static_cast<int>(shows->words() < kHudLines ? shows->words() : kHudLines)
                        : 0;
  const int lines = named > 0 ? named : 1;

  // The thing's own properties are read untraced, as they are not the hud's.
  const TraceKind other(0);
  const Entity* t = thing != 0 ? space.find(thing) : nullptr;
  for (int i = 0; i < lines; ++i) {
    out[i] = HudLine{};
    Line line{out[i]};
    const u32 name = named > 0 ? shows->names()[i] : "health"_h;
    if (name == "health"_h) {
      line.put("Health ");
      line.number(wholeOf(t, "health"_h));
      if (t != nullptr) out[i].fill = fillOf(space, thing);
    } else if (name == "ammo"_h) {
      line.put("Ammo ");
      line.number(wholeOf(t, "ammo"_h));
    } else if (name == "coins"_h) {
      line.put("Coins ");
      line.number(wholeOf(t, "coins"_h));
    } else if (name == "keys"_h) {
      line.put("Keys");
      const int held = t != nullptr ? t->props.texts("keys"_h) : 0;
      int shown = 0;
      for (int k = 0; k < held; ++k) {
        const char* key = t->props.text("keys"_h, k);
        if (key == nullptr) continue;
        line.put(shown == 0 ? " " : ", ");
        line.put(key);
        ++shown;
      }
      if (shown == 0) line.put(" none");
    } else if (name == "timer"_h) {
      const u32 ticks = wonAt != 0 ? wonAt : space.tick;
      line.number(ticks / kTicksAMinute);
      line.put(':');
      line.number((ticks / kTicksASecond) % 60, 2);
    } else {
      line.number(wholeOf(t, name));
    }
  }
  return lines;
}

Num hudLetterHeight(Num size, Num viewScale, int mode) {
  // Held to a Num before the mode's factor, which only grows it: a height past a Num's range
  // ends at its bound either way, and the product stays within 64 bits.
  const i64 base = toNum((i64{size} * viewScale >> 11) & ~i64{1});
  return toNum(base * (mode == 0 ? kModeZeroTall : kOne) >> 12);
}

}  // namespace parts

void hudMake(Space& space, Entity& e) {
  hudStateOf(e) = {};
  if (e.props.find("pin"_h) != nullptr) return;
  struct {
    Prop head;
    Num values[2];
  } pin = {{"pin"_h, 2, kPropNumbers, 0}, {kPinX, kPinY}};
  parts::putRecord(space, e, pin.head);
  parts::putNumber(space, e, "overlay"_h, kOne);
}

void hudStep(Space& space, Entity& e, u16) {
  HudState& s = hudStateOf(e);
  if (s.wonAt != 0) return;
  const TraceKind other(0);
  for (i32 i = 0; i < space.count; ++i) {
    const Entity& zone = space.slots[i];
    if (zone.live == 0 || zone.kind != "zone"_h) continue;
    if (zone.props.num("won"_h, 0) != 0) {
      s.wonAt = space.tick;
      return;
    }
  }
}

void hudDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode) {
  Font font;
  if (!parts::openFont(space, e.props.name("font"_h, "font"_h), mode != 0, font)) return;
  parts::HudLine lines[kHudLines];
  const int n = parts::hudLines(space, e, lines);

  // Six lines of the most a font may cost still fit in 64 bits; the room asked for is refused
  // whole when it is past what a mesh holds.
  i64 points = 0, triangles = 0;
  for (int i = 0; i < n; ++i) {
    i32 p = 0, t = 0;
    font.cost(lines[i].text, p, t);
    points += p;
    triangles += t;
    if (lines[i].fill >= 0) {
      points += kBarPoints;
      triangles += kBarTriangles;
    }
  }
  if (triangles == 0) return;
  Dyn dyn;
  if (!dyn.begin(arena, static_cast<int>(clamp64(points, 0, kNumMax)),
                 static_cast<int>(clamp64(triangles, 0, kNumMax))))
    return;

  const i64 h =
      parts::hudLetterHeight(e.props.num("size"_h, kDefaultSize), space.eye.halfHeight, mode);
  const i64 step = floorDiv(-h * kLineStep, kOne);
  u8 colour[3] = {kDefaultColour[0], kDefaultColour[1], kDefaultColour[2]};
  e.props.rgb("colour"_h, colour);
  const i64 units = font.units();

  i64 y = 0;
  for (int i = 0; i < n; ++i, y += step) {
    const parts::HudLine& line = lines[i];
    if (!font.draw(dyn, line.text, {0, toNum(y), 0}, {kOne, 0, 0}, {0, kOne, 0}, toNum(h), colour))
      return;
    if (line.fill < 0) continue;
    // The text's width in metres at a letter of 1, held to a Num so its product with h stays
    // within 64 bits; past that, x0 ends at a Num's bound either way.
    const i64 width = units > 0 ? toNum(i64{font.width(line.text)} * kOne / units) : 0;
    const i64 x0 = floorDiv(width * h, kOne) + floorDiv(h * kBarGap, kOne);
    const i64 lift = floorDiv(h * kBarLift, kOne);
    const Num y0 = toNum(y + lift);
    const Num y1 = toNum(y + floorDiv(h * kBarHeight, kOne) + lift);
    const i64 length = 4 * h;
    const i64 filled = floorDiv(i64{line.fill} * length, kOne);
    const Num xa = toNum(x0), xf = toNum(x0 + filled), xb = toNum(x0 + length);
    const u8* fillColour = line.fill < kLowFill ? kLowColour : kFullColour;
    dyn.quad({xa, y0, 0}, {xf, y0, 0}, {xf, y1, 0}, {xa, y1, 0}, fillColour, fillColour);
    if (filled < length)
      dyn.quad({xf, y0, 0}, {xb, y0, 0}, {xb, y1, 0}, {xf, y1, 0}, kEmptyColour, kEmptyColour);
  }

  const i16 bias =
      static_cast<i16>(clamp64(e.props.integer("bias"_h, kDefaultBias), -32768, 32767));
  parts::addDyn(frame, dyn, kUnlit, bias);
}

}  // namespace vk
