// Ways over the walk grid: whether a straight walk climbs nothing too high, an A* search
// round what does, pulled tight into at most 12 straight legs, and the point a walker heads
// for each tick. A scene without a grid has nothing to walk round: every way is straight.
#include "engine/characters/nav.h"
#include "engine/core/space.h"

namespace vk::nav {

namespace {

constexpr i32 kStraight = 10;
constexpr i32 kDiagonal = 14;
constexpr u32 kBlockedCost = 12;
constexpr u32 kReplanTicks = 119;  // plan again after more than this many ticks
constexpr u32 kUnreached = 0xffffffffu;
constexpr u8 kUnset = 255;
constexpr u8 kStart = 8;

Num held(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax, kNumMax));
}

i32 cmMin(i32 a, i32 b) {
  return a < b ? a : b;
}

i32 cmMax(i32 a, i32 b) {
  return a > b ? a : b;
}

// The octile distance in steps of 10 and 14 between two cells.
u32 heuristic(const Nav& nav, i32 c, i32 t) {
  const i32 dx = c % nav.cols - t % nav.cols, dz = c / nav.cols - t / nav.cols;
  const u32 ax = static_cast<u32>(dx < 0 ? -dx : dx), az = static_cast<u32>(dz < 0 ? -dz : dz);
  return 10 * (ax + az) - 6 * (ax < az ? ax : az);
}

// The open list: a binary heap, smallest key first, ties to the smaller cell.
struct Heap {
  Nav& nav;
  i32 size = 0;

  bool before(i32 a, i32 b) const {
    return nav.heapKey[a] < nav.heapKey[b] ||
           (nav.heapKey[a] == nav.heapKey[b] && nav.heapCell[a] < nav.heapCell[b]);
  }
  void swap(i32 a, i32 b) {
    const u32 k = nav.heapKey[a];
    const u16 c = nav.heapCell[a];
    nav.heapKey[a] = nav.heapKey[b];
    nav.heapCell[a] = nav.heapCell[b];
    nav.heapKey[b] = k;
    nav.heapCell[b] = c;
  }
  void push(u32 key, i32 cell) {
    i32 i = size++;
    nav.heapKey[i] = key;
    nav.heapCell[i] = static_cast<u16>(cell);
    while (i > 0 && before(i, (i - 1) / 2)) {
      swap(i, (i - 1) / 2);
      i = (i - 1) / 2;
    }
  }
  i32 pop() {
    const i32 top = nav.heapCell[0];
    size -= 1;
    nav.heapKey[0] = nav.heapKey[size];
    nav.heapCell[0] = nav.heapCell[size];
    i32 i = 0;
    for (;;) {
      const i32 l = 2 * i + 1, r = 2 * i + 2;
      i32 least = i;
      if (l < size && before(l, least)) least = l;
      if (r < size && before(r, least)) least = r;
      if (least == i) break;
      swap(i, least);
      i = least;
    }
    return top;
  }
};

// What the search reads of heights: the start and goal cells stand at the walker's and
// the goal's own heights.
struct Heights {
  const Nav& nav;
  i32 s, t, hs, ht;
  i32 of(i32 c) const { return c == s ? hs : c == t ? ht : nav.height[c]; }
  bool passable(i32 c, i32 n, i32 climb) const {
    return cmMax(crossing(nav, c, n), of(n)) - of(c) <= climb;
  }
};

Vec3 waypointOf(const Nav& nav, i32 cell) {
  Vec3 p = centreOf(nav, cell);
  p.y = metres(nav.height[cell]);
  return p;
}

}  // namespace

Num across(Vec3 a, Vec3 b) {
  return vk::length(Vec3{held(i64{b.x} - a.x), 0, held(i64{b.z} - a.z)});
}

bool clear(const Nav& nav, Vec3 from, Vec3 to, Num climb, bool avoidBlocked) {
  // Far walks would overflow k * dx in 32 bits: the sample points are worked out in 64.
  const i64 dx = i64{to.x} - from.x, dz = i64{to.z} - from.z;
  const i64 d = across(from, to);
  const i64 n = clamp64(3 * d / nav.cell, 0, 767) + 1;
  const i32 most = centimetres(climb);
  i32 h = centimetres(from.y);
  i32 g = cellOf(nav, from);
  const i32 a = cellOf(nav, to);
  for (i64 k = 1; k <= n; ++k) {
    const Vec3 p = {held(from.x + k * dx / n), 0, held(from.z + k * dz / n)};
    const i32 pos = cellOf(nav, p);
    if (pos == g) continue;
    const i32 next = pos == a ? cmMin(centimetres(to.y), nav.height[a]) : nav.height[pos];
    if (cmMax(crossing(nav, g, pos), next) - h > most) return false;
    if (avoidBlocked && pos != a && nav.blocked[pos] == 1) return false;
    h = next;
    g = pos;
  }
  return true;
}

