// A clay's distance field and its surface mesh, all in integer arithmetic so that every screen
// makes the same solid shape and the same triangles. Squared lengths, smooth-join products
// and colour blends are formed in 64 bits and held to the Num range, which changes nothing
// where 32 bits would have sufficed.
#include <cstdint>

#include "engine/core/arena.h"
#include "engine/core/space.h"
#include "engine/sculpt/clay.h"
#include "engine/sculpt/volume_grid.h"

namespace vk::clay {

// A sample's walk takes the balls of a row in groups of kGroup, in walk order.
constexpr int kGroup = 8;
constexpr int kGroups = (kMaxList + kGroup - 1) / kGroup;

// For the normals of the vertices of one row of cells: what tells, from a vertex's x alone, that
// every walk of its normal and colour would pass over a shape. For each shape of the row's list:
// whether it is a join of a ball (blend and radius at least 0) whose centre lies at short offsets
// across y and z from every point of the row's cells widened by the normal's step (`low` to
// `high`), its centre's x, its blend plus radius, the least sum of the squares of its offsets
// across y and z from that widened row, the x bounds of its box, and the distance from that
// widened row to its box across y and z (0 within).
struct Passing {
  bool ball[kMaxList] = {};
  i64 centreX[kMaxList] = {};
  i64 reach[kMaxList] = {};
  i64 across[kMaxList] = {};
  i64 boxLowX[kMaxList] = {};
  i64 boxHighX[kMaxList] = {};
  i64 away[kMaxList] = {};
  // The same for each group of kGroup shapes in turn, taken as one shape: whether all are such
  // joins, the least and most centre x, the least squares across, the widest x of the boxes,
  // the least distance across and the largest blend plus radius.
  struct Group {
    bool ball = false;
    i64 low = 0, high = 0, across = 0, boxLow = 0, boxHigh = 0, away = 0, reach = 0;
  };
  Group groups[kGroups] = {};

  void make(const ClayOp* shapes, const u16* which, int count, const i64 (&low)[3],
            const i64 (&high)[3]) {
    for (int i = 0; i < count; ++i) {
      const ClayOp& op = shapes[which != nullptr ? which[i] : i];
      const i64 c[3] = {op.x, op.y, op.z};
      bool near = true;
      i64 squares = 0, out = 0;
      for (int a = 1; a < 3; ++a) {
        near = near && high[a] - c[a] < 0x20000 && c[a] - low[a] < 0x20000;  // `kShortest`
        i64 gap = c[a] - high[a] > low[a] - c[a] ? c[a] - high[a] : low[a] - c[a];
        gap = gap > 0 ? gap : 0;
        squares += gap * gap;
        out = op.min[a] - high[a] > out ? op.min[a] - high[a] : out;
        out = low[a] - op.max[a] > out ? low[a] - op.max[a] : out;
      }
      ball[i] = near && op.type == 0 && op.cut == 0 && op.blend >= 0 && op.r >= 0;
      centreX[i] = op.x;
      reach[i] = i64{op.blend} + op.r;
      across[i] = squares;
      boxLowX[i] = op.min[0];
      boxHighX[i] = op.max[0];
      away[i] = out;
    }
    for (int g = 0; g * kGroup < count; ++g) {
      const int from = g * kGroup, to = from + kGroup < count ? from + kGroup : count;
      Group& group = groups[g];
      group = {ball[from],    centreX[from],  centreX[from], across[from],
               boxLowX[from], boxHighX[from], away[from],    reach[from]};
      for (int i = from + 1; i < to; ++i) {
        group.ball = group.ball && ball[i];
        group.low = centreX[i] < group.low ? centreX[i] : group.low;
        group.high = centreX[i] > group.high ? centreX[i] : group.high;
        group.across = across[i] < group.across ? across[i] : group.across;
        group.boxLow = boxLowX[i] < group.boxLow ? boxLowX[i] : group.boxLow;
        group.boxHigh = boxHighX[i] > group.boxHigh ? boxHighX[i] : group.boxHigh;
        group.away = away[i] < group.away ? away[i] : group.away;
        group.reach = reach[i] > group.reach ? reach[i] : group.reach;
      }
    }
  }
};

namespace {

constexpr u16 kNoVertex = 0xffff;
// One bit for each row of cells of the largest grid.
constexpr int kRowWords = ((kMaxCells + 1) * (kMaxCells + 1) + 63) / 64;

Num clayFieldHeld(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax, kNumMax));
}

// A product of two Num in 64 bits; the operands are within the Num range.
i64 mul(i64 a, i64 b) {
  return (a * b) >> 12;
}

i64 magnitude(i64 v) {
  return v < 0 ? -v : v;
}

// The square root of a non-negative Num sum of squares, as `vk::sqrt` takes it, carried on
// past the Num range.
i64 root(i64 n) {
  if (n <= 0) return 0;
  if (n <= kNumMax) return sqrt(static_cast<Num>(n));
  return static_cast<i64>(isqrt64(static_cast<u64>(n)) << 6);
}

i64 flat(i64 u, i64 v) {
  return length({clayFieldHeld(u), clayFieldHeld(v), 0});
}

// The distance from p to a shape's own box, 0 inside.
i64 boxDistance(const ClayOp& op, Vec3 p) {
  const i64 at[3] = {p.x, p.y, p.z};
  i64 most = 0;
  for (int i = 0; i < 3; ++i) {
    const i64 below = i64{op.min[i]} - at[i];
    const i64 above = at[i] - op.max[i];
    if (below > most) most = below;
    if (above > most) most = above;
  }
  return most;
}

// The quotient a / b as a Num (`volume::quotient`). For a divisor of at most 0x7ffff that is
// (a / b) * 4096 + (a % b) * 4096 / b, which equals a * 4096 / b truncated: the remainder's
// part has the whole part's sign and stays below 4096. One division then serves while a * 4096
// fits 64 bits.
Num quotient(i64 a, i64 b);

// How far a smooth join or cut has turned from one side (0) to the other (4096): the quotient
// a / (2k) held to [-2048, 2048], plus 2048. The quotient truncates toward 0, so it reaches
// 2048 exactly when a is at least k and -2048 when a is at most -k: no division is needed
// there. k is above 0 and both are Num.
//
// Between them, for k up to the largest blend, the quotient a * 4096 / (2k) is
// floor(|a| * 2048 / k) with a's sign, and with M = ceil(2^39 / k) that floor is
// (|a| * 2048 * M) >> 39: M is (2^39 + e) / k with e below k, which adds less than
// |a| * 2048 / 2^39 < 2^11 * k / 2^39 <= 1 / k to a quotient whose fraction is at most
// 1 - 1 / k, never reaching the next whole number while k is at most 2^14 (checked for every
// such k and a as well). M is kept for the last k, which changes seldom along a plan.
struct Turn {
  i64 k = 0;
  u64 reciprocal = 0;

  i64 operator()(i64 a, i64 blend) {
    if (a >= blend) return kOne;
    if (a <= -blend) return 0;
    static_assert(i64{kMostBlend} <= (i64{1} << 14));
    if (blend <= kMostBlend) {
      if (blend != k) {
        k = blend;
        reciprocal = ((u64{1} << 39) + static_cast<u64>(blend) - 1) / static_cast<u64>(blend);
      }
      const u64 q = (static_cast<u64>(magnitude(a)) * 2048 * reciprocal) >> 39;
      return a < 0 ? 2048 - static_cast<i64>(q) : 2048 + static_cast<i64>(q);
    }
    return clamp64(quotient(a, 2 * blend), -2048, 2048) + 2048;
  }
};

