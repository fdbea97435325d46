// Giving way: after a scene has drawn, labels and other giving-way groups that would cover a
// higher-ranked one on the screen are taken out of the frame. What showed last frame is
// favoured so the choice does not flicker. The scene's draw calls it.
#include <algorithm>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"

namespace vk {

using namespace literals;

namespace {

constexpr int kMaxGroups = 512;
constexpr int kGroupSlots = 1024;
constexpr u64 kGroupBytes = 16384;
constexpr u64 kOrderBytes = 1024;
constexpr Num kProjectionClamp = 65536;
constexpr i32 kNewMargin = -41;  // a new group needs a gap of 41 on one axis

struct Group {
  u32 id = 0;
  Num priority = 0;
  Num nearest = 0;
  i32 low[2] = {};  // screen x, y
  i32 high[2] = {};
  u8 valid = 0;
  u8 boxed = 0;
  u8 wasShown = 0;
  u8 shown = 0;
};
static_assert(sizeof(Group) * kMaxGroups <= kGroupBytes);

u32 groupSlot(u32 id) {
  return ((id * 96689u) >> 7) & (kGroupSlots - 1);
}

u32 boxSlot(u32 key) {
  return ((key * 31153u) >> 8) & (Space::kBoxSlots - 1);
}

bool shownBefore(const Space& s, u32 id) {
  return std::binary_search(s.shownLast, s.shownLast + s.shownLastCount, id);
}

i32 projected(Num along, Num d, Num focal) {
  i64 q = divNum64(along, d);
  q = q < -kProjectionClamp ? -kProjectionClamp : q > kProjectionClamp ? kProjectionClamp : q;
  return static_cast<i32>((q * focal) >> 12);
}

// The screen box of one instance into its group; false when it reaches behind the near
// distance.
bool measure(const Frame& frame, const Instance& in, const i16* low, const i16* high, Group& g) {
  // The placement's products with each end of each axis, shared by the four corners at
  // that end: a corner placed is the wrapped sum of its three products and the offset,
  // the same bits as applying the placement to it.
  const Mat34& m = in.placement;
  Num part[3][3][2];  // row, axis, low or high end
  for (int axis = 0; axis < 3; ++axis) {
    const Num ends[2] = {low[axis] * 4, high[axis] * 4};
    for (int row = 0; row < 3; ++row) {
      for (int end = 0; end < 2; ++end)
        part[row][axis][end] = mulNum(m.m[3 * row + axis], ends[end]);
    }
  }
  const Num offset[3] = {m.t.x, m.t.y, m.t.z};
  for (int c = 0; c < 8; ++c) {
    const int ends[3] = {(c & 1) != 0 ? 1 : 0, (c & 2) != 0 ? 1 : 0, c < 4 ? 0 : 1};
    Num placed[3];
    for (int row = 0; row < 3; ++row) {
      placed[row] = wrapAdd(
          wrapAdd(wrapAdd(part[row][0][ends[0]], part[row][1][ends[1]]), part[row][2][ends[2]]),
          offset[row]);
    }
    const Vec3 seen = apply(frame.view, {placed[0], placed[1], placed[2]});
    const Num d = wrapNeg(seen.z);
    if (d < frame.near) return false;
    const i32 x = projected(seen.x, d, frame.focal);
    const i32 y = projected(seen.y, d, frame.focal);
    if (g.boxed == 0) {
      g.nearest = d;
      g.low[0] = g.high[0] = x;
      g.low[1] = g.high[1] = y;
      g.boxed = 1;
    } else {
      g.nearest = std::min(g.nearest, d);
      g.low[0] = std::min(g.low[0], x);
      g.high[0] = std::max(g.high[0], x);
      g.low[1] = std::min(g.low[1], y);
      g.high[1] = std::max(g.high[1], y);
    }
  }
  return true;
}

bool conflicts(const Group& g, const Group& other, i32 margin) {
  const i32 x = std::min(g.high[0], other.high[0]) - std::max(g.low[0], other.low[0]);
  const i32 y = std::min(g.high[1], other.high[1]) - std::max(g.low[1], other.low[1]);
  return x > margin && y > margin;
}

}  // namespace

bool Space::boxOf(const Instance& in, i16* low, i16* high) {
  MeshBox& slot = boxes[boxSlot(in.key)];
  const bool cached = in.key != 0 && slot.key == in.key;
  if (cached) {
    for (int k = 0; k < 3; ++k) {
      low[k] = slot.low[k];
      high[k] = slot.high[k];
    }
    return true;
  }
  if (in.vertices == nullptr || in.vertexCount == 0) return false;
  i16 lo[3] = {32767, 32767, 32767}, hi[3] = {-32768, -32768, -32768};
  for (int i = 0; i < in.vertexCount; ++i) {
    const i16 p[3] = {in.vertices[i].x, in.vertices[i].y, in.vertices[i].z};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  for (int k = 0; k < 3; ++k) {
    low[k] = lo[k];
    high[k] = hi[k];
  }
  if (in.key != 0) {
    slot.key = in.key;
    for (int k = 0; k < 3; ++k) {
      slot.low[k] = lo[k];
      slot.high[k] = hi[k];
    }
  }
  return true;
}

void Space::giveWay(Frame& frame, Arena& frameArena, GivingWayRange* ranges, int n) {
  const u64 mark = frameArena.mark();
  auto* groups = static_cast<Group*>(frameArena.take(kGroupBytes, 4));
  auto* order = static_cast<u16*>(frameArena.take(kOrderBytes, 2));
  if (groups == nullptr || order == nullptr) {
    frameArena.reset(mark);
    return;
  }

  // Groups, found by id through a probed table; ranges past 512 groups stay as drawn.
  i16 table[kGroupSlots];
  std::fill(table, table + kGroupSlots, static_cast<i16>(-1));
  i16 of[kMaxGivingWayRanges];
  int groupCount = 0;
  for (int r = 0; r < n; ++r) {
    const u32 id = ranges[r].id;
    u32 slot = groupSlot(id);
    while (table[slot] >= 0 && groups[table[slot]].id != id) slot = (slot + 1) & (kGroupSlots - 1);
    if (table[slot] < 0) {
      if (groupCount == kMaxGroups) {
        of[r] = -1;
        continue;
      }
      Group g;
      g.id = id;
      const Entity* e = find(id);
      const Prop* p = e != nullptr ? e->props.find("giveWay"_h) : nullptr;
      g.priority = p != nullptr && p->type == kPropNumbers && p->count >= 1 ? p->nums()[0] : 0;
      g.valid = 1;
      g.wasShown = shownBefore(*this, id) ? 1 : 0;
      groups[groupCount] = g;
      table[slot] = static_cast<i16>(groupCount++);
    }
    of[r] = table[slot];
  }

  // Screen boxes; a group reaching behind the near distance takes no part.
  for (int r = 0; r < n; ++r) {
    if (of[r] < 0) continue;
    Group& g = groups[of[r]];
    for (int i = ranges[r].first; i < ranges[r].end && g.valid != 0; ++i) {
      i16 low[3], high[3];
      if (!boxOf(frame.instances[i], low, high)) continue;
      if (!measure(frame, frame.instances[i], low, high, g)) g.valid = 0;
    }
  }

  // Ranking: priority, then what showed last frame, then the nearer, then the smaller id.
  int ranked = 0;
  for (int g = 0; g < groupCount; ++g) {
    if (groups[g].valid != 0 && groups[g].boxed != 0) order[ranked++] = static_cast<u16>(g);
  }
  std::sort(order, order + ranked, [groups](u16 a, u16 b) {
    const Group& x = groups[a];
    const Group& y = groups[b];
    if (x.priority != y.priority) return x.priority > y.priority;
    if (x.wasShown != y.wasShown) return x.wasShown > y.wasShown;
    if (x.nearest != y.nearest) return x.nearest < y.nearest;
    return x.id < y.id;
  });

  // Placing: a group shows when it covers no group placed before it by more than its margin.
  for (int k = 0; k < ranked; ++k) {
    Group& g = groups[order[k]];
    const i32 margin = g.wasShown != 0 ? (g.high[1] - g.low[1]) >> 2 : kNewMargin;
    bool free = true;
    for (int j = 0; j < k && free; ++j) {
      const Group& other = groups[order[j]];
      if (other.shown != 0 && conflicts(g, other, margin)) free = false;
    }
    g.shown = free ? 1 : 0;
  }

  // Removal: the hidden groups' instances leave; the rest close up in order.
  int write = 0, read = 0;
  for (int r = 0; r <= n; ++r) {
    int until = frame.instanceCount;
    if (r < n) {
      if (of[r] < 0) continue;
      const Group& g = groups[of[r]];
      if (g.valid == 0 || g.boxed == 0 || g.shown != 0) continue;
      until = ranges[r].first;
    }
    for (; read < until; ++read, ++write) {
      if (write != read) frame.instances[write] = frame.instances[read];
    }
    if (r < n) read = ranges[r].end;
  }
  frame.instanceCount = write;

  // The groups shown this frame, ascending, for the next.
  shownLastCount = 0;
  for (int g = 0; g < groupCount && shownLastCount < kMaxShownLast; ++g) {
    if (groups[g].shown != 0) shownLast[shownLastCount++] = groups[g].id;
  }
  std::sort(shownLast, shownLast + shownLastCount);
  frameArena.reset(mark);
}

}  // namespace vk
