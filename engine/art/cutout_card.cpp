// Card outlines: the picture's alpha on a coarse lattice, marching squares over it, and each
// point of the card placed, bent along the limb's arc and coloured from the colour grid.
#include "engine/art/cutout_card.h"

#include <cstring>

#include "engine/core/mesh_builder.h"

namespace vk {

namespace {

// Four magic bytes, then a u16 width and a u16 height.
constexpr u64 kAlphaHead = 8;
constexpr i64 kLeastArcDegrees = 2;    // 1.5 degrees and more, in whole degrees
constexpr i64 kRadiansPerDegree = 71;  // in 1/4096

// Little-endian, low byte first.
u16 u16At(const u8* p) {
  return static_cast<u16>(p[0] | (p[1] << 8));
}

i64 clampTo(i64 v, i64 lo, i64 hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// A side's crossing of the inside alpha, from end p0 (alpha s0) toward p1 (alpha s1).
Num crossing(Num p0, Num p1, int s0, int s1) {
  // t is the fraction along the side, in 1/4096, where alpha reaches kInsideAlpha: s0 = 200 and s1
  // = 80 give t = 60 * 4096 / 120 = 2048, the midpoint.
  const i64 t = static_cast<i64>(s0 - kInsideAlpha) * kOne / (s0 - s1);
  return static_cast<Num>(p0 + ((static_cast<i64>(p1) - p0) * t >> 12));
}

}  // namespace

bool readCardPicture(const u8* bytes, u64 size, CardPicture& out) {
  // Built in a local, so `out` is left untouched when the picture fails to read.
  CardPicture p;
  if (!parts::readPicture(bytes, size, p.bytes)) return false;
  const u16 tw = u16At(bytes + 8), th = u16At(bytes + 10);
  // The alpha block follows the head, then a colour grid of 3 bytes a cell padded to a multiple of
  // 4 (45 bytes become 48), then a texture of 4 bytes a texel.
  const u64 grid = (static_cast<u64>(p.bytes.gridWidth) * p.bytes.gridHeight * 3 + 3) & ~u64{3};
  const u64 texture = tw != 0 && th != 0 ? static_cast<u64>(tw) * th * 4 : 0;
  const u64 at = parts::kPictureHead + grid + texture;
  // Checking at <= size first keeps size - at from wrapping.
  if (at <= size && size - at >= kAlphaHead && std::memcmp(bytes + at, "VKIA", 4) == 0) {
    const u16 aw = u16At(bytes + at + 4), ah = u16At(bytes + at + 6);
    if (aw > 1 && ah > 1 && size - at - kAlphaHead >= static_cast<u64>(aw) * ah) {
      p.alpha = bytes + at + kAlphaHead;
      p.alphaWidth = aw;
      p.alphaHeight = ah;
    }
  }
  out = p;
  return true;
}

int Sampler::alpha(int row, int column) const {
  if (row < 0 || row >= rows || column < 0 || column >= columns || picture == nullptr) return 0;
  if (textureMode) {
    const parts::PictureBytes& b = picture->bytes;
    if (b.texture == nullptr) return 0;
    // Lattice points spread evenly over the texels: 3 columns over 9 texels read x = 0, 4, 8.
    const i64 x = columns > 1 ? static_cast<i64>(column) * (b.textureWidth - 1) / (columns - 1) : 0;
    const i64 y = rows > 1 ? static_cast<i64>(row) * (b.textureHeight - 1) / (rows - 1) : 0;
    return b.texture[(y * b.textureWidth + x) * 4 + 3];
  }
  if (picture->alpha == nullptr) return 0;
  const i64 aw = picture->alphaWidth, ah = picture->alphaHeight;
  // The last column snaps to the last pixel, so 10 pixels at step 4 read x = 0, 4, 9.
  const i64 x =
      column == columns - 1 ? aw - 1 : clampTo(static_cast<i64>(column) * stepX, 0, aw - 1);
  const i64 y = row == rows - 1 ? ah - 1 : clampTo(static_cast<i64>(row) * stepY, 0, ah - 1);
  return picture->alpha[y * aw + x];
}

namespace {

// A lattice coordinate along one side: n of `count` points, `step` pixels apart over `size`.
Num along(int n, int count, i64 step, i64 size, bool textureMode) {
  // The ring points mirror the edge points about 0 and kOne, and Emit::point clamps them back onto
  // the edge.
  if (n < 0) return -along(0, count, step, size, textureMode);
  if (n >= count) return 2 * kOne - along(count - 1, count, step, size, textureMode);
  if (textureMode) return static_cast<Num>(static_cast<i64>(n) * kOne / (count - 1));
  if (size < 1) return 0;
  // Points sit at pixel centres, (n * step + 1/2) / size: size 10, step 4, n = 1 gives 18432 / 10
  // = 1843.
  if (n == count - 1) return static_cast<Num>((size * kOne - kOne / 2) / size);
  return static_cast<Num>((n * step * kOne + kOne / 2) / size);
}

}  // namespace

Num Sampler::u(int column) const {
  const i64 size = picture ? picture->alphaWidth : 0;
  return along(column, columns, stepX, size, textureMode);
}

Num Sampler::v(int row) const {
  const i64 size = picture ? picture->alphaHeight : 0;
  return along(row, rows, stepY, size, textureMode);
}

// An evenly bent limb lies on a circle of radius length / radians, so the point turned by (c, sn)
// sits radius * sn along and radius * (1 - c) across. A 90-degree bend at the tip (c = 0, sn =
// 4096) gives length * 4096 / 6390 each way, about 0.64 of the length.
void limbArc(i64 length, i64 s, i64 whole, i64 c, i64 sn, i64& along, i64& across) {
  along = s;
  across = 0;
  // The divisions blow up as radians near zero, so small bends stay straight.
  if (whole < kLeastArcDegrees && whole > -kLeastArcDegrees) return;
  const i64 radians = whole * kRadiansPerDegree;
  along = length * sn / radians;
  across = length * (kOne - c) / radians;
}

u16 Emit::point(Num u, Num v) {
  u = static_cast<Num>(clampTo(u, 0, kOne));
  v = static_cast<Num>(clampTo(v, 0, kOne));
  i64 x = card.left + (static_cast<i64>(u) * card.width >> 12);
  i64 y = card.bottom + (static_cast<i64>(kOne - v) * card.height >> 12);
  if (card.bent) {
    // a is the distance along the limb, and points at or behind the pivot are not moved.
    const i64 a = (x * card.ux + y * card.uy) >> 12;
    const i64 L = card.length;
    if (a > 0 && L > 0) {
      const i64 s = a < L ? a : L;
      // The turn grows evenly to the full bend at the tip; past the tip, points keep the tip's
      // turn and run straight on by e.
      const i64 theta = static_cast<i64>(card.bend) * s / L;  // degrees, as a Num
      const Angle turn = toAngle(static_cast<Num>(theta));
      const i64 c = cos(turn), sn = sin(turn);
      i64 arcAlong = 0, arcAcross = 0;
      limbArc(L, s, card.bend >> 12, c, sn, arcAlong, arcAcross);
      const i64 e = a - s;
      // n is the offset across the limb; (e, n) turns with the limb and is added to the arc point,
      // then the result goes back to card axes.
      const i64 n = (y * card.ux - x * card.uy) >> 12;
      const i64 al = arcAlong + ((e * c - n * sn) >> 12);
      const i64 ac = arcAcross + ((n * c + e * sn) >> 12);
      x = (al * card.ux - ac * card.uy) >> 12;
      y = (al * card.uy + ac * card.ux) >> 12;
    }
  }
  // Grey when there is no colour grid, else the colour of the nearest grid cell.
  u8 r = 200, g = 200, b = 200;
  if (picture != nullptr && picture->bytes.grid != nullptr) {
    const parts::PictureBytes& p = picture->bytes;
    const i64 w = p.gridWidth, h = p.gridHeight;
    const i64 col = clampTo((static_cast<i64>(u) * (w - 1) + kOne / 2) >> 12, 0, w - 1);
    const i64 row = clampTo((static_cast<i64>(v) * (h - 1) + kOne / 2) >> 12, 0, h - 1);
    const u8* c = p.grid + (row * w + col) * 3;
    r = c[0];
    g = c[1];
    b = c[2];
  }
  // Read before the vertex is added, so uv is written only when the mesh had room.
  const bool room = mesh->vertexCount < mesh->vertexRoom;
  const u16 index = mesh->point({static_cast<Num>(clampTo(x, -kNumMax, kNumMax)),
                                 static_cast<Num>(clampTo(y, -kNumMax, kNumMax)), 0},
                                {0, 0, kOne}, r, g, b);
  if (uv != nullptr && room) {
    uv[2 * index] = static_cast<u16>(u);
    uv[2 * index + 1] = static_cast<u16>(v);
  }
  return index;
}

void march(const Sampler& sampler, int mergeLimit, Emit* emit, int& vertices, int& triangles) {
  vertices = 0;
  triangles = 0;
  const int C = sampler.columns, R = sampler.rows;
  // Starting at -1 walks the ring of outside points, which closes the outline at the lattice's
  // edges.
  for (int k = -1; k < R; ++k) {
    for (int n = -1; n < C;) {
      // Corners d, c, b, a: (k, n), (k, n + 1), (k + 1, n + 1), (k + 1, n).
      const int rowOf[4] = {k, k, k + 1, k + 1};
      const int columnOf[4] = {n, n + 1, n + 1, n};
      int alpha[4];
      int inside = 0;
      for (int i = 0; i < 4; ++i) {
        alpha[i] = sampler.alpha(rowOf[i], columnOf[i]);
        inside += alpha[i] >= kInsideAlpha;
      }
      if (inside == 0) {
        ++n;
        continue;
      }
      if (inside == 4) {
        // A full run grows right while both next points are inside, up to mergeLimit cells and no
        // further than the last column.
        int right = n + 1;
        if (mergeLimit > 1) {
          while (right < C - 1 && right - n < mergeLimit &&
                 sampler.alpha(k, right + 1) >= kInsideAlpha &&
                 sampler.alpha(k + 1, right + 1) >= kInsideAlpha)
            ++right;
        }
        vertices += 4;
        triangles += 2;
        if (emit) {
          const Num u0 = sampler.u(n), u1 = sampler.u(right);
          const Num v0 = sampler.v(k), v1 = sampler.v(k + 1);
          const u16 p0 = emit->point(u0, v0), p1 = emit->point(u1, v0);
          const u16 p2 = emit->point(u1, v1), p3 = emit->point(u0, v1);
          emit->mesh->tri(p0, p1, p2);
          emit->mesh->tri(p0, p2, p3);
        }
        n = right;
        continue;
      }
      // A mixed cell: its inside corners and its sides' crossings, fanned from the first.
      Num us[8], vs[8];
      // Each inside corner is followed by the crossing on its side to the next corner, so the
      // points run round the inside region; at most six arise.
      int points = 0;
      for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const Num pu = sampler.u(columnOf[i]), pv = sampler.v(rowOf[i]);
        if (alpha[i] >= kInsideAlpha) {
          us[points] = pu;
          vs[points] = pv;
          ++points;
        }
        if ((alpha[i] >= kInsideAlpha) != (alpha[j] >= kInsideAlpha)) {
          us[points] = crossing(pu, sampler.u(columnOf[j]), alpha[i], alpha[j]);
          vs[points] = crossing(pv, sampler.v(rowOf[j]), alpha[i], alpha[j]);
          ++points;
        }
      }
      vertices += points;
      // A fan over p points makes p - 2 triangles, so a single inside corner gives one.
      triangles += points - 2;
      if (emit) {
        u16 index[8];
        for (int i = 0; i < points; ++i) index[i] = emit->point(us[i], vs[i]);
        for (int i = 1; i + 1 < points; ++i) emit->mesh->tri(index[0], index[i], index[i + 1]);
      }
      ++n;
    }
  }
}

}  // namespace vk