Num quotient(i64 a, i64 b) {
  constexpr i64 kMostDividend = i64{1} << 50;
  if (b != 0 && b >= -0x7ffff && b <= 0x7ffff && a > -kMostDividend && a < kMostDividend) {
    return static_cast<Num>(clamp64(a * 4096 / b, -kNumMax, kNumMax));
  }
  return volume::quotient(a, b);
}

}  // namespace

Num distanceTo(const ClayOp& op, Vec3 p) {
  const i64 d[3] = {clayFieldHeld(i64{p.x} - op.x), clayFieldHeld(i64{p.y} - op.y),
                    clayFieldHeld(i64{p.z} - op.z)};
  // Balls are most of most plans: they need nothing more.
  if (op.type == 0) {
    return clayFieldHeld(
        i64{length({static_cast<Num>(d[0]), static_cast<Num>(d[1]), static_cast<Num>(d[2])})} -
        op.r);
  }
  // The component along the shape's axis, and the other two.
  const int axis = op.axis == 0 ? 0 : op.axis == 2 ? 2 : 1;
  const i64 along = d[axis];
  const i64 u = d[axis == 0 ? 1 : 0];
  const i64 v = d[axis == 2 ? 1 : 2];
  switch (op.type) {
    case 1: {
      const i64 half[3] = {op.a, op.b, op.c};
      i64 q[3], most = -kNumMax;
      for (int i = 0; i < 3; ++i) {
        q[i] = clayFieldHeld(magnitude(d[i]) - half[i] + op.r);
        if (q[i] > most) most = q[i];
      }
      const i64 outer =
          length({clayFieldHeld(q[0] > 0 ? q[0] : 0), clayFieldHeld(q[1] > 0 ? q[1] : 0),
                  clayFieldHeld(q[2] > 0 ? q[2] : 0)});
      return clayFieldHeld(outer + (most < 0 ? most : 0) - op.r);
    }
    case 2: {
      const i64 ba[3] = {clayFieldHeld(i64{op.a} - op.x), clayFieldHeld(i64{op.b} - op.y),
                         clayFieldHeld(i64{op.c} - op.z)};
      const i64 across = mul(ba[0], ba[0]) + mul(ba[1], ba[1]) + mul(ba[2], ba[2]);
      const i64 dot = mul(d[0], ba[0]) + mul(d[1], ba[1]) + mul(d[2], ba[2]);
      const i64 t = across == 0 ? 0 : clamp64(quotient(dot, across), 0, kOne);
      return clayFieldHeld(
          i64{length({clayFieldHeld(d[0] - mul(t, ba[0])), clayFieldHeld(d[1] - mul(t, ba[1])),
                      clayFieldHeld(d[2] - mul(t, ba[2]))})} -
          op.r);
    }
    case 3: {
      const i64 s = clayFieldHeld(magnitude(along) - op.h / 2);
      const i64 w = clayFieldHeld(flat(u, v) - op.r);
      const i64 inner = s > w ? s : w;
      const i64 sp = s > 0 ? s : 0, wp = w > 0 ? w : 0;
      return clayFieldHeld((inner < 0 ? inner : 0) + root(mul(sp, sp) + mul(wp, wp)));
    }
    case 4: {
      const i64 r = op.r, h = op.h, half = op.h / 2;
      const i64 qx = flat(d[0], d[2]);
      const i64 qy = clayFieldHeld(d[1] - half);
      const i64 edge = qy < 0 ? r : 0;
      const i64 cax = qx - (qx < edge ? qx : edge);
      const i64 cay = clayFieldHeld(magnitude(qy) - half);
      const i64 t =
          clamp64(quotient(mul(qx, r) + mul(half - qy, h), mul(r, r) + mul(h, h)), 0, kOne);
      const i64 cbx = clayFieldHeld(qx - mul(r, t));
      const i64 cby = clayFieldHeld(qy + mul(h, t) - half);
      const i64 a = mul(cax, cax) + mul(cay, cay);
      const i64 b = mul(cbx, cbx) + mul(cby, cby);
      const i64 s = root(a < b ? a : b);
      return clayFieldHeld(cbx < 0 && cay < 0 ? -s : s);
    }
    default: {
      const i64 c = clayFieldHeld(flat(u, v) - op.r);
      return clayFieldHeld(root(mul(along, along) + mul(c, c)) - op.h);
    }
  }
}

namespace {

// Whether a ball lies at least `least` from p (its `distanceTo` at least that), judged from the
// exact square of the distance to its centre without the root: `length` floors each square to
// whole 4096ths of a Num and its root to at most 64ths, so it is above sqrt(S - 3 * 4096) - 64
// for the exact sum S of the squares. False when unsure, and for components long enough that
// `length` shortens them first.
constexpr i64 kShortest = 0x20000;  // `length` drops bits from components this long

bool isShort(i64 c) {
  return c < kShortest && c > -kShortest;
}

// Whether the length of short components with the exact sum of squares `squares` is surely at
// least x.
bool beyondBy(i64 squares, i64 x) {
  if (x <= 0) return true;               // every length is at least 0
  if (x >= 4 * kShortest) return false;  // beyond any sum of three short squares
  return squares - 3 * i64{kOne} >= (x + 64) * (x + 64);
}

// The same as `ballBeyond` below, given the exact sum of the squares of short components: the
// length from the centre that puts the ball there is the least distance and its radius.
bool ballBeyond(const ClayOp& op, i64 squares, i64 least) {
  return beyondBy(squares, least + op.r);
}

bool ballBeyond(const ClayOp& op, Vec3 p, i64 least) {
  const i64 d[3] = {clayFieldHeld(i64{p.x} - op.x), clayFieldHeld(i64{p.y} - op.y),
                    clayFieldHeld(i64{p.z} - op.z)};
  if (!isShort(d[0]) || !isShort(d[1]) || !isShort(d[2])) return false;
  return ballBeyond(op, d[0] * d[0] + d[1] * d[1] + d[2] * d[2], least);
}

// The field at one point as the shapes are taken in list order: the distance so far, whether
// a shape has been joined, and the colour (followed only when `tinted`: the distance never
// depends on it).
struct Walk {
  Vec3 p;
  i64 cutoff = 0;
  i64 d = 0;
  bool joined = false;
  bool tinted = true;
  i64 colour[3] = {0, 0, 0};
  Turn turn;

  Walk(Vec3 at, Num limit) : p(at), cutoff(limit), d(limit) {}

  // Takes one shape whose box lies `away` from p.
  void take(const ClayOp& op, const u8 (*colours)[3], i64 away) {
    take(
        op, colours, away, [&](i64 least) { return ballBeyond(op, p, least); },
        [&] { return distanceTo(op, p); });
  }

