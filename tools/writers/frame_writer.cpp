// Draw frames for the renderer's tests and benchmarks: meshes, placements, camera views and
// the reference frame.
#include "tools/writers/frame_writer.h"

#include <algorithm>
#include <cmath>

namespace writers {
namespace {

using V3 = std::array<float, 3>;

// Converts metres to the vertex unit of 1/1024 m, rounding and clamping to ±32767: 1.5 m gives
// 1536, and anything past about 32 m stops at the limit.
vk::i16 metres(float v) {
  return static_cast<vk::i16>(std::clamp(std::lround(v * 1024.0f), -32767L, 32767L));
}
// Maps a unit normal component onto ±127, so -1 gives -127 and -128 is never produced.
vk::i8 normal(float v) {
  return static_cast<vk::i8>(std::clamp(std::lround(v * 127.0f), -127L, 127L));
}
// Fixed point with 4096 per unit and no clamp: 0.25 gives 1024 and 60 gives 245760.
vk::Num floatNum(float v) {
  return static_cast<vk::Num>(std::lround(v * 4096.0f));
}
V3 cross(V3 a, V3 b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero-length vector comes back unchanged instead of being divided by zero.
V3 unit(V3 a) {
  const float l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  return l > 0 ? V3{a[0] / l, a[1] / l, a[2] / l} : a;
}

// Every vertex is opaque (alpha 255), and its normal is packed separately from its position.
vk::Vertex vertex(V3 p, V3 n, std::array<std::uint8_t, 3> colour) {
  vk::Vertex v;
  v.x = metres(p[0]);
  v.y = metres(p[1]);
  v.z = metres(p[2]);
  v.nx = normal(n[0]);
  v.ny = normal(n[1]);
  v.nz = normal(n[2]);
  v.r = colour[0];
  v.g = colour[1];
  v.b = colour[2];
  v.a = 255;
  return v;
}

// 1000 triangles over a ball: 25 around by 20 down.
Mesh ballMesh(float radius, std::array<std::uint8_t, 3> colour) {
  // Builds 21 rings of 26 vertices (546 in all). The first and last column of each ring meet at
  // the same seam, and 25 by 20 cells of two triangles give 1000 triangles, so every index fits in
  // u16.
  constexpr int kAround = 25, kDown = 20;
  Mesh m;
  for (int j = 0; j <= kDown; ++j) {
    const float a = 3.14159265f * static_cast<float>(j) / kDown;
    for (int i = 0; i <= kAround; ++i) {
      const float b = 6.2831853f * static_cast<float>(i) / kAround;
      const V3 n{std::sin(a) * std::cos(b), std::cos(a), std::sin(a) * std::sin(b)};
      m.vertices.push_back(vertex({n[0] * radius, n[1] * radius, n[2] * radius}, n, colour));
    }
  }
  for (int j = 0; j < kDown; ++j) {
    for (int i = 0; i < kAround; ++i) {
      // Row jj starts at jj * 26, because each ring holds kAround + 1 vertices.
      const auto at = [&](int jj, int ii) { return static_cast<vk::u16>(jj * (kAround + 1) + ii); };
      m.triangles.push_back({at(j, i), at(j + 1, i), at(j + 1, i + 1), 0});
      m.triangles.push_back({at(j, i), at(j + 1, i + 1), at(j, i + 1), 0});
    }
  }
  return m;
}

}  // namespace

// Builds six quads, one per face, giving 24 vertices and 12 triangles. Vertices are not shared, so
// each face keeps its own flat normal.
Mesh boxMesh(float halfX, float halfY, float halfZ, std::array<std::uint8_t, 3> colour) {
  Mesh m;
  const V3 h{halfX, halfY, halfZ};
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = -1; side <= 1; side += 2) {
      // Taking the next two axes in cyclic order makes across × up point along +axis. For example,
      // axis 0 gives u = y and v = z, and y × z = +x. Negating `across` on the minus side flips
      // the normal outward.
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      V3 centre{};
      centre[axis] = side * h[axis];
      V3 across{}, up{};
      across[u] = h[u];
      up[v] = h[v];
      // Outward: across x up along n.
      if (side < 0) across[u] = -across[u];
      append(m, quadMesh(centre, across, up, colour));
    }
  }
  return m;
}

