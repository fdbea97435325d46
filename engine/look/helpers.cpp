// Mesh instances and posed boxes for the look kinds.
#include "engine/look/helpers.h"

#include "engine/core/frame.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/model.h"
#include "engine/core/pose.h"

namespace vk::parts {

// Copies the dyn's vertex and face pointers and counts into the instance, so the dyn's arena
// memory must outlive the frame's drawing; the instance's placement is left to the caller.
Instance* addDyn(Frame& frame, const Dyn& dyn, u8 flags, i16 bias) {
  Instance* in = addInstance(frame);
  if (in == nullptr) return nullptr;
  in->vertices = dyn.vertices;
  in->triangles = dyn.faces;
  in->vertexCount = dyn.vertexCount;
  in->triangleCount = dyn.faceCount;
  in->flags = flags;
  in->bias = bias;
  return in;
}

bool poseBounds(const Model& model, const Pose* pose, Vec3& lo, Vec3& hi) {
  // A model without bytes has no parts to read, so it gives no box.
  if (model.bytes == nullptr) return false;
  bool seen = false;
  const int parts = model.partCount();
  for (int p = 0; p < parts; ++p) {
    const Model::Part part = model.part(p);
    for (int i = 0; i < part.vertexCount; ++i) {
      const Vertex& v = part.vertices[i];
      // 1/1024 m to a Num.
      Vec3 at = {v.x * 4, v.y * 4, v.z * 4};
      // A vertex whose bone index the pose does not hold keeps its rest position.
      if (pose != nullptr && v.bone < pose->count && v.bone < kMaxBones)
        at = apply(pose->bones[v.bone], at);
      // The first vertex seeds both corners, so an empty model never leaves lo and hi unset.
      if (!seen) {
        lo = hi = at;
        seen = true;
        continue;
      }
      lo = {at.x < lo.x ? at.x : lo.x, at.y < lo.y ? at.y : lo.y, at.z < lo.z ? at.z : lo.z};
      hi = {at.x > hi.x ? at.x : hi.x, at.y > hi.y ? at.y : hi.y, at.z > hi.z ? at.z : hi.z};
    }
  }
  return seen;
}

}  // namespace vk::parts