void find(Nav& nav, Way& way, Vec3 from, Vec3 to, Num climb, Num* length) {
  const i32 s = cellOf(nav, from), t = cellOf(nav, to);
  const i32 most = centimetres(climb);
  const Heights hts{nav, s, t, centimetres(from.y), cmMin(centimetres(to.y), nav.height[t])};
  const i32 cells = nav.cols * nav.rows;
  for (i32 c = 0; c < cells; ++c) {
    nav.cost[c] = kUnreached;
    nav.from[c] = kUnset;
    nav.closed[c] = 0;
  }
  nav.cost[s] = 0;
  nav.from[s] = kStart;

  Heap heap{nav};
  heap.push(heuristic(nav, s, t), s);
  i32 best = s;
  u32 bestH = heuristic(nav, s, t);
  while (heap.size > 0) {
    const i32 c = heap.pop();
    if (nav.closed[c] != 0) continue;
    nav.closed[c] = 1;
    const u32 hc = heuristic(nav, c, t);
    if (hc < bestH) {
      best = c;
      bestH = hc;
    }
    if (c == t) break;
    const i32 col = c % nav.cols, row = c / nav.cols;
    for (int j = 0; j < 8; ++j) {
      const i32 nc = col + kDir[j][0], nr = row + kDir[j][1];
      if (nc < 0 || nr < 0 || nc >= nav.cols || nr >= nav.rows) continue;
      const i32 n = nc + nav.cols * nr;
      if (nav.closed[n] != 0 || !hts.passable(c, n, most)) continue;
      // A diagonal step must pass both corners, so it never cuts a wall's edge.
      if (j >= 4 && (!hts.passable(c, nc + nav.cols * row, most) ||
                     !hts.passable(c, col + nav.cols * nr, most)))
        continue;
      u32 cost = nav.cost[c] + static_cast<u32>(j >= 4 ? kDiagonal : kStraight);
      if (nav.blocked[n] == 1 && n != t) cost += kBlockedCost;
      if (cost >= nav.cost[n]) continue;
      nav.cost[n] = cost;
      nav.from[n] = static_cast<u8>(j);
      if (heap.size < Nav::kCells) heap.push(cost + heuristic(nav, n, t), n);
    }
  }

  // The cell path, back from the best cell to the start, then turned round. The heap is
  // spent, so its cells hold the path.
  u16* path = nav.heapCell;
  i32 len = 0;
  i32 c = best;
  path[len++] = static_cast<u16>(c);
  while (nav.from[c] < kStart && len < cells) {
    const u8 j = nav.from[c];
    c = (c % nav.cols - kDir[j][0]) + nav.cols * (c / nav.cols - kDir[j][1]);
    path[len++] = static_cast<u16>(c);
  }
  for (i32 i = 0; i < len / 2; ++i) {
    const u16 x = path[i];
    path[i] = path[len - 1 - i];
    path[len - 1 - i] = x;
  }
  way.reaches = best == t ? 1 : 0;
  way.count = 0;
  way.next = 0;

  // Summed in 64 bits: thousands of legs across a large grid pass a Num's range.
  i64 walked = 0;
  if (len < 2) {
    if (length != nullptr) *length = best == t ? across(from, to) : 0;
    return;
  }
  Vec3 anchor = from;
  const i32 last = len - 1;
  i32 i = 0;
  while (way.count < Way::kMostPoints) {
    i32 j = i + 1;
    if (i + 2 < len) {
      for (i32 m = i + 2; m <= last; ++m) {
        if (!clear(nav, anchor, waypointOf(nav, path[m]), climb, true)) break;
        j = m;
      }
    }
    const Vec3 point = j == last && way.reaches == 1 ? to : waypointOf(nav, path[j]);
    way.points[way.count++] = point;
    walked += across(anchor, point);
    anchor = point;
    i = j;
    if (j >= last) break;
  }
  if (length == nullptr) return;
  // Past twelve legs the rest of the cell path counts leg by leg, unstraightened.
  for (i32 m = i + 1; m <= last; ++m) {
    const Vec3 point = m == last && way.reaches == 1 ? to : waypointOf(nav, path[m]);
    walked += across(anchor, point);
    anchor = point;
  }
  *length = held(walked);
}

Vec3 headFor(Space& scene, Way& way, Vec3 at, Vec3 goal, Num climb) {
  Nav* nav = grid(scene);
  if (nav == nullptr || clear(*nav, at, goal, climb, false)) {
    way.count = way.next = 0;
    way.goalCell = -1;
    return goal;
  }
  const i32 g = cellOf(*nav, goal);
  const bool spent = way.count == Way::kMostPoints && way.next >= Way::kMostPoints;
  const bool due = g != way.goalCell || scene.tick - way.planTick > kReplanTicks || spent;
  // One plan a tick in the whole scene: a later walker keeps its old way until next tick.
  if (due && scene.navPlanTick != scene.tick) {
    scene.navPlanTick = scene.tick;
    find(*nav, way, at, goal, climb, nullptr);
    way.goalCell = g;
    way.planTick = scene.tick;
  }
  const Num near = static_cast<Num>((i64{nav->cell} * 2458) >> 12);
  while (way.next < way.count) {
    if (across(at, way.points[way.next]) < near) {
      way.next += 1;
    } else if (way.next + 1 < way.count && clear(*nav, at, way.points[way.next + 1], climb, true)) {
      way.next += 1;
    } else {
      break;
    }
  }
  return way.next < way.count ? way.points[way.next] : goal;
}

bool search(Space& scene, Vec3 from, Vec3 to, Num climb, Num& length) {
  Nav* nav = grid(scene);
  if (nav == nullptr || clear(*nav, from, to, climb, false)) {
    length = across(from, to);
    return true;
  }
  Way way;
  way.reaches = 1;
  find(*nav, way, from, to, climb, &length);
  return way.reaches == 1;
}

}  // namespace vk::nav