  // As above, with a ball measured by `beyond(least)` (whether it surely lies at least that
  // far) and any shape by `distance()` (its `distanceTo`).
  template <class Beyond, class Distance>
  void take(const ClayOp& op, const u8 (*colours)[3], i64 away, Beyond beyond, Distance distance) {
    const i64 k = op.blend;
    if (op.cut != 0) {
      if (!joined || d >= cutoff) return;
      if (!(d + away < k || d + away <= 0)) return;
      // A cut ball at least k - d away takes nothing: the smooth cut's h is 0 there, and a
      // sharp cut's -t is at most d.
      if (op.type == 0 && k >= 0 && beyond(k - d)) return;
      const i64 t = distance();
      if (k < 1) {
        d = d > -t ? d : -t;
      } else {
        const i64 h = kOne - turn(t + d, k);
        d = clayFieldHeld(d + mul(mul(k, h), kOne - h) + mul(-(t + d), h));
      }
      return;
    }
    const u8* own = colours[op.colour & (kClayColours - 1)];
    if (!joined) {
      if (away >= cutoff) return;
      d = distance();
      for (int c = 0; c < 3 && tinted; ++c) colour[c] = i64{own[c]} * kOne;
      joined = true;
      return;
    }
    if (away >= (d < cutoff ? d : cutoff) + k) return;
    // A ball at least d + k away adds nothing: a smooth join's h is 0 there (it leaves the
    // distance and the colour as they were), and a sharp one keeps the nearer d.
    if (op.type == 0 && k >= 0 && beyond(d + k)) return;
    blendIn(own, k, distance());
  }

  // A join after others, of a ball with short offsets from p that `ballBeyond` could not pass
  // over (the caller has asked), given the sum of the squares of its offsets as `length` floors
  // them to whole 4096ths: `take` for that case alone, the most of a plan of many balls.
  void joinNearBall(const ClayOp& op, const u8 (*colours)[3], i64 away, i64 floors) {
    const i64 k = op.blend;
    if (away >= (d < cutoff ? d : cutoff) + k) return;
    blendIn(colours[op.colour & (kClayColours - 1)], k,
            clayFieldHeld(i64{vk::sqrt(static_cast<Num>(floors))} - op.r));
  }

  // Joins a shape at distance t with blend k, after others.
  void blendIn(const u8* own, i64 k, i64 t) {
    if (k > 0) {
      const i64 h = turn(d - t, k);
      d = clayFieldHeld(d + mul(h, t - d) - mul(mul(k, h), kOne - h));
      for (int c = 0; c < 3 && tinted; ++c) colour[c] += mul(h, i64{own[c]} * kOne - colour[c]);
    } else if (t < d) {
      d = t;
      for (int c = 0; c < 3 && tinted; ++c) colour[c] = i64{own[c]} * kOne;
    }
  }

  Num result(Sample* sample) const {
    const Num value = joined ? static_cast<Num>(d) : static_cast<Num>(cutoff);
    if (sample != nullptr) {
      sample->distance = value;
      sample->r = static_cast<i32>(colour[0]);
      sample->g = static_cast<i32>(colour[1]);
      sample->b = static_cast<i32>(colour[2]);
    }
    return value;
  }
};

// Takes a ball whose centre lies at short offsets from the walk's point, given the exact sum of
// their squares and the sum of the squares as `length` floors them to whole 4096ths: its
// `distanceTo` is then the root of the floored sum less the radius.
void takeBall(Walk& walk, const ClayOp& op, const u8 (*colours)[3], i64 away, i64 squares,
              i64 floors) {
  walk.take(
      op, colours, away, [&](i64 least) { return ballBeyond(op, squares, least); },
      [&] { return clayFieldHeld(i64{vk::sqrt(static_cast<Num>(floors))} - op.r); });
}

// The field over the shapes named by `which` (in list order), or the first `count` when it is
// null. Leaving out a join whose box lies at least the cutoff and its blend away changes
// nothing: the join would have been skipped. `awayOf(i, op)` gives the distance from p to the
// box of the i-th shape taken.
template <class Away>
Num fieldWith(const ClayOp* shapes, const u16* which, int count, const u8 (*colours)[3], Vec3 p,
              Num cutoff, Sample* sample, Away awayOf) {
  Walk walk(p, cutoff);
  walk.tinted = sample != nullptr;
  for (int i = 0; i < count; ++i) {
    const ClayOp& op = shapes[which != nullptr ? which[i] : i];
    walk.take(op, colours, awayOf(i, op));
  }
  return walk.result(sample);
}

Num fieldOf(const ClayOp* shapes, const u16* which, int count, const u8 (*colours)[3], Vec3 p,
            Num cutoff, Sample* sample) {
  return fieldWith(shapes, which, count, colours, p, cutoff, sample,
                   [p](int, const ClayOp& op) { return boxDistance(op, p); });
}

// When `colour` is given, the field's sample at p with its own cutoff is taken in the same walk.
// With `passing` (for the same shapes, from a widened row of cells that holds every point of
// the walks), a shape that every walk would pass over is passed over first.
Vec3 outwardOf(const State& s, const u16* which, int count, Vec3 p, Num e, Sample* colour = nullptr,
               Num colourCutoff = 0, const Passing* passing = nullptr);

}  // namespace

Num field(const ClayOp* shapes, int count, const u8 (*colours)[3], Vec3 p, Num cutoff,
          Sample* sample) {
  return fieldOf(shapes, nullptr, count, colours, p, cutoff, sample);
}

Num field(const State& s, Vec3 p, Num cutoff, Sample* sample) {
  return fieldOf(s.shapes, nullptr, s.count, s.colours, p, cutoff, sample);
}

Vec3 outward(const State& s, Vec3 p, Num e) {
  return outwardOf(s, nullptr, s.count, p, e);
}

