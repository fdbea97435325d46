// Two small pieces the look kinds share: a mesh built in the frame's arena made into one
// draw instance (the camera's bars and iris, the sky, the mesh kind's extras), and the box of
// a model as posed (the mesh and cat kinds' bounds, and characters).
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Frame;
struct Instance;
struct Dyn;
struct Model;
struct Pose;

namespace parts {

// The dyn's mesh as the frame's next instance, at the instance defaults with these flags
// (1 unlit, 2 additive) and draw bias; the caller places it. Null when the frame is full,
// counted once in `vk::stats`.
Instance* addDyn(Frame& frame, const Dyn& dyn, u8 flags, i16 bias);

// The box of every vertex of every part of the model, each carried by its bone's matrix when
// a pose is given and the bone is one the pose holds. False when the model has no vertices.
bool poseBounds(const Model& model, const Pose* pose, Vec3& lo, Vec3& hi);

}  // namespace parts
}  // namespace vk
