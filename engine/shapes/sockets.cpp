// Smashing made shapes, and their sockets: those of hard-surface shapes, builds and models
// with a socket trailer, in their own space and in world terms, with the assembly part that
// hangs on each. Everything here only reads the scene.
#include "engine/shapes/sockets.h"

#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/model.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/shapes/assembly.h"
#include "engine/shapes/build.h"
#include "engine/shapes/hull.h"

namespace vk {

using namespace literals;

namespace {
constexpr int kSocketsListed = 32;  // sockets of one entity that are ever listed
constexpr int kNestedLevels = 6;    // entities this deep under the asked one are listed
constexpr int kAssemblyLevels = 8;  // a part looks this far up for its assembly
}  // namespace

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

namespace parts {

int localSockets(const Space& scene, const Entity& e, LocalSocket* out, int room) {
  if (e.live != 1) return -1;
  if (room > kSocketsListed) room = kSocketsListed;
  if (e.kind == "hard-surface"_h || e.kind == "hull"_h) return hullLocalSockets(e, out, room);
  if (e.kind == "build"_h) return builtLocalSockets(e, out, room);
  if (e.kind != "mesh"_h) return -1;
  u32 name = 0;
  {
    const TraceKind trace("mesh"_h);
    name = e.props.name("model"_h, 0);
  }
  if (name == 0 || scene.library == nullptr) return -1;
  const Asset* asset = scene.library->find(name);
  Model model;
  if (asset == nullptr || !model.open(asset->bytes, asset->size)) return -1;
  const int n = model.socketCount();
  if (n <= 0) return n;
  // 1/1024 m to Num; directions already 4096 to 1.
  for (int i = 0; i < n && i < room && out != nullptr; ++i) {
    const ModelSocket k = model.socket(i);
    out[i] = {k.name,
              k.role,
              {k.position[0] * 4, k.position[1] * 4, k.position[2] * 4},
              {k.forward[0], k.forward[1], k.forward[2]},
              {k.up[0], k.up[1], k.up[2]}};
  }
  return n;
}

}  // namespace parts

namespace {

// The part hanging on socket `socket` of entity e: the first part its nearest assembly made
// on that socket of e's part; 0 when none.
u32 attachedTo(const Space& scene, const Entity& e, int socket) {
  u32 up = e.parent;
  const Entity* holder = nullptr;
  for (int level = 0; level < kAssemblyLevels && up != 0; ++level) {
    const Entity* a = scene.find(up);
    if (a == nullptr) return 0;
    if (a->kind == "assembly"_h) {
      holder = a;
      break;
    }
    up = a->parent;
  }
  const AssemblyState* s = holder != nullptr ? madeAssembly(*holder) : nullptr;
  if (s == nullptr || s->partCount <= 0) return 0;
  int m = -1;
  for (int i = 0; i < s->partCount; ++i) {
    if (s->parts[i].id == e.id) m = i;
  }
  if (m < 0) return 0;
  for (int i = 0; i < s->partCount; ++i) {
    if (s->parts[i].parent == m && s->parts[i].parentSocket == socket) return s->parts[i].id;
  }
  return 0;
}

// Appends the entity's sockets of `role` (any when 0) in world terms from entry `start`;
// the new count, which grows past `room` without writing.
int ownSockets(const Space& scene, const Entity& e, u32 role, SocketAt* out, int room, int start) {
  parts::LocalSocket local[kSocketsListed];
  const int n = parts::localSockets(scene, e, local, kSocketsListed);
  if (n <= 0) return start;
  Mat34 m;
  if (!scene.placed(e, m)) return start;
  int k = start;
  for (int i = 0; i < n && i < kSocketsListed; ++i) {
    const parts::LocalSocket& l = local[i];
    if (role != 0 && l.role != role) continue;
    if (k < room && out != nullptr) {
      SocketAt& o = out[k];
      o.name = l.name;
      o.role = l.role;
      o.owner = e.id;
      o.attached = attachedTo(scene, e, i);
      o.position = apply(m, l.position);
      o.forward = normalize(rotate(m, l.forward));
      o.up = normalize(rotate(m, l.up));
    }
    k += 1;
  }
  return k;
}

// Whether `id` is among e's first six ancestors.
bool under(const Space& scene, const Entity& e, u32 id) {
  u32 up = e.parent;
  for (int level = 0; level < kNestedLevels && up != 0; ++level) {
    if (up == id) return true;
    const Entity* a = scene.find(up);
    if (a == nullptr) return false;
    up = a->parent;
  }
  return false;
}

// The first of the entity's own sockets named `name`.
bool ownNamed(const Space& scene, const Entity& e, u32 name, SocketAt& out) {
  SocketAt list[kSocketsListed];
  const int n = ownSockets(scene, e, 0, list, kSocketsListed, 0);
  for (int i = 0; i < n && i < kSocketsListed; ++i) {
    if (list[i].name == name) {
      out = list[i];
      return true;
    }
  }
  return false;
}

}  // namespace

int socketsOf(const Space& scene, u32 id, u32 role, SocketAt* out, int room) {
  if (id == 0) return 0;
  const Entity* e = scene.find(id);
  if (e == nullptr || e->live != 1) return 0;
  int k = ownSockets(scene, *e, role, out, room, 0);
  // Then those under it, in the scene's order.
  for (i32 i = 0; i < scene.count; ++i) {
    const Entity& c = scene.slots[i];
    if (c.live != 1 || c.id == id || c.parent == 0) continue;
    if (under(scene, c, id)) k = ownSockets(scene, c, role, out, room, k);
  }
  return k;
}

bool socketNamed(const Space& scene, u32 id, const char* text, int length, SocketAt& out) {
  if (id == 0 || text == nullptr || length <= 0) return false;
  const Entity* e = scene.find(id);
  if (e == nullptr || e->live != 1) return false;
  const auto size = static_cast<std::size_t>(length);
  if (ownNamed(scene, *e, fnv1a(text, size), out)) return true;
  const AssemblyState* s = madeAssembly(*e);
  if (length < 3) return false;
  // PART.SOCKET, trying each full stop from the left.
  for (int i = 1; i <= length - 2; ++i) {
    if (text[i] != '.') continue;
    const u32 socket = fnv1a(text + i + 1, size - static_cast<std::size_t>(i) - 1);
    for (int p = 0; s != nullptr && p < s->partCount; ++p) {
      const AssemblyPart& part = s->parts[p];
      if (part.nameLength != i || std::memcmp(part.name, text, static_cast<std::size_t>(i)) != 0) {
        continue;
      }
      const Entity* pe = scene.find(part.id);
      if (pe != nullptr && ownNamed(scene, *pe, socket, out)) return true;
    }
    const Entity* named = scene.find(fnv1a(text, static_cast<std::size_t>(i)));
    if (named != nullptr && named->live == 1 && named->parent != 0 && under(scene, *named, id) &&
        ownNamed(scene, *named, socket, out)) {
      return true;
    }
  }
  return false;
}

int assemblyParts(const Space& scene, u32 id) {
  const Entity* e = id != 0 ? scene.find(id) : nullptr;
  const AssemblyState* s = e != nullptr ? madeAssembly(*e) : nullptr;
  return s != nullptr ? s->partCount : -1;
}

bool assemblyPart(const Space& scene, u32 id, int index, u32& partId, const char*& name,
                  int& parent) {
  const Entity* e = id != 0 ? scene.find(id) : nullptr;
  const AssemblyState* s = e != nullptr ? madeAssembly(*e) : nullptr;
  if (s == nullptr || index < 0 || index >= s->partCount) return false;
  const AssemblyPart& p = s->parts[index];
  partId = p.id;
  name = p.name;
  parent = p.parent;
  return true;
}

u32 assemblyPartRole(const Space& scene, u32 id, int index) {
  const Entity* e = id != 0 ? scene.find(id) : nullptr;
  const AssemblyState* s = e != nullptr ? madeAssembly(*e) : nullptr;
  if (s == nullptr || index < 0 || index >= s->partCount) return 0;
  return s->parts[index].parentSocketRole;
}

}  // namespace vk
