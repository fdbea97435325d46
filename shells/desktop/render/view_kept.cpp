// The second half of view preparation in modes 1 and 2: the sun's shadow cascades and the
// lamps' cube faces, kept-mesh instances grouped into instanced batches and culled per pass,
// clays handed to the ray-marching pass, and the splat sets in their drawing order.
// `Renderer::prepareView` calls these in that order.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/stats.h"
#include "engine/look/splats.h"
#include "engine/sculpt/clay_view.h"
#include "shells/desktop/cpu/cull.h"
#include "shells/desktop/render/renderer.h"

namespace zoket {
namespace {

// Each cascade is a square tile of this size, and the sun map is three tiles wide. A cascade's
// texel is 2r / 1024 world units.
constexpr int kSunMapSize = 1024;
// Each cube face is a square tile of this size; the lamp map is six faces wide and kShadowLamps
// lamps tall.
constexpr int kLampFaceSize = 512;
// The far distance of each cascade in world units from the eye, clamped to the far plane below.
// The shader's cascadeOf compares the eye distance against these, and anything past the last one
// is left unshadowed.
constexpr float kSunSplits[kCascades] = {8, 24, 80};
// The most clay shapes one row carries; shapes past this count are dropped.
constexpr int kKeptClayShapes = 512;
// Each shape takes 16 floats, so a row is 8192 floats, or 32768 bytes of clayOps.
constexpr int kClayRowFloats = kKeptClayShapes * 16;

struct V3 {
  float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, float k) {
  return {a.x * k, a.y * k, a.z * k};
}
float dot(V3 a, V3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero-length vector comes back unchanged rather than being divided by zero.
V3 unit(V3 a) {
  const float l = std::sqrt(dot(a, a));
  return l > 0 ? a * (1.0f / l) : a;
}

// Every light's view: looking along `forward` from `eye`, right = forward x up and the true
// up = right x forward, for row vectors. The shadow passes and the shaders read maps made
// with it, so the sun cascades and the lamp faces share it.
Mat4 lookAlong(V3 eye, V3 forward, V3 up) {
  // If forward is parallel to up this cross product is zero and the whole basis collapses. The sun
  // therefore swaps its up when light is near vertical, and each lamp face uses an up at right
  // angles to its forward.
  const V3 right = unit(cross(forward, up));
  const V3 trueUp = cross(right, forward);
  const V3 back = forward * -1.0f;
  Mat4 v = kIdentity;
  const V3 axes[3] = {right, trueUp, back};
  for (int c = 0; c < 3; ++c) {
    v.m[c] = axes[c].x;
    v.m[4 + c] = axes[c].y;
    v.m[8 + c] = axes[c].z;
    // The last row holds the translation, each axis dotted with the eye and negated, so the eye
    // lands at the origin.
    v.m[12 + c] = -dot(eye, axes[c]);
  }
  return v;
}

// Fixed-point inputs use 4096 as 1.0, so a t.x of 8192 gives 2.0. The result is a 3x4 world matrix
// plus a material of metallic, roughness, emission / 16 and an unlit flag. Emissive alpha carries
// opacity only for blended instances and is 0 otherwise.
InstanceData instanceDataOf(const vk::Instance& in, bool blended) {
  InstanceData d;
  const float position[3] = {in.placement.t.x / 4096.0f, in.placement.t.y / 4096.0f,
                             in.placement.t.z / 4096.0f};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) d.world[row][col] = in.placement.m[3 * row + col] / 4096.0f;
    d.world[row][3] = position[row];
  }
  setFloat4(d.material, in.metallic / 255.0f, in.roughness / 255.0f, in.emission / 16.0f,
            (in.flags & vk::kUnlit) ? 1.0f : 0);
  setFloat4(d.emissive, in.emissive[0] / 255.0f, in.emissive[1] / 255.0f, in.emissive[2] / 255.0f,
            blended ? in.opacity / 255.0f : 0);
  return d;
}

bool skinned(const vk::Instance& in) {
  return in.bones != nullptr && in.boneCount > 0;
}

// A batch of its own for an instance drawn alone.
vk::i32 alone(vk::cull::Batches& b) {
  // Post-increment hands back the current count as the new batch's index.
  return b.opened++;
}

// The batch of a key, opened on its first use.
vk::i32 keyed(vk::cull::Batches& b, const vk::cull::BatchKey& key) {
  // A key already seen returns its stored batch without opening another; a new key takes the next
  // index.
  auto [at, added] = b.byKey.try_emplace(key, b.opened);
  if (added) ++b.opened;
  return at->second;
}

// Consecutive grouping: the open batch while the key stays the same; a skinned instance is
// alone and closes the open batch.
vk::i32 following(vk::cull::Batches& b, const vk::cull::BatchKey& key, bool isSkinned) {
  // Keys A, A, B, A give batches 0, 0, 1, 2, because only adjacent equal keys share. A skinned
  // instance resets open, so the instance after it always starts a new batch.
  if (isSkinned) {
    b.open = -1;
    return b.opened++;
  }
  if (b.open >= 0 && b.openKey == key) return b.open;
  b.open = b.opened++;
  b.openKey = key;
  return b.open;
}

// Only queued here; done() later turns the queued pairs into the per-batch lists that drawings
// reads.
void add(vk::cull::Batches& b, std::size_t instance, vk::i32 batch) {
  b.pending.push_back({static_cast<vk::u32>(instance), batch});
}

}  // namespace

