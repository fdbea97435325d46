// Made places as scripts and the walk grid read them: the parts of builds, generators and
// levels. No level finds rooms yet, so none is a layout with rooms.
#include "engine/world/levels.h"

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/shapes/build.h"
#include "engine/world/generate.h"

namespace vk {

using namespace literals;

namespace {

const gen::GenState* storeOf(const Space& scene, u32 id) {
  if (id == 0) return nullptr;
  const Entity* e = scene.find(id);
  if (e == nullptr) return nullptr;
  return gen::partsOf(*e);
}

}  // namespace

int generatedCount(const Space& scene, u32 id) {
  const int built = builtCount(scene, id);
  if (built >= 0) return built;
  const gen::GenState* s = storeOf(scene, id);
  return s != nullptr ? s->count : 0;
}

bool generatedPart(const Space& scene, u32 id, int index, Vec3& centre, Vec3& size, int& kind) {
  if (builtCount(scene, id) >= 0) return builtPart(scene, id, index, centre, size, kind);
  const gen::GenState* s = storeOf(scene, id);
  if (s == nullptr || s->parts == nullptr || index < 0 || index >= s->count) return false;
  const gen::Part& p = s->parts[index];
  const Mat34 m = gen::whereIs(scene, *scene.find(id));
  centre = wrapAdd(rotate(m, {p.x * 64, p.y * 64, p.z * 64}), m.t);
  size = {p.halfX * 128, p.halfY * 128, p.halfZ * 128};
  kind = p.kind;
  return true;
}

int levelRooms(const Space&, u32) {
  return -1;
}

bool levelRoom(const Space&, u32, i32, LevelRoom&) {
  return false;
}

}  // namespace vk
