// Instances into a view's draw lists: pictures, kept meshes, inline triangles (skinned or
// flat) and inline triangles grouped by their surface picture, each converted into the float
// vertex records of its program and uploaded to the frame's stream.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/look/splats.h"
#include "shells/desktop/cpu/cull.h"
#include "shells/desktop/render/renderer.h"

namespace zoket {
namespace {

// A transform p' = R p + t in floats, R row by row.
struct Affine {
  // Starts as the identity, so a default Affine leaves points where they are.
  float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float t[3] = {};
};

// Every entry is stored as fixed point with 4096 as one, so a stored 4096 becomes 1.0 and 2048
// becomes 0.5.
Affine affineOf(const vk::Mat34& m) {
  Affine a;
  for (int i = 0; i < 9; ++i) a.r[i] = static_cast<float>(m.m[i]) / 4096.0f;
  a.t[0] = static_cast<float>(m.t.x) / 4096.0f;
  a.t[1] = static_cast<float>(m.t.y) / 4096.0f;
  a.t[2] = static_cast<float>(m.t.z) / 4096.0f;
  return a;
}

// b first, then a.
Affine after(const Affine& a, const Affine& b) {
  // The rotation is the row-by-column product a.r·b.r. The translation is a's rotation applied to
  // b's translation, plus a's own translation.
  Affine out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out.r[3 * i + j] =
          a.r[3 * i] * b.r[j] + a.r[3 * i + 1] * b.r[3 + j] + a.r[3 * i + 2] * b.r[6 + j];
    }
    out.t[i] = a.r[3 * i] * b.t[0] + a.r[3 * i + 1] * b.t[1] + a.r[3 * i + 2] * b.t[2] + a.t[i];
  }
  return out;
}

// By cofactors; a zero determinant gives a zero matrix, the translation carried through.
Affine inverted(const Affine& a) {
  const float* m = a.r;
  const float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                    m[2] * (m[3] * m[7] - m[4] * m[6]);
  // k is 1/det, or 0 when det is exactly 0; that zeroes every cofactor entry below.
  const float k = det == 0 ? 0 : 1.0f / det;
  Affine out;
  out.r[0] = (m[4] * m[8] - m[5] * m[7]) * k;
  out.r[1] = (m[2] * m[7] - m[1] * m[8]) * k;
  out.r[2] = (m[1] * m[5] - m[2] * m[4]) * k;
  out.r[3] = (m[5] * m[6] - m[3] * m[8]) * k;
  out.r[4] = (m[0] * m[8] - m[2] * m[6]) * k;
  out.r[5] = (m[2] * m[3] - m[0] * m[5]) * k;
  out.r[6] = (m[3] * m[7] - m[4] * m[6]) * k;
  out.r[7] = (m[1] * m[6] - m[0] * m[7]) * k;
  out.r[8] = (m[0] * m[4] - m[1] * m[3]) * k;
  for (int i = 0; i < 3; ++i) {
    // The inverse translation is -R⁻¹t, so after(inverted(a), a) maps each point back to itself
    // whenever det is nonzero.
    out.t[i] = -(out.r[3 * i] * a.t[0] + out.r[3 * i + 1] * a.t[1] + out.r[3 * i + 2] * a.t[2]);
  }
  return out;
}

// Applies the rotation and then adds the translation; this is for positions.
void point(const Affine& a, const float (&p)[3], float (&out)[3]) {
  for (int i = 0; i < 3; ++i) {
    out[i] = a.r[3 * i] * p[0] + a.r[3 * i + 1] * p[1] + a.r[3 * i + 2] * p[2] + a.t[i];
  }
}

// Applies only the rotation, so it suits directions such as normals. Nothing is renormalised, so a
// scaling placement also scales the normals.
void turn(const Affine& a, const float (&n)[3], float (&out)[3]) {
  for (int i = 0; i < 3; ++i)
    out[i] = a.r[3 * i] * n[0] + a.r[3 * i + 1] * n[1] + a.r[3 * i + 2] * n[2];
}

constexpr int kMaxBones = vk::kMaxInstanceBones;

// Both arrays are needed to walk the triangles inline. The kept-mesh path is tried before this
// check, because it reads no vertex data.
bool hasData(const vk::Instance& in) {
  return in.vertices != nullptr && in.triangles != nullptr;
}

int walked(const vk::Instance& in) {
  // A nonzero drawCount below triangleCount caps the walk. For example, drawCount 10 of 40 walks
  // 10, while drawCount 0 or 50 of 40 walks all 40.
  return in.drawCount != 0 && in.drawCount < in.triangleCount ? in.drawCount : in.triangleCount;
}

bool inside(const vk::Instance& in, const vk::Tri& t) {
  // Drops a triangle if any corner indexes at or past vertexCount, so no read goes beyond the
  // vertex array.
  return t.a < in.vertexCount && t.b < in.vertexCount && t.c < in.vertexCount;
}

// Material values shared by every vertex an instance emits.
struct Look {
  float unlit = 0;
  float mat[4] = {};
  float emissive[3] = {};
};