// Corners go (-1,-1), (1,-1), (1,1), (-1,1), which is counter-clockwise seen from the normal. Both
// triangles share corner 0. For the ground, across (10,0,0) × up (0,0,-10) gives the normal
// (0,1,0), facing up.
Mesh quadMesh(V3 centre, V3 across, V3 up, std::array<std::uint8_t, 3> colour) {
  Mesh m;
  const V3 n = unit(cross(across, up));
  for (auto [s, t] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}}) {
    const V3 p{centre[0] + s * across[0] + t * up[0], centre[1] + s * across[1] + t * up[1],
               centre[2] + s * across[2] + t * up[2]};
    m.vertices.push_back(vertex(p, n, colour));
  }
  m.triangles = {{0, 1, 2, 0}, {0, 2, 3, 0}};
  return m;
}

// Each index of `more` is shifted by the number of vertices already in `into`. For example, a
// box's second face, appended after 4 vertices, refers to vertices 4 to 7.
void append(Mesh& into, const Mesh& more) {
  const auto base = static_cast<vk::u16>(into.vertices.size());
  into.vertices.insert(into.vertices.end(), more.vertices.begin(), more.vertices.end());
  for (vk::Tri t : more.triangles) {
    into.triangles.push_back({static_cast<vk::u16>(t.a + base), static_cast<vk::u16>(t.b + base),
                              static_cast<vk::u16>(t.c + base), t.flags});
  }
}

// The 3×3 part is a y rotation times a uniform scale, stored row by row. The x row is (cos, 0,
// sin)·scale, so turn 0 with scale 0.8 stores 3277 on the diagonal.
vk::Mat34 placed(float x, float y, float z, float turn, float scale) {
  vk::Mat34 m;
  const float c = std::cos(turn) * scale, s = std::sin(turn) * scale;
  const float rows[9] = {c, 0, s, 0, scale, 0, -s, 0, c};
  for (int i = 0; i < 9; ++i) m.m[i] = floatNum(rows[i]);
  m.t = {floatNum(x), floatNum(y), floatNum(z)};
  return m;
}

// `back` points from target to eye, so the camera looks along its own -z. `up` must not be
// parallel to that line, or `right` comes out zero. The translation -R·eye moves the eye to the
// origin.
vk::Mat34 lookingAt(V3 eye, V3 target, V3 up) {
  const V3 back = unit({eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]});
  const V3 right = unit(cross(up, back));
  const V3 trueUp = cross(back, right);
  vk::Mat34 m;
  const V3 rows[3] = {right, trueUp, back};
  float t[3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m.m[3 * r + c] = floatNum(rows[r][c]);
    t[r] = -(rows[r][0] * eye[0] + rows[r][1] * eye[1] + rows[r][2] * eye[2]);
  }
  m.t = {floatNum(t[0]), floatNum(t[1]), floatNum(t[2])};
  return m;
}

// The instance only points into the mesh's vectors. The mesh must therefore outlive the frame and
// must not grow afterwards, which is why ReferenceFrame keeps every mesh as a member.
void show(vk::Instance& in, const Mesh& mesh) {
  in.vertices = mesh.vertices.data();
  in.triangles = mesh.triangles.data();
  in.vertexCount = static_cast<vk::u16>(mesh.vertices.size());
  in.triangleCount = static_cast<vk::u16>(mesh.triangles.size());
}

