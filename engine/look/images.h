// The "image" kind: a library picture shown flat in the world, fitted into its size and
// subsampled by the view mode, or a plain rectangle that carries a video, a live camera, a
// shader, a page or a live view of another scene.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

// The kind's hooks: one instance a frame at most, its mesh from the frame's arena; the box
// is the drawn rectangle at z = 0.
void imageDraw(Space& scene, Entity& image, Frame& frame, Arena& arena, int mode);
bool imageBounds(const Space& scene, const Entity& image, Vec3& low, Vec3& high);

namespace schema {
constexpr int kImageRows = 25;
extern const char kImageHelp[];
extern const PropRow kImage[kImageRows];
}  // namespace schema

}  // namespace vk
