// Small helpers the character's making, step and face share.
#pragma once

#include "engine/characters/character.h"
#include "engine/core/fixed.h"
#include "engine/core/model.h"
#include "engine/core/space.h"

namespace vk::character {

inline CharacterState& stateOf(Entity& e) {
  return *static_cast<CharacterState*>(e.state);
}

inline bool validClip(const Model& model, i32 clip) {
  return clip >= 0 && clip < model.animCount();
}

// A 64-bit intermediate held to the Num range.
inline Num narrowed(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax, kNumMax));
}

}  // namespace vk::character
