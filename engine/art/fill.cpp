// The scanline fill: edges swept band by band between breakpoints (ends, crossings and grid
// rows), the inside of each band walked by winding counts into trapezoids, cut into grid
// cells when the mesh needs vertices inside its area.
#include "engine/art/geometry.h"

namespace vk::drawing {

namespace {

// An in-place heap sort, so the order of equal keys is the same on every screen.
template <typename T, typename Less>
void heapSort(T* items, u32 count, Less less) {
  auto sift = [&](u32 root, u32 end) {
    for (;;) {
      u32 child = 2 * root + 1;
      if (child >= end) return;
      if (child + 1 < end && less(items[child], items[child + 1])) ++child;
      if (!less(items[root], items[child])) return;
      const T t = items[root];
      items[root] = items[child];
      items[child] = t;
      root = child;
    }
  };
  if (count < 2) return;
  for (u32 i = count / 2; i-- > 0;) sift(i, count);
  for (u32 end = count - 1; end > 0; --end) {
    const T t = items[0];
    items[0] = items[end];
    items[end] = t;
    sift(0, end);
  }
}

// The edge's x at y (within or beyond its range), 64-bit.
i64 xAt(const Edge& e, i64 y) {
  const i64 dy = i64{e.y1} - e.y0;
  if (dy == 0) return e.x0;
  return e.x0 + (i64{e.x1} - e.x0) * (y - e.y0) / dy;
}

i64 floorDiv(i64 a, i64 b) {
  const i64 q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

void addBreak(Work& w, i64 y) {
  if (w.breakCount < kMaxBreaks) w.breaks[w.breakCount++] = toNum(y);
}

// Keeps the part of a convex polygon with x at least `edge` (keepAbove) or at most it.
int clipX(const Pt* in, int count, i64 edge, bool keepAbove, Pt* out) {
  int n = 0;
  auto inside = [&](Pt p) { return keepAbove ? p.x >= edge : p.x <= edge; };
  // Points repeated where the cut passes through a corner are kept once, so a column that
  // only touches the trapezoid gives a line, not a piece.
  auto put = [&](Pt p) {
    if (n < 8 && (n == 0 || !(out[n - 1] == p))) out[n++] = p;
  };
  for (int i = 0; i < count; ++i) {
    const Pt a = in[i], b = in[(i + 1) % count];
    const bool ia = inside(a), ib = inside(b);
    if (ia) put(a);
    if (ia != ib) {
      const i64 dx = i64{b.x} - a.x;
      const i64 y = a.y + (dx == 0 ? 0 : (i64{b.y} - a.y) * (edge - a.x) / dx);
      put({toNum(edge), toNum(y)});
    }
  }
  while (n > 1 && out[n - 1] == out[0]) --n;
  return n;
}

void cutIntoCells(Work& w, const Pt quad[4], i64 cell, u8 tag) {
  const i64 left = quad[0].x < quad[3].x ? quad[0].x : quad[3].x;
  const i64 right = quad[1].x > quad[2].x ? quad[1].x : quad[2].x;
  i64 first = floorDiv(left, cell);
  const i64 last = floorDiv(right, cell);
  if (last - first + 1 > kMaxGridColumns) first = last - kMaxGridColumns + 1;
  for (i64 col = first; col <= last; ++col) {
    Pt a[8], b[8];
    const int na = clipX(quad, 4, cell * col, true, a);
    if (na < 3) continue;
    const int nb = clipX(a, na, cell * (col + 1), false, b);
    if (nb > 2 && !w.addPiece(b, nb, tag)) return;
  }
}

}  // namespace

void fillEdges(Work& w, bool evenOdd, bool clipped, Num cell, u8 tag) {
  const u32 n = w.edgeCount;
  if (n == 0) return;
  Edge* edges = w.edges;
  heapSort(edges, n, [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });

  // Breakpoints: the ends of every edge, then the crossings. With the edges sorted by their
  // low ends, only the edges that start below an edge's high end can overlap it, so the pairs
  // are found without testing every edge against every other.
  w.breakCount = 0;
  i64 lowest = edges[0].y0, highest = edges[0].y1;
  for (u32 i = 0; i < n; ++i) {
    addBreak(w, edges[i].y0);
    addBreak(w, edges[i].y1);
    if (edges[i].y1 > highest) highest = edges[i].y1;
  }
  for (u32 i = 0; i < n && w.breakCount < kMaxBreaks; ++i) {
    const Edge& a = edges[i];
    for (u32 j = i + 1; j < n; ++j) {
      const Edge& b = edges[j];
      if (i64{b.y0} > i64{a.y1} - 3) break;
      const i64 lo = b.y0;  // b starts no lower than a
      const i64 hi = a.y1 < b.y1 ? a.y1 : b.y1;
      if (hi - lo < 3) continue;
      const i64 d0 = xAt(a, lo) - xAt(b, lo), d1 = xAt(a, hi) - xAt(b, hi);
      if (!((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0))) continue;
      addBreak(w, lo + (hi - lo) * d0 / (d0 - d1));
      if (w.breakCount >= kMaxBreaks) break;
    }
  }
  if (cell > 0) {
    const i64 top = floorDiv(highest, cell);
    i64 row = floorDiv(lowest, cell) + 1;
    for (int k = 0; row <= top && k < kMaxGridRows; ++row, ++k) addBreak(w, row * cell);
  }
  if (w.breakCount >= kMaxBreaks) w.overflow = 1;

  i32* breaks = w.breaks;
  heapSort(breaks, w.breakCount, [](i32 a, i32 b) { return a < b; });
  u32 kept = 0;
  for (u32 i = 0; i < w.breakCount; ++i)
    if (kept == 0 || i64{breaks[i]} - breaks[kept - 1] > 2) breaks[kept++] = breaks[i];
  w.breakCount = kept;
  if (kept < 2) return;

  u16* active = w.active;
  i32* xs = w.activeX;
  u32 activeCount = 0, next = 0;
  for (u32 band = 0; band + 1 < kept; ++band) {
    const i64 y0 = breaks[band], y1 = breaks[band + 1];
    for (; next < n && edges[next].y0 <= y0 + 3; ++next) {
      if (activeCount >= kMaxActive) {
        w.overflow = 1;
        continue;
      }
      active[activeCount++] = static_cast<u16>(next);
    }
    u32 still = 0;
    for (u32 i = 0; i < activeCount; ++i)
      if (edges[active[i]].y1 > y0 + 3) active[still++] = active[i];
    activeCount = still;
    if (y1 - y0 < 4 || activeCount < 2) continue;

    // Positions at y0, y1 and the middle; insertion sort by the middle keeps equal ones.
    const i64 mid = (y0 + y1) / 2;
    for (u32 i = 0; i < activeCount; ++i) {
      const Edge& e = edges[active[i]];
      xs[3 * i] = toNum(xAt(e, y0));
      xs[3 * i + 1] = toNum(xAt(e, y1));
      xs[3 * i + 2] = toNum(xAt(e, mid));
    }
    for (u32 i = 1; i < activeCount; ++i) {
      const u16 idx = active[i];
      const i32 a = xs[3 * i], b = xs[3 * i + 1], m = xs[3 * i + 2];
      u32 j = i;
      for (; j > 0 && xs[3 * (j - 1) + 2] > m; --j) {
        active[j] = active[j - 1];
        xs[3 * j] = xs[3 * (j - 1)];
        xs[3 * j + 1] = xs[3 * (j - 1) + 1];
        xs[3 * j + 2] = xs[3 * (j - 1) + 2];
      }
      active[j] = idx;
      xs[3 * j] = a;
      xs[3 * j + 1] = b;
      xs[3 * j + 2] = m;
    }

    int fillCount = 0, clipCount = 0;
    bool inside = false;
    u32 start = 0;
    for (u32 i = 0; i < activeCount; ++i) {
      const Edge& e = edges[active[i]];
      (e.clip ? clipCount : fillCount) += e.winding;
      const bool filled = evenOdd ? (fillCount & 1) != 0 : fillCount != 0;
      const bool now = filled && (!clipped || clipCount != 0);
      if (now && !inside) start = i;
      if (!now && inside) {
        const i64 width =
            (i64{xs[3 * i]} - xs[3 * start]) + (i64{xs[3 * i + 1]} - xs[3 * start + 1]);
        if (width > 3) {
          const Pt quad[4] = {{xs[3 * start], static_cast<Num>(y0)},
                              {xs[3 * i], static_cast<Num>(y0)},
                              {xs[3 * i + 1], static_cast<Num>(y1)},
                              {xs[3 * start + 1], static_cast<Num>(y1)}};
          if (cell > 0)
            cutIntoCells(w, quad, cell, tag);
          else
            w.addPiece(quad, 4, tag);
        }
      }
      inside = now;
    }
  }
}

}  // namespace vk::drawing
