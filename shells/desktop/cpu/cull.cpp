// Bounding spheres, frustum planes, batches and the see-through order of view preparation.
#include "shells/desktop/cpu/cull.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vk::cull {
namespace {

// Matrix entries and translations carry 12 fraction bits: 4096 becomes 1.0 and 2048 becomes 0.5.
constexpr float kToFloat = 1.0f / 4096.0f;

// An upper bound of the largest stretch of a 3x3 matrix: per column, its squared length plus
// its absolute dot products with the other two; the square root of the largest.
float safeScale(const Num (&m)[9]) {
  // c[i] is column i of the row-major matrix, read as m[3r + i] for each row r.
  float c[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int r = 0; r < 3; ++r) c[i][r] = static_cast<float>(m[3 * r + i]) * kToFloat;
  }
  auto dot = [&](int a, int b) {
    return c[a][0] * c[b][0] + c[a][1] * c[b][1] + c[a][2] * c[b][2];
  };
  float largest = 0;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    // For a uniform scale by 2 the columns are orthogonal with squared length 4, so the bound is
    // 2; shear adds dot products and only raises it.
    largest = std::max(largest, dot(i, i) + std::fabs(dot(i, j)) + std::fabs(dot(i, k)));
  }
  return std::sqrt(largest);
}

// The 3x3 part times the point, then the translation, both turned from fixed point to metres.
void place(const Mat34& m, float x, float y, float z, float (&out)[3]) {
  for (int r = 0; r < 3; ++r) {
    out[r] = (static_cast<float>(m.m[3 * r]) * x + static_cast<float>(m.m[3 * r + 1]) * y +
              static_cast<float>(m.m[3 * r + 2]) * z) *
             kToFloat;
  }
  out[0] += static_cast<float>(m.t.x) * kToFloat;
  out[1] += static_cast<float>(m.t.y) * kToFloat;
  out[2] += static_cast<float>(m.t.z) * kToFloat;
}

}  // namespace

Sphere sphereOf(const Instance& in, const MeshBounds& bounds) {
  const float s = safeScale(in.placement.m);
  Sphere out;
  float radius = 0;
  if (in.bones == nullptr || in.boneCount == 0) {
    float c[3];
    place(in.placement, bounds.x, bounds.y, bounds.z, c);
    out = {c[0], c[1], c[2], 0};
    radius = s * bounds.radius;
  } else {
    // g starts at 1, so bones that shrink never shrink the reach.
    float g = 1;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int b = 0; b < in.boneCount; ++b) {
      const Mat34& bone = in.bones[b];
      g = std::max(g, safeScale(bone.m));
      float o[3];
      // Each bone's origin is placed in world space; the box around those origins gives the
      // centre.
      place(in.placement, static_cast<float>(bone.t.x) * kToFloat,
            static_cast<float>(bone.t.y) * kToFloat, static_cast<float>(bone.t.z) * kToFloat, o);
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], o[a]);
        hi[a] = std::max(hi[a], o[a]);
      }
    }
    float reach = bounds.reach;
    // With bind poses, the reach grows by the diagonal of the box around the bind-pose bone
    // origins.
    if (in.bind != nullptr) {
      float blo[3] = {1e9f, 1e9f, 1e9f}, bhi[3] = {-1e9f, -1e9f, -1e9f};
      for (int b = 0; b < in.boneCount; ++b) {
        const Vec3 t = in.bind[b].t;
        const float v[3] = {t.x * kToFloat, t.y * kToFloat, t.z * kToFloat};
        for (int a = 0; a < 3; ++a) {
          blo[a] = std::min(blo[a], v[a]);
          bhi[a] = std::max(bhi[a], v[a]);
        }
      }
      const float dx = bhi[0] - blo[0], dy = bhi[1] - blo[1], dz = bhi[2] - blo[2];
      reach += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    const float hx = (hi[0] - lo[0]) / 2, hy = (hi[1] - lo[1]) / 2, hz = (hi[2] - lo[2]) / 2;
    out = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2, 0};
    // Example: s = 1, g = 1, reach 0.5 and a box half-size of (1, 0, 0) give 0.55 + 1 = 1.55
    // before the margin.
    radius = g * s * reach * 1.1f + std::sqrt(hx * hx + hy * hy + hz * hz);
  }
  // A 2% margin plus 2 cm: 1.55 becomes 1.601.
  out.radius = radius * 1.02f + 0.02f;
  return out;
}

