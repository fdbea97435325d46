// The "mesh" kind: a model of the asset library standing somewhere, at rest or playing one of
// its animations, posed by the scene's joints when bones hang below it, with a material's or
// its own look, a texture laid over it and a page over it.
#pragma once

#include <array>
#include <cstddef>

#include "engine/core/model.h"
#include "engine/core/parts.h"
#include "engine/core/pose.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

// The mesh's state block. The model points into the library's bytes; it is bound while
// `model.bytes` is not null, and `generation` is the library's generation it was bound at, so
// that a pool that moved or dropped the bytes since is noticed and the model found again.
struct MeshState {
  Model model;
  Pose pose;             // model space
  parts::HeldPose held;  // as last shown at the scene's pose rate
  u32 animation;         // the name hash of the animation playing, 0 none
  u32 started;           // the tick it started at
  u32 generation;
};
static_assert(sizeof(MeshState) == 4640);
static_assert(offsetof(MeshState, animation) == 4628);

// The kind's hooks.
void meshMake(Space& scene, Entity& mesh);
void meshStep(Space& scene, Entity& mesh, u16 pressed);
void meshDraw(Space& scene, Entity& mesh, Frame& frame, Arena& arena, int mode);
bool meshBounds(const Space& scene, const Entity& mesh, Vec3& low, Vec3& high);

namespace schema {
// The mesh's rows and a material's, one table: a material's are the look the mesh reads.
constexpr int kLookRowsCount = 23;
extern const std::array<PropRow, kLookRowsCount> kLookRows;
constexpr int kMeshRows = 20;
extern const char kMeshHelp[];
constexpr const PropRow* kMesh = kLookRows.data();
constexpr int kMaterialRows = 13;
extern const char kMaterialHelp[];
constexpr const PropRow* kMaterial = kLookRows.data() + (kLookRowsCount - kMaterialRows);
}  // namespace schema

}  // namespace vk
