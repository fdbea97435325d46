// The character services other kinds call. No character binds a model yet, so none is ready or
// has a size: nothing takes a face and no bust, figure or box above a cut is known.
#include "engine/characters/figure.h"

namespace vk::parts {

Num characterSize(const Entity&) {
  return 0;
}

bool characterReady(const Entity&) {
  return false;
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