namespace {

// Whether every walk would pass over a join of a ball, or of each ball of a group, with the
// centres' x between `low` and `high`, the least squares across `across`, the boxes' x between
// `boxLow` and `boxHigh`, the least distance across `away` and the largest blend plus radius
// `most`; from the moved points' x, `up` and `down`, the largest cutoff of the walks that have
// joined nothing, `open` (-1 for none), and the largest d of the others, `d` (`joined` false
// for none). Every walk passes over such a join when its box lies at least its cutoff from
// its point, if it has joined nothing, and else when its squares from its point and d + k + r
// satisfy `beyondBy`. The squares are at least the least from the widened row across and from
// the moved points along x, the box lies at least as far, and the largest d gives the largest
// length, for which `beyondBy` holding means it holds for each walk's.
bool passedByAll(i64 low, i64 high, i64 across, i64 boxLow, i64 boxHigh, i64 away, i64 most, i64 up,
                 i64 down, i64 open, bool joined, i64 d) {
  if (up - low >= kShortest || high - down >= kShortest) return false;
  away = boxLow - up > away ? boxLow - up : away;
  away = down - boxHigh > away ? down - boxHigh : away;
  if (away < open) return false;
  if (!joined) return true;
  i64 gap = low - up > down - high ? low - up : down - high;
  gap = gap > 0 ? gap : 0;
  return beyondBy(gap * gap + across, d + most);
}

// The six central differences are taken in one walk of the shapes: each point keeps its own
// walk, and the box distances across the two axes it was not moved along are shared. A shape
// whose box lies, from the whole cube of the six points, at least as far as every walk would
// skip it at (a join beyond the cutoff of every walk that has joined nothing yet, and beyond
// the largest distance so far of the others and its blend; a cut whose box added to the
// smallest distance so far is neither below its blend nor at most 0) is passed over once for
// all six. The colour's walk, whose cutoff is its own, is not held to that.
Vec3 outwardOf(const State& s, const u16* which, int count, Vec3 p, Num e, Sample* colour,
               Num colourCutoff, const Passing* passing) {
  const Num cutoff = clayFieldHeld(8 * i64{e} + kOne);
  const i64 at[3] = {p.x, p.y, p.z};
  // Walks 2a and 2a + 1 are p moved up and down along axis a; walk 6 is the colour's, at p.
  Walk walks[7] = {Walk(p, cutoff), Walk(p, cutoff), Walk(p, cutoff),      Walk(p, cutoff),
                   Walk(p, cutoff), Walk(p, cutoff), Walk(p, colourCutoff)};
  for (int w = 0; w < 6; ++w) walks[w].tinted = false;
  i64 moved[6];
  for (int a = 0; a < 3; ++a) {
    moved[2 * a] = clayFieldHeld(at[a] + e);
    moved[2 * a + 1] = clayFieldHeld(at[a] - e);
    Num* up = a == 0 ? &walks[2 * a].p.x : a == 1 ? &walks[2 * a].p.y : &walks[2 * a].p.z;
    Num* down = a == 0   ? &walks[2 * a + 1].p.x
                : a == 1 ? &walks[2 * a + 1].p.y
                         : &walks[2 * a + 1].p.z;
    *up = static_cast<Num>(moved[2 * a]);
    *down = static_cast<Num>(moved[2 * a + 1]);
  }
  // Over the six walks that have joined a shape (if any has), min(d, cutoff) at most; over
  // those that have not, their cutoff at most (-1 when none is left, below any box's distance);
  // over all six, d at least. The colour's walk, when there is one, takes every shape itself.
  bool anyJoined = false;
  i64 most = 0, open = cutoff, least = cutoff;
  // Over every walk (the colour's when there is one): the largest cutoff of those that have
  // joined nothing (-1 when none is left), whether any has joined, and the largest d of those.
  const int takers = colour != nullptr ? 7 : 6;
  i64 openMost = -1, joinedMost = 0;
  bool anyWalkJoined = false;
  auto measure = [&] {
    openMost = -1;
    anyWalkJoined = false;
    for (int w = 0; w < takers; ++w) {
      if (!walks[w].joined) {
        openMost = walks[w].cutoff > openMost ? walks[w].cutoff : openMost;
      } else {
        joinedMost = !anyWalkJoined || walks[w].d > joinedMost ? walks[w].d : joinedMost;
        anyWalkJoined = true;
      }
    }
  };
  measure();
  for (int i = 0; i < count; ++i) {
    if (passing != nullptr) {
      if ((i & (kGroup - 1)) == 0) {
        const Passing::Group& g = passing->groups[i / kGroup];
        if (g.ball && passedByAll(g.low, g.high, g.across, g.boxLow, g.boxHigh, g.away, g.reach,
                                  moved[0], moved[1], openMost, anyWalkJoined, joinedMost)) {
          i += kGroup - 1;
          continue;
        }
      }
      if (passing->ball[i] &&
          passedByAll(passing->centreX[i], passing->centreX[i], passing->across[i],
                      passing->boxLowX[i], passing->boxHighX[i], passing->away[i],
                      passing->reach[i], moved[0], moved[1], openMost, anyWalkJoined, joinedMost)) {
        continue;
      }
    }
    const ClayOp& op = s.shapes[which != nullptr ? which[i] : i];
    i64 cube = 0;
    for (int a = 0; a < 3; ++a) {
      const i64 up = moved[2 * a], down = moved[2 * a + 1];
      const i64 below = op.min[a] - (up > down ? up : down);
      const i64 above = (up > down ? down : up) - op.max[a];
      cube = below > cube ? below : cube;
      cube = above > cube ? above : cube;
    }
    const i64 k = op.blend;
    const bool joinPassed = (!anyJoined || cube >= most + (k > 0 ? k : 0)) && cube >= open;
    const bool six = !(op.cut == 0 ? joinPassed : least + cube >= k && least + cube > 0);
    if (!six && colour == nullptr) continue;
    // The colour's walk passes over it as `Walk::take` would, measured from the cube (p lies in
    // it, so its box is at least that far from p).
    const Walk& tint = walks[6];
    const i64 tintBound = tint.d < tint.cutoff ? tint.d : tint.cutoff;
    const bool tintPassed =
        op.cut != 0
            ? !tint.joined || tint.d >= tint.cutoff || (tint.d + cube >= k && tint.d + cube > 0)
            : cube >= (tint.joined ? tintBound + (k > 0 ? k : 0) : i64{tint.cutoff});
    if (!six && tintPassed) continue;
    // A ball's offsets from p, squared: each moved point changes one of them.
    const i64 centre[3] = {op.x, op.y, op.z};
    i64 offset[3], squares = 0, floors = 0;
    bool ball = op.type == 0;
    for (int a = 0; a < 3 && ball; ++a) {
      offset[a] = clayFieldHeld(at[a] - centre[a]);
      ball = isShort(offset[a]);
      squares += offset[a] * offset[a];
      floors += (offset[a] * offset[a]) >> 12;
    }
    // A join of a ball that lies at least d + k from a walk's point changes nothing there (see
    // `Walk::take`): that is tested first, from the squares alone.
    const i64 reach = ball && op.cut == 0 && k >= 0 && op.r >= 0 ? k + op.r : -1;
    const bool colourJoin = ball && reach >= 0 && walks[6].joined;
    if (!six && colourJoin && beyondBy(squares, walks[6].d + reach)) continue;
    i64 out[3];
    for (int a = 0; a < 3; ++a) {
      const i64 below = op.min[a] - at[a], above = at[a] - op.max[a];
      out[a] = below > above ? below : above;
    }
    for (int w = 0; w < 6 && six; ++w) {
      const int a = w >> 1;
      const i64 shifted = ball ? clayFieldHeld(moved[w] - centre[a]) : 0;
      const bool short_ = ball && isShort(shifted);
      const i64 own = short_ ? offset[a] * offset[a] : 0;
      const i64 moves = short_ ? squares - own + shifted * shifted : 0;
      const bool join = short_ && reach >= 0 && walks[w].joined;
      if (join && beyondBy(moves, walks[w].d + reach)) continue;
      const i64 o1 = out[a == 0 ? 1 : 0], o2 = out[a == 2 ? 1 : 2];
      const i64 below = op.min[a] - moved[w], above = moved[w] - op.max[a];
      i64 away = o1 > o2 ? o1 : o2;
      away = below > away ? below : away;
      away = above > away ? above : away;
      away = away > 0 ? away : 0;
      const i64 movedFloors = floors - (own >> 12) + ((shifted * shifted) >> 12);
      if (join) {
        walks[w].joinNearBall(op, s.colours, away, movedFloors);
      } else if (short_) {
        takeBall(walks[w], op, s.colours, away, moves, movedFloors);
      } else {
        walks[w].take(op, s.colours, away);
      }
    }
    if (colour != nullptr && !(colourJoin && beyondBy(squares, walks[6].d + reach))) {
      i64 away = out[0] > out[1] ? out[0] : out[1];
      away = out[2] > away ? out[2] : away;
      away = away > 0 ? away : 0;
      if (colourJoin) {
        walks[6].joinNearBall(op, s.colours, away, floors);
      } else if (ball) {
        takeBall(walks[6], op, s.colours, away, squares, floors);
      } else {
        walks[6].take(op, s.colours, away);
      }
    }
    if (passing != nullptr) measure();
    if (!six) continue;
    anyJoined = false;
    open = -1;
    least = walks[0].d;
    for (int w = 0; w < 6; ++w) {
      least = walks[w].d < least ? walks[w].d : least;
      if (!walks[w].joined) {
        open = walks[w].cutoff > open ? walks[w].cutoff : open;
        continue;
      }
      const i64 bound = walks[w].d < walks[w].cutoff ? walks[w].d : walks[w].cutoff;
      most = !anyJoined || bound > most ? bound : most;
      anyJoined = true;
    }
  }
  if (colour != nullptr) walks[6].result(colour);
  Num slope[3];
  for (int a = 0; a < 3; ++a) {
    slope[a] =
        quotient(i64{walks[2 * a].result(nullptr)} - walks[2 * a + 1].result(nullptr), 2 * i64{e});
  }
  const i64 sum = magnitude(slope[0]) + magnitude(slope[1]) + magnitude(slope[2]);
  if (sum <= 40) return {0, kOne, 0};
  return normalize({slope[0], slope[1], slope[2]});
}

}  // namespace

