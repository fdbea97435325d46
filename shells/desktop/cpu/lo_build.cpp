// The low-resolution path: integer transform, lighting, guard-band clipping and the ordering
// table. Intermediates are 64 bits wide so that no accepted input overflows; results equal
// the 32-bit ones wherever those did not overflow.
#include <bit>

#include "shells/desktop/cpu/lo.h"

namespace vk::lo {
namespace {

// Each value is the bit shift of its 16-bit field in the packed u64, matching the readers in lo.h.
enum Counter : int { kTransformed = 0, kEmitted = 16, kRejected = 32, kClipped = 48 };

// Adds one within the field's 16 bits, so 0xFFFF wraps to 0 and no carry spills into the next
// field.
void count(u64* counters, Counter which) {
  const u64 field = (*counters >> which) & 0xFFFF;
  *counters = (*counters & ~(u64{0xFFFF} << which)) | (((field + 1) & 0xFFFF) << which);
}

// A fade of 255 passes the colour unchanged; otherwise c * fade / 256, so fade 128 takes 200 to
// 100.
u8 scaled(int c, int fade) {
  return static_cast<u8>(fade == 255 ? c : (c * fade) >> 8);
}

// Guard band: offsets from the view's centre past these are clipped.
constexpr i64 kGuardX = 511;
// The same limits build tests a projected vertex against (|ox| < 512, |oy| < 256), so clipping
// cuts where direct emission stops.
constexpr i64 kGuardY = 255;

// One vertex's result: clip 0 means sx and sy are valid pixels; otherwise the clipper uses only
// the view position and depth.
struct Scratch {
  i16 sx = 0, sy = 0;
  i32 x = 0, y = 0;  // view position, 1/1024 m
  i32 depth = 0;     // 1/1024 m, positive in front
  u8 r = 0, g = 0, b = 0;
  u8 clip = 0;
};

// One polygon corner while clipping.
struct Point {
  // 64-bit so that products in the plane tests and interpolation stay in range.
  i64 x = 0, y = 0, depth = 0, r = 0, g = 0, b = 0;
};

struct Setup {
  i64 fx = 0, fy = 0, near = 0;
  i64 halfW = 0, halfH = 0;
};

// Non-negative means inside. Plane 1 is x * fx / depth >= -511 multiplied out by the positive
// depth as 511 * depth + fx * x >= 0, avoiding a division; the other sides follow the same
// pattern.
i64 planeValue(const Point& p, int plane, const Setup& s) {
  switch (plane) {
    case 0:
      return p.depth - s.near;
    case 1:
      return kGuardX * p.depth + s.fx * p.x;
    case 2:
      return kGuardX * p.depth - s.fx * p.x;
    case 3:
      return kGuardY * p.depth + s.fy * p.y;
    default:
      return kGuardY * p.depth - s.fy * p.y;
  }
}

// t is in 1/4096 steps: 2048 gives the midpoint of a and b.
i64 lerp(i64 a, i64 b, i64 t) {
  return a + (((b - a) * t) >> 12);
}

// e and k are the plane values at a and b, on opposite sides. Both are halved together until under
// 2^18, so e << 12 cannot overflow, while their ratio holds up to rounding. Example: e = 300, k =
// -100 gives t = 300 * 4096 / 400 = 3072, three quarters of the way to b.
Point crossing(const Point& a, const Point& b, i64 e, i64 k) {
  constexpr i64 kLimit = i64{1} << 18;
  while (e <= -kLimit || e >= kLimit || k <= -kLimit || k >= kLimit) {
    e >>= 1;
    k >>= 1;
  }
  const i64 t = e == k ? 0 : (e << 12) / (e - k);
  return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.depth, b.depth, t),
          lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)};
}

