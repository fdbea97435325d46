// The character services other kinds call. Characters bind their models and find their legs;
// until they pose and draw them, nothing takes a face and no bust, figure or box above a cut
// is known.
#include "engine/characters/figure.h"

#include "engine/characters/character.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"

namespace vk::parts {

using namespace literals;

namespace {

const CharacterState* madeCharacter(const Entity& e) {
  if (e.live == 0 || e.kind != "character"_h || e.state == nullptr) return nullptr;
  const auto* s = static_cast<const CharacterState*>(e.state);
  return s->ready != 0 ? s : nullptr;
}

}  // namespace

Num characterSize(const Entity& e) {
  const CharacterState* s = madeCharacter(e);
  return s != nullptr && s->walker != 0 ? s->walk.hipHeight : 0;
}

bool characterReady(const Entity& e) {
  return madeCharacter(e) != nullptr;
}

void characterFace(Entity&, const i16*, bool) {}

bool characterBust(const Entity&, Vec3&, Vec3&) {
  return false;
}

bool characterFigure(const Entity&, Figure&) {
  return false;
}

bool characterAbove(const Entity&, Num, Vec3&, Vec3&) {
  return false;
}

}  // namespace vk::parts
