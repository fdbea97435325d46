// The text kind: a label, a title, a clock, a date or a countdown in one of the built-in
// fonts, drawn fresh each frame into the frame's arena; the kind keeps nothing.
#include "engine/words/text.h"

#include "engine/core/calendar.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/look/helpers.h"
#include "engine/words/font.h"

namespace vk {

using namespace literals;

namespace schema {

constexpr char kTextHelp[] =
    "Words in the world in a built-in font: a label, a title, a clock, a date or a countdown "
    "that every screen shows alike.";

constexpr PropRow kText[kTextRows] = {
    {"text", kTypeText, 0, 0, "", "", "The words (UTF-8)."},
    {"clock", kTypeChoice, 0, 0, "time|date|left", "",
     "Show the time, the date, or the time left until ends, instead of text."},
    {"ends", kTypeWhole, 0, 0, "", "the present moment (so 0:00)",
     "For left: the moment it ends, in seconds into the day, UTC."},
    {"size", kTypeNumber, 0, 0, "", "0.1", "Metres to an em."},
    {"align", kTypeChoice, 0, 0, "left|centre|right", "left",
     "Which end of the words the origin is."},
    {"material", kTypeEntity, 0, 0, "material", "", "A material entity whose look comes first."},
    {"colour", kTypeColour, 0, 0, "", "[230, 230, 235]", "The words' colour."},
    {"font", kTypeChoice, 0, 0, "", "font",
     "A font asset by name (font, light or one from the library)."},
    {"additive", kTypeFlag, 0, 0, "", "1", "1: the words glow and fade by darkening; 0: solid."},
    {"scanlines", kTypeNumber, 0, 0, "", "0",
     "Lines a metre drawn across it as on an old screen; 0 none."},
    {"flicker", kTypeNumber, 0, 0, "", "0", "0 to 1: a faint band rolling up it."},
    {"appear", kTypeNumber, 0, 0, "", "0", "When it comes, in scene seconds."},
    {"fadeIn", kTypeNumber, 0, 0, "", "0.5", "Seconds it takes to come."},
    {"until", kTypeNumber, 0, 0, "", "", "When it goes, in scene seconds; none: it stays."},
    {"fadeOut", kTypeNumber, 0, 0, "", "0.5", "Seconds it takes to go."},
    {"bias", kTypeWhole, 0, 0, "", "-8", "Drawing-order nudge on screens without a depth buffer."},
};

}  // namespace schema

namespace {

constexpr Num kTextDefaultSize = 410;  // 0.1 m to an em
constexpr u8 kDefaultColour[3] = {230, 230, 235};
constexpr int kTextDefaultBias = -8;
constexpr i64 kDay = 86400;
constexpr i64 kHalfDay = 43200;
constexpr Num kTextModeZeroScale = 2765;  // about 1.35 in 2048ths

// The array is indexed from Monday as 0; clockText clamps the weekday to 0..6 before using it.
const char* const kWeekdays[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                  "Friday", "Saturday", "Sunday"};
const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};

// Appends to a text cut at `room` - 1 bytes.
struct Writer {
  char* out;
  int room;
  int used = 0;
  void put(char c) {
    // Writing stops one byte short of room so end() always has space for the terminator. Extra
    // characters are dropped.
    if (used < room - 1) out[used++] = c;
  }
  void put(const char* s) {
    while (*s != 0) put(*s++);
  }
  // The digits of |v| are collected in reverse and then padded with zeros to at least `digits`:
  // number(7, 2) gives "07" and number(123, 2) gives "123".
  void number(i64 v, int digits) {
    char d[24];
    int n = 0;
    if (v < 0) {
      put('-');
      v = -v;
    }
    do {
      d[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0 && n < 20);
    for (int i = n; i < digits; ++i) put('0');
    while (n > 0) put(d[--n]);
  }
  void end() {
    // used never exceeds room - 1, so the terminator lands inside the buffer.
    if (room > 0) out[used] = 0;
  }
};

i64 dayModulo(i64 v) {
  // C++ % keeps the sign of v, so a negative remainder is lifted into range: -10 becomes 86390.
  const i64 m = v % kDay;
  return m < 0 ? m + kDay : m;
}

Num sizeFor(const Entity& e, int mode) {
  const i64 size = e.props.num("size"_h, kTextDefaultSize);
  // Mode 0 enlarges text by 2765/2048, so the default 410 becomes 553; other modes keep the size.
  // The result is clamped to the Num range.
  return static_cast<Num>(clamp64(
      (static_cast<i64>(mode != 0 ? 2048 : kTextModeZeroScale) * size) >> 11, -kNumMax, kNumMax));
}

// The start x places the origin at the chosen end of the words: centre with width 1000 starts at
// -500. Any unknown align acts as left.
i64 alignedStart(const Entity& e, i64 width) {
  const u32 align = e.props.name("align"_h, "left"_h);
  if (align == "right"_h) return -width;
  if (align == "centre"_h) return -(width >> 1);
  return 0;
}

}  // namespace

// 4096 / units is one font unit as a fraction of an em. Multiplying by the width in units and then
// by size gives metres: 2000 units in a 1000-unit font at size 410 gives 820. Zero or negative
// units give width 0.
i64 textWidth(u32 fontWidth, i16 units, i64 size) {
  if (units <= 0) return 0;
  return ((static_cast<i64>(fontWidth) * 4096 / units) * size) >> 12;
}

namespace parts {

// Weekday and month are clamped so the table lookups stay in range. Any style other than date
// writes HH:MM, so 9 and 5 give "09:05".
void clockText(const Moment& moment, u32 style, char* out, int room) {
  if (out == nullptr || room <= 0) return;
  Writer w{out, room};
  if (style == "date"_h) {
    const i32 weekday = moment.weekday < 0 ? 0 : moment.weekday > 6 ? 6 : moment.weekday;
    const i32 month = moment.month < 1 ? 1 : moment.month > 12 ? 12 : moment.month;
    w.put(kWeekdays[weekday]);
    w.put(' ');
    w.number(moment.day, 1);
    w.put(' ');
    w.put(kMonths[month - 1]);
  } else {
    w.number(moment.hour, 2);
    w.put(':');
    w.number(moment.minute, 2);
  }
  w.end();
}

// A negative count becomes 0, leaving only the centre point. The triangles fan from the centre
// around consecutive rim points, and the last one closes from the final rim point back to the
// first.
bool fan(Dyn& dyn, Arena& arena, const Vec3* rim, int count, Vec3 centre, const u8* rgb) {
  const int sides = count < 0 ? 0 : count;
  if (!dyn.begin(arena, sides + 1, sides)) return false;
  const u16 c = dyn.point(centre, rgb[0], rgb[1], rgb[2]);
  for (int i = 0; i < sides; ++i) dyn.point(rim[i], rgb[0], rgb[1], rgb[2]);
  for (int i = 1; i < sides; ++i) dyn.tri(c, static_cast<u16>(c + i), static_cast<u16>(c + i + 1));
  if (sides > 0) dyn.tri(c, static_cast<u16>(c + sides), static_cast<u16>(c + 1));
  return true;
}

}  // namespace parts

// With no clock, the text property is returned as it is and may be null. Otherwise the words are
// formatted into buffer, which must hold kClockRoom bytes.
const char* wordsOf(const Space& space, const Entity& e, char* buffer) {
  const u32 clock = e.props.name("clock"_h, 0);
  if (clock == 0) return e.props.text("text"_h);
  const Moment& m = space.moment;
  if (clock == "left"_h) {
    // Seconds into the day, UTC; 64 bits, as a zone and an "ends" may be any whole number.
    const i64 now =
        dayModulo((static_cast<i64>(m.hour) * 60 + m.minute - m.zone) * 60 + m.second + 2 * kDay);
    // Without "ends", ends equals now, so left is 0 and the text reads 0:00.
    const i64 ends = e.props.find("ends"_h) != nullptr ? e.props.integer("ends"_h, 0) : now;
    // left counts forward to the next time ends comes round. Anything more than half a day away
    // counts as passed and shows 0. Example: now 36000 and ends 36090 give 90, printed as 1:30.
    i64 left = dayModulo(ends - now + kDay);
    if (left > kHalfDay) left = 0;
    Writer w{buffer, kClockRoom};
    w.number(left / 60, 1);
    w.put(':');
    w.number(left % 60, 2);
    w.end();
    return buffer;
  }
  parts::clockText(m, clock, buffer, kClockRoom);
  return buffer;
}

void textDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode) {
  const Num shown = parts::shown(space, e);
  if (shown <= 0) return;
  Font font;
  if (!parts::openFont(space, e.props.name("font"_h, "font"_h), mode != 0, font)) return;
  char buffer[kClockRoom];
  const char* words = wordsOf(space, e, buffer);
  if (words == nullptr) return;
  i32 points = 0, triangles = 0;
  // cost gives the exact points and triangles the words need, so the reservation matches what draw
  // writes; words with no triangles draw nothing.
  font.cost(words, points, triangles);
  if (triangles == 0) return;
  Dyn dyn;
  if (!dyn.begin(arena, points, triangles)) return;
  const Num s = sizeFor(e, mode);
  const i64 width = textWidth(font.width(words), font.units(), s);
  const Num x0 = low32(alignedStart(e, width));

  // These defaults are handed to parts::look, which works out the final look from the entity.
  parts::Look look;
  look.colour[0] = kDefaultColour[0];
  look.colour[1] = kDefaultColour[1];
  look.colour[2] = kDefaultColour[2];
  look.unlit = 1;
  look.additive = 1;
  parts::look(space, e, "colour"_h, parts::kLookAdditive | parts::kLookScreen, look);
  u8 colour[3];
  // Scaling the colour by shown makes the words fade by darkening.
  parts::scaled(look.colour, shown, colour);

  if (!font.draw(dyn, words, {x0, 0, 0}, {kOne, 0, 0}, {0, kOne, 0}, s, colour)) return;
  const i16 bias =
      static_cast<i16>(clamp64(e.props.integer("bias"_h, kTextDefaultBias), -32768, 32767));
  Instance* in =
      parts::addDyn(frame, dyn, static_cast<u8>(kUnlit | (look.additive ? kAdditive : 0)), bias);
  // Scanlines and flicker go on the instance only once it has been added. A null instance means
  // nothing was added.
  if (in == nullptr) return;
  in->scanlines = look.scanlines;
  in->flicker = look.flicker;
}

bool textBounds(const Space& space, const Entity& e, Vec3& low, Vec3& high) {
  if (parts::shown(space, e) <= 0) return false;
  char buffer[kClockRoom];
  const char* words = wordsOf(space, e, buffer);
  if (words == nullptr || words[0] == 0) return false;
  Font font;
  if (!parts::openFont(space, e.props.name("font"_h, "font"_h), true, font)) return false;
  // The bounds use the raw size, without the mode 0 enlargement in sizeFor. They run from a
  // quarter em below the baseline to 3482/4096 of an em above it.
  const i64 size = e.props.num("size"_h, kTextDefaultSize);
  const i64 width = textWidth(font.width(words), font.units(), size);
  const i64 x0 = alignedStart(e, width);
  low = {low32(x0), low32(-(size / 4)), 0};
  high = {low32(x0 + width), low32((size * 3482) >> 12), 0};
  return true;
}

}  // namespace vk