bool grid(State& s, int detail) {
  i64 m = 0;
  i64 low[3] = {}, high[3] = {};
  bool any = false;
  for (int i = 0; i < s.count; ++i) {
    const ClayOp& op = s.shapes[i];
    if (op.blend > m) m = op.blend;
    if (op.cut != 0) continue;
    for (int a = 0; a < 3; ++a) {
      if (!any || op.min[a] < low[a]) low[a] = op.min[a];
      if (!any || op.max[a] > high[a]) high[a] = op.max[a];
    }
    any = true;
  }
  if (!any) return false;
  i64 extent = 0;
  for (int a = 0; a < 3; ++a) {
    low[a] -= m;
    high[a] += m;
    if (high[a] - low[a] > extent) extent = high[a] - low[a];
  }
  const i64 d = detail < 6 ? 6 : detail > 160 ? 160 : detail;
  i64 cell = extent / d;
  cell = clamp64(cell, kLeastCell, kNumMax);
  for (int a = 0; a < 3; ++a) {
    low[a] = clamp64(low[a] - 2 * cell, -kReach, kReach);
    high[a] = clamp64(high[a] + 2 * cell, -kReach, kReach);
    s.boxMin[a] = static_cast<Num>(low[a]);
    s.boxMax[a] = static_cast<Num>(high[a]);
    s.samples[a] = static_cast<i32>(clamp64((high[a] - low[a]) / cell, 1, kMaxCells) + 2);
  }
  s.cell = static_cast<Num>(cell);
  s.blend = static_cast<Num>(m);
  return true;
}

// The rows of samples the counting pass found that the filling pass will read, kept so that it
// need not sample them again. They lie at the far end of the arena's free room, which nothing
// takes while a mesh is made unless the arrays or the filling pass's slices reach it: then they
// are dropped and sampled again, as the filling pass does for any row there was no room for.
struct Kept {
  u8* top = nullptr;    // the lowest byte they use
  u32* slot = nullptr;  // by row of samples (j + ny * k): 1 + its place in `rows`, 0 none
  Num* rows = nullptr;  // `room` rows of nx samples
  u32 used = 0, room = 0;
  i32 nx = 0, ny = 0;

  // Room in the upper half of the arena's free room, for the grid of `s`; false when even the
  // slots do not fit.
  bool start(Arena& arena, const State& s) {
    slot = nullptr;  // none kept until there is room
    nx = s.samples[0];
    ny = s.samples[1];
    const u64 free = arena.room() / 2;
    const u64 slots = u64(ny) * u64(s.samples[2]) * 4;
    const u64 row = u64(nx) * 4;
    // 8 bytes spare to align the slots down; no more rows than the grid has.
    if (arena.base == nullptr || free < slots + row + 8) return false;
    const u64 rowsThere = (free - slots - 8) / row;
    room = static_cast<u32>(rowsThere < slots / 4 ? rowsThere : slots / 4);
    used = 0;
    const u64 bytes = slots + u64(room) * row;
    const u64 end = reinterpret_cast<std::uintptr_t>(arena.base + arena.capacity - bytes);
    top = arena.base + arena.capacity - bytes - (end & 7);
    slot = reinterpret_cast<u32*>(top);
    rows = reinterpret_cast<Num*>(top + slots);
    for (u64 i = 0; i < slots / 4; ++i) slot[i] = 0;
    return true;
  }
  void keep(const Num* row, i32 j, i32 k) {
    if (used == room) return;
    Num* to = rows + u64(used) * u64(nx);
    for (i32 i = 0; i < nx; ++i) to[i] = row[i];
    slot[j + u64(ny) * u64(k)] = ++used;
  }
  const Num* find(i32 j, i32 k) const {
    const u32 n = slot[j + u64(ny) * u64(k)];
    return n == 0 ? nullptr : rows + u64(n - 1) * u64(nx);
  }
};

// One meshing pass over the sampling grid, layer by layer: counting only when `vertices` is
// null, else writing into the arrays (which hold what the counting pass found).
//
// The counting pass marks in `rows` each row of cells that made a vertex. The filling pass
// over the same grid samples the same values, so only the marked rows make anything there:
// it reads just the rows of samples at their corners and passes over the rest, which saves
// most of its field evaluations and changes no vertex, triangle or number. The counting pass
// keeps those rows where it has room (`kept`), and the filling pass takes them from there.
struct Net {
  const State& s;
  Num cutoff = 0;
  Vertex* vertices = nullptr;
  Tri* triangles = nullptr;
  u64* rows = nullptr;   // kRowWords words, cleared before the counting pass
  Kept* kept = nullptr;  // rows of samples from the counting pass, or null
  u32 vertexCount = 0;
  u32 triangleCount = 0;
  bool over = false;
  // The shapes that can count within one region (a row of samples or of cells): every cut,
  // and the joins nearer than the reach and their blend.
  u16 near[kMaxList] = {};
  int nearCount = 0;
  // While sampling a row: how far each shape of `near` lies from the row's line across y and z
  // (0 within), so that a sample's distance to its box needs only x.
  i64 across[kMaxList] = {};
  // For each ball of `near` whose centre lies within `length`'s short reach across y and z of
  // the row: the exact sum of those two squares, and the sum of them as `length` floors them to
  // whole 4096ths, so a sample needs only its x to measure the ball; -1 for any other shape.
  i64 ballSquares[kMaxList] = {};
  i64 ballFloors[kMaxList] = {};
  // For each of `near`, laid out one field an array so that the walk of a sample reads only
  // what it needs: the shape, its centre's x, and for a join of a ball whose offsets from every
  // sample of the row are short, its blend plus its radius plus 64 (-1 for a cut or anything
  // else).
  const ClayOp* shape[kMaxList] = {};
  i64 centreX[kMaxList] = {};
  i64 ballReach[kMaxList] = {};
  // Of those, by their place in `near`, the ones that can count within the stretch of the row
  // that ends before sample `stretchEnd`: a row may cross many shapes that each reach only a
  // short stretch of it.
  u16 stretch[kMaxList] = {};
  // Whether the row is one stretch of joins of balls with short offsets all along it.
  bool allBalls = false;
  // In such a row, for each group of kGroup balls of `near` in order: the least and the most
  // x of their centres, the least sum of their squares across less 3 * 4096, and the largest
  // of their `ballReach`.
  i64 groupLowX[kGroups] = {};
  i64 groupHighX[kGroups] = {};
  i64 groupLeast[kGroups] = {};
  i64 groupReach[kGroups] = {};
  int stretchCount = 0;
  i32 stretchEnd = 0;
  i64 vertexRow = -1;    // the row of cells `near` was chosen for, -1 none
  Passing passing = {};  // of `near`, for the normals of that row's vertices

  void choose(const i64 (&lo)[3], const i64 (&hi)[3], i64 reach) {
    nearCount = 0;
    for (int i = 0; i < s.count; ++i) {
      const ClayOp& op = s.shapes[i];
      i64 away = 0;
      for (int a = 0; a < 3; ++a) {
        const i64 below = op.min[a] - hi[a], above = lo[a] - op.max[a];
        if (below > away) away = below;
        if (above > away) away = above;
      }
      if (op.cut != 0 || away < reach + op.blend) near[nearCount++] = static_cast<u16>(i);
    }
  }