// The camera stands at (0, 3.5, 9) looking down at (0, 0.5, 0). Ink width 2 applies to looks 2 and
// 3 only.
ReferenceFrame::ReferenceFrame(int look) {
  vk::Frame& f = *frame;
  f.view = lookingAt({0, 3.5f, 9}, {0, 0.5f, 0});
  f.far = floatNum(60);
  f.near = floatNum(0.25f);
  f.look = static_cast<vk::u8>(look);
  f.physical = look == 1 ? 1 : 0;
  f.ink = look >= 2 ? floatNum(2) : 0;
  f.sun = {floatNum(0.42f), floatNum(0.82f), floatNum(0.39f)};
  f.sunColour[0] = 255;
  f.sunColour[1] = 240;
  f.sunColour[2] = 220;
  f.skyTop[0] = 70;
  f.skyTop[1] = 110;
  f.skyTop[2] = 170;
  f.skyBottom[0] = 190;
  f.skyBottom[1] = 200;
  f.skyBottom[2] = 210;
  f.fog = floatNum(0.02f);
  f.fogHeight = floatNum(4);
  // Two warm and cool lamps in front and two behind. Only the front pair (l < 2) cast shadows.
  const float lampAt[4][3] = {{-4, 1.5f, 2}, {4, 1.5f, 2}, {-3, 2, -4}, {3, 2, -4}};
  const std::uint8_t lampColour[4][3] = {
      {255, 180, 90}, {90, 160, 255}, {255, 255, 255}, {255, 90, 90}};
  for (int l = 0; l < 4; ++l) {
    vk::Lamp& lamp = *vk::addLamp(f);
    lamp.position = {floatNum(lampAt[l][0]), floatNum(lampAt[l][1]), floatNum(lampAt[l][2])};
    std::copy_n(lampColour[l], 3, lamp.colour);
    lamp.intensity = floatNum(3);
    lamp.radius = floatNum(8);
    lamp.shadows = l < 2 ? 1 : 0;
  }

  // A 20 m ground card with a tiled surface picture.
  surface.resize(8 * 8 * 4);
  // A checkerboard where (column + row) even is light. A light texel is (200, 200, 180), with blue
  // always 20 below red and green.
  for (int i = 0; i < 64; ++i) {
    const bool light = ((i % 8) + (i / 8)) % 2 == 0;
    const std::uint8_t v = light ? 200 : 150;
    surface[4 * i] = v;
    surface[4 * i + 1] = v;
    surface[4 * i + 2] = static_cast<std::uint8_t>(v - 20);
    surface[4 * i + 3] = 255;
  }
  ground = quadMesh({0, 0, 0}, {10, 0, 0}, {0, 0, -10}, {170, 175, 160});
  {
    vk::Instance& in = *vk::addInstance(f);
    show(in, ground);
    in.surface = surface.data();
    in.surfaceWidth = 8;
    in.surfaceHeight = 8;
    in.tiling = floatNum(2);
  }

  // 100 kept boxes and 20 kept thousand-triangle balls.
  box = boxMesh(0.25f, 0.25f, 0.25f, {200, 90, 60});
  // A 10 by 10 grid 1.6 m apart: x runs from -7.2 to 7.2, and z from 2.0 back to -12.4. Each box
  // is turned a further 0.1 rad.
  for (int i = 0; i < 100; ++i) {
    vk::Instance& in = *vk::addInstance(f);
    show(in, box);
    in.key = 101;
    in.placement = placed(-7.2f + 1.6f * static_cast<float>(i % 10), 0.3f,
                          2.0f - 1.6f * static_cast<float>(i / 10), 0.1f * static_cast<float>(i));
  }
  detailed = ballMesh(0.4f, {90, 180, 110});
  // A row of 20 balls from x = -7.6 to 7.6, spaced 0.8 m apart at 1.2 m up.
  for (int i = 0; i < 20; ++i) {
    vk::Instance& in = *vk::addInstance(f);
    show(in, detailed);
    in.key = 102;
    in.placement = placed(-7.6f + 0.8f * static_cast<float>(i), 1.2f, -3.5f);
  }

  // A skinned column of 24 boxes, one bone each, bent a little.
  for (int b = 0; b < 24; ++b) {
    // Every vertex of box b is tied to bone b. Bone b rises 0.11·b m, drifts 0.02·b²/24 m in x
    // (0.44 m at b = 23) and turns 0.05·b rad, while every bind matrix is identity.
    Mesh part = boxMesh(0.12f, 0.05f, 0.12f, {230, 210, 80});
    for (vk::Vertex& v : part.vertices) v.bone = static_cast<vk::u8>(b);
    append(skinned, part);
    bones.push_back(placed(0.02f * static_cast<float>(b * b) / 24.0f, 0.11f * static_cast<float>(b),
                           0, 0.05f * static_cast<float>(b)));
    bind.push_back(placed(0, 0, 0));
  }
  {
    vk::Instance& in = *vk::addInstance(f);
    show(in, skinned);
    in.key = 103;
    in.bones = bones.data();
    in.bind = bind.data();
    in.boneCount = 24;
    in.placement = placed(2.5f, 0.05f, 3.0f);
  }

  // 1000 inline triangles: a wavy wall behind everything.
  for (int i = 0; i < 500; ++i) {
    // 25 quads a row over 20 rows, 0.6 m apart, giving 1000 triangles. Depth waves ±0.3 m about z
    // = -7, and the centre is shifted by the half extents so each quad spans x to x + 0.8.
    const float x = -10.0f + 0.8f * static_cast<float>(i % 25);
    const float y = 0.6f * static_cast<float>(i / 25);
    const float z = -7.0f + 0.3f * std::sin(0.7f * static_cast<float>(i));
    append(inline_, quadMesh({x + 0.4f, y + 0.3f, z}, {0.4f, 0, 0}, {0, 0.3f, 0},
                             {static_cast<std::uint8_t>(120 + (i * 7) % 100), 140, 180}));
  }
  {
    vk::Instance& in = *vk::addInstance(f);
    show(in, inline_);
  }

  // Two pictures: one covering, one adding its light.
  picture.resize(16 * 16 * 4);
  for (int i = 0; i < 256; ++i) {
    // Red rises 16 per column and green 16 per row, from 0 to 240.
    picture[4 * i] = static_cast<std::uint8_t>(16 * (i % 16));
    picture[4 * i + 1] = static_cast<std::uint8_t>(16 * (i / 16));
    picture[4 * i + 2] = 128;
    picture[4 * i + 3] = 255;
  }
  card = quadMesh({0, 0, 0}, {1, 0, 0}, {0, 0.75f, 0}, {255, 255, 255});
  // Picture 0 covers what is behind it, at x = -3. Picture 1 is drawn additively at x = 3.
  for (int p = 0; p < 2; ++p) {
    vk::Instance& in = *vk::addInstance(f);
    show(in, card);
    in.picture = picture.data();
    in.pictureWidth = 16;
    in.pictureHeight = 16;
    in.halfWidth = floatNum(1);
    in.halfHeight = floatNum(0.75f);
    in.flags = p == 1 ? vk::kAdditive : 0;
    in.placement = placed(p == 0 ? -3.0f : 3.0f, 1.8f, -1.0f);
  }
}

void ReferenceFrame::fillTo(int total) {
  vk::Frame& f = *frame;
  // 40 across, 10 deep, then the next layer up: 400 a layer between the wall and the camera.
  for (int i = 0; f.instanceCount < total && f.instanceCount < vk::kMaxInstances; ++i) {
    vk::Instance& in = *vk::addInstance(f);
    show(in, box);
    in.key = 101;
    in.placement = placed(
        -9.75f + 0.5f * static_cast<float>(i % 40), 2.6f + 0.7f * static_cast<float>(i / 400),
        -6.0f + 0.8f * static_cast<float>(i / 40 % 10), 0.3f * static_cast<float>(i), 0.8f);
  }
}

}  // namespace writers
