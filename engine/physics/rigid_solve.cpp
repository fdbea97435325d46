// The contact solver's services. Until the solver is built, no contact pushes: the masses
// are 0 and nothing is applied, so bodies integrate, sleep and wake and their contacts are
// found and cached with zero impulses.
#include "engine/physics/rigid_world.h"

namespace vk::rigid {

R massAlong(const Pair&, V, V, V) {
  return 0;
}

void applyLinear(Pair&, V, V, V) {}

void applyAngular(Pair&, V) {}

void solveContacts(World&, bool) {}

}  // namespace vk::rigid