  Vec3 at(i64 i, i64 j, i64 k) const {
    return {clayFieldHeld(s.boxMin[0] + i * s.cell), clayFieldHeld(s.boxMin[1] + j * s.cell),
            clayFieldHeld(s.boxMin[2] + k * s.cell)};
  }

  i64 cellRow(i32 j, i32 k) const { return j + i64{s.samples[1] - 1} * k; }
  void keep(i32 j, i32 k) {
    const i64 bit = cellRow(j, k);
    rows[bit >> 6] |= u64{1} << (bit & 63);
  }
  // Whether the counting pass made a vertex in the row of cells (j, k), so far as it went.
  bool marked(i32 j, i32 k) const {
    if (j < 0 || k < 0 || j >= s.samples[1] - 1 || k >= s.samples[2] - 1) return false;
    const i64 bit = cellRow(j, k);
    return (rows[bit >> 6] >> (bit & 63) & 1) != 0;
  }
  // A row of samples is a corner of the rows of cells on either side of it, in the layers of
  // cells below and above: the filling pass reads it when one of them made a vertex.
  bool cornerOfMarked(i32 j, i32 k) const {
    return marked(j - 1, k - 1) || marked(j, k - 1) || marked(j - 1, k) || marked(j, k);
  }
  // Every row is wanted while counting.
  bool wanted(i32 j, i32 k) const { return vertices == nullptr || marked(j, k); }

  // While counting: keeps the rows of the layer of samples k that the filling pass will read,
  // once both layers of cells beside it are made.
  void keepLayer(const Num* samples, i32 k) {
    if (kept == nullptr || vertices != nullptr) return;
    for (i32 j = 0; j < s.samples[1]; ++j) {
      if (cornerOfMarked(j, k)) kept->keep(samples + i64{s.samples[0]} * j, j, k);
    }
  }

  // The field at a sample of the row `near` and the ball sums were made for: `field` over
  // `near`, with each box measured along x alone and each ball by its x and the row's sums.
  //
  // Once a shape has been joined, a join of a ball at least d + k away changes nothing (see
  // `Walk::take`), and most joins of a plan of many balls are such: that test is made here
  // first, from the row's sums, before anything else of the shape is read.
  Num sample(Vec3 p) {
    Walk walk(p, cutoff);
    walk.tinted = false;
    const i64 x = p.x;
    int m = 0;
    for (; m < stretchCount && !walk.joined; ++m) {
      // Before the first join a cut takes nothing, and a join only from nearer than the cutoff.
      const int n = stretch[m];
      const ClayOp& op = *shape[n];
      const i64 below = op.min[0] - x, above = x - op.max[0];
      const i64 away = below > above ? below : above;
      if (op.cut != 0 || away >= cutoff || across[n] >= cutoff) continue;
      takeAt(walk, n, x);
    }
    if (!allBalls) {
      for (; m < stretchCount; ++m) takeJoined(walk, stretch[m], x);
      return walk.result(nullptr);
    }
    // The same when the stretch is all of `near` and every shape of it is such a ball; a group
    // that `groupBeyond` passes over as a whole is passed over without reading its balls.
    for (; m < nearCount; ++m) {
      if ((m & (kGroup - 1)) == 0 && groupBeyond(m / kGroup, walk.d, x)) {
        m += kGroup - 1;
        continue;
      }
      const i64 dx = x - centreX[m];
      const i64 reach = walk.d + ballReach[m];
      // `beyondBy`: passed over at a length of at most 0, else below 4 * kShortest when the
      // squares reach it.
      if (static_cast<u64>(reach - 65) < static_cast<u64>(4 * kShortest - 1)) {
        if (dx * dx + ballSquares[m] - 3 * i64{kOne} >= reach * reach) continue;
      } else if (reach <= 64) {
        continue;
      }
      joinAt(walk, m, x, dx);
    }
    return walk.result(nullptr);
  }

  // Whether every ball of the g-th group of `near` (a row of all such balls) would be passed
  // over at x by a walk at distance d. Each ball is passed over when its reach d + k + r + 64 is
  // at most 64, or when the sum of its squares less 3 * 4096 is at least the square of a reach
  // below 4 * kShortest + 64 (beyond that it is joined): one that passes over the group's
  // largest reach passes over each ball's, since a ball lies no nearer than the group's
  // x-span and its own squares across are at least the group's least. While every ball of the
  // group is passed over d does not change, so the one d serves for the whole group.
  bool groupBeyond(int g, i64 d, i64 x) const {
    const i64 reach = d + groupReach[g];
    if (reach <= 64) return true;
    if (reach >= 4 * kShortest + 64) return false;
    const i64 below = groupLowX[g] - x, above = x - groupHighX[g];
    i64 gap = below > above ? below : above;
    gap = gap > 0 ? gap : 0;
    return gap * gap + groupLeast[g] >= reach * reach;
  }

  // Joins the n-th shape of `near`, a ball with short offsets that `beyondBy` could not pass
  // over, at x, dx from its centre.
  void joinAt(Walk& walk, int n, i64 x, i64 dx) {
    const ClayOp& op = *shape[n];
    const i64 below = op.min[0] - x, above = x - op.max[0];
    i64 away = below > above ? below : above;
    away = away > across[n] ? away : across[n];
    walk.joinNearBall(op, s.colours, away, ((dx * dx) >> 12) + ballFloors[n]);
  }

  // The n-th shape of `near` at x, for a walk that has joined a shape.
  void takeJoined(Walk& walk, int n, i64 x) {
    if (ballReach[n] < 0) {
      takeAt(walk, n, x);
      return;
    }
    // `beyondBy` with the length d + k + r, from the row's sums and the sample's x.
    const i64 dx = x - centreX[n];
    const i64 reach = walk.d + ballReach[n];
    if (reach <= 64) return;
    if (reach < 4 * kShortest + 64 && dx * dx + ballSquares[n] - 3 * i64{kOne} >= reach * reach) {
      return;
    }
    joinAt(walk, n, x, dx);
  }

  // The n-th shape of `near`, as `field` takes it.
  void takeAt(Walk& walk, int n, i64 x) {
    const ClayOp& op = *shape[n];
    const i64 below = op.min[0] - x, above = x - op.max[0];
    i64 away = below > above ? below : above;
    away = away > across[n] ? away : across[n];
    const i64 dx = clayFieldHeld(x - centreX[n]);
    if (ballSquares[n] >= 0 && isShort(dx)) {
      takeBall(walk, op, s.colours, away, dx * dx + ballSquares[n],
               ((dx * dx) >> 12) + ballFloors[n]);
    } else {
      walk.take(op, s.colours, away);
    }
  }

  // The bounds of each group of `near` for `groupBeyond`, once the row's balls are measured.
  void group() {
    for (int g = 0; g * kGroup < nearCount; ++g) {
      const int end = (g + 1) * kGroup < nearCount ? (g + 1) * kGroup : nearCount;
      i64 low = centreX[g * kGroup], high = low, least = ballSquares[g * kGroup];
      i64 reach = ballReach[g * kGroup];
      for (int n = g * kGroup + 1; n < end; ++n) {
        low = centreX[n] < low ? centreX[n] : low;
        high = centreX[n] > high ? centreX[n] : high;
        least = ballSquares[n] < least ? ballSquares[n] : least;
        reach = ballReach[n] > reach ? ballReach[n] : reach;
      }
      groupLowX[g] = low;
      groupHighX[g] = high;
      groupLeast[g] = least - 3 * i64{kOne};
      groupReach[g] = reach;
    }
  }