// For row vectors, the matrix's columns give clip x, y, z and w; each side plane is w widened by
// 1.02 plus or minus one coordinate.
Planes::Planes(const float* m, bool zeroToOne) {
  const float x[4] = {m[0], m[4], m[8], m[12]};
  const float y[4] = {m[1], m[5], m[9], m[13]};
  const float z[4] = {m[2], m[6], m[10], m[14]};
  const float wc[4] = {m[3], m[7], m[11], m[15]};
  // Near is z + 0.02w for depth 0..w and z + 1.02w for -w..w, the same slack as the sides.
  const float nearW = zeroToOne ? 0.02f : 1.02f;
  for (int i = 0; i < 4; ++i) {
    const float wide = 1.02f * wc[i];
    plane[0][i] = wide + x[i];
    plane[1][i] = wide - x[i];
    plane[2][i] = wide + y[i];
    plane[3][i] = wide - y[i];
    plane[4][i] = wide - z[i];
    plane[5][i] = z[i] + nearW * wc[i];
    w[i] = wc[i];
  }
  for (float(&p)[4] : plane) {
    const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // A degenerate plane becomes 0x + 0y + 0z + 1, which every sphere passes.
    if (length < 1e-9f) {
      p[0] = p[1] = p[2] = 0;
      p[3] = 1;
      continue;
    }
    // Normalised, so the plane value is a signed distance in metres that compares directly with
    // the radius.
    for (float& v : p) v /= length;
  }
}

bool Planes::rejects(const Sphere& s) const {
  for (const float(&p)[4] : plane) {
    if (p[0] * s.x + p[1] * s.y + p[2] * s.z + p[3] < -s.radius) return true;
  }
  if (threshold > 0) {
    const float h = w[0] * s.x + w[1] * s.y + w[2] * s.z + w[3];
    // h uses the raw, unnormalised w row: with threshold 0.01, a sphere at h = 50 is dropped when
    // its radius is under 0.5.
    if (h > 0 && s.radius < threshold * h) return true;
  }
  return false;
}

std::size_t BatchKeyHash::operator()(const BatchKey& key) const {
  const u64 mesh = std::hash<const void*>{}(key.mesh);
  const u64 surface = std::hash<const void*>{}(key.surface);
  const u64 uv = std::hash<const void*>{}(key.uv);
  return static_cast<std::size_t>(
      (((mesh * 31 + surface) * 31 + uv) * 31 + static_cast<u64>(static_cast<i64>(key.tiling))) *
          31 +
      key.drawCount);
}

// A counting sort. Example: pending batches [1, 0, 1] with two opened give counts [0, 1, 2],
// prefix sums [0, 1, 3] and indices laid out batch 0 first, then batch 1's two in append order.
// The grouping state is then reset for the next collection.
void Batches::done() {
  offsets.assign(static_cast<std::size_t>(opened) + 1, 0);
  for (const Of& of : pending) offsets[static_cast<std::size_t>(of.batch) + 1] += 1;
  for (std::size_t i = 1; i < offsets.size(); ++i) offsets[i] += offsets[i - 1];
  indices.assign(pending.size(), 0);
  std::vector<u32> next(offsets.begin(), offsets.end() - 1);
  for (const Of& of : pending) indices[next[static_cast<std::size_t>(of.batch)]++] = of.instance;
  count = static_cast<i32>(offsets.size()) - 1;
  opened = 0;
  open = -1;
  byKey.clear();
  pending.clear();
}

void furthestFirst(std::vector<Seen>& seen) {
  // stable_sort keeps equal distances in their input order, which a plain sort would not promise.
  std::stable_sort(seen.begin(), seen.end(),
                   [](const Seen& a, const Seen& b) { return a.distance > b.distance; });
}

}  // namespace vk::cull
