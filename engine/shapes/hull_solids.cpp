// The solid boxes of a hard-surface shape: a few axis-aligned boxes along each loft and one
// round each part, in the shape's own space. Ground, rays and bounds meet these, never the
// mesh, so every screen stands on the same shape whatever it draws.
#include "engine/shapes/hull_text.h"

namespace vk::hulltext::detail {

namespace {

i64 least(i64 a, i64 b) {
  return a < b ? a : b;
}
i64 most(i64 a, i64 b) {
  return a > b ? a : b;
}

// The smallest axis-aligned box round the 8 corners of lo..hi after `xf`.
Solid transformed(const Xf& xf, const i64 lo[3], const i64 hi[3]) {
  Solid box;
  for (int corner = 0; corner < 8; ++corner) {
    const i64 p[3] = {(corner & 1) != 0 ? hi[0] : lo[0], (corner & 2) != 0 ? hi[1] : lo[1],
                      (corner & 4) != 0 ? hi[2] : lo[2]};
    i32 q[3];
    applyXf(xf, p, q);
    for (int k = 0; k < 3; ++k) {
      if (corner == 0 || q[k] < box.lo[k]) box.lo[k] = q[k];
      if (corner == 0 || q[k] > box.hi[k]) box.hi[k] = q[k];
    }
  }
  return box;
}

void add(Hull& hull, const Solid& box) {
  if (hull.solidCount < kMaxSolids) hull.solids[hull.solidCount++] = box;
}

// The loft's sections first..last (both included), in the loft's frame.
Solid loftBox(const Hull& hull, const Loft& loft, int first, int last) {
  i64 lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (int i = first; i <= last; ++i) {
    const Section& s = hull.sections[loft.first + i];
    const i64 halfW = s.w / 2, halfH = s.h / 2;
    const bool start = i == first;
    hi[0] = start ? halfW : most(hi[0], halfW);
    lo[1] = start ? s.up - halfH : least(lo[1], s.up - halfH);
    hi[1] = start ? s.up + halfH : most(hi[1], s.up + halfH);
    lo[2] = start ? s.z : least(lo[2], s.z);
    hi[2] = start ? s.z : most(hi[2], s.z);
  }
  lo[0] = -hi[0];
  return transformed(loft.xf, lo, hi);
}

}  // namespace

void wingTip(const Part& wing, int tip[3]) {
  const auto rise = [&](int angle) -> i32 {
    const i64 c = cosine(angle);
    return c == 0 ? 0 : saturate(static_cast<i64>(wing.w) * sine(angle) / c);
  };
  tip[0] = wing.w;
  tip[1] = rise(wing.dihedral);
  tip[2] = rise(wing.sweep);
}

void partBox(const Hull& hull, const Part& part, int lo[3], int hi[3]) {
  const i64 centre[3] = {part.x, part.y, part.z};
  i64 l[3], h[3];
  switch (part.shape) {
    case kBox:
    case kWedge: {
      const i64 half[3] = {part.w / 2, part.h / 2, part.d / 2};
      for (int k = 0; k < 3; ++k) {
        l[k] = centre[k] - half[k];
        h[k] = centre[k] + half[k];
      }
      break;
    }
    case kCyl: {
      const i64 across = most(part.w, part.h) / 2;
      for (int k = 0; k < 3; ++k) {
        const i64 half = k == part.axis ? part.d / 2 : across;
        l[k] = centre[k] - half;
        h[k] = centre[k] + half;
      }
      break;
    }
    case kExtrude: {
      // u lies along z for an x axis and along x otherwise; v along z for a y axis and along
      // y otherwise.
      const int uAxis = part.axis == 0 ? 2 : 0;
      const int vAxis = part.axis == 1 ? 2 : 1;
      i64 uLo = 0, uHi = 0, vLo = 0, vHi = 0;
      for (int i = 0; i < part.count; ++i) {
        const Point& p = hull.points[part.first + i];
        uLo = i == 0 ? p.u : least(uLo, p.u);
        uHi = i == 0 ? p.u : most(uHi, p.u);
        vLo = i == 0 ? p.v : least(vLo, p.v);
        vHi = i == 0 ? p.v : most(vHi, p.v);
      }
      l[uAxis] = centre[uAxis] + uLo;
      h[uAxis] = centre[uAxis] + uHi;
      l[vAxis] = centre[vAxis] + vLo;
      h[vAxis] = centre[vAxis] + vHi;
      l[part.axis] = centre[part.axis] - part.d / 2;
      h[part.axis] = centre[part.axis] + part.d / 2;
      break;
    }
    case kLathe: {
      i64 reach = 0, along = 0, alongHi = 0;
      for (int i = 0; i < part.count; ++i) {
        const Point& p = hull.points[part.first + i];
        reach = most(reach, p.u);
        along = i == 0 ? p.v : least(along, p.v);
        alongHi = i == 0 ? p.v : most(alongHi, p.v);
      }
      for (int k = 0; k < 3; ++k) {
        l[k] = centre[k] - reach;
        h[k] = centre[k] + reach;
      }
      l[part.axis] = centre[part.axis] + along;
      h[part.axis] = centre[part.axis] + alongHi;
      break;
    }
    default: {
      int tip[3];
      wingTip(part, tip);
      const i64 chord = most(part.h, part.d);
      const i64 half = chord * part.bevel / 2000;
      const i64 camber = chord * part.camber / 1000;
      l[0] = centre[0] + least(tip[0], 0);
      h[0] = centre[0] + most(tip[0], 0);
      l[1] = centre[1] - half - 1 + least(tip[1], 0);
      h[1] = centre[1] + half + camber + most(tip[1], 0) + 1;
      l[2] = centre[2] + least(tip[2], 0);
      h[2] = centre[2] + most(part.h, static_cast<i64>(tip[2]) + part.d);
      break;
    }
  }
  for (int k = 0; k < 3; ++k) {
    lo[k] = saturate(l[k]);
    hi[k] = saturate(h[k]);
  }
}

void solids(Hull& hull) {
  hull.solidCount = 0;
  // Lofts first, each in at most four boxes; neighbouring boxes share a section.
  for (int i = 0; i < hull.loftCount; ++i) {
    const Loft& loft = hull.lofts[i];
    const int n = loft.count;
    const int boxes = n - 1 < 4 ? n - 1 : 4;
    for (int c = 0; c < boxes; ++c) {
      add(hull, loftBox(hull, loft, c * (n - 1) / boxes, (c + 1) * (n - 1) / boxes));
    }
  }
  // Then one box round each part that is not taken away.
  for (int i = 0; i < hull.partCount; ++i) {
    const Part& part = hull.parts[i];
    if (part.cut != 0) continue;
    int lo[3], hi[3];
    partBox(hull, part, lo, hi);
    const i64 l[3] = {lo[0], lo[1], lo[2]}, h[3] = {hi[0], hi[1], hi[2]};
    add(hull, transformed(part.xf, l, h));
  }
}

}  // namespace vk::hulltext::detail