  // Chooses `stretch` for the samples of row (j, k) from i on, as `choose` chose `near` for the
  // whole row: every cut, and the joins whose boxes lie nearer than the cutoff and their blend.
  void narrow(i32 i, i32 j, i32 k) {
    constexpr i32 kStretch = 8;
    stretchEnd = i + kStretch < s.samples[0] ? i + kStretch : s.samples[0];
    const i64 lo = at(i, j, k).x, hi = at(stretchEnd - 1, j, k).x;
    stretchCount = 0;
    for (int n = 0; n < nearCount; ++n) {
      const ClayOp& op = s.shapes[near[n]];
      const i64 below = op.min[0] - hi, above = lo - op.max[0];
      i64 away = across[n];
      away = below > away ? below : away;
      away = above > away ? above : away;
      if (op.cut == 0 && away >= cutoff + op.blend) continue;
      stretch[stretchCount++] = static_cast<u16>(n);
    }
  }

  void layer(Num* samples, i32 k) {
    vertexRow = -1;
    const i32 nx = s.samples[0], ny = s.samples[1];
    for (i32 j = 0; j < ny; ++j) {
      if (vertices != nullptr && !cornerOfMarked(j, k)) continue;
      Num* row = samples + i64{nx} * j;
      if (vertices != nullptr && kept != nullptr) {
        if (const Num* known = kept->find(j, k)) {
          for (i32 i = 0; i < nx; ++i) row[i] = known[i];
          continue;
        }
      }
      const Vec3 first = at(0, j, k), last = at(nx - 1, j, k);
      choose({first.x, first.y, first.z}, {last.x, last.y, last.z}, cutoff);
      bool everywhere = true;
      for (int n = 0; n < nearCount; ++n) {
        const ClayOp& op = s.shapes[near[n]];
        const i64 off[4] = {i64{op.min[1]} - first.y, first.y - i64{op.max[1]},
                            i64{op.min[2]} - first.z, first.z - i64{op.max[2]}};
        i64 most = 0;
        for (i64 o : off) most = o > most ? o : most;
        across[n] = most;
        const i64 dy = clayFieldHeld(i64{first.y} - op.y);
        const i64 dz = clayFieldHeld(i64{first.z} - op.z);
        const bool ball = op.type == 0 && isShort(dy) && isShort(dz);
        ballSquares[n] = ball ? dy * dy + dz * dz : -1;
        ballFloors[n] = ball ? ((dy * dy) >> 12) + ((dz * dz) >> 12) : -1;
        shape[n] = &op;
        centreX[n] = op.x;
        const bool join = ball && op.cut == 0 && op.blend >= 0 && op.r >= 0 &&
                          isShort(first.x - i64{op.x}) && isShort(last.x - i64{op.x});
        ballReach[n] = join ? i64{op.blend} + op.r + 64 : -1;
        // Whether every stretch of the row would choose it: its box lies nearer than the cutoff
        // and its blend from the row's line across, and from both of the row's ends along it.
        const i64 reach = i64{cutoff} + op.blend;
        everywhere =
            everywhere && (op.cut != 0 || (most < reach && op.min[0] - i64{first.x} < reach &&
                                           i64{last.x} - op.max[0] < reach));
      }
      // When every stretch would choose every shape of `near`, the row is one stretch.
      stretchEnd = 0;
      allBalls = everywhere;
      for (int n = 0; n < nearCount && allBalls; ++n) allBalls = ballReach[n] >= 0;
      if (everywhere) {
        for (int n = 0; n < nearCount; ++n) stretch[n] = static_cast<u16>(n);
        stretchCount = nearCount;
        stretchEnd = nx;
      }
      if (allBalls) group();
      for (i32 i = 0; i < nx;) {
        if (i >= stretchEnd) narrow(i, j, k);
        const Num v = sample(at(i, j, k));
        row[i++] = v;
        // Fewer than three cells skip nothing: no division for samples near the surface.
        const i64 quarters = magnitude(v) * 3 / 4;
        const i64 n = quarters < 3 * i64{s.cell} ? 0 : quarters / s.cell;
        for (i64 q = 1; q <= n - 2 && i < nx; ++q) {
          row[i++] = clayFieldHeld(v >= 0 ? v - q * s.cell : v + q * s.cell);
        }
      }
    }
  }

  void vertex(i32 i, i32 j, i32 k, const Num (&c)[8]) {
    // The mean of the crossings on the cell's edges, in fractions of a cell.
    i64 sum[3] = {0, 0, 0};
    i64 crossings = 0;
    for (int a = 0; a < 3; ++a) {
      const int step = 1 << a;
      for (int e = 0; e < 8; ++e) {
        if ((e & step) != 0) continue;
        const Num lo = c[e], hi = c[e | step];
        if ((lo < 0) == (hi < 0)) continue;
        const i64 t = quotient(lo, i64{lo} - hi);
        for (int b = 0; b < 3; ++b) sum[b] += b == a ? (t > 0 ? t : 0) : (e >> b & 1) * kOne;
        ++crossings;
      }
    }
    // The last samples lie up to two cells past the clamped box: the vertex is held within
    // reach so that no mesh passes 30 m.
    const Vec3 corner = at(i, j, k);
    const Vec3 p = {
        static_cast<Num>(clamp64(corner.x + mul(s.cell, sum[0] / crossings), -kReach, kReach)),
        static_cast<Num>(clamp64(corner.y + mul(s.cell, sum[1] / crossings), -kReach, kReach)),
        static_cast<Num>(clamp64(corner.z + mul(s.cell, sum[2] / crossings), -kReach, kReach))};
    const Num e = s.cell / 4;
    const Num colourCutoff = clayFieldHeld(3 * i64{s.cell} + s.blend);
    const i64 row = j + i64{s.samples[1]} * k;
    if (row != vertexRow) {
      // The row of cells, widened by the normal's step and held within reach as the vertex is.
      const Vec3 first = at(0, j, k), last = at(s.samples[0] - 1, j + 1, k + 1);
      i64 lo[3] = {first.x, first.y, first.z}, hi[3] = {last.x, last.y, last.z};
      for (int a = 0; a < 3; ++a) {
        lo[a] = clamp64(lo[a], -kReach, kReach) < lo[a] ? clamp64(lo[a], -kReach, kReach) : lo[a];
        hi[a] = clamp64(hi[a], -kReach, kReach) > hi[a] ? clamp64(hi[a], -kReach, kReach) : hi[a];
        lo[a] -= e;
        hi[a] += e;
      }
      const i64 normalCutoff = 8 * i64{e} + kOne;
      choose(lo, hi, colourCutoff > normalCutoff ? colourCutoff : normalCutoff);
      passing.make(s.shapes, near, nearCount, lo, hi);
      vertexRow = row;
    }
    Sample sample;
    const Vec3 n = outwardOf(s, near, nearCount, p, e, &sample, colourCutoff, &passing);
    Vertex& v = vertices[vertexCount];
    v = Vertex{};
    v.x = static_cast<i16>(clamp64(p.x >> 2, -32767, 32767));
    v.y = static_cast<i16>(clamp64(p.y >> 2, -32767, 32767));
    v.z = static_cast<i16>(clamp64(p.z >> 2, -32767, 32767));
    v.nx = static_cast<i8>(clamp64((i64{n.x} * 127) >> 12, -127, 127));
    v.ny = static_cast<i8>(clamp64((i64{n.y} * 127) >> 12, -127, 127));
    v.nz = static_cast<i8>(clamp64((i64{n.z} * 127) >> 12, -127, 127));
    v.r = static_cast<u8>(clamp64(sample.r >> 12, 0, 255));
    v.g = static_cast<u8>(clamp64(sample.g >> 12, 0, 255));
    v.b = static_cast<u8>(clamp64(sample.b >> 12, 0, 255));
    v.a = 255;
  }

