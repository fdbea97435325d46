// The mesh kind: binds its model in place, steps its animation, and draws each part with its
// look. The model's bytes live in the library; a pool that has changed since the binding is
// noticed by its generation and the model found again before any byte is read.
#include "engine/look/meshes.h"

#include <cstring>
#include <new>
#include <string_view>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/core/surfaces.h"
#include "engine/look/helpers.h"
#include "engine/physics/joints.h"

namespace vk {

using namespace literals;

namespace {

constexpr int kAnimName = 16;

MeshState* meshesStateOf(const Entity& mesh) {
  return static_cast<MeshState*>(mesh.state);
}

u32 meshesGenerationOf(const Space& scene) {
  return scene.library != nullptr ? scene.library->generation() : 0;
}

// Finds the named model and binds its bytes, or leaves the model unbound.
bool open(const Space& scene, u32 name, Model& model) {
  model.bytes = nullptr;
  if (name == 0 || scene.library == nullptr) return false;
  const Asset* a = scene.library->find(name);
  return a != nullptr && a->bytes != nullptr && model.open(a->bytes, a->size);
}

void bind(const Space& scene, const Entity& mesh, MeshState& s) {
  s.generation = meshesGenerationOf(scene);
  if (open(scene, mesh.props.name("model"_h, 0), s.model)) restPose(s.model, s.pose);
}

// Finds the model again when the pool changed since it was bound: the bytes may have moved
// or gone. A model found again starts at rest and shows the new pose at once.
void keepBound(const Space& scene, const Entity& mesh, MeshState& s) {
  if (s.generation == meshesGenerationOf(scene)) return;
  bind(scene, mesh, s);
  if (s.model.bytes != nullptr) s.held.step = -1;
}

// The animation whose stored name, up to its first NUL or all 16 bytes, hashes to `name`.
int findAnimation(const Model& model, u32 name) {
  const int count = model.animCount();
  for (int i = 0; i < count; ++i) {
    const char* stored = model.anim(i).name;
    int length = 0;
    while (length < kAnimName && stored[length] != '\0') ++length;
    if (fnv1a(std::string_view(stored, static_cast<std::size_t>(length))) == name) return i;
  }
  return -1;
}

// The instance flags a names-typed `flags` gives; numbers give none.
u8 flagsOf(const Props& p) {
  const Prop* r = p.find("flags"_h);
  if (r == nullptr || r->type != kPropNames) return 0;
  u8 flags = 0;
  for (u32 i = 0; i < r->count; ++i) {
    if (r->names()[i] == "unlit"_h) flags |= kUnlit;
    if (r->names()[i] == "additive"_h) flags |= kAdditive;
  }
  return flags;
}

}  // namespace

void meshMake(Space& scene, Entity& mesh) {
  MeshState* s = meshesStateOf(mesh);
  if (s == nullptr) return;
  std::memset(static_cast<void*>(s), 0, sizeof(MeshState));
  new (s) MeshState{};
  bind(scene, mesh, *s);
}

void meshStep(Space& scene, Entity& mesh, u16) {
  MeshState* s = meshesStateOf(mesh);
  if (s == nullptr) return;
  keepBound(scene, mesh, *s);
  const Model& model = s->model;
  if (model.bytes == nullptr || model.boneCount() < 1) return;

  const bool rigged = joints::rigged(scene, mesh.id);
  const u32 a = mesh.props.name("anim"_h, 0);
  if (a != s->animation) {
    s->animation = a;
    s->started = scene.tick;
    if (a == 0) restPose(model, s->pose);
  }
  const int found = a != 0 ? findAnimation(model, a) : -1;
  if (found >= 0) {
    animateAt(model, found, scene.tick - s->started, 60, s->pose);
  } else if (rigged) {
    restPose(model, s->pose);
  }
  if (rigged) joints::pose(scene, mesh, model, s->pose);
}

void meshDraw(Space& scene, Entity& mesh, Frame& frame, Arena& arena, int mode) {
  MeshState* s = meshesStateOf(mesh);
  if (s == nullptr) return;
  keepBound(scene, mesh, *s);
  const Model& model = s->model;
  if (model.bytes == nullptr) return;
  const Props& p = mesh.props;

  parts::Look look;
  parts::look(scene, mesh, 0, parts::kLookTexture | parts::kLookMaterial | parts::kLookScreen,
              look);
  // A model with materials of its own keeps them unless the mesh asks for a look.
  const bool own = p.find("metallic"_h) != nullptr || p.find("roughness"_h) != nullptr ||
                   p.find("emissive"_h) != nullptr || p.find("emission"_h) != nullptr ||
                   p.find("material"_h) != nullptr;
  const bool apply = model.version() != 3 || own;
  const int count = model.version() == 3 ? model.partCount() : 1;
  const u8 flags = flagsOf(p);
  const int bias = p.integer("bias"_h, 0);
  const bool boned = model.boneCount() > 0;

  for (int part = 0; part < count; ++part) {
    Instance* in = addInstance(frame);
    if (in == nullptr) continue;  // counted; the next part is refused the same way
    parts::modelPart(model, part, *in, arena, mode != 0);
    if (boned) {
      const Pose& shown = parts::held(scene, s->held, s->pose);
      in->bones = shown.bones;
      in->boneCount = static_cast<u8>(shown.count < kMaxBones ? shown.count : kMaxBones);
    }
    in->flags = flags;
    in->bias = static_cast<i16>(bias < -32768 ? -32768 : bias > 32767 ? 32767 : bias);
    if (mode != 0 && in->textures == nullptr) parts::surface(scene, look, *in);
    if (apply) parts::material(look, *in);
    parts::pageOver(scene, mesh, *in, frame, arena, mode != 0, "front"_h);
  }
}

bool meshBounds(const Space& scene, const Entity& mesh, Vec3& low, Vec3& high) {
  const MeshState* s = meshesStateOf(mesh);
  if (s == nullptr) return false;
  if (s->generation != meshesGenerationOf(scene)) {
    // The bound bytes may be gone: the box of the model found now, at rest.
    Model now;
    if (!open(scene, mesh.props.name("model"_h, 0), now)) return false;
    return parts::poseBounds(now, nullptr, low, high);
  }
  if (s->model.bytes == nullptr) return false;
  return parts::poseBounds(s->model, s->model.boneCount() > 0 ? &s->pose : nullptr, low, high);
}

}  // namespace vk
