// What scripts ask of made shapes: smashing a build or clay, and the sockets of a thing and
// of what hangs under it, in world terms.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;

// A socket in world terms: thirteen 32-bit words.
struct SocketAt {
  u32 name = 0;
  u32 role = 0;
  u32 owner = 0;     // the entity whose socket it is
  u32 attached = 0;  // the part hanging on it, 0 when free
  Vec3 position;
  Vec3 forward;  // unit
  Vec3 up;       // unit
};
static_assert(sizeof(SocketAt) == 52);

namespace parts {

// A socket in its shape's own space: eleven 32-bit words.
struct LocalSocket {
  u32 name = 0;  // FNV-1a 32 of the socket's name
  u32 role = 0;  // FNV-1a 32 of what it is for
  Vec3 position;
  Vec3 forward;  // unit
  Vec3 up;       // unit
};
static_assert(sizeof(LocalSocket) == 44);

}  // namespace parts

// Adds a smash sphere at a point in the entity's own terms; true when it was added.
bool smashBuilt(Space& scene, u32 id, Vec3 at, Num radius);
// The sockets of the entity and those under it, only of `role` unless 0, at most `room`.
int socketsOf(const Space& scene, u32 id, u32 role, SocketAt* out, int room);
// One socket of the entity by name; false when there is none.
bool socketNamed(const Space& scene, u32 id, const char* name, int length, SocketAt& out);

// The parts of a made assembly, as vehicles find theirs: how many (-1 when the id is no made
// assembly), one part's entity id, name and parent part, and the role hash of the socket it
// hangs from (0 for none). The name stays valid until the assembly's next remake.
int assemblyParts(const Space& scene, u32 id);
bool assemblyPart(const Space& scene, u32 id, int index, u32& partId, const char*& name,
                  int& parent);
u32 assemblyPartRole(const Space& scene, u32 id, int index);

}  // namespace vk