  void quad(bool inside, u16 q0, u16 q1, u16 q2, u16 q3) {
    if (q0 == kNoVertex || q1 == kNoVertex || q2 == kNoVertex || q3 == kNoVertex) return;
    if (triangles != nullptr) {
      Tri* t = triangles + triangleCount;
      if (inside) {
        t[0] = {q0, q1, q2, 0};
        t[1] = {q0, q2, q3, 0};
      } else {
        t[0] = {q0, q3, q2, 0};
        t[1] = {q0, q2, q1, 0};
      }
    }
    triangleCount += 2;
  }

  // False when the scratch does not fit the arena.
  bool run(Arena& arena) {
    const i64 nx = s.samples[0], ny = s.samples[1], nz = s.samples[2];
    const i64 cx = nx - 1, cy = ny - 1;
    const u64 mark = arena.mark();
    Num* below = static_cast<Num*>(arena.take(u64(nx * ny) * 4, 4));
    Num* now = static_cast<Num*>(arena.take(u64(nx * ny) * 4, 4));
    u16* cellsBelow = static_cast<u16*>(arena.take(u64(cx * cy) * 2, 4));
    u16* cellsNow = static_cast<u16*>(arena.take(u64(cx * cy) * 2, 4));
    if (below == nullptr || now == nullptr || cellsBelow == nullptr || cellsNow == nullptr) {
      arena.reset(mark);
      return false;
    }
    // The kept rows are of no use when what was taken since reaches them.
    if (kept != nullptr && vertices != nullptr &&
        (kept->slot == nullptr || arena.base + arena.position > kept->top)) {
      kept = nullptr;
    }
    if (kept != nullptr && vertices == nullptr && !kept->start(arena, s)) kept = nullptr;
    for (i64 q = 0; q < cx * cy; ++q) cellsBelow[q] = kNoVertex;
    layer(below, 0);
    i32 last = 0;
    for (i32 z = 1; z < nz && !over; ++z) {
      const i32 k = z - 1;
      layer(now, z);
      last = z;
      bool full = false;
      for (i32 j = 0; j < cy; ++j) {
        if (!wanted(j, k)) {
          for (i32 i = 0; i < cx; ++i) cellsNow[i + cx * j] = kNoVertex;
          continue;
        }
        for (i32 i = 0; i < cx; ++i) {
          Num c[8];
          int inside = 0;
          for (int e = 0; e < 8; ++e) {
            const Num* slice = (e & 4) != 0 ? now : below;
            c[e] = slice[(i + (e & 1)) + nx * (j + (e >> 1 & 1))];
            inside += c[e] < 0 ? 1 : 0;
          }
          u16& number = cellsNow[i + cx * j];
          number = kNoVertex;
          if (inside == 0 || inside == 8) continue;
          if (full || vertexCount >= u32{kMaxVertices}) {
            full = true;
            over = true;
            continue;
          }
          if (vertices != nullptr) {
            vertex(i, j, k, c);
          } else {
            keep(j, k);
          }
          number = static_cast<u16>(vertexCount++);
        }
      }
      // The quads across the grid edges leaving each cell's lowest corner.
      for (i32 j = 0; j < cy; ++j) {
        for (i32 i = 0; i < cx; ++i) {
          const i64 at = i + nx * j;
          const Num sv = below[at];
          const bool in = sv < 0;
          const u16 q2 = cellsNow[i + cx * j];
          if (q2 == kNoVertex) continue;
          if (j > 0 && in != (below[at + 1] < 0)) {
            quad(in, cellsBelow[i + cx * (j - 1)], cellsBelow[i + cx * j], q2,
                 cellsNow[i + cx * (j - 1)]);
          }
          if (i > 0 && in != (below[at + nx] < 0)) {
            quad(in, cellsBelow[i - 1 + cx * j], cellsNow[i - 1 + cx * j], q2,
                 cellsBelow[i + cx * j]);
          }
          if (i > 0 && j > 0 && in != (now[at] < 0)) {
            quad(in, cellsNow[i - 1 + cx * (j - 1)], cellsNow[i + cx * (j - 1)], q2,
                 cellsNow[i - 1 + cx * j]);
          }
        }
      }
      keepLayer(below, z - 1);
      Num* swap = below;
      below = now;
      now = swap;
      u16* cells = cellsBelow;
      cellsBelow = cellsNow;
      cellsNow = cells;
    }
    // The last layer sampled; no cells above it were made.
    keepLayer(below, last);
    arena.reset(mark);
    return true;
  }
};

bool meshAt(Space& space, State& s, int detail, Made& made, const char*& message) {
  if (!grid(s, detail)) return true;
  if (space.arena == nullptr) return false;
  Arena& arena = *space.arena;
  // One pass, into the arrays when they are given; false when its scratch does not fit.
  u64 rows[kRowWords];
  Kept kept;
  auto pass = [&](Vertex* vertices, Tri* triangles, u32& vertexCount, u32& triangleCount,
                  bool& over) {
    Net net{s};
    net.kept = &kept;
    net.cutoff = clayFieldHeld(8 * i64{s.cell} + s.blend);
    net.vertices = vertices;
    net.triangles = triangles;
    net.rows = rows;
    if (vertices == nullptr) {
      for (u64& word : rows) word = 0;
    }
    if (!net.run(arena)) return false;
    vertexCount = net.vertexCount;
    triangleCount = net.triangleCount;
    over = net.over;
    return true;
  };
  u32 vertexCount = 0, triangleCount = 0;
  bool over = false;
  if (!pass(nullptr, nullptr, vertexCount, triangleCount, over)) return false;
  for (int coarser = 0; over && coarser < kMostCoarsenings; ++coarser) {
    detail = detail * 3 / 4;
    grid(s, detail);
    if (message == nullptr) message = "too detailed for one mesh: made coarser";
    if (!pass(nullptr, nullptr, vertexCount, triangleCount, over)) return false;
  }
  if (made.vertexRoom < vertexCount || made.triangleRoom < triangleCount) {
    const bool before = made.vertexRoom > 0;
    u64 vertexRoom = vertexCount, triangleRoom = triangleCount;
    if (before) {
      vertexRoom = vertexRoom + vertexRoom / 2;
      vertexRoom = vertexRoom < u64{kMaxVertices} ? vertexRoom : u64{kMaxVertices};
      triangleRoom = triangleRoom + triangleRoom / 2;
    }
    auto* vertices = static_cast<Vertex*>(arena.take(vertexRoom * sizeof(Vertex), 2));
    if (vertices == nullptr) return false;
    auto* triangles = static_cast<Tri*>(arena.take(triangleRoom * sizeof(Tri), 2));
    if (triangles == nullptr) return false;
    made.vertices = vertices;
    made.triangles = triangles;
    made.vertexRoom = static_cast<u32>(vertexRoom);
    made.triangleRoom = static_cast<u32>(triangleRoom);
  }
  if (!pass(made.vertices, made.triangles, vertexCount, triangleCount, over)) return false;
  made.vertexCount = vertexCount;
  made.triangleCount = triangleCount;
  return true;
}

}  // namespace vk::clay