// Sutherland-Hodgman against the near plane and the four guard-band sides.
constexpr int kMaxPolygon = 16;
// Passes alternate between poly and other. Each plane keeps the inside corners and adds a crossing
// on every edge that changes side, so a triangle gains at most one corner per plane: 3 + 5 = 8
// fits in 16. Stops once fewer than three corners remain.
int clipPolygon(Point (&poly)[kMaxPolygon], int n, const Setup& s) {
  Point other[kMaxPolygon];
  Point* in = poly;
  Point* out = other;
  for (int plane = 0; plane < 5 && n >= 3; ++plane) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const Point& a = in[i];
      const Point& b = in[(i + 1) % n];
      const i64 e = planeValue(a, plane, s);
      const i64 k = planeValue(b, plane, s);
      if (e >= 0) out[m++] = a;
      if ((e >= 0) != (k >= 0)) out[m++] = crossing(a, b, e, k);
    }
    n = m;
    Point* swap = in;
    in = out;
    out = swap;
  }
  // After an odd number of passes the result sits in other and is copied back.
  if (in != poly) {
    for (int i = 0; i < n; ++i) poly[i] = in[i];
  }
  return n;
}

i64 clampTo(i64 v, i64 lo, i64 hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

// Below 2^d, depths spread linearly over buckets 0..127. Above that, each doubling of g gets 128
// buckets indexed by the 7 bits under its top bit, capped at 1023. With d = 10, g = 512 gives 64;
// g = 3000 has top bit 11 and (3000 >> 4) & 127 = 59, so 128 + 128 + 59 = 315.
int bucketOf(i64 g, int depthBits) {
  const int d = depthBits;
  if (g < (i64{1} << d)) {
    const i64 v = g < 0 ? 0 : g;
    return static_cast<int>(d >= 7 ? v >> (d - 7) : v << (7 - d));
  }
  const int top = 63 - std::countl_zero(static_cast<u64>(g));
  const i64 below = top >= 7 ? (g >> (top - 7)) & 127 : (g << (7 - top)) & 127;
  const i64 bucket = 128 + i64{128} * (top - d) + below;
  return static_cast<int>(bucket > kBuckets - 1 ? kBuckets - 1 : bucket);
}

void emitTriangle(const Emit& emit, const Corner (&c)[3], u16 flags) {
  const i64 x0 = c[0].x, x1 = c[1].x, x2 = c[2].x;
  const i64 y0 = c[0].y, y1 = c[1].y, y2 = c[2].y;
  // The sign of twice the screen-space signed area; only a negative value is front facing unless
  // flag bit 0 draws both sides.
  const bool front = (y2 - y0) * (x1 - x0) + (y0 - y1) * (x2 - x0) < 0;
  const bool twoSided = (flags & 1) != 0;
  // A triangle is dropped only when all three corners lie past the same edge of the view.
  const bool onScreen =
      !(x0 < 0 && x1 < 0 && x2 < 0) && !(y0 < 0 && y1 < 0 && y2 < 0) &&
      (x0 < emit.target.width || x1 < emit.target.width || x2 < emit.target.width) &&
      (y0 < emit.target.height || y1 < emit.target.height || y2 < emit.target.height);
  if (!(front || twoSided) || !onScreen) {
    count(emit.counters, kRejected);
    return;
  }
  PrimList& list = *emit.list;
  if (list.count >= kMaxTriangles) return;

  const u16 index = list.count;
  Triangle& t = list.triangles[index];
  // The high byte of flags is read as signed, so 0xFE00 gives -2, added to the instance's bias.
  const i32 bias = static_cast<i8>(flags >> 8) + emit.bias;
  i64 sum = 0;
  for (int i = 0; i < 3; ++i) {
    t.x[i] = static_cast<i16>(c[i].x);
    t.y[i] = static_cast<i16>(c[i].y);
    t.rgb[3 * i] = static_cast<u8>((c[i].r * emit.opacity) >> 8);
    t.rgb[3 * i + 1] = static_cast<u8>((c[i].g * emit.opacity) >> 8);
    t.rgb[3 * i + 2] = static_cast<u8>((c[i].b * emit.opacity) >> 8);
    const i64 depth = i64{c[i].depth} + bias;
    t.depth[i] = static_cast<i32>(depth < 1 ? 1 : clampTo(depth, 1, 0x7FFFFFFF));
    sum += c[i].depth;
  }
  t.additive = emit.additive;

  // The mean of the unbiased corner depths, plus 16 times the bias: depths of 3000 with bias 2
  // give 3032.
  const int bucket = bucketOf(i64{bias} * 16 + sum / 3, emit.depthBits);
  // Pushed at the front of its bucket's list, so a walk from the head meets later triangles first.
  t.next = list.heads[bucket];
  list.heads[bucket] = index;
  list.bucket[index] = static_cast<u16>(bucket);
  list.count = static_cast<u16>(index + 1);
  count(emit.counters, kEmitted);
}

u64 build(const Frame& frame, const Target& target, PrimList& list, Arena& arena) {
  u64 counters = 0;
  const int fade = frame.fade;

  // Set-up: clear colour, the empty table, projection and depth scale.
  for (int i = 0; i < 3; ++i) list.clear[i] = scaled(frame.skyBottom[i], fade);
  for (u16& head : list.heads) head = kEnd;
  list.count = 0;

  Setup s;
  s.halfW = target.width / 2;
  s.halfH = target.height / 2;
  // The focal length has 12 fraction bits: a width of 320 with a focal of 4096 gives fx = 160
  // pixels.
  s.fx = (i64{target.width / 2} * frame.focal) >> 12;
  // fy = height * fx / aspectHeight: 240 * 160 / 240 = 160; an aspectHeight of 0 or less keeps fx
  // for square pixels.
  s.fy = target.aspectHeight > 0 ? i64{target.height} * s.fx / target.aspectHeight : s.fx;
  // A near plane under one unit would let a vertex at depth 0 divide by zero.
  s.near = frame.near >> 2;
  if (s.near < 1) s.near = 1;
  const i64 farUnits = frame.far >> 2;
  int depthBits = 1;
  while (farUnits > 0 && (farUnits >> (depthBits + 7)) != 0) ++depthBits;

  // Backdrop: a two-triangle gradient behind every depth bucket.
  if (frame.backdrop == 1 &&
      (frame.skyTop[0] != frame.skyBottom[0] || frame.skyTop[1] != frame.skyBottom[1] ||
       frame.skyTop[2] != frame.skyBottom[2])) {
    // Two triangles cover the view, with top corners in the top sky colour. They take slots 0 and
    // 1, so instance triangles start at 2; a flat sky leaves only the clear colour.
    const i16 w = target.width, h = target.height;
    const i16 xs[2][3] = {{0, w, w}, {0, w, 0}};
    const i16 ys[2][3] = {{0, 0, h}, {0, h, h}};
    const bool top[2][3] = {{true, true, false}, {true, false, false}};
    for (int k = 0; k < 2; ++k) {
      Triangle& t = list.triangles[k];
      t = Triangle{};
      for (int i = 0; i < 3; ++i) {
        t.x[i] = xs[k][i];
        t.y[i] = ys[k][i];
        const u8* sky = top[k][i] ? frame.skyTop : frame.skyBottom;
        for (int ch = 0; ch < 3; ++ch) t.rgb[3 * i + ch] = scaled(sky[ch], fade);
        t.depth[i] = 1;
      }
      t.next = list.heads[kBackdropBucket];
      list.heads[kBackdropBucket] = static_cast<u16>(k);
      list.bucket[k] = kBackdropBucket;
    }
    list.count = 2;
  }

  // Lights in view space.
  const Vec3 sun = rotate(frame.view, frame.sun);
  const Vec3 pointView = apply(frame.view, frame.pointPosition);
  // Light positions drop 5 bits; vertex positions, already 2 bits down, drop 3 more below, so both
  // meet on one scale.
  const i64 px = pointView.x >> 5, py = pointView.y >> 5, pz = pointView.z >> 5;
  const i64 radius = frame.pointRadius >> 5;
  // Off for a radius under 32 or an all-zero colour.
  const bool pointOn =
      radius >= 32 && (frame.pointColour[0] | frame.pointColour[1] | frame.pointColour[2]) != 0;

  Emit emit;
  emit.list = &list;
  emit.target = target;
  emit.depthBits = depthBits;
  emit.counters = &counters;

  // The bone count is capped at kMaxInstanceBones; a vertex whose bone index is past the cap uses
  // the unskinned model matrix.
  Mat34 skin[kMaxInstanceBones];
  for (int n = 0; n < frame.instanceCount; ++n) {
    const Instance& in = frame.instances[n];
    if (in.vertices == nullptr || in.triangles == nullptr || in.vertexCount == 0) continue;

    // Scratch for this instance's vertices.
    const u64 mark = arena.mark();
    auto* scratch = static_cast<Scratch*>(arena.take(u64{in.vertexCount} * sizeof(Scratch), 4));
    // An exhausted arena ends the whole build, so this and every later instance are skipped.
    if (scratch == nullptr) break;

    const Mat34 model = frame.view * in.placement;
    int skins = 0;
    if (in.bones != nullptr && in.boneCount > 0) {
      skins = in.boneCount < kMaxInstanceBones ? in.boneCount : kMaxInstanceBones;
      for (int k = 0; k < skins; ++k) skin[k] = model * in.bones[k];
    }

    // Vertices: view position, screen position and colour.
    bool haveLight = false;
    u8 lightBone = 0;
    i8 lightN[3] = {};
    i64 lightBase[3] = {};
    for (int v = 0; v < in.vertexCount; ++v) {
      const Vertex& vx = in.vertices[v];
      const Mat34& t = vx.bone < skins ? skin[vx.bone] : model;
      const i64 x = (i64{t.t.x} >> 2) +
                    ((i64{t.m[0]} * vx.x + i64{t.m[1]} * vx.y + i64{t.m[2]} * vx.z) >> 12);
      const i64 y = (i64{t.t.y} >> 2) +
                    ((i64{t.m[3]} * vx.x + i64{t.m[4]} * vx.y + i64{t.m[5]} * vx.z) >> 12);
      const i64 z = (i64{t.t.z} >> 2) +
                    ((i64{t.m[6]} * vx.x + i64{t.m[7]} * vx.y + i64{t.m[8]} * vx.z) >> 12);
      const i64 depth = -z;
      Scratch& sc = scratch[v];
      sc.x = low32(x);
      sc.y = low32(y);
      sc.depth = low32(depth);
      sc.clip = 1;
      // Projected only in front of the near plane, and marked direct only within the guard band; y
      // is flipped for a downward screen axis.
      if (depth >= s.near) {
        const i64 ox = x * s.fx / depth;
        const i64 oy = y * s.fy / depth;
        if (ox > -512 && ox < 512 && oy > -256 && oy < 256) {
          sc.clip = 0;
          sc.sx = static_cast<i16>(ox + s.halfW);
          sc.sy = static_cast<i16>(s.halfH - oy);
        }
      }
      count(&counters, kTransformed);

      const u8 bytes[3] = {vx.r, vx.g, vx.b};
      if (in.flags & kUnlit) {
        sc.r = scaled(vx.r, fade);
        sc.g = scaled(vx.g, fade);
        sc.b = scaled(vx.b, fade);
        continue;
      }
      // Consecutive vertices that share a bone and normal reuse the last lighting; any change
      // recomputes it.
      if (!haveLight || lightBone != vx.bone || lightN[0] != vx.nx || lightN[1] != vx.ny ||
          lightN[2] != vx.nz) {
        haveLight = true;
        lightBone = vx.bone;
        lightN[0] = vx.nx;
        lightN[1] = vx.ny;
        lightN[2] = vx.nz;
        const i64 nx = (i64{t.m[0]} * vx.nx + i64{t.m[1]} * vx.ny + i64{t.m[2]} * vx.nz) >> 7;
        const i64 ny = (i64{t.m[3]} * vx.nx + i64{t.m[4]} * vx.ny + i64{t.m[5]} * vx.nz) >> 7;
        const i64 nz = (i64{t.m[6]} * vx.nx + i64{t.m[7]} * vx.ny + i64{t.m[8]} * vx.nz) >> 7;
        const i64 sd = nx * sun.x + ny * sun.y + nz * sun.z;
        // Only normals facing the sun add light; back-facing ones get ambient only.
        const i64 intensity = sd > 4095 ? sd >> 12 : 0;
        for (int ch = 0; ch < 3; ++ch) {
          lightBase[ch] = frame.ambient[ch] + ((intensity * frame.sunColour[ch]) >> 12);
        }
        if (pointOn) {
          const i64 dx = px - (x >> 3), dy = py - (y >> 3), dz = pz - (z >> 3);
          if (dx > -radius && dx < radius && dy > -radius && dy < radius && dz > -radius &&
              dz < radius) {
            // At least 1, so the division below never divides by zero.
            i64 length = static_cast<i64>(isqrt64(static_cast<u64>(dx * dx + dy * dy + dz * dz)));
            if (length < 1) length = 1;
            if (length < radius) {
              i64 k = (dx * nx + dy * ny + dz * nz) / length;
              // a runs from 4096 at the light to 0 at its radius and is squared for the falloff.
              const i64 a = ((radius - length) << 12) / radius;
              k = k < 1 ? 0 : (k * ((a * a) >> 12)) >> 12;
              for (int ch = 0; ch < 3; ++ch) lightBase[ch] += (k * frame.pointColour[ch]) >> 11;
            }
          }
        }
      }
      u8 lit[3];
      for (int ch = 0; ch < 3; ++ch) {
        const i64 product = lightBase[ch] * bytes[ch];
        // 65280 is 255 * 256, the first product whose top byte would exceed 255.
        lit[ch] = scaled(product >= 65280 ? 255 : static_cast<int>(product >> 8), fade);
      }
      sc.r = lit[0];
      sc.g = lit[1];
      sc.b = lit[2];
    }

    // Triangles: direct when on screen, else clipped to near and the guard band.
    emit.opacity = in.opacity == 255 ? 256 : in.opacity;
    emit.additive = (in.opacity < 255 || (in.flags & kAdditive) != 0) ? 1 : 0;
    emit.bias = in.bias;
    // A non-zero drawCount below the triangle count draws only that prefix.
    const int walked =
        in.drawCount != 0 && in.drawCount < in.triangleCount ? in.drawCount : in.triangleCount;
    for (int n3 = 0; n3 < walked; ++n3) {
      const Tri& tri = in.triangles[n3];
      const u16 idx[3] = {tri.a, tri.b, tri.c};
      // A corner index past the vertex count is counted as rejected instead of being read.
      if (idx[0] >= in.vertexCount || idx[1] >= in.vertexCount || idx[2] >= in.vertexCount) {
        count(&counters, kRejected);
        continue;
      }
      const Scratch* p[3] = {&scratch[idx[0]], &scratch[idx[1]], &scratch[idx[2]]};
      if (!p[0]->clip && !p[1]->clip && !p[2]->clip) {
        Corner c[3];
        for (int i = 0; i < 3; ++i) {
          c[i] = {p[i]->sx, p[i]->sy, p[i]->r, p[i]->g, p[i]->b, p[i]->depth};
        }
        emitTriangle(emit, c, tri.flags);
        continue;
      }
      // A triangle entirely behind the near plane is dropped without clipping.
      if (p[0]->depth < s.near && p[1]->depth < s.near && p[2]->depth < s.near) {
        count(&counters, kRejected);
        continue;
      }
      Point poly[kMaxPolygon];
      for (int i = 0; i < 3; ++i) {
        poly[i] = {p[i]->x, p[i]->y, p[i]->depth, p[i]->r, p[i]->g, p[i]->b};
      }
      const int corners = clipPolygon(poly, 3, s);
      if (corners < 3) {
        count(&counters, kRejected);
        continue;
      }
      count(&counters, kClipped);
      Corner fan[kMaxPolygon];
      for (int i = 0; i < corners; ++i) {
        const Point& q = poly[i];
        // Crossings can round a hair past the near plane; depth is clamped back so the division
        // stays positive.
        const i64 depth = q.depth < s.near ? s.near : q.depth;
        const i64 ox = clampTo(q.x * s.fx / depth, -kGuardX, kGuardX);
        const i64 oy = clampTo(q.y * s.fy / depth, -kGuardY, kGuardY);
        fan[i] = {static_cast<i32>(ox + s.halfW),        static_cast<i32>(s.halfH - oy),
                  static_cast<u8>(clampTo(q.r, 0, 255)), static_cast<u8>(clampTo(q.g, 0, 255)),
                  static_cast<u8>(clampTo(q.b, 0, 255)), static_cast<i32>(depth)};
      }
      // A fan turns n corners into n - 2 triangles, all from one clipped source triangle.
      for (int i = 1; i + 1 < corners; ++i) {
        const Corner c[3] = {fan[0], fan[i], fan[i + 1]};
        emitTriangle(emit, c, tri.flags);
      }
    }

    // Returning to the mark lets the next instance reuse the same scratch space.
    arena.reset(mark);
  }
  return counters;
}

}  // namespace vk::lo
