// What other subsystems ask of a character entity. Talking heads give a character their face
// and fit its bust to their plan; until characters load and pose their models, no character
// is ever ready, so heads always show their own plans.
#pragma once

#include "engine/core/fixed.h"

namespace vk {
struct Entity;
}

namespace vk::parts {

// True when the entity is a live character whose model is bound and ready.
bool characterReady(const Entity& entity);
// A head's 52 face values for the character's face bones, and whether it is the level shown.
// Called only on entities for which characterReady holds.
void characterFace(Entity& entity, const i16 values[52], bool shown);
// The bounds of the character's bust pose, when it is ready.
bool characterBust(const Entity& entity, Vec3& least, Vec3& greatest);

}  // namespace vk::parts
