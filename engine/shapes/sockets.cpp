// Smashing and sockets of made shapes. Shapes have no sockets here yet, and no assembly is
// made: no socket or part is found.
#include "engine/shapes/sockets.h"

#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/shapes/build.h"

namespace vk {

using namespace literals;

bool smashBuilt(Space& scene, u32 id, Vec3 at, Num radius) {
  if (id == 0) return false;
  Entity* e = scene.find(id);
  if (e == nullptr || e->live == 0 || (e->kind != "build"_h && e->kind != "clay"_h)) return false;
  Mat34 m;
  if (!scene.placed(*e, m)) return false;
  TraceKind trace(e->kind);
  const Prop* old = e->props.find("smash"_h);
  const u32 c = old != nullptr && old->type == kPropNumbers ? old->words() / 4 : 0;
  const u32 most = e->kind == "build"_h ? build::kMaxSmashes : build::kMaxClaySmashes;
  if (c >= most) return false;
  // The whole record: its header, then the old spheres and the new one.
  struct Record {
    Prop header;
    Num values[4 * build::kMaxSmashes];
  } record;
  const u32 n = 4 * (c + 1);
  record.header.key = "smash"_h;
  record.header.type = kPropNumbers;
  record.header.count = static_cast<u8>(n & 255);
  record.header.countHigh = static_cast<u16>(n >> 8);
  for (u32 i = 0; i < 4 * c; ++i) record.values[i] = old->nums()[i];
  const Vec3 local = apply(inverse(m), at);
  record.values[4 * c] = local.x;
  record.values[4 * c + 1] = local.y;
  record.values[4 * c + 2] = local.z;
  record.values[4 * c + 3] = radius;
  return e->props.set(record.header);
}

int socketsOf(const Space&, u32, u32, SocketAt*, int) {
  return 0;
}

bool socketNamed(const Space&, u32, const char*, int, SocketAt&) {
  return false;
}

int assemblyParts(const Space&, u32) {
  return -1;
}

bool assemblyPart(const Space&, u32, int, u32&, const char*&, int&) {
  return false;
}

u32 assemblyPartRole(const Space&, u32, int) {
  return 0;
}

}  // namespace vk
