// The "text" kind (words in the world in a built-in font: labels, clocks, dates and
// countdowns) and the small helpers the screen kinds share: clock words and a triangle fan.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;
struct Dyn;
struct Moment;

namespace schema {
constexpr int kTextRows = 16;
extern const char kTextHelp[];
extern const PropRow kText[kTextRows];
}  // namespace schema

// Room a clock's words need, their zero included.
constexpr int kClockRoom = 40;

void textDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode);
bool textBounds(const Space& space, const Entity& e, Vec3& low, Vec3& high);
// The words to show: the "text" property, or the clock's words written into `buffer` (at
// least `kClockRoom` bytes). Null when there are none.
const char* wordsOf(const Space& space, const Entity& e, char* buffer);

namespace parts {

// The time ("09:05") or, for the style "date", the date ("Monday 13 December"), cut to
// `room` - 1 bytes and always ended by a zero.
void clockText(const Moment& moment, u32 style, char* out, int room);

// A filled polygon: the centre and the rim's points in one colour, `count` triangles about
// the centre. False when the arena had no room.
bool fan(Dyn& dyn, Arena& arena, const Vec3* rim, int count, Vec3 centre, const u8* rgb);

}  // namespace parts

// Metres along a text of `fontWidth` font units at `size` to the em, in 64 bits.
i64 textWidth(u32 fontWidth, i16 units, i64 size);

}  // namespace vk