Look lookOf(const vk::Instance& in) {
  Look l;
  l.unlit = (in.flags & vk::kUnlit) ? 1.0f : 0;
  l.mat[0] = in.metallic / 255.0f;
  l.mat[1] = in.roughness / 255.0f;
  // Metallic and roughness bytes map to 0..1. Emission is divided by 16 instead, so 32 gives 2.0.
  l.mat[2] = in.emission / 16.0f;
  for (int c = 0; c < 3; ++c) l.emissive[c] = in.emissive[c] / 255.0f;
  return l;
}

}  // namespace

// Each instance takes the first numbered path below that matches it, and only that one. Instances
// past kMaxInstances are ignored. The opaque and additive lists and the surface groups gather
// vertices from every instance, and are uploaded only after the loop.
void Renderer::drawLists(const vk::Frame& frame, bool modern, ViewDraw& out,
                         std::vector<const vk::Instance*>& splatSets) {
  std::vector<HdVertex> opaque, additive;
  struct Group {
    const vk::Instance* instance = nullptr;
    std::vector<SurfVertex> vertices;
  };
  // Groups in the order their pictures first appear, so that two runs draw alike.
  std::vector<Group> groups;
  // Keyed by the surface's address, so two instances share a group only when they point at the
  // same bytes.
  std::unordered_map<const std::uint8_t*, std::size_t> groupOf;

  const int count = std::min(frame.instanceCount, vk::kMaxInstances);
  for (int n = 0; n < count; ++n) {
    const vk::Instance& in = frame.instances[n];
    const Affine place = affineOf(in.placement);
    const Look look = lookOf(in);

    // 1. A splat set, drawn by the splat pass in the modern mode.
    if (modern && splatLimit != 0 && in.splats != nullptr && in.splats->splats != nullptr &&
        in.splats->count > 0) {
      // Handed back to prepareView for the splat pass. Outside the modern mode, or with splatLimit
      // zero, the instance falls through to the paths below.
      splatSets.push_back(&in);
      continue;
    }

    // 2. A surface picture: a picture, a painted shader or a painted page.
    const bool painted = pageFrame(in.page) != nullptr;
    const bool shows = in.picture != nullptr || shaderFrame(in.shader) != nullptr || painted;
    if (shows && hasData(in)) {
      // A picture with no triangles draws nothing, and it is not tried as a kept mesh either.
      if (in.triangleCount == 0) continue;
      // Half extents in 4096 fixed point, used below for the planar uv.
      const float hw = in.halfWidth / 4096.0f, hh = in.halfHeight / 4096.0f;
      std::vector<TexVertex> vertices;
      for (int t = 0; t < walked(in); ++t) {
        const vk::Tri& tri = in.triangles[t];
        if (!inside(in, tri)) continue;
        for (std::uint16_t index : {tri.a, tri.b, tri.c}) {
          const vk::Vertex& v = in.vertices[index];
          // Positions are in 1/1024 units and normal components in 1/127 units.
          const float p[3] = {v.x / 1024.0f, v.y / 1024.0f, v.z / 1024.0f};
          const float nrm[3] = {v.nx / 127.0f, v.ny / 127.0f, v.nz / 127.0f};
          TexVertex tv;
          point(place, p, tv.pos);
          turn(place, nrm, tv.normal);
          if (painted && in.uv != nullptr) {
            // A painted page reads its own uv pair per vertex, reinterpreted as signed 16-bit and
            // scaled by 1/4096.
            tv.uv[0] = static_cast<std::int16_t>(in.uv[2 * index]) / 4096.0f;
            tv.uv[1] = static_cast<std::int16_t>(in.uv[2 * index + 1]) / 4096.0f;
          } else {
            // Otherwise uv is planar over the half extents. With hw 1.0, x -1 gives u 0 and x 1
            // gives u 1. v is flipped, so with hh 1.0, y 1 gives v 0. A zero extent gives 0.
            tv.uv[0] = hw > 0 ? 0.5f + p[0] / (2 * hw) : 0;
            tv.uv[1] = hh > 0 ? 0.5f - p[1] / (2 * hh) : 0;
          }
          tv.unlit = look.unlit;
          vertices.push_back(tv);
        }
      }
      // Called for every picture instance, even one whose walk produced no vertices.
      pictureFor(in);
      out.pictures.push_back({&in, put(vertices)});
      continue;
    }

    // 3. A kept mesh, counts and a key enough even without vertex data.
    if (in.key != 0 && in.vertexCount != 0 && in.triangleCount != 0) {
      // If meshFor has no mesh for this instance, the instance is skipped, with no fallback to
      // inline triangles.
      const KeptMesh* mesh = meshFor(in);
      if (mesh == nullptr) continue;
      // The culling sphere comes from the mesh's stored centre, radius and reach together with the
      // instance.
      const vk::cull::Sphere s = vk::cull::sphereOf(
          in, {mesh->centre[0], mesh->centre[1], mesh->centre[2], mesh->radius, mesh->reach});
      out.keptMeshes.push_back({&in, mesh, {s.x, s.y, s.z, s.radius}});
      continue;
    }
    // From here on, triangles are read inline, so both arrays are required.
    if (!hasData(in)) continue;

    // 4. Inline triangles, skinned or flat.
    if (in.surface == nullptr || (in.flags & vk::kAdditive) || in.bones != nullptr) {
      // Bones past kMaxBones are ignored. A vertex whose bone index is at or past this count is
      // placed by the instance placement alone.
      const int bones = in.bones ? std::min<int>(in.boneCount, kMaxBones) : 0;
      Affine skin[kMaxBones], bind[kMaxBones], unbind[kMaxBones];
      for (int k = 0; k < bones; ++k) {
        // skin[k] applies bone k first, then the instance placement.
        skin[k] = after(place, affineOf(in.bones[k]));
        if (in.bind) {
          bind[k] = affineOf(in.bind[k]);
          // unbind[k] applies the inverse bind first, then skin[k]. It is filled only when bind
          // matrices exist.
          unbind[k] = after(skin[k], inverted(bind[k]));
        }
      }
      // Additive instances keep their own list so they get their own run; everything else in this
      // path goes to the opaque run.
      std::vector<HdVertex>& list = (in.flags & vk::kAdditive) ? additive : opaque;
      for (int t = 0; t < walked(in); ++t) {
        const vk::Tri& tri = in.triangles[t];
        if (!inside(in, tri)) continue;
        for (std::uint16_t index : {tri.a, tri.b, tri.c}) {
          const vk::Vertex& v = in.vertices[index];
          const float p[3] = {v.x / 1024.0f, v.y / 1024.0f, v.z / 1024.0f};
          const float nrm[3] = {v.nx / 127.0f, v.ny / 127.0f, v.nz / 127.0f};
          const Affine& a = v.bone < bones ? skin[v.bone] : place;
          HdVertex h;
          point(a, p, h.pos);
          turn(a, nrm, h.normal);
          // Blending needs a nonzero weight, both bones in range and bind matrices. second applies
          // bind[bone] and then unbind[bone2].
          if (v.weight != 0 && v.bone < bones && in.bind && v.bone2 < bones) {
            const Affine second = after(unbind[v.bone2], bind[v.bone]);
            float p2[3], n2[3];
            point(second, p, p2);
            turn(second, nrm, n2);
            // The result moves from the first bone's placement toward second by weight/255. Weight
            // 255 takes second fully, and 51 takes a fifth of the way.
            const float w = v.weight / 255.0f;
            for (int c = 0; c < 3; ++c) {
              h.pos[c] += (p2[c] - h.pos[c]) * w;
              h.normal[c] += (n2[c] - h.normal[c]) * w;
            }
          }
          h.color[0] = v.r / 255.0f;
          h.color[1] = v.g / 255.0f;
          h.color[2] = v.b / 255.0f;
          h.unlit = look.unlit;
          std::copy_n(look.mat, 4, h.mat);
          std::copy_n(look.emissive, 3, h.emissive);
          list.push_back(h);
        }
      }
      continue;
    }

    // 5. Inline triangles grouped by their surface picture.
    auto [at, added] = groupOf.try_emplace(in.surface, groups.size());
    if (added) groups.emplace_back();
    Group& group = groups[at->second];
    // A later instance with the same surface overwrites this. The group is then prepared and
    // recorded with the last such instance.
    group.instance = &in;
    for (int t = 0; t < walked(in); ++t) {
      const vk::Tri& tri = in.triangles[t];
      if (!inside(in, tri)) continue;
      for (std::uint16_t index : {tri.a, tri.b, tri.c}) {
        const vk::Vertex& v = in.vertices[index];
        SurfVertex s;
        const float p[3] = {v.x / 1024.0f, v.y / 1024.0f, v.z / 1024.0f};
        const float nrm[3] = {v.nx / 127.0f, v.ny / 127.0f, v.nz / 127.0f};
        point(place, p, s.pos);
        turn(place, nrm, s.normal);
        s.color[0] = v.r / 255.0f;
        s.color[1] = v.g / 255.0f;
        s.color[2] = v.b / 255.0f;
        s.unlit = look.unlit;
        // Object-space position and normal are stored alongside the placed ones.
        std::copy_n(p, 3, s.obj);
        std::copy_n(nrm, 3, s.objNormal);
        std::copy_n(look.mat, 4, s.mat);
        std::copy_n(look.emissive, 3, s.emissive);
        group.vertices.push_back(s);
      }
    }
  }

  // Both runs are uploaded even when they are empty.
  out.hdRun = put(opaque);
  out.hdAddRun = put(additive);
  for (Group& group : groups) {
    // A group stays empty when none of its instances had a triangle with all corners in range.
    if (group.vertices.empty()) continue;
    surfaceFor(*group.instance);
    out.surfaces.push_back({group.instance, put(group.vertices)});
  }
}

}  // namespace zoket