void Renderer::prepareShadows(const vk::Frame& frame, bool modern, const Mat4& view, bool casters,
                              ViewDraw& out) {
  // The physical look needs frame.physical and the modern path together; cartoon and paper are
  // looks 2 and 3.
  const bool physicalLook = frame.physical != 0 && modern;
  const bool cartoonOrPaper = modern && (frame.look == 2 || frame.look == 3);
  FsParams& fs = out.fsBlock;

  // 1. The sun's three cascades.
  const V3 toward{frame.sun.x / 4096.0f, frame.sun.y / 4096.0f, frame.sun.z / 4096.0f};
  // The sun counts as lit when any of its colour channels is non-zero.
  const bool sunLit = frame.sunColour[0] != 0 || frame.sunColour[1] != 0 || frame.sunColour[2] != 0;
  // Sun cascades need a look that samples them, a non-zero sun direction, shadows on, a lit sun
  // and casters to draw.
  if ((cartoonOrPaper || physicalLook) && dot(toward, toward) > 0 && frame.shadows != 0 && sunLit &&
      casters) {
    growShadowMap(sunShadowMap, kCascades * kSunMapSize, kSunMapSize);
    const V3 light = unit(toward) * -1.0f;
    // When the light is within about 8 degrees of vertical, world up is swapped for x so the
    // light's basis stays defined.
    const V3 up = std::fabs(light.y) > 0.99f ? V3{1, 0, 0} : V3{0, 1, 0};
    const V3 right = unit(cross(light, up));
    const V3 trueUp = cross(right, light);
    // For this projection, 1/xScale and 1/yScale are the half-extent per unit depth across and up,
    // so k * f * f is the squared half-diagonal of the view slice at distance f.
    const float xScale = out.proj.m[0], yScale = out.proj.m[5];
    const float k = 1.0f / (xScale * xScale) + 1.0f / (yScale * yScale);
    const float farPlane = frame.far / 4096.0f;
    const V3 eye{fs.eye[0], fs.eye[1], fs.eye[2]};
    // The camera's looking direction is the negated third column of the row-vector view matrix.
    const V3 forward = unit(V3{-view.m[2], -view.m[6], -view.m[10]});
    float split[kCascades];
    for (int j = 0; j < kCascades; ++j) split[j] = std::min(farPlane, kSunSplits[j]);
    for (int j = 0; j < kCascades; ++j) {
      const float n = j == 0 ? 0 : split[j - 1], f = split[j];
      const float half = (f - n) / 2;
      const V3 centre = eye + forward * (n + half);
      // This sphere, centred mid-slice, reaches the far corners at distance sqrt(f²k + half²) and
      // so also holds the smaller near corners.
      const float r = std::sqrt(f * f * k + half * half);
      const float texel = 2 * r / kSunMapSize;
      // Whole texels across the light, so that still shadows stay still as the camera moves.
      const float across = std::floor(dot(centre, right) / texel) * texel;
      const float upward = std::floor(dot(centre, trueUp) / texel) * texel;
      const V3 snapped = right * across + trueUp * upward + light * dot(centre, light);
      // The light eye sits r + 60 behind the centre and the box is 3r + 60 deep. For r = 10 the
      // eye is 70 back and the box ends 20 past the centre, which reaches casters up to 60 units
      // toward the sun.
      const float depth = 3 * r + 60;
      Mat4 p;
      // The orthographic box is 2r across, so ±r maps to ±1. Depth runs from 0 in front of the
      // light eye to `depth`, mapped to -1 to 1.
      p.m[0] = 1 / r;
      p.m[5] = 1 / r;
      p.m[10] = -2 / depth;
      p.m[14] = -1;
      p.m[15] = 1;
      out.sunViewProj[j] = lookAlong(snapped - light * (r + 60), light, up) * p;
      fs.shadowViewProj[j] = out.sunViewProj[j];
      // The bias is 0.03 world units expressed in the 0 to 1 depth range; the normal offset is one
      // and a half texels.
      fs.shadowBias[j] = 0.03f / depth;
      fs.shadowNormal[j] = 1.5f * texel;
    }
    // x turns shadows on, y is one texel in map height, and z is the fog sample count. A z of 0
    // makes sunInFog return 1.
    setFloat4(fs.shadow, 1, 1.0f / kSunMapSize, out.fogSky ? 16.0f : 0, 0);
    setFloat4(fs.shadowSplits, split[0], split[1], split[2], 0);
    out.sunShadows = 1;
  }

  // 2. The first two lamps that cast shadows, six cube faces each.
  if (!physicalLook || !casters) return;
  const int lamps = std::clamp(frame.lampCount, 0, vk::kMaxLamps);
  // A -1 index makes the shader's lampLit return 1, which means no shadow.
  int taken[kShadowLamps] = {-1, -1};
  // Takes the first lamps in frame order whose shadows flag is 1, at most kShadowLamps of them.
  for (int l = 0; l < lamps && out.lampShadows < kShadowLamps; ++l) {
    if (frame.lamps[l].shadows == 1) taken[out.lampShadows++] = l;
  }
  fs.lampShadowOf[0] = static_cast<float>(taken[0]);
  fs.lampShadowOf[1] = static_cast<float>(taken[1]);
  if (out.lampShadows == 0) return;
  growShadowMap(lampShadowMap, kCubeFaces * kLampFaceSize, kShadowLamps * kLampFaceSize);
  // The face order and ups must match lampLit's face choice: +x, -x, +y, -y, +z, -z. +y uses up -z
  // and -y uses up +z.
  constexpr V3 kForward[kCubeFaces] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                       {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
  constexpr V3 kUp[kCubeFaces] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1},
                                  {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
  for (int i = 0; i < out.lampShadows; ++i) {
    const vk::Lamp& lamp = frame.lamps[taken[i]];
    const V3 at{lamp.position.x / 4096.0f, lamp.position.y / 4096.0f, lamp.position.z / 4096.0f};
    const float farPlane = lamp.radius / 4096.0f;
    // The same near plane as the shader's min(0.25, range * 0.1), so the depths it rebuilds match
    // the drawn ones.
    const float near = std::min(0.1f * farPlane, 0.25f);
    Mat4 p;
    // Scale 1 on both axes gives a 90-degree square face. m[10] and m[14] map depth near to -1 and
    // far to +1, with m[11] = -1 taking w from the view depth.
    p.m[0] = 1;
    p.m[5] = 1;
    p.m[10] = (near + farPlane) / (near - farPlane);
    p.m[11] = -1;
    p.m[14] = 2 * farPlane * near / (near - farPlane);
    for (int f = 0; f < kCubeFaces; ++f) {
      out.lampViewProj[i][f] = lookAlong(at, kForward[f], kUp[f]) * p;
    }
  }
}

// Every call appends one zero-filled row, even for an instance with no shapes, so the returned row
// equals the number of earlier calls. Shape slots left unwritten stay zero.
int Renderer::clayRowOf(const vk::Instance& in) {
  const std::size_t rowBytes = kClayRowFloats * sizeof(float);
  const int row = static_cast<int>(clayOps.size() / rowBytes);
  clayOps.resize(clayOps.size() + rowBytes, 0);
  if (in.clay == nullptr || in.clay->shapes == nullptr) return row;
  std::uint8_t* out = clayOps.data() + static_cast<std::size_t>(row) * rowBytes;
  const int shapes = std::min<int>(in.clay->count, kKeptClayShapes);
  for (int i = 0; i < shapes; ++i) {
    const vk::ClayOp& op = in.clay->shapes[i];
    // Four vec4s per shape: position and type; a, b, c and axis; r, h, blend and cut. The last
    // vec4 holds the colour, with its fourth float left 0.
    float s[16] = {op.x / 4096.0f, op.y / 4096.0f, op.z / 4096.0f,     static_cast<float>(op.type),
                   op.a / 4096.0f, op.b / 4096.0f, op.c / 4096.0f,     static_cast<float>(op.axis),
                   op.r / 4096.0f, op.h / 4096.0f, op.blend / 4096.0f, op.cut != 0 ? 1.0f : 0};
    // The table has 32 entries; an index past it reads black.
    if (op.colour < vk::kClayColours && in.clay->colours != nullptr) {
      for (int c = 0; c < 3; ++c) s[12 + c] = in.clay->colours[op.colour][c] / 255.0f;
    }
    // Shape i starts at i * 64 bytes into its row.
    std::memcpy(out + sizeof s * static_cast<std::size_t>(i), s, sizeof s);
  }
  return row;
}

void Renderer::prepareKept(bool modern, ViewDraw& out) {
  // 3. Bone palettes.
  // An instance whose bones find no room in the bones picture is not drawn (counted there).
  std::erase_if(out.keptMeshes,
                [&](const ViewDraw::KeptOne& one) { return bonesFor(*one.instance) == kNoBones; });

  // 4. Instance records and the four batch sets: opaque, additive, casters, blended.
  const float eye[3] = {out.fsBlock.eye[0], out.fsBlock.eye[1], out.fsBlock.eye[2]};
  // data[i] matches keptMeshes[i], so the batch indices address both.
  std::vector<InstanceData> data;
  data.reserve(out.keptMeshes.size());
  vk::cull::Batches opaque, additive, casters, blended;
  std::vector<vk::cull::Seen> seen;
  for (std::size_t i = 0; i < out.keptMeshes.size(); ++i) {
    const ViewDraw::KeptOne& one = out.keptMeshes[i];
    const vk::Instance& in = *one.instance;
    const bool isAdditive = (in.flags & vk::kAdditive) != 0;
    // Additive wins over blending; any opacity below 255 makes an instance blended.
    const bool isBlended = !isAdditive && in.opacity != 255;
    data.push_back(instanceDataOf(in, isBlended));
    const vk::cull::BatchKey plain{one.mesh, nullptr, nullptr, 0, in.drawCount};
    if (isAdditive) {
      // Additive instances are grouped in frame order without sorting.
      add(additive, i, following(additive, plain, skinned(in)));
      continue;
    }
    if (isBlended) {
      // A squared distance is enough here, since it is only used to order the blended instances.
      float d2 = 0;
      for (int c = 0; c < 3; ++c) d2 += (one.sphere[c] - eye[c]) * (one.sphere[c] - eye[c]);
      seen.push_back({d2, static_cast<vk::i32>(i)});
      continue;
    }
    // Clays are left out of the opaque batches because the ray-marching pass draws them. They
    // still cast shadows through the casters set, under the plain key.
    if (modern && raymarchClays && in.clay != nullptr && in.clay->count > 0) {
      out.clays.push_back({&in, clayRowOf(in)});
      add(casters, i, skinned(in) ? alone(casters) : keyed(casters, plain));
      continue;
    }
    vk::cull::BatchKey key = plain;
    // Textured instances batch by uv and untextured ones by surface and tiling, so one batch never
    // mixes texture inputs.
    if (in.textures != nullptr && in.uv != nullptr) {
      key.uv = in.uv;
    } else if (in.surface != nullptr) {
      key.surface = in.surface;
      key.tiling = in.tiling;
    }
    // Skinned instances stay alone because a drawing takes its bone row from the first instance of
    // its batch.
    add(opaque, i, skinned(in) ? alone(opaque) : keyed(opaque, key));
    add(casters, i, skinned(in) ? alone(casters) : keyed(casters, key));
  }
  // Back to front. following then joins only neighbours, so the drawn order stays the sorted one.
  vk::cull::furthestFirst(seen);
  for (const vk::cull::Seen& s : seen) {
    const ViewDraw::KeptOne& one = out.keptMeshes[static_cast<std::size_t>(s.index)];
    const vk::cull::BatchKey plain{one.mesh, nullptr, nullptr, 0, one.instance->drawCount};
    add(blended, static_cast<std::size_t>(s.index),
        following(blended, plain, skinned(*one.instance)));
  }
  // Must run before drawings reads count, offsets and indices.
  for (vk::cull::Batches* b : {&opaque, &additive, &casters, &blended}) b->done();

  // 5 and 6. Each pass's drawings, culled against its own frustum.
  auto drawings = [&](const vk::cull::Batches& b, const Mat4& matrix,
                      std::vector<KeptDrawing>& into, std::uint32_t& culled) {
    const vk::cull::Planes planes(matrix.m, false);
    std::vector<InstanceData> visible;
    // Instances are culled one by one, and the survivors of a batch are packed together.
    for (vk::i32 batch = 0; batch < b.count; ++batch) {
      visible.clear();
      const ViewDraw::KeptOne* first = nullptr;
      for (vk::u32 k = b.offsets[batch]; k < b.offsets[batch + 1]; ++k) {
        const ViewDraw::KeptOne& one = out.keptMeshes[b.indices[k]];
        const vk::cull::Sphere sphere{one.sphere[0], one.sphere[1], one.sphere[2], one.sphere[3]};
        if (planes.rejects(sphere)) {
          ++culled;
          continue;
        }
        if (first == nullptr) first = &one;
        visible.push_back(data[b.indices[k]]);
      }
      // A batch whose instances were all culled emits no drawing.
      if (first == nullptr) continue;
      const auto row = bonesOf.find(first->instance);
      // Unskinned instances, or ones without a palette entry, use bone row 0.
      const std::int32_t boneRow = skinned(*first->instance) && row != bonesOf.end()
                                       ? static_cast<std::int32_t>(row->second)
                                       : 0;
      into.push_back({first->instance, first->mesh, put(visible), boneRow});
    }
  };
  drawings(opaque, out.viewProj, out.keptOpaque, vk::stats.culledFromViews);
  drawings(additive, out.viewProj, out.keptAdditive, vk::stats.culledFromViews);
  drawings(blended, out.viewProj, out.keptBlended, vk::stats.culledFromViews);
  // The ink pass reuses the casters set, seen from the camera.
  if (out.inkOn) drawings(casters, out.viewProj, out.inkKept, vk::stats.culledFromViews);
  if (out.sunShadows) {
    for (int c = 0; c < kCascades; ++c) {
      drawings(casters, out.sunViewProj[c], out.sunKept[c], vk::stats.culledFromShadows);
    }
  }
  // Each shadowed lamp draws its casters once per cube face, culled per face.
  for (int l = 0; l < out.lampShadows; ++l) {
    for (int f = 0; f < kCubeFaces; ++f) {
      drawings(casters, out.lampViewProj[l][f], out.lampKept[l][f], vk::stats.culledFromShadows);
    }
  }
}

void Renderer::prepareSplats(const Mat4& view, const std::vector<const vk::Instance*>& splatSets,
                             const vk::Frame& frame, ViewDraw& out) {
  if (splatSets.empty()) return;
  const vk::cull::Planes planes(out.viewProj.m, false);
  const float eye[3] = {out.fsBlock.eye[0], out.fsBlock.eye[1], out.fsBlock.eye[2]};
  for (const vk::Instance* in : splatSets) {
    const vk::Splats& set = *in->splats;
    // 1. Bounds from the set's box.
    const float lo[3] = {set.min.x / 4096.0f, set.min.y / 4096.0f, set.min.z / 4096.0f};
    const float hi[3] = {set.max.x / 4096.0f, set.max.y / 4096.0f, set.max.z / 4096.0f};
    // The box's centre and half-diagonal give its bounding sphere. A box from 0 to 2 on each axis
    // gives centre 1 and radius sqrt(3), about 1.73.
    const float h[3] = {(hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2, (hi[2] - lo[2]) / 2};
    const vk::cull::MeshBounds bounds{lo[0] + h[0], lo[1] + h[1], lo[2] + h[2],
                                      std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]), 0};
    // The box is in the set's own space; sphereOf carries it through the instance.
    const vk::cull::Sphere sphere = vk::cull::sphereOf(*in, bounds);
    if (planes.rejects(sphere)) {
      vk::stats.culledFromViews += 1;
      continue;
    }
    // 2. The kept splats; 3. the set's own space carried into view space.
    KeptSplats* kept = splatsFor(set);
    if (kept->count == 0) continue;
    const Mat4 toView = mat4Of(in->placement) * view;
    // The third column of toView: a splat at p has view depth dot(p, key.xyz) + key.w, which is
    // what the sort orders by.
    const float key[4] = {toView.m[2], toView.m[6], toView.m[10], toView.m[14]};
    // 4. A new order only when the view of the set moved.
    bool moved = !kept->sorted;
    for (int c = 0; c < 4 && !moved; ++c) {
      moved = std::fabs(key[c] - kept->key[c]) > (c < 3 ? 0.0001f : 0.001f);
    }
    if (moved) {
      // These scratch buffers are shared by all sets and sized for the current one before each
      // sort.
      splatOrder.resize(kept->count);
      splatKeys.resize(kept->count);
      splatCounters.resize(vk::splat::kSortBuckets);
      // sort returns how many splats lie in front of the near plane. Only that leading part of the
      // order is kept and drawn.
      const vk::u32 front =
          vk::splat::sort(set.splats, kept->count, key, out.nearPlane, splatOrder.data(),
                          splatKeys.data(), splatCounters.data());
      kept->order.assign(splatOrder.begin(), splatOrder.begin() + front);
      kept->drawn = front;
      std::copy_n(key, 4, kept->key);
      kept->sorted = true;
    }
    // 5. What is in front, drawn with the set's brightness.
    if (kept->drawn == 0) continue;
    float d2 = 0;
    const float centre[3] = {sphere.x, sphere.y, sphere.z};
    for (int c = 0; c < 3; ++c) d2 += (centre[c] - eye[c]) * (centre[c] - eye[c]);
    // fade and set.brightness / 4096 multiply, then are scaled by 1/255. A fade of 255 with
    // brightness 4096 gives 1.0.
    const float brightness = (frame.fade * (set.brightness / 4096.0f)) / 255.0f;
    // d2 is the squared eye distance of the set's sphere centre, used only for the sort below.
    out.splats.push_back({kept, toView, put(kept->order), brightness, d2});
  }
  // 6. Farthest first; equal distances keep frame order.
  std::stable_sort(out.splats.begin(), out.splats.end(),
                   [](const ViewDraw::SplatOne& a, const ViewDraw::SplatOne& b) {
                     return a.distance > b.distance;
                   });
}

}  // namespace zoket
